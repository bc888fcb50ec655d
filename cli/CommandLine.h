// Shared plumbing of the lumeno subcommands: whole-stream reads and writes,
// and the one-line error convention.
#pragma once

#include "platform/FileDescriptors.h"
#include "platform/Memory.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace lumeno::cli {

using platform::readAll;
using platform::writeAll;

// Prints "lumeno: MESSAGE" on standard error and returns code.
int fail(const std::string& message, int code);

// What a command that needs the desktop says without one.
inline constexpr const char* noDisplay = "No display: Lumeno needs an X11 or Wayland session";

// Reads what a conversion converts, with room on the heap for the
// conversion made before the input lands: at once when the size shows (a
// file), and for a pipe once 64 KB have come, for an input of up to 16 MB.
// The input then grows in that room, and what it leaves behind is reused
// by the conversion.
inline bool readForConversion(int fd, std::string& out)
{
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        platform::reserveHeapFor(static_cast<std::size_t>(st.st_size));
        return readAll(fd, out);
    }
    return readAll(fd, out, std::size_t(64) << 10, [] { platform::reserveHeapFor(std::size_t(16) << 20); });
}

// A write to standard output failed. A reader that went away («lumeno text
// | head») is no error to report: the filter ends quietly with the status a
// shell gives a process that SIGPIPE ended.
inline int outputFailed()
{
    if (errno == EPIPE)
        return 128 + SIGPIPE;
    return fail(std::string("cannot write standard output: ") + std::strerror(errno), 1);
}

// Reads standard input, converts it and writes the result as the conversion
// hands it over, 64 KB at a time: convert(input, write) returns false once
// write did. Each conversion reads its input as UTF-8, with U+FFFD for
// ill-formed bytes.
template <typename Convert>
int runWritingFilter(Convert convert)
{
    std::string input;
    if (!readForConversion(STDIN_FILENO, input))
        return fail(std::string("cannot read standard input: ") + std::strerror(errno), 1);
    constexpr std::size_t chunk = std::size_t(64) << 10;
    std::string pending;
    pending.reserve(chunk);
    const auto write = [&pending](std::string_view piece) {
        if (pending.size() + piece.size() > chunk) {
            if (!writeAll(STDOUT_FILENO, pending))
                return false;
            pending.clear();
            if (piece.size() >= chunk)
                return writeAll(STDOUT_FILENO, piece);
        }
        pending += piece;
        return true;
    };
    if (!convert(std::move(input), write) || !writeAll(STDOUT_FILENO, pending))
        return outputFailed();
    return 0;
}

// The same for a conversion that gives its whole result at once.
template <typename Convert>
int runFilter(Convert convert)
{
    return runWritingFilter([&convert](std::string input, const auto& write) { return write(convert(std::move(input))); });
}

// The subcommands of lumeno; each takes the arguments after its name.
int runSettings(int argc, char** argv);
int runTransform(int argc, char** argv);
// No command at all: the desktop application.
int runTray(int argc, char** argv);
// A command that needs the desktop: replaces this process by lumeno-desktop
// with the same arguments. Returns only when that program cannot start.
int runDesktopProgram(char** argv);

// The subcommands of lumeno-desktop.
int runClipboard(int argc, char** argv);
int runDaemon(int argc, char** argv);
int runRestore(int argc, char** argv);
int runPaste(int argc, char** argv);
int runShortcutInstall(int argc, char** argv);
int runDoctor(int argc, char** argv);

} // namespace lumeno::cli
