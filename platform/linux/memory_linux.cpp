#include <sys/mman.h>

#include <cstdint>

#include "platform/memory.h"

namespace brellow {

void AdviseLargePages(void* buffer, std::size_t bytes) {
    const auto begin = reinterpret_cast<std::uintptr_t>(buffer);
    const std::uintptr_t first = (begin + kLargePageBytes - 1) & ~(kLargePageBytes - 1);
    const std::uintptr_t end = (begin + bytes) & ~(kLargePageBytes - 1);
    // The system may run without transparent large pages; the buffer then
    // keeps its small ones.
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

}  // namespace brellow
