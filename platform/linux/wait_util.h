// A condition wait with a Win32 timeout: INFINITE waits for good.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/win32_names.h"

namespace brellow::native {

// True when ready() holds, false when the time ran out first.
template <typename Ready>
bool WaitFor(std::condition_variable& changed, std::unique_lock<std::mutex>& hold,
             DWORD milliseconds, Ready ready) {
    if (milliseconds == INFINITE) {
        changed.wait(hold, ready);
        return true;
    }
    return changed.wait_for(hold, std::chrono::milliseconds(milliseconds), ready);
}

}  // namespace brellow::native
