// The size of a physical drive: its extended geometry answer, or the product
// of the older geometry, with a probe past the reported end on the systems
// whose older answer can fall short.
#pragma once

#include "platform/storage.h"

namespace brellow {

enum class DeviceSizeResult {
    Ok,
    CannotOpen,   // nothing is shown
    InUse,        // message 115
    NoGeometry,   // "Failed to read the device information."
};

// osvi: the system's version, which decides whether to probe. `access` is
// the card's own (CardAccess).
DeviceSizeResult MeasureDevice(LPCSTR devicePath, const OSVERSIONINFOA& osvi, ULONGLONG* size,
                               DWORD access = GENERIC_READ | GENERIC_WRITE);

// Versions before 6.2 (each number tested alone, as the older systems need).
bool ProbesPastReportedEnd(const OSVERSIONINFOA& osvi);

inline constexpr ULONGLONG kProbeLimitBytes = 0x40000;  // 256 KiB

}  // namespace brellow
