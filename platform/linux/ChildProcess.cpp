/*
 * Starts helper programs with posix_spawn, with controlled descriptors and signal state.
 * runProgram() runs a command to completion and returns its standard output only on a zero exit,
 * and startDetached() launches one and forgets it. ChildProcess owns one running child with
 * non-blocking pipes to its standard input and output; it kills and reaps that child on restart,
 * move-assignment and destruction. ownLumenoProgram() and helperExecutable() find the lumeno
 * program to run.
 */
#include "platform/linux/ChildProcess.h"

#include "LumenoCore/app/AppInfo.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace lumeno::platform::linux_desktop {

namespace {

// The descriptors a child starts with: -1 keeps ours (for standard input:
// /dev/null).
struct ChildDescriptors {
    int input = -1;
    int output = -1;
    int extra = -1;  // its descriptor 3
};

// Starts `argv` with default signal handling, nothing blocked (whatever the
// front end did with its own signals) and no descriptor of ours but the
// standard three and `extra`. The child's pid in `pid`; 0 or an errno.
int spawn(const std::vector<std::string>& argv, const ChildDescriptors& fds, pid_t& pid, bool searchPath = false)
{
    if (argv.empty())
        return EINVAL;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Without an input descriptor the child reads /dev/null, while a missing output leaves it
    // writing to our standard output.
    if (fds.input >= 0)
        posix_spawn_file_actions_adddup2(&actions, fds.input, STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (fds.output >= 0)
        posix_spawn_file_actions_adddup2(&actions, fds.output, STDOUT_FILENO);
    if (fds.extra >= 0)
        posix_spawn_file_actions_adddup2(&actions, fds.extra, 3);
    // Descriptors without close-on-exec (a toolkit's, say) stay behind.
    posix_spawn_file_actions_addclosefrom_np(&actions, fds.extra >= 0 ? 4 : STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The result is returned as an error number and errno is not set; with searchPath, the program
    // name is looked up in PATH.
    const int error = searchPath ? ::posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ)
                                 : ::posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return error;
}

void waitFor(pid_t pid, int* status)
{
    // Retries only when a signal interrupts the wait; any other failure ends the loop.
    while (::waitpid(pid, status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

std::string ownLumenoProgram()
{
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        std::string path(self, std::size_t(n));
        // Keeps our own executable's folder, ending in a slash, and looks for lumeno beside it;
        // readlink does not terminate the text, so only its n bytes are used.
        path.resize(path.rfind('/') + 1);
        path += "lumeno";
        if (::access(path.c_str(), X_OK) == 0)
            return path;
    }
    std::string installed = std::string(AppInfo::installBinDirectory()) + "/lumeno";
    if (::access(installed.c_str(), X_OK) == 0)
        return installed;
    return {};
}

std::string helperExecutable()
{
    if (std::string own = ownLumenoProgram(); !own.empty())
        return own;
    const char* searchPath = std::getenv("PATH");
    std::string_view rest = searchPath ? searchPath : "/usr/local/bin:/usr/bin:/bin";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        std::string candidate(rest.substr(0, colon));
        // Splits PATH at colons; empty entries are skipped rather than taken as the current
        // folder.
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (candidate.empty())
            continue;
        candidate += "/lumeno";
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

std::optional<std::string> runProgram(const std::vector<std::string>& argv)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return std::nullopt;
    pid_t pid = -1;
    const int error = spawn(argv, {.output = fds[1]}, pid, true);
    ::close(fds[1]);
    std::string output;
    char buffer[4096];
    ssize_t got;
    // All output is read before the wait, so a child that fills the pipe is never left blocked;
    // interrupted reads are retried, and a failed spawn skips the loop.
    while (error == 0 && ((got = ::read(fds[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)))
        if (got > 0)
            output.append(buffer, std::size_t(got));
    ::close(fds[0]);
    if (error != 0)
        return std::nullopt;
    int status = 0;
    waitFor(pid, &status);
    // A death by signal or a non-zero exit discards the output; a successful run with no output
    // still returns an empty string.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return output;
}

bool startDetached(const std::vector<std::string>& argv)
{
    pid_t pid = -1;
    const int error = spawn(argv, {}, pid, true);
    if (error != 0) {
        errno = error;
        return false;
    }
    // Not waited for: it runs on after us, and the system reaps it then.
    return true;
}

ChildProcess::~ChildProcess() { kill(); }

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), input_(other.input_), output_(other.output_)
{
    // The moved-from object owns nothing, so its destructor kills no process and closes no
    // descriptor.
    other.pid_ = other.input_ = other.output_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    if (this != &other) {
        kill();
        pid_ = other.pid_;
        input_ = other.input_;
        output_ = other.output_;
        other.pid_ = other.input_ = other.output_ = -1;
    }
    return *this;
}

bool ChildProcess::start(const std::vector<std::string>& argv, int extra)
{
    // Any previous child is killed and reaped first, so an object holds at most one child.
    kill();
    // Where `extra` is descriptor 3 already, a copy of it goes there instead:
    // a descriptor duplicated onto itself would keep its close-on-exec.
    int extraCopy = -1;
    if (extra == 3) {
        // The copy lands at 10 or above, clear of the descriptors the child is given; closeCopy
        // closes it on every return, since the child gets its own through dup2.
        extraCopy = ::fcntl(extra, F_DUPFD_CLOEXEC, 10);
        if (extraCopy < 0)
            return false;
        extra = extraCopy;
    }
    struct CloseCopy {
        int& fd;
        ~CloseCopy()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } closeCopy{extraCopy};
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0)
        return false;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        const int saved = errno;
        ::close(in[0]);
        ::close(in[1]);
        errno = saved;
        return false;
    }
    pid_t pid = -1;
    const int error = spawn(argv, {.input = in[0], .output = out[1], .extra = extra}, pid);
    ::close(in[0]);
    ::close(out[1]);
    if (error != 0) {
        ::close(in[1]);
        ::close(out[0]);
        errno = error;
        return false;
    }
    pid_ = pid;
    input_ = in[1];
    output_ = out[0];
    ::fcntl(input_, F_SETFL, O_NONBLOCK);
    ::fcntl(output_, F_SETFL, O_NONBLOCK);
    return true;
}

void ChildProcess::closeInput()
{
    if (input_ >= 0)
        ::close(input_);
    input_ = -1;
}

void ChildProcess::closeAll()
{
    closeInput();
    if (output_ >= 0)
        ::close(output_);
    output_ = -1;
}

void ChildProcess::release()
{
    closeAll();
    // Forgets the child without killing or waiting for it, leaving it running.
    pid_ = -1;
}

void ChildProcess::kill()
{
    closeAll();
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        waitFor(pid_, nullptr);
    }
    pid_ = -1;
}

bool ChildProcess::reap(int* status)
{
    if (pid_ <= 0)
        return true;
    int s = 0;
    // Polls without blocking: 0 means the child is still running; any other result ends ownership
    // and closes both pipes.
    const pid_t r = ::waitpid(pid_, &s, WNOHANG);
    if (r == 0)
        return false;
    if (status)
        *status = s;
    closeAll();
    pid_ = -1;
    return true;
}

} // namespace lumeno::platform::linux_desktop
