// The toolchain's thread runtime (winpthreads) times its waits with
// GetTickCount64, which kernel32 has only from Windows 6.0 on: an import of it
// keeps the loader of Windows 5.1 from starting the program at all. This file
// defines the runtime's import slot itself, so the linker takes it from here
// instead of from kernel32's import library. The slot points at a function
// that calls the real GetTickCount64 where kernel32 has it and otherwise
// widens the 32-bit GetTickCount across its wraps.
//
// platform/CMakeLists.txt names the slot to the linker (-u), so this
// object is always linked before the runtime's libraries are searched.
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "platform/win32/tick_count.h"

namespace brellow::win32 {

std::uint64_t WidenTickCount(std::uint64_t last, std::uint32_t now) {
    // Unsigned arithmetic gives the milliseconds since the last reading across
    // a wrap as well. A reading slightly behind is another thread's older one,
    // stored after a later one: the count never goes back.
    if (last == 0) return now;  // the first reading, whatever it is
    const std::uint32_t elapsed = now - static_cast<std::uint32_t>(last);
    if (elapsed > 0xFFFFFFFFu - kStaleReadingMs) return last;
    return last + elapsed;
}

}  // namespace brellow::win32

namespace {

using TickCount64Function = ULONGLONG(WINAPI*)();

// Resolved on the first call. No function-local static: its guard would take
// a runtime lock, whose wait calls this function again.
std::atomic<TickCount64Function> g_realTickCount64{nullptr};
std::atomic<bool> g_resolved{false};

// The last widened value: the wrap count above, GetTickCount's value below.
std::atomic<std::uint64_t> g_lastTick{0};

ULONGLONG WidenedTickCount() {
    const std::uint32_t now = ::GetTickCount();
    std::uint64_t last = g_lastTick.load(std::memory_order_acquire);
    for (;;) {
        const std::uint64_t next = brellow::win32::WidenTickCount(last, now);
        if (next == last) return last;
        if (g_lastTick.compare_exchange_weak(last, next, std::memory_order_acq_rel))
            return next;
    }
}

ULONGLONG WINAPI TickCount64() {
    if (!g_resolved.load(std::memory_order_acquire)) {
        // A race resolves the same address twice; nothing worse.
        HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
        FARPROC found = kernel32 != nullptr ? ::GetProcAddress(kernel32, "GetTickCount64") : nullptr;
        g_realTickCount64.store(reinterpret_cast<TickCount64Function>(reinterpret_cast<void*>(found)),
                                std::memory_order_relaxed);
        g_resolved.store(true, std::memory_order_release);
    }
    const TickCount64Function real = g_realTickCount64.load(std::memory_order_relaxed);
    return real != nullptr ? real() : WidenedTickCount();
}

}  // namespace

// The import slot under the name the runtime's objects refer to it by: the
// 32-bit one carries the stdcall decoration.
#if defined(__i386__)
#define BRELLOW_TICK_COUNT64_SLOT "__imp__GetTickCount64@0"
#else
#define BRELLOW_TICK_COUNT64_SLOT "__imp_GetTickCount64"
#endif
extern "C" {
extern TickCount64Function const brellowTickCount64Slot __asm__(BRELLOW_TICK_COUNT64_SLOT);
TickCount64Function const brellowTickCount64Slot = &TickCount64;
}

std::uint64_t brellow::win32::ImportedTickCount64() { return brellowTickCount64Slot(); }
