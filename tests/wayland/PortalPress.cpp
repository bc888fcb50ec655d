// Types a key combination through the desktop portal's remote-desktop
// keyboard, as a user's keyboard would: the compositor's own shortcuts see
// it. On KDE Plasma the session starts without a dialog; on GNOME its
// approval dialog must be confirmed (the test does so through
// accessibility).
//
// usage: portal_press [--hold SECONDS] KEYSYM...
// Each KEYSYM is a keysym number or a name of the table below; all are
// pressed in order and released in reverse. Prints the steady-clock time of
// the first press in nanoseconds. With --hold, keeps the session open that
// long afterwards, typing the combination again for every line read on
// standard input.
#include "platform/wayland/Portal.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

using namespace lumeno::platform;
using wayland::Portal;

namespace {
class StandardErrorLog : public Log {
public:
    void write(std::string_view line) override { std::cerr << line << '\n'; }
};

bool type(Portal& portal, int session, const std::vector<std::uint32_t>& keys)
{
    std::vector<Portal::KeyEvent> events;
    for (const std::uint32_t key : keys)
        events.push_back({key, true});
    for (auto key = keys.rbegin(); key != keys.rend(); ++key)
        events.push_back({*key, false});
    return portal.typeKeysyms(session, events, Clock::now() + std::chrono::seconds(2));
}
} // namespace

int main(int argc, char** argv)
{
    const std::map<std::string, std::uint32_t> names{
        {"control", 0xffe3}, {"shift", 0xffe1}, {"alt", 0xffe9}, {"super", 0xffeb}, {"v", 0x76}, {"x", 0x78}};
    std::vector<std::uint32_t> keys;
    int hold = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--hold" && i + 1 < argc) {
            hold = std::atoi(argv[++i]);
            continue;
        }
        const auto named = names.find(argument);
        keys.push_back(named != names.end() ? named->second : std::uint32_t(std::strtoul(argv[i], nullptr, 0)));
    }
    if (keys.empty()) {
        std::cerr << "usage: portal_press [--hold SECONDS] KEYSYM...\n";
        return 2;
    }
    StandardErrorLog log;
    auto portal = Portal::open(log);
    if (!portal)
        return 1;
    int outcome = -1;
    const int session = portal->startRemoteDesktop([&](bool approved, const std::string&) { outcome = approved; },
                                                   [] {});
    if (!portal->waitUntil(Clock::now() + std::chrono::seconds(60), [&] { return outcome >= 0; }) || outcome != 1) {
        std::cerr << "portal_press: the remote-desktop session was not approved\n";
        return 1;
    }
    const auto pressed = std::chrono::steady_clock::now();
    if (!type(*portal, session, keys))
        return 1;
    std::printf("%lld\n", static_cast<long long>(pressed.time_since_epoch().count()));
    std::fflush(stdout);
    const auto end = Clock::now() + std::chrono::seconds(hold);
    std::string line;
    while (hold > 0 && Clock::now() < end && std::getline(std::cin, line)) {
        const auto again = std::chrono::steady_clock::now();
        if (!type(*portal, session, keys))
            return 1;
        std::printf("%lld\n", static_cast<long long>(again.time_since_epoch().count()));
        std::fflush(stdout);
    }
    portal->closeSession(session);
    portal->process();
    return 0;
}
