#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace lumeno::test_support {

// The whole file as bytes; empty when it cannot be read.
inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace lumeno::test_support
