/*
 * Finds the byte size of a drive by opening it, locking it and asking for its geometry. The
 * extended answer is preferred, and the older cylinder geometry stands in when that request fails.
 * On the system versions picked by the version test, sectors that can still be read past that size
 * are added to it. The caller's size is written only when the result is Ok.
 */
#include "device/device_size.h"

#include <vector>

#include "device/volume_control.h"

namespace brellow {
namespace {

// Reads sector by sector past the reported end; more than the limit means the
// reported size is not short by a little, so the probe gives nothing.
ULONGLONG ProbeBeyond(HANDLE device, ULONGLONG size, DWORD bytesPerSector) {
    std::vector<BYTE> sector(static_cast<std::size_t>(bytesPerSector) + 1);
    SetFilePointerEx(device, LARGE_INTEGER{static_cast<LONGLONG>(size)}, nullptr, FILE_BEGIN);
    ULONGLONG extra = 0;
    DWORD got = 0;
    // The loop ends at the first read that fails or returns nothing, which is taken as the real
    // end. A sector size of 0 skips it and adds nothing.
    while (bytesPerSector != 0 && ReadFile(device, sector.data(), bytesPerSector, &got, nullptr) &&
           got > 0) {
        extra += got;
        // With 512-byte sectors, 512 extra reads make exactly 262,144 bytes and still count; the
        // 513th passes the limit and the result is 0.
        if (extra > kProbeLimitBytes) return 0;
    }
    return extra;
}

}  // namespace

bool ProbesPastReportedEnd(const OSVERSIONINFOA& osvi) {
    return osvi.dwMajorVersion < 6 || osvi.dwMinorVersion < 2;
}

DeviceSizeResult MeasureDevice(LPCSTR devicePath, const OSVERSIONINFOA& osvi, ULONGLONG* size,
                               DWORD access) {
    HANDLE opened = CreateFileA(devicePath, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return DeviceSizeResult::CannotOpen;
    const DeviceLock lock(opened);
    if (!lock.Locked()) return DeviceSizeResult::InUse;
    const HANDLE device = lock.Get();
    DISK_GEOMETRY_EX geometry{};
    DWORD returned = 0;
    ULONGLONG measured = 0;
    // Both requests fill the same structure, the older one just its Geometry member, so the sector
    // size is there for the probe whichever succeeds.
    if (DeviceIoControl(device, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, &geometry,
                        sizeof geometry, &returned, nullptr)) {
        measured = static_cast<ULONGLONG>(geometry.DiskSize);
    } else if (DeviceIoControl(device, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0,
                               &geometry.Geometry, sizeof geometry.Geometry, &returned, nullptr)) {
        const DISK_GEOMETRY& g = geometry.Geometry;
        // The cast comes first so that the whole product is computed in 64 bits: 1024 cylinders of
        // 255 tracks, 63 sectors and 512 bytes are already 8,422,686,720 bytes, more than 32 bits
        // hold.
        measured = static_cast<ULONGLONG>(g.Cylinders) * g.TracksPerCylinder * g.SectorsPerTrack *
                   g.BytesPerSector;
    } else {
        return DeviceSizeResult::NoGeometry;
    }
    if (ProbesPastReportedEnd(osvi))
        measured += ProbeBeyond(device, measured, geometry.Geometry.BytesPerSector);
    *size = measured;
    return DeviceSizeResult::Ok;
}

}  // namespace brellow
