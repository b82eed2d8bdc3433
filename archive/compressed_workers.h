// The worker threads of a compressed image: the twins of the raw workers.
#pragma once

#include "archive/image_format.h"
#include "platform/win32_types.h"

namespace brellow {

DWORD CompressedBackupThread(void* parameter);
DWORD CompressedRecoveryThread(void* parameter);

// What the compressed recovery decodes: a ZIP entry (g_llArchiveDataOffset,
// g_ullArchiveSize, and the job's archiveMethod and archiveCrc32), or a gzip, xz, zstd
// or bzip2 file, whose range is then the whole file.
extern ImageFormat g_imageFormat;

}  // namespace brellow
