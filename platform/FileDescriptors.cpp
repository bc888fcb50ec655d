/*
 * Reads a descriptor to end of file and writes a buffer out whole, retrying any call interrupted
 * by a signal. For a regular file, readAll sizes its buffer from fstat. It then reads whatever
 * remains in 64 KB pieces, which for a pipe is everything.
 */
#include "platform/FileDescriptors.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace lumeno::platform {

// A mark of 0 never fires, because no size is below it.
bool readAll(int fd, std::string& out) { return readAll(fd, out, 0, nullptr); }

bool readAll(int fd, std::string& out, std::size_t mark, void (*large)())
{
    out.clear();
    const auto readSome = [fd](char* into, std::size_t size) {
        ssize_t n;
        while ((n = ::read(fd, into, size)) < 0 && errno == EINTR) {
        }
        return n;
    };
    // A regular file is read straight into one buffer of its size.
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        out.resize(static_cast<std::size_t>(st.st_size));
        std::size_t used = 0;
        while (used < out.size()) {
            const ssize_t n = readSome(out.data() + used, out.size() - used);
            if (n < 0)
                return false;
            if (n == 0)
                break;
            used += static_cast<std::size_t>(n);
        }
        out.resize(used);
    }
    // The rest (a pipe, or a file that grew) in pieces, appended.
    char piece[1 << 16];
    while (true) {
        const ssize_t n = readSome(piece, sizeof piece);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        // Taken before the append, so `large` fires once, on the piece that carries out from under
        // mark to mark or more. With mark at 1 MB, 960 KB plus a 64 KB piece fires it. Bytes read
        // in the regular-file pass never fire it.
        const bool below = out.size() < mark;
        out.append(piece, static_cast<std::size_t>(n));
        if (large && below && out.size() >= mark)
            large();
    }
}

bool writeAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n > 0)
            data.remove_prefix(static_cast<std::size_t>(n));
        else if (n < 0 && errno != EINTR)
            return false;
    }
    return true;
}

} // namespace lumeno::platform
