// Types a key combination on a virtual keyboard of the compositor, as a user
// would on a physical one: the compositor's own shortcuts see it.
//
// usage: wayland_press [control] [shift] [alt] [super] v
//        wayland_press --hold
// Prints the steady-clock time of the press in nanoseconds. With --hold it
// types nothing and keeps its keyboard on the seat until killed: a seat
// without any keyboard gives windows no keyboard focus to type into (a
// headless compositor has no physical one).
#include "platform/wayland/VirtualKeyboard.h"
#include "platform/wayland/WaylandConnection.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>

using namespace lumeno::platform;
using wayland::VirtualKeyboard;

namespace {
class StandardErrorLog : public Log {
public:
    void write(std::string_view line) override { std::cerr << line << '\n'; }
};
} // namespace

int main(int argc, char** argv)
{
    const std::map<std::string, VirtualKeyboard::Key> names{{"control", VirtualKeyboard::Key::control},
                                                            {"shift", VirtualKeyboard::Key::shift},
                                                            {"alt", VirtualKeyboard::Key::alt},
                                                            {"super", VirtualKeyboard::Key::super},
                                                            {"v", VirtualKeyboard::Key::v}};
    std::vector<VirtualKeyboard::Key> keys;
    const bool hold = argc == 2 && std::string(argv[1]) == "--hold";
    for (int i = hold ? 2 : 1; i < argc; ++i) {
        const auto key = names.find(argv[i]);
        if (key == names.end()) {
            std::cerr << "usage: wayland_press [control] [shift] [alt] [super] v\n";
            return 2;
        }
        keys.push_back(key->second);
    }
    if (!hold && (keys.empty() || keys.back() != VirtualKeyboard::Key::v))
        return 2;
    StandardErrorLog log;
    auto connection = wayland::WaylandConnection::open(log);
    if (!connection)
        return 1;
    auto keyboard = VirtualKeyboard::open(*connection, log);
    if (!keyboard)
        return 1;
    // The compositor sees the new keyboard and its keymap before the keys.
    connection->roundtrip(Clock::now() + std::chrono::seconds(1));
    if (hold) {
        std::printf("holding\n");
        std::fflush(stdout);
        while (connection->dispatchUntil(Clock::now() + std::chrono::hours(1), [] { return false; }) ||
               !connection->hasFailed()) {
        }
        return 0;
    }
    const auto pressed = std::chrono::steady_clock::now();
    keys.pop_back();
    if (!keyboard->type(keys, VirtualKeyboard::Key::v))
        return 1;
    std::printf("%lld\n", static_cast<long long>(pressed.time_since_epoch().count()));
    return 0;
}
