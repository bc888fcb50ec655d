// Trigger latency through a running front end: on the display in $DISPLAY,
// where lumeno-tray or lumeno daemon already watches for the shortcut, a
// window of ours takes the focus, xclip fills the clipboard with FILE, XTEST
// presses Control+Shift+V, and the time until the window receives the
// Control+V the front end posts is what a user waits for.
//
// usage: trigger_latency FILE [PRESSES]
// Prints one line: presses, median, worst and best in milliseconds.
#include "tests/x11/X11TestSupport.h"

#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

int main(int argc, char** argv)
{
    const char* display = std::getenv("DISPLAY");
    if (argc < 2 || !display) {
        std::fprintf(stderr, "usage: DISPLAY=... trigger_latency FILE [PRESSES]\n");
        return 2;
    }
    const std::string file = argv[1];
    const int presses = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    lumeno::testing::TestClient app(display);
    if (!app.isConnected()) {
        std::fprintf(stderr, "trigger_latency: cannot connect to %s\n", display);
        return 1;
    }
    const auto waitFor = [&](const std::function<bool()>& done, std::chrono::seconds limit) {
        const auto deadline = Clock::now() + limit;
        while (!done() && Clock::now() < deadline) {
            pollfd fd{app.fileDescriptor(), POLLIN, 0};
            poll(&fd, 1, 2);
            app.readEvents();
        }
        return done();
    };
    const std::string fill = "xclip -selection clipboard -i '" + file + "'";
    std::vector<double> latencies;
    for (int i = 0; i < presses; ++i) {
        if (std::system(fill.c_str()) != 0) {
            std::fprintf(stderr, "trigger_latency: xclip could not fill the clipboard\n");
            return 1;
        }
        // xclip's background child takes the selection a moment after it returns.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        app.clearEvents();
        app.press({XK_Control_L, XK_Shift_L});
        const auto start = Clock::now();
        app.press(XK_v);
        if (!waitFor([&] { return !app.pressesOf(XK_v).empty(); }, std::chrono::seconds(10))) {
            std::fprintf(stderr, "trigger_latency: press %d never reached the window\n", i + 1);
            return 1;
        }
        latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        app.release(XK_v);
        app.release({XK_Control_L, XK_Shift_L});
        const auto settle = Clock::now() + std::chrono::milliseconds(20);
        waitFor([&] { return Clock::now() >= settle; }, std::chrono::seconds(1));
    }
    std::sort(latencies.begin(), latencies.end());
    const std::size_t n = latencies.size();
    const double median = n % 2 ? latencies[n / 2] : (latencies[n / 2 - 1] + latencies[n / 2]) / 2;
    std::printf("presses=%zu median %.2f ms, worst %.2f ms, best %.2f ms\n", n, median, latencies.back(),
                latencies.front());
    return 0;
}
