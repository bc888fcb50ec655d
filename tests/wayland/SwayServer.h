// A private Wayland compositor for tests: sway without a screen or input
// devices (the headless backend, software rendering), with a configuration
// the test gives. WAYLAND_DISPLAY (the socket's absolute path) and SWAYSOCK
// point at it while it runs, and XDG_RUNTIME_DIR at a folder of the test's
// own.
//
// sway refuses to run as root, and CI runs as root: there sway runs as the
// user nobody in a runtime folder that nobody owns, and root, which may open
// any socket, connects to it as any client would. Run as another user, sway
// simply runs as that user.
#pragma once

#include "tests/XvfbServer.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace lumeno::test {

class SwayServer {
public:
    SwayServer() = default;
    SwayServer(const SwayServer&) = delete;
    SwayServer& operator=(const SwayServer&) = delete;
    ~SwayServer() { stop(); }

    // False when sway is not installed or did not come up within a few
    // seconds. `configuration` is added to the configuration file, with
    // "@FOLDER@" standing for folder().
    bool start(const std::string& configuration = {})
    {
        const std::string sway = findProgram("sway");
        if (sway.empty())
            return false;
        char pattern[] = "/tmp/lumeno-sway-XXXXXX";
        if (!::mkdtemp(pattern))
            return false;
        folder_ = pattern;
        // Readable and writable by sway and by the programs it starts (such
        // as a bound `lumeno paste`, which runs as sway's user).
        std::filesystem::permissions(folder_, std::filesystem::perms::all);
        runtime_ = folder_ + "/runtime";
        clientRuntime_ = folder_ + "/client-runtime";
        std::filesystem::create_directory(runtime_);
        std::filesystem::create_directory(clientRuntime_);
        std::filesystem::permissions(clientRuntime_, std::filesystem::perms::owner_all);
        const bool asNobody = ::geteuid() == 0;
        if (asNobody && ::chown(runtime_.c_str(), 65534, 65534) != 0)
            return false;
        std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                                                   std::filesystem::perms::others_exec);
        {
            std::ofstream config(folder_ + "/config");
            std::string lines = configuration;
            for (std::size_t at; (at = lines.find("@FOLDER@")) != std::string::npos;)
                lines.replace(at, 8, folder_);
            config << "xwayland disable\n" << lines << "\n";
        }
        std::filesystem::permissions(folder_ + "/config", std::filesystem::perms::owner_read |
                                                               std::filesystem::perms::owner_write |
                                                               std::filesystem::perms::group_read |
                                                               std::filesystem::perms::others_read);

        pid_ = ::fork();
        if (pid_ == 0) {
            const int log = ::open((folder_ + "/sway.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, STDIN_FILENO);
            ::dup2(log >= 0 ? log : null, STDOUT_FILENO);
            ::dup2(log >= 0 ? log : null, STDERR_FILENO);
            const std::string runtimeVariable = "XDG_RUNTIME_DIR=" + runtime_;
            const std::string home = "HOME=" + folder_;
            const std::string path = "PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
            const char* environment[] = {runtimeVariable.c_str(), home.c_str(), path.c_str(),
                                         "WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1",
                                         "WLR_RENDERER=pixman", nullptr};
            const std::string config = folder_ + "/config";
            if (asNobody) {
                const std::string setpriv = findProgram("setpriv");
                ::execle(setpriv.c_str(), "setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                         sway.c_str(), "-c", config.c_str(), static_cast<char*>(nullptr), environment);
            } else {
                ::execle(sway.c_str(), "sway", "-c", config.c_str(), static_cast<char*>(nullptr), environment);
            }
            ::_exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            int status;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            if (findSockets() && canConnect(socket_)) {
                ::setenv("WAYLAND_DISPLAY", socket_.c_str(), 1);
                ::setenv("SWAYSOCK", ipcSocket_.c_str(), 1);
                ::setenv("XDG_RUNTIME_DIR", clientRuntime_.c_str(), 1);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        stop();
        return false;
    }

    void stop()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            pid_ = -1;
        }
        if (!folder_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
            folder_.clear();
        }
    }

    // The absolute path of the compositor's socket.
    const std::string& socket() const { return socket_; }
    // A folder of the test's own, writable by every user.
    const std::string& folder() const { return folder_; }

private:
    bool findSockets()
    {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(runtime_, error)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("wayland-") && !name.ends_with(".lock") && entry.is_socket())
                socket_ = entry.path().string();
            if (name.starts_with("sway-ipc.") && entry.is_socket())
                ipcSocket_ = entry.path().string();
        }
        return !socket_.empty() && !ipcSocket_.empty();
    }

    static bool canConnect(const std::string& path)
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return connected;
    }

    pid_t pid_ = -1;
    std::string folder_;
    std::string runtime_;
    std::string clientRuntime_;
    std::string socket_;
    std::string ipcSocket_;
};

} // namespace lumeno::test
