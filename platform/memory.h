// Memory for the transfers' large buffers.
#pragma once

#include <cstddef>

namespace brellow {

// Asks the system to back the whole 2 MiB pages inside a large buffer with
// large pages where it can. A 16 MiB chunk then costs a handful of page-table
// entries instead of thousands each time the kernel copies it to or from a
// file: a few per cent of a buffered transfer's time on a virtual machine.
// Only advice: the buffer works the same without it.
void AdviseLargePages(void* buffer, std::size_t bytes);

// The alignment that lets a buffer's pages all be large ones.
inline constexpr std::size_t kLargePageBytes = 2 * 1024 * 1024;

}  // namespace brellow
