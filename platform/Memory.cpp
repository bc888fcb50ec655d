#include "platform/Memory.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace lumeno::platform {

namespace {
// Holds the block below the first huge page, where the compiler cannot
// drop its allocation.
void* volatile heapHead = nullptr;
} // namespace

void reserveHeapFor(std::size_t bytes)
{
    constexpr std::uintptr_t hugePage = std::uintptr_t(2) << 20;
    if (bytes < (std::size_t(64) << 10))
        return;
    // The text road peaks at about five times its input, the HTML road
    // (gumbo's tree) at about nine: room for ten. Room never touched costs
    // no memory.
    const std::size_t room = (std::min<std::size_t>(bytes * 10, std::size_t(1) << 29) + hugePage - 1) & ~(hugePage - 1);
    const auto brk = reinterpret_cast<std::uintptr_t>(sbrk(0));
    const std::size_t freeTop = mallinfo2().keepcost;
    // A large free top is room made already, or memory the process touched
    // (what it received, freed): the conversion uses it as it is.
    if (freeTop > hugePage)
        return;
    // Blocks up to 32 MB come from the heap (larger ones are mapped on their
    // own whatever is asked), and the heap is never trimmed.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(room * 2));
    // The heap's free top runs from `top` to the break. A block that takes
    // it up to the first huge page boundary past the break makes the heap
    // grow by the pad in one step, and leaves the rest of the heap starting
    // on that boundary: the input and the lines made from it then lie in
    // huge pages. The block itself is never touched but for its header, so
    // it costs no memory, and it stays the process's until the end.
    const std::uintptr_t top = brk - freeTop;
    const std::uintptr_t from = (brk + 4096 + hugePage - 1) & ~(hugePage - 1);
    mallopt(M_TOP_PAD, static_cast<int>(room));
    heapHead = std::malloc(from - top - 4 * sizeof(std::size_t));
    mallopt(M_TOP_PAD, 0);
    if (!heapHead)
        return;
    // Nothing from `from` on has been written yet: a page touched before
    // the advice would keep its 2 MB range in small pages.
    const auto to = reinterpret_cast<std::uintptr_t>(sbrk(0)) & ~(hugePage - 1);
    if (to > from)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

} // namespace lumeno::platform
