// The platform's types under the names the system's code uses. These are our
// own declarations with the layouts the system relies on; the Win32 backend
// checks them against the real headers at compile time (win32/codes_check.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace brellow {

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using BOOL = int;
using LONG = std::int32_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using LPCSTR = const char*;
using LPSTR = char*;

// Every kernel object (file, device, volume, thread, event, mutex) is one of
// these; CloseHandle destroys it.
struct KernelObject;
using HANDLE = KernelObject*;

// The Win32 layouts align 64-bit members to 8 bytes on 32-bit x86 as well;
// the i386 Linux ABI would align them to 4, which changes DISK_EXTENT and the
// buffer sizes of the device controls. Hence alignas(8) on each of them.
struct LARGE_INTEGER {
    alignas(8) LONGLONG QuadPart;
};

struct ULARGE_INTEGER {
    alignas(8) ULONGLONG QuadPart;
};

// Disk geometry as the operating system lays it out: 24 bytes.
struct DISK_GEOMETRY {
    alignas(8) LONGLONG Cylinders;
    DWORD MediaType;
    DWORD TracksPerCylinder;
    DWORD SectorsPerTrack;
    DWORD BytesPerSector;
};
static_assert(sizeof(DISK_GEOMETRY) == 24);

// The extended answer: the geometry, then the disk size; 40 bytes in all.
struct DISK_GEOMETRY_EX {
    DISK_GEOMETRY Geometry;
    alignas(8) LONGLONG DiskSize;
    BYTE Data[8];
};
static_assert(sizeof(DISK_GEOMETRY_EX) == 40);
static_assert(offsetof(DISK_GEOMETRY_EX, DiskSize) == 24);

struct DISK_EXTENT {
    DWORD DiskNumber;
    alignas(8) LONGLONG StartingOffset;
    alignas(8) LONGLONG ExtentLength;
};
static_assert(sizeof(DISK_EXTENT) == 24);
static_assert(offsetof(DISK_EXTENT, StartingOffset) == 8);

// Room for exactly one extent: 32 bytes.
struct VOLUME_DISK_EXTENTS {
    DWORD NumberOfDiskExtents;
    DISK_EXTENT Extents[1];
};
static_assert(sizeof(VOLUME_DISK_EXTENTS) == 32);

// Which disk a disk or volume handle is on: the N of "\\.\PhysicalDriveN",
// and 0 for the whole disk or the partition's 1-based number.
struct STORAGE_DEVICE_NUMBER {
    DWORD DeviceType;
    DWORD DeviceNumber;
    DWORD PartitionNumber;
};
static_assert(sizeof(STORAGE_DEVICE_NUMBER) == 12);

struct DISK_CACHE_INFORMATION {
    BYTE ParametersSavable;
    BYTE ReadCacheEnabled;
    BYTE WriteCacheEnabled;
    DWORD ReadRetentionPriority;
    DWORD WriteRetentionPriority;
    WORD DisablePrefetchTransferLength;
    BYTE PrefetchScalar;
    WORD PrefetchMinimum;
    WORD PrefetchMaximum;
    WORD PrefetchMaximumBlocks;
};
static_assert(sizeof(DISK_CACHE_INFORMATION) == 24);

struct PREVENT_MEDIA_REMOVAL {
    BYTE PreventMediaRemoval;
};

struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    char szCSDVersion[128];
};
static_assert(sizeof(OSVERSIONINFOA) == 148);

}  // namespace brellow
