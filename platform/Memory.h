// The heap of a process about to convert a large input.
#pragma once

#include <cstddef>

namespace lumeno::platform {

// Grows the heap once to room for a conversion of `bytes` of input and asks
// for that room in transparent huge pages, where the system grants them on
// request. A conversion touches a few times its input in fresh memory, and
// on a virtual machine faulting that in 4 KB pages takes longer than the
// conversion's own work on them. Inputs under 64 KB are left alone: a
// huge page costs more to clear than they take. For processes that convert
// once and end; the heap keeps the room until then. A heap whose free top
// is larger than a huge page already is left as it is.
void reserveHeapFor(std::size_t bytes);

} // namespace lumeno::platform
