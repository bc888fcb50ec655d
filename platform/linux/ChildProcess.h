// Starting other processes, all through one spawn (posix_spawn, default
// signal handling, no descriptor of ours left open in the child): helper
// processes of ours (the conversion worker and the clipboard server are the
// lumeno program started with a hidden command, talking over pipes), other
// programs whose output we read, and programs that run on without us.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace lumeno::platform::linux_desktop {

// The lumeno program of this installation: the one beside the running
// executable (the build tree, or lumeno-tray installed beside it), else the
// one in the folder Lumeno is installed to (where the private program of the
// desktop commands finds it). Empty when neither exists.
std::string ownLumenoProgram();
// The lumeno program to start helpers with: ownLumenoProgram(), else the one
// on PATH. Empty when none exists.
std::string helperExecutable();

// Runs a program (found on PATH when the name has no "/"; no shell) and
// waits for it: its standard output, or nothing when it could not start or
// did not exit with status 0. Its standard input is /dev/null.
std::optional<std::string> runProgram(const std::vector<std::string>& argv);
// Starts a program that runs on without us (we do not wait for it; it is
// reparented when we exit). Its standard input is /dev/null, its output
// ours. False (errno set) when it cannot start.
bool startDetached(const std::vector<std::string>& argv);

class ChildProcess {
public:
    ChildProcess() = default;
    // Ends the process (SIGKILL) if it still runs, and reaps it.
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `argv` with pipes on its standard input and output; its standard
    // error is ours, `extra` (when not -1) is its descriptor 3, and every
    // other descriptor is closed. Both of our ends are non-blocking and close
    // on exec. False (errno set) when it cannot start.
    bool start(const std::vector<std::string>& argv, int extra = -1);
    bool isRunning() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    int input() const { return input_; }    // write end of its standard input
    int output() const { return output_; }  // read end of its standard output
    void closeInput();
    // Lets the process run on without us: forgets it unreaped (for a process
    // that must outlive ours; it is reparented when we exit).
    void release();
    // SIGKILL and reap.
    void kill();
    // Reaps the process if it has ended; true when it has. `status` as from waitpid.
    bool reap(int* status = nullptr);

private:
    void closeAll();

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
};

} // namespace lumeno::platform::linux_desktop
