// Key-path latency: on a private Xvfb, XTEST presses the trigger and a window
// of ours waits for the press the interception lets through (the synthetic
// Control+V in the default mode, the replayed Control+V in override mode).
// The time between the two is what a user feels: the keyboard is frozen for
// all of it.
//
// With --clipboard FILE the real transform runs, as the daemon wires it, on a
// clipboard that xclip fills with FILE before every press, once with the
// conversion in this process and once in the worker process (the lumeno
// program given with --lumeno), in alternating rounds of one run so that the
// two figures meet the same machine. With --work-ms N a handler keeps a core
// busy for N ms instead.
//
// usage: key_latency (--work-ms N | --clipboard FILE --lumeno PATH) [--presses N] [--override]
//
// Build with -DLUMENO_BUILD_BENCHMARKS=ON; run alone on a quiet machine.
#include "LumenoCore/app/AppLifecycle.h"
#include "platform/linux/ConversionWorker.h"
#include "LumenoCore/command/GlobalHotKey.h"
#include "tests/fakes/MemoryPlatform.h"
#include "LumenoCore/command/TransformRunner.h"
#include "platform/x11/X11KeyEventTap.h"
#include "platform/x11/X11Pasteboard.h"
#include "tests/x11/X11TestSupport.h"

#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <thread>

using namespace lumeno;
using Clock = std::chrono::steady_clock;

namespace {

class DiscardingLog : public platform::Log {
public:
    std::atomic<int> errors{0};
    void write(std::string_view line) override
    {
        if (line.find("ERROR") != std::string_view::npos) {
            ++errors;
            std::fprintf(stderr, "%.*s\n", int(line.size()), line.data());
        }
    }
};

void keepBusy(std::chrono::microseconds duration)
{
    const auto end = Clock::now() + duration;
    volatile unsigned sink = 0;
    while (Clock::now() < end)
        for (int i = 0; i < 1000; ++i)
            sink = sink + i;
}

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

enum Handler { busyWork = 0, inProcess = 1, worker = 2 };
constexpr const char* handlerNames[] = {"handler only", "conversion in process", "conversion in worker"};

} // namespace

int main(int argc, char** argv)
{
    double workMs = 0;
    int presses = 50;
    bool overrideMode = false;
    std::string clipboardFile, lumeno;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--work-ms") && i + 1 < argc)
            workMs = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--clipboard") && i + 1 < argc)
            clipboardFile = argv[++i];
        else if (!std::strcmp(argv[i], "--lumeno") && i + 1 < argc)
            lumeno = argv[++i];
        else if (!std::strcmp(argv[i], "--presses") && i + 1 < argc)
            presses = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--override"))
            overrideMode = true;
        else {
            std::fprintf(stderr, "usage: key_latency (--work-ms N | --clipboard FILE --lumeno PATH) [--presses N] "
                                 "[--override]\n");
            return 2;
        }
    }
    if (!clipboardFile.empty() && lumeno.empty()) {
        std::fprintf(stderr, "key_latency: --clipboard needs --lumeno, the program the worker runs\n");
        return 2;
    }

    testing::XvfbServer xvfb;
    if (!xvfb.start()) {
        std::fprintf(stderr, "key_latency: Xvfb did not start\n");
        return 1;
    }

    // The interception runs on its own thread, as in the daemon; every call
    // into it stays on that thread. The main thread asks for a handler and
    // waits until the event thread has registered it.
    DiscardingLog log;
    std::atomic<int> wanted{clipboardFile.empty() ? busyWork : inProcess}, registeredAs{-1};
    std::atomic<bool> failed{false}, stopping{false};
    std::thread eventThread([&] {
        platform::x11::X11KeyEventTap tap(log, xvfb.display());
        GlobalHotKey hotKey(tap, log);
        const HotKeyConfiguration configuration =
            overrideMode ? HotKeyConfiguration{PasteShortcutMode::overridePasteCommand, 9, 0}
                         : HotKeyConfiguration::defaultConfiguration();
        std::unique_ptr<platform::x11::X11Pasteboard> pasteboard;
        std::unique_ptr<ClipboardManager> clipboard;
        platform::memory::MemorySettingsStore settings;
        InProcessConverter here;
        std::unique_ptr<platform::linux_desktop::ConversionWorker> apart;
        std::unique_ptr<TransformRunner> runners[3];
        if (!clipboardFile.empty()) {
            pasteboard = platform::x11::X11Pasteboard::open(log, xvfb.display().c_str());
            if (!pasteboard) {
                failed = true;
                return;
            }
            clipboard = std::make_unique<ClipboardManager>(*pasteboard);
            apart = std::make_unique<platform::linux_desktop::ConversionWorker>(lumeno);
            runners[inProcess] = std::make_unique<TransformRunner>(
                TransformRunner::Services{settings, log, *clipboard, tap, here, nullptr});
            runners[worker] = std::make_unique<TransformRunner>(
                TransformRunner::Services{settings, log, *clipboard, tap, *apart, nullptr});
        }
        const auto work = std::chrono::microseconds(std::int64_t(workMs * 1000));
        while (!stopping) {
            if (const int handler = wanted; handler != registeredAs) {
                GlobalHotKey::Handler run = [work](platform::Deadline) {
                    keepBusy(work);
                    return true;
                };
                if (handler != busyWork)
                    run = [runner = runners[handler].get()](platform::Deadline deadline) {
                        return runner->runForTrigger(deadline);
                    };
                hotKey.registerHandler(std::move(run), configuration);
                if (!hotKey.isRegistered()) {
                    failed = true;
                    return;
                }
                registeredAs = handler;
            }
            if (tap.processEvents() != platform::x11::X11KeyEventTap::Status::ok)
                break;
            std::vector<pollfd> fds{{tap.fileDescriptor(), POLLIN, 0}};
            if (pasteboard) {
                pasteboard->processEvents();
                fds.push_back({pasteboard->fileDescriptor(), POLLIN, 0});
            }
            poll(fds.data(), fds.size(), 5);
        }
    });
    const auto use = [&](int handler) {
        wanted = handler;
        while (registeredAs != handler && !failed)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return !failed;
    };
    if (!use(wanted)) {
        eventThread.join();
        std::fprintf(stderr, "key_latency: the trigger could not be registered\n");
        return 1;
    }

    testing::TestClient app(xvfb.display());
    const std::vector<std::uint32_t> modifiers =
        overrideMode ? std::vector<std::uint32_t>{XK_Control_L} : std::vector<std::uint32_t>{XK_Control_L, XK_Shift_L};
    const auto waitFor = [&](const std::function<bool()>& done) {
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (!done() && Clock::now() < deadline) {
            pollfd fd{app.fileDescriptor(), POLLIN, 0};
            poll(&fd, 1, 5);
            app.readEvents();
        }
        return done();
    };

    // One press, filled afresh; its latency, or a negative number on failure.
    const std::string fill = "DISPLAY=" + xvfb.display() + " xclip -selection clipboard -i '" + clipboardFile + "'";
    const auto pressOnce = [&]() -> double {
        if (!clipboardFile.empty()) {
            if (std::system(fill.c_str()) != 0)
                return -1;
            // xclip's background child takes the selection a moment after it returns.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        app.clearEvents();
        app.press(modifiers);
        const auto start = Clock::now();
        app.press(XK_v);
        if (!waitFor([&] { return !app.pressesOf(XK_v).empty(); }))
            return -1;
        const double latency = milliseconds(Clock::now() - start);
        app.release(XK_v);
        app.release(modifiers);
        // Let the releases pass before the next press.
        const auto settle = Clock::now() + std::chrono::milliseconds(10);
        waitFor([&] { return Clock::now() >= settle; });
        return latency;
    };

    std::vector<int> handlers = clipboardFile.empty() ? std::vector<int>{busyWork} : std::vector<int>{inProcess, worker};
    std::vector<std::vector<double>> latencies(3);
    // Rounds of ten presses, the handlers taking turns.
    for (int done = 0; done < presses && !failed;) {
        const int round = std::min(10, presses - done);
        for (const int handler : handlers) {
            if (!use(handler))
                break;
            for (int i = 0; i < round; ++i) {
                const double latency = pressOnce();
                if (latency < 0) {
                    std::fprintf(stderr, "key_latency: a press never reached the window (%s)\n", handlerNames[handler]);
                    failed = true;
                    break;
                }
                latencies[handler].push_back(latency);
            }
        }
        done += round;
    }
    stopping = true;
    eventThread.join();
    if (failed)
        return 1;

    const std::string input = clipboardFile.empty() ? "work=" + std::to_string(workMs) + " ms"
                                                    : "clipboard=" + clipboardFile;
    for (const int handler : handlers) {
        std::vector<double>& l = latencies[handler];
        std::sort(l.begin(), l.end());
        const std::size_t n = l.size();
        const double median = n % 2 ? l[n / 2] : (l[n / 2 - 1] + l[n / 2]) / 2;
        std::printf("mode=%s %s, %s, presses=%zu: median %.2f ms, worst %.2f ms, best %.2f ms\n",
                    overrideMode ? "overridePasteCommand" : "specialHotKey", input.c_str(), handlerNames[handler], n,
                    median, l.back(), l.front());
    }
    return log.errors ? 1 : 0;
}
