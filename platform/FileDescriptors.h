// Whole reads and writes on a file descriptor, retried on EINTR. On failure
// errno says why.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumeno::platform {

// Reads everything up to end of file into out, replacing what it held.
bool readAll(int fd, std::string& out);
// The same, calling `large` once when what came from a pipe or other stream
// of unknown size first reaches `mark` bytes, before reading on.
bool readAll(int fd, std::string& out, std::size_t mark, void (*large)());
bool writeAll(int fd, std::string_view data);

} // namespace lumeno::platform
