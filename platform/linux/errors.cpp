/*
 * Turns errno values into Win32 codes and records them as the last error, so a failing method can
 * return the result of Fail or FailErrno directly.
 */
#include "platform/linux/errors.h"

#include <cerrno>

#include "platform/storage_provider.h"
#include "platform/win32_names.h"

namespace brellow::native {

DWORD Win32Error(int error) {
    switch (error) {
        case 0: return ERROR_SUCCESS;
        // A missing folder also gives ENOENT; FailOpen and Delete check the parent through
        // MissingPathError before settling on this code.
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
        case ENAMETOOLONG: return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EBADF: return ERROR_ACCESS_DENIED;  // EBADF: writing a handle opened for reading
        case EROFS: return ERROR_WRITE_PROTECT;
        case EBUSY: return ERROR_BUSY;
        case EAGAIN: return ERROR_SHARING_VIOLATION;  // only flock answers this here
        // For CREATE_NEW, LinuxStorage::Open replaces this code with ERROR_FILE_EXISTS.
        case EEXIST: return ERROR_ALREADY_EXISTS;
        case EINVAL: return ERROR_INVALID_PARAMETER;
        case ENOTTY:
        case EOPNOTSUPP:
        case ENOSYS: return ERROR_NOT_SUPPORTED;
        case ENOMEDIUM: return ERROR_NOT_READY;
        case ENXIO:
        case ENODEV: return ERROR_DEVICE_NOT_CONNECTED;  // the reader or card went away
        case EIO: return ERROR_IO_DEVICE;
        case EILSEQ:
        case EBADMSG: return ERROR_CRC;
        // On a disk or volume, FailTransfer catches ENOSPC first and reports
        // ERROR_SECTOR_NOT_FOUND.
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return ERROR_DISK_FULL;
        case ENOMEM: return kErrorNotEnoughMemory;
        default: return ERROR_GEN_FAILURE;
    }
}

bool Fail(DWORD win32Error) {
    SetLastError(win32Error);
    return false;
}

// Takes errno by value, so save it before any cleanup call that may overwrite it.
bool FailErrno(int error) { return Fail(Win32Error(error)); }

}  // namespace brellow::native
