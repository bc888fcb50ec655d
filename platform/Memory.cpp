#include "platform/Memory.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace lumeno::platform {

void reserveHeapFor(std::size_t bytes)
{
    constexpr std::size_t hugePage = std::size_t(2) << 20;
    if (bytes < (std::size_t(64) << 10))
        return;
    // The road holds its input, the lines, a copy or two and the result at
    // its peak: about five times the input.
    const std::size_t room = std::min<std::size_t>(bytes * 6, std::size_t(1) << 29);
    // Blocks up to 32 MB come from the heap (larger ones are mapped on their
    // own whatever is asked), and the heap is never trimmed.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(room * 2));
    mallopt(M_TOP_PAD, static_cast<int>(room));
    // A block the heap's top cannot hold makes it grow by the pad.
    void* probe = std::malloc(hugePage);
    if (!probe)
        return;
    const auto from = (reinterpret_cast<std::uintptr_t>(probe) + hugePage - 1) & ~(hugePage - 1);
    std::free(probe);
    const auto to = reinterpret_cast<std::uintptr_t>(sbrk(0)) & ~(hugePage - 1);
    if (to > from)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
    mallopt(M_TOP_PAD, 0);
}

} // namespace lumeno::platform
