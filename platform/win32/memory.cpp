#include "platform/memory.h"

namespace brellow {

// Large pages on Windows need a privilege the user seldom holds and memory
// locked for good; the buffers keep the system's normal pages.
void AdviseLargePages(void*, std::size_t) {}

}  // namespace brellow
