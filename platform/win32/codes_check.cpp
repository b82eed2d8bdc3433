// Fails the build when one of our constants or structure layouts differs
// from the real headers. Our names come first and are copied under other
// names, because <windows.h> turns the originals into macros.
#include <cstddef>

#include "platform/win32_names.h"

namespace {

// Compares our Win32 constants and structures with the real ones entirely at compile time; nothing
// here runs. The work has two halves around the include of the real headers: the first saves our
// values under k names, the second asserts that each saved value equals the real one. Structures
// need no saved copy and are compared afterwards by size and field offset. A new constant
// therefore needs a line in both halves, and its copy must stay above the includes.
constexpr auto kTrue = brellow::TRUE;
constexpr auto kFalse = brellow::FALSE;
constexpr auto kGenericRead = brellow::GENERIC_READ;
constexpr auto kGenericWrite = brellow::GENERIC_WRITE;
constexpr auto kFileShareRead = brellow::FILE_SHARE_READ;
constexpr auto kFileShareWrite = brellow::FILE_SHARE_WRITE;
constexpr auto kCreateNew = brellow::CREATE_NEW;
constexpr auto kCreateAlways = brellow::CREATE_ALWAYS;
constexpr auto kOpenExisting = brellow::OPEN_EXISTING;
constexpr auto kFileAttributeNormal = brellow::FILE_ATTRIBUTE_NORMAL;
constexpr auto kMoveFileReplaceExisting = brellow::MOVEFILE_REPLACE_EXISTING;
constexpr auto kMoveFileWriteThrough = brellow::MOVEFILE_WRITE_THROUGH;
constexpr auto kFileFlagNoBuffering = brellow::FILE_FLAG_NO_BUFFERING;
constexpr auto kFileBegin = brellow::FILE_BEGIN;
constexpr auto kFileCurrent = brellow::FILE_CURRENT;
constexpr auto kFileEnd = brellow::FILE_END;
// SetFilePointer returns this on failure, and callers compare against it.
constexpr auto kInvalidSetFilePointer = brellow::INVALID_SET_FILE_POINTER;
constexpr auto kInfinite = brellow::INFINITE;
constexpr auto kWaitObject0 = brellow::WAIT_OBJECT_0;
constexpr auto kWaitTimeout = brellow::WAIT_TIMEOUT;
// KernelObject::Wait returns this value as the bare literal 0xFFFFFFFF, because its header uses
// none of the named constants.
constexpr auto kWaitFailed = brellow::WAIT_FAILED;
// Error codes cross between code built on the real headers and code built on ours through
// GetLastError(), so a wrong number would make a caller mistake one failure for another.
constexpr auto kErrorSuccess = brellow::ERROR_SUCCESS;
constexpr auto kErrorFileNotFound = brellow::ERROR_FILE_NOT_FOUND;
constexpr auto kErrorPathNotFound = brellow::ERROR_PATH_NOT_FOUND;
constexpr auto kErrorAccessDenied = brellow::ERROR_ACCESS_DENIED;
constexpr auto kErrorFileExists = brellow::ERROR_FILE_EXISTS;
constexpr auto kErrorDiskFull = brellow::ERROR_DISK_FULL;
constexpr auto kErrorHandleDiskFull = brellow::ERROR_HANDLE_DISK_FULL;
constexpr auto kErrorInvalidHandle = brellow::ERROR_INVALID_HANDLE;
constexpr auto kErrorWriteProtect = brellow::ERROR_WRITE_PROTECT;
constexpr auto kErrorNotReady = brellow::ERROR_NOT_READY;
constexpr auto kErrorCrc = brellow::ERROR_CRC;
constexpr auto kErrorSectorNotFound = brellow::ERROR_SECTOR_NOT_FOUND;
constexpr auto kErrorGenFailure = brellow::ERROR_GEN_FAILURE;
constexpr auto kErrorSharingViolation = brellow::ERROR_SHARING_VIOLATION;
constexpr auto kErrorLockViolation = brellow::ERROR_LOCK_VIOLATION;
constexpr auto kErrorHandleEof = brellow::ERROR_HANDLE_EOF;
constexpr auto kErrorNotSupported = brellow::ERROR_NOT_SUPPORTED;
constexpr auto kErrorInvalidParameter = brellow::ERROR_INVALID_PARAMETER;
constexpr auto kErrorInsufficientBuffer = brellow::ERROR_INSUFFICIENT_BUFFER;
constexpr auto kErrorInvalidName = brellow::ERROR_INVALID_NAME;
constexpr auto kErrorBusy = brellow::ERROR_BUSY;
constexpr auto kErrorAlreadyExists = brellow::ERROR_ALREADY_EXISTS;
constexpr auto kErrorIoDevice = brellow::ERROR_IO_DEVICE;
constexpr auto kErrorDeviceNotConnected = brellow::ERROR_DEVICE_NOT_CONNECTED;
constexpr auto kDriveUnknown = brellow::DRIVE_UNKNOWN;
constexpr auto kDriveNoRootDir = brellow::DRIVE_NO_ROOT_DIR;
constexpr auto kDriveRemovable = brellow::DRIVE_REMOVABLE;
constexpr auto kDriveFixed = brellow::DRIVE_FIXED;
constexpr auto kDriveRemote = brellow::DRIVE_REMOTE;
constexpr auto kDriveCdrom = brellow::DRIVE_CDROM;
constexpr auto kDriveRamdisk = brellow::DRIVE_RAMDISK;
// DeviceIoControl hands these codes to the object unchanged. Each packs a device type, access
// bits, a function number and a transfer method into one number: FSCTL_LOCK_VOLUME is (9 << 16) |
// (6 << 2) = 0x90018, so a slip in one part yields a different request.
constexpr auto kFsctlLockVolume = brellow::FSCTL_LOCK_VOLUME;
constexpr auto kFsctlUnlockVolume = brellow::FSCTL_UNLOCK_VOLUME;
constexpr auto kFsctlDismountVolume = brellow::FSCTL_DISMOUNT_VOLUME;
constexpr auto kIoctlStorageMediaRemoval = brellow::IOCTL_STORAGE_MEDIA_REMOVAL;
constexpr auto kIoctlStorageEjectMedia = brellow::IOCTL_STORAGE_EJECT_MEDIA;
constexpr auto kIoctlDiskGetDriveGeometry = brellow::IOCTL_DISK_GET_DRIVE_GEOMETRY;
constexpr auto kIoctlDiskGetDriveGeometryEx = brellow::IOCTL_DISK_GET_DRIVE_GEOMETRY_EX;
constexpr auto kIoctlVolumeGetVolumeDiskExtents = brellow::IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS;
constexpr auto kIoctlDiskDeleteDriveLayout = brellow::IOCTL_DISK_DELETE_DRIVE_LAYOUT;
constexpr auto kIoctlDiskGetCacheInformation = brellow::IOCTL_DISK_GET_CACHE_INFORMATION;
constexpr auto kIoctlDiskSetCacheInformation = brellow::IOCTL_DISK_SET_CACHE_INFORMATION;
constexpr auto kIoctlStorageGetDeviceNumber = brellow::IOCTL_STORAGE_GET_DEVICE_NUMBER;
constexpr auto kFileDeviceDisk = brellow::FILE_DEVICE_DISK;
// The media types are enumerators in the real headers, not macros. They are copied in the same
// way, and the plain names in the later asserts mean the global ones.
constexpr auto kFixedMedia = brellow::FixedMedia;
constexpr auto kRemovableMedia = brellow::RemovableMedia;

}  // namespace

#include <windows.h>
#include <winioctl.h>

namespace {

// From here a plain name means the real constant. The asserts compare values, not types: a signed
// -1 would still equal an unsigned 0xFFFFFFFF after conversion.
static_assert(kTrue == TRUE);
static_assert(kFalse == FALSE);
static_assert(kGenericRead == GENERIC_READ);
static_assert(kGenericWrite == GENERIC_WRITE);
static_assert(kFileShareRead == FILE_SHARE_READ);
static_assert(kFileShareWrite == FILE_SHARE_WRITE);
// Dispositions are consecutive numbers rather than bits. Swapping two would still compile
// elsewhere, yet could turn the opening of an existing file into one that empties it.
static_assert(kCreateNew == CREATE_NEW);
static_assert(kCreateAlways == CREATE_ALWAYS);
static_assert(kOpenExisting == OPEN_EXISTING);
static_assert(kFileAttributeNormal == FILE_ATTRIBUTE_NORMAL);
// MoveFileExA accepts exactly these two flags joined, 1 | 8 = 9, so both bits have to match.
static_assert(kMoveFileReplaceExisting == MOVEFILE_REPLACE_EXISTING);
static_assert(kMoveFileWriteThrough == MOVEFILE_WRITE_THROUGH);
static_assert(kFileFlagNoBuffering == FILE_FLAG_NO_BUFFERING);
// FileObject::Seek describes its method by the bare numbers 0, 1 and 2, which these three asserts
// tie to the names.
static_assert(kFileBegin == FILE_BEGIN);
static_assert(kFileCurrent == FILE_CURRENT);
static_assert(kFileEnd == FILE_END);
static_assert(kInvalidSetFilePointer == INVALID_SET_FILE_POINTER);
static_assert(kInfinite == INFINITE);
// The values 0 and 258 are also written out as numbers beside KernelObject::Wait.
static_assert(kWaitObject0 == WAIT_OBJECT_0);
static_assert(kWaitTimeout == WAIT_TIMEOUT);
static_assert(kWaitFailed == WAIT_FAILED);
static_assert(kErrorSuccess == ERROR_SUCCESS);
static_assert(kErrorFileNotFound == ERROR_FILE_NOT_FOUND);
static_assert(kErrorPathNotFound == ERROR_PATH_NOT_FOUND);
static_assert(kErrorAccessDenied == ERROR_ACCESS_DENIED);
static_assert(kErrorFileExists == ERROR_FILE_EXISTS);
// Windows has two codes for a full disk, 112 and 39, so each is checked on its own.
static_assert(kErrorDiskFull == ERROR_DISK_FULL);
static_assert(kErrorHandleDiskFull == ERROR_HANDLE_DISK_FULL);
static_assert(kErrorInvalidHandle == ERROR_INVALID_HANDLE);
static_assert(kErrorWriteProtect == ERROR_WRITE_PROTECT);
static_assert(kErrorNotReady == ERROR_NOT_READY);
static_assert(kErrorCrc == ERROR_CRC);
static_assert(kErrorSectorNotFound == ERROR_SECTOR_NOT_FOUND);
static_assert(kErrorGenFailure == ERROR_GEN_FAILURE);
static_assert(kErrorSharingViolation == ERROR_SHARING_VIOLATION);
static_assert(kErrorLockViolation == ERROR_LOCK_VIOLATION);
static_assert(kErrorHandleEof == ERROR_HANDLE_EOF);
static_assert(kErrorNotSupported == ERROR_NOT_SUPPORTED);
static_assert(kErrorInvalidParameter == ERROR_INVALID_PARAMETER);
static_assert(kErrorInsufficientBuffer == ERROR_INSUFFICIENT_BUFFER);
static_assert(kErrorInvalidName == ERROR_INVALID_NAME);
static_assert(kErrorBusy == ERROR_BUSY);
static_assert(kErrorAlreadyExists == ERROR_ALREADY_EXISTS);
static_assert(kErrorIoDevice == ERROR_IO_DEVICE);
static_assert(kErrorDeviceNotConnected == ERROR_DEVICE_NOT_CONNECTED);
static_assert(kDriveUnknown == DRIVE_UNKNOWN);
// GetDriveTypeA answers a null root with this value, which is 1; 0 is DRIVE_UNKNOWN.
static_assert(kDriveNoRootDir == DRIVE_NO_ROOT_DIR);
static_assert(kDriveRemovable == DRIVE_REMOVABLE);
static_assert(kDriveFixed == DRIVE_FIXED);
static_assert(kDriveRemote == DRIVE_REMOTE);
static_assert(kDriveCdrom == DRIVE_CDROM);
static_assert(kDriveRamdisk == DRIVE_RAMDISK);
// The control codes come from winioctl.h, which builds on the types of windows.h and so has to be
// included after it.
static_assert(kFsctlLockVolume == FSCTL_LOCK_VOLUME);
static_assert(kFsctlUnlockVolume == FSCTL_UNLOCK_VOLUME);
static_assert(kFsctlDismountVolume == FSCTL_DISMOUNT_VOLUME);
static_assert(kIoctlStorageMediaRemoval == IOCTL_STORAGE_MEDIA_REMOVAL);
static_assert(kIoctlStorageEjectMedia == IOCTL_STORAGE_EJECT_MEDIA);
static_assert(kIoctlDiskGetDriveGeometry == IOCTL_DISK_GET_DRIVE_GEOMETRY);
static_assert(kIoctlDiskGetDriveGeometryEx == IOCTL_DISK_GET_DRIVE_GEOMETRY_EX);
static_assert(kIoctlVolumeGetVolumeDiskExtents == IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS);
static_assert(kIoctlDiskDeleteDriveLayout == IOCTL_DISK_DELETE_DRIVE_LAYOUT);
static_assert(kIoctlDiskGetCacheInformation == IOCTL_DISK_GET_CACHE_INFORMATION);
static_assert(kIoctlDiskSetCacheInformation == IOCTL_DISK_SET_CACHE_INFORMATION);
static_assert(kIoctlStorageGetDeviceNumber == IOCTL_STORAGE_GET_DEVICE_NUMBER);
static_assert(kFileDeviceDisk == FILE_DEVICE_DISK);
static_assert(kFixedMedia == FixedMedia);
static_assert(kRemovableMedia == RemovableMedia);

// Same size, and every field at the same offset.
#define SAME_SIZE(type) static_assert(sizeof(brellow::type) == sizeof(::type), #type)
// Takes two field names because a field may be flat in our structure and nested in the real one.
// The message uses our name, for example "DISK_GEOMETRY.Cylinders". Structure names are not macros
// in the real headers, so brellow::type can still be written after the includes.
#define SAME_FIELD(type, ours, real) \
    static_assert(offsetof(brellow::type, ours) == offsetof(::type, real), #type "." #ours)

// The size is 8 + 4 * 4 = 24 bytes. Size alone would miss two swapped 4-byte fields, such as
// TracksPerCylinder and SectorsPerTrack; the offsets catch that.
SAME_SIZE(DISK_GEOMETRY);
SAME_FIELD(DISK_GEOMETRY, Cylinders, Cylinders);
SAME_FIELD(DISK_GEOMETRY, MediaType, MediaType);
SAME_FIELD(DISK_GEOMETRY, TracksPerCylinder, TracksPerCylinder);
SAME_FIELD(DISK_GEOMETRY, SectorsPerTrack, SectorsPerTrack);
SAME_FIELD(DISK_GEOMETRY, BytesPerSector, BytesPerSector);

// Geometry fills bytes 0 to 23, DiskSize starts at 24 and Data at 32. Alignment to 8 rounds the
// whole up to 40.
SAME_SIZE(DISK_GEOMETRY_EX);
SAME_FIELD(DISK_GEOMETRY_EX, Geometry, Geometry);
SAME_FIELD(DISK_GEOMETRY_EX, DiskSize, DiskSize);
SAME_FIELD(DISK_GEOMETRY_EX, Data, Data);

// Four bytes of padding follow DiskNumber so that StartingOffset lands at 8; packing the structure
// would break this.
SAME_SIZE(DISK_EXTENT);
SAME_FIELD(DISK_EXTENT, DiskNumber, DiskNumber);
SAME_FIELD(DISK_EXTENT, StartingOffset, StartingOffset);
SAME_FIELD(DISK_EXTENT, ExtentLength, ExtentLength);

// Extents is the start of an array that can run on past the structure. With the first entry at 8
// and 24 bytes to each, the second begins at 32, so an error in either layout would misplace the
// later ones.
SAME_SIZE(VOLUME_DISK_EXTENTS);
SAME_FIELD(VOLUME_DISK_EXTENTS, NumberOfDiskExtents, NumberOfDiskExtents);
SAME_FIELD(VOLUME_DISK_EXTENTS, Extents, Extents);

SAME_SIZE(STORAGE_DEVICE_NUMBER);
SAME_FIELD(STORAGE_DEVICE_NUMBER, DeviceType, DeviceType);
SAME_FIELD(STORAGE_DEVICE_NUMBER, DeviceNumber, DeviceNumber);
SAME_FIELD(STORAGE_DEVICE_NUMBER, PartitionNumber, PartitionNumber);

// The three leading flags take one byte each, at 0, 1 and 2, and the first retention priority
// follows at 4. Declaring them as 4-byte BOOL would shift all that follows.
SAME_SIZE(DISK_CACHE_INFORMATION);
SAME_FIELD(DISK_CACHE_INFORMATION, ParametersSavable, ParametersSavable);
SAME_FIELD(DISK_CACHE_INFORMATION, ReadCacheEnabled, ReadCacheEnabled);
SAME_FIELD(DISK_CACHE_INFORMATION, WriteCacheEnabled, WriteCacheEnabled);
SAME_FIELD(DISK_CACHE_INFORMATION, ReadRetentionPriority, ReadRetentionPriority);
SAME_FIELD(DISK_CACHE_INFORMATION, WriteRetentionPriority, WriteRetentionPriority);
SAME_FIELD(DISK_CACHE_INFORMATION, DisablePrefetchTransferLength, DisablePrefetchTransferLength);
SAME_FIELD(DISK_CACHE_INFORMATION, PrefetchScalar, PrefetchScalar);
// The real structure keeps these three inside ScalarPrefetch, while ours names them directly.
// Their places must still agree: 16, 18 and 20.
SAME_FIELD(DISK_CACHE_INFORMATION, PrefetchMinimum, ScalarPrefetch.Minimum);
SAME_FIELD(DISK_CACHE_INFORMATION, PrefetchMaximum, ScalarPrefetch.Maximum);
SAME_FIELD(DISK_CACHE_INFORMATION, PrefetchMaximumBlocks, ScalarPrefetch.MaximumBlocks);

// The single field is a one-byte flag, so a 4-byte BOOL in its place would fail the size check.
SAME_SIZE(PREVENT_MEDIA_REMOVAL);
SAME_FIELD(PREVENT_MEDIA_REMOVAL, PreventMediaRemoval, PreventMediaRemoval);

// GetVersionExA compares the caller's dwOSVersionInfoSize with this size: five 4-byte numbers and
// 128 characters make 148.
SAME_SIZE(OSVERSIONINFOA);
SAME_FIELD(OSVERSIONINFOA, dwOSVersionInfoSize, dwOSVersionInfoSize);
SAME_FIELD(OSVERSIONINFOA, dwMajorVersion, dwMajorVersion);
SAME_FIELD(OSVERSIONINFOA, dwMinorVersion, dwMinorVersion);
SAME_FIELD(OSVERSIONINFOA, dwBuildNumber, dwBuildNumber);
SAME_FIELD(OSVERSIONINFOA, dwPlatformId, dwPlatformId);
SAME_FIELD(OSVERSIONINFOA, szCSDVersion, szCSDVersion);

// Just the width of 8 bytes is compared for these two, not their members.
SAME_SIZE(LARGE_INTEGER);
SAME_SIZE(ULARGE_INTEGER);

// Sizes are compared rather than types, so ours may be built on another integer type of the same
// width. Windows bases DWORD on unsigned long, which is 64 bits wide on many other systems.
static_assert(sizeof(brellow::DWORD) == sizeof(::DWORD));
static_assert(sizeof(brellow::BOOL) == sizeof(::BOOL));

}  // namespace
