// A private session bus (dbus-daemon) with our fake desktop portal on it, for
// the portal routes. DBUS_SESSION_BUS_ADDRESS points at the bus while it runs.
#pragma once

#include "tests/XvfbServer.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace lumeno::test {

class FakePortalBus {
public:
    FakePortalBus() = default;
    FakePortalBus(const FakePortalBus&) = delete;
    FakePortalBus& operator=(const FakePortalBus&) = delete;
    ~FakePortalBus() { stop(); }

    // False when dbus-daemon is missing or the bus or the portal did not come
    // up. `portalOptions` go to the fake portal (--no-shortcuts, ...).
    bool start(const std::string& fakePortal, const std::vector<std::string>& portalOptions = {})
    {
        const std::string daemon = findProgram("dbus-daemon");
        if (daemon.empty())
            return false;
        char pattern[] = "/tmp/lumeno-bus-XXXXXX";
        if (!::mkdtemp(pattern))
            return false;
        folder_ = pattern;
        {
            std::ofstream config(folder_ + "/bus.conf");
            config << "<busconfig><type>session</type><listen>unix:path=" << folder_
                   << "/bus</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                      "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                      "<allow own=\"*\"/></policy></busconfig>\n";
        }
        address_ = "unix:path=" + folder_ + "/bus";
        busPid_ = spawn({daemon, "--config-file=" + folder_ + "/bus.conf", "--nofork", "--nopidfile"});
        if (!waitFor([&] { return std::filesystem::exists(folder_ + "/bus"); }))
            return false;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
        std::vector<std::string> portal{fakePortal, recordPath()};
        portal.insert(portal.end(), portalOptions.begin(), portalOptions.end());
        portalPid_ = spawn(portal);
        return waitFor([&] { return record().find("ready") != std::string::npos; });
    }

    void stop()
    {
        for (pid_t* pid : {&portalPid_, &busPid_}) {
            if (*pid > 0) {
                ::kill(*pid, SIGTERM);
                ::waitpid(*pid, nullptr, 0);
                *pid = -1;
            }
        }
        if (!folder_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
            folder_.clear();
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        }
    }

    // What the portal was asked, one call a line.
    std::string record() const
    {
        std::ifstream file(recordPath());
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    // Waits until the record holds `line`.
    bool waitForRecord(const std::string& line) const
    {
        return waitFor([&] { return record().find(line) != std::string::npos; });
    }
    // Plays the user: calls a method of the portal's control interface.
    bool control(const std::string& method) const
    {
        const std::string command = "dbus-send --bus=" + address_ +
                                    " --print-reply --dest=org.freedesktop.portal.Desktop "
                                    "/org/freedesktop/portal/desktop org.lumeno.test.Portal." +
                                    method + " >/dev/null";
        return std::system(command.c_str()) == 0;
    }

private:
    std::string recordPath() const { return folder_ + "/record"; }

    static pid_t spawn(const std::vector<std::string>& arguments)
    {
        const pid_t pid = ::fork();
        if (pid == 0) {
            std::vector<char*> argv;
            for (const auto& argument : arguments)
                argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        return pid;
    }

    template <typename Condition>
    static bool waitFor(Condition condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    std::string folder_;
    std::string address_;
    pid_t busPid_ = -1;
    pid_t portalPid_ = -1;
};

} // namespace lumeno::test
