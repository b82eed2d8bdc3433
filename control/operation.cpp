#include "control/operation.h"

#include <cstring>
#include <string>

#include "archive/compressed_workers.h"
#include "archive/image_decoding.h"
#include "archive/image_format.h"
#include "archive/zip_directory.h"
#include "archive/zip_container.h"

#include "device/volume_control.h"
#include "platform/file_name.h"
#include "platform/unique_handle.h"
#include "transfer/image_checksum.h"
#include "transfer/image_publish.h"
#include "transfer/card_layout.h"
#include "transfer/size_policy.h"
#include "transfer/state.h"
#include "transfer/workers.h"

namespace brellow {

PolicySize PolicyInForce() {
    return ComputePolicySize(g_nCardType, g_nSizeMode, g_ullDeviceSize, g_ullSpecifiedSize);
}

OperationError ApplySizePolicy(ULONGLONG* size) {
    const PolicySize policy = PolicyInForce();
    *size = policy.size;
    g_ullTailBytes = policy.tail;
    switch (CheckPolicySize(policy, g_ullDeviceSize)) {
        case PolicyCheck::NotSectorMultiple: return OperationError::SizeNotSectorMultiple;
        case PolicyCheck::LargerThanDevice: return OperationError::SizeTooLarge;
        case PolicyCheck::BelowTail: return OperationError::SizeBelowTail;
        case PolicyCheck::Ok: break;
    }
    const CardLayout layout(policy, g_ullDeviceSize);
    g_ullGapBytes = layout.Gap();
    g_ullTailBytes = layout.Tail();
    return OperationError::None;
}

DWORD CardAccess(JobKind kind) {
    return !WritesCard(kind) && ActiveStorage().LocksReadOnlyHandles() ? GENERIC_READ
                                                                : GENERIC_READ | GENERIC_WRITE;
}

OperationError OpenCard(LPCSTR devicePath, DWORD access) {
    g_hDevice = CreateFileA(devicePath, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
    if (g_hDevice == INVALID_HANDLE_VALUE) return OperationError::CannotOpenCard;
    if (!LockDevice(g_hDevice)) {
        CloseHandle(g_hDevice);
        g_hDevice = INVALID_HANDLE_VALUE;
        return OperationError::CardInUse;
    }
    return OperationError::None;
}

OperationError TakeVolume(char driveLetter) {
    g_hVolume = OpenDriveVolume(driveLetter);
    if (g_hVolume == INVALID_HANDLE_VALUE) return OperationError::VolumeUnavailable;
    // Both are attempted: a dismount may still free a volume the lock could not get.
    int locked = LockDevice(g_hVolume);
    BOOL dismounted = DismountDevice(g_hVolume);
    if (!locked || !dismounted) {
        CloseHandle(g_hVolume);
        g_hVolume = INVALID_HANDLE_VALUE;
        return OperationError::VolumeUnavailable;
    }
    return OperationError::None;
}

namespace {

LayoutRecord g_examinedLayout;
bool g_hasExaminedLayout = false;
// The checking pass summed the whole file against the expected sum.
bool g_examinedSumChecked = false;
ImageFormat g_examinedFormat = ImageFormat::Raw;

// A record no larger than this is a layout record; anything larger is not.
constexpr DWORD kLongestSidecar = 4096;

// The raw image's record beside it, when there is a readable one.
bool ReadLayoutSidecar(LPCSTR imagePath, LayoutRecord* record) {
    const std::string path = LayoutSidecarPath(imagePath);
    if (GetPathKind(path.c_str()) != PathKind::File) return false;
    UniqueHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    if (!file.Valid()) return false;
    const std::vector<BYTE> text = ReadAt(file.Get(), 0, kLongestSidecar);
    return text.size() < kLongestSidecar &&
           ParseLayoutRecordJson(std::string(text.begin(), text.end()), record);
}

}  // namespace

namespace {

// A gzip or bzip2 file, and an xz or zstd file whose records do not give its
// length, is decoded whole once before the card is touched: its length is
// known only then, and damage found then costs the card nothing.
OperationError ExamineStream(ULONGLONG fileLength, const ImageCheckProgress& checking) {
    std::unique_ptr<StreamDecoder> decoder = MakeStreamDecoder(g_examinedFormat);
    if (decoder == nullptr) return OperationError::FormatNotReadable;
    g_ullArchiveSize = fileLength;
    g_llArchiveDataOffset = 0;
    ULONGLONG length = 0;
    // Where the format records the length, the recovery's own decode checks
    // the content against it, and the first 16 MiB wait for that.
    UniqueHandle file(CreateFileA(g_szImagePath, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    if (file.Valid() && decoder->RecordedLength(file.Get(), fileLength, &length)) {
        g_ullWriteTotal = length;
        return OperationError::None;
    }
    ImageChecksum checksum(ShownJob());
    switch (CheckStream(g_szImagePath, g_examinedFormat, fileLength, &length, checking,
                        [&checksum](const BYTE* data, DWORD bytes) { checksum.Update(data, bytes); })) {
        case StreamCheck::Damaged: return OperationError::ImageDamaged;
        case StreamCheck::Stopped: return OperationError::CheckStopped;
        case StreamCheck::Usable: break;
    }
    if (!checksum.Matches()) return OperationError::ChecksumMismatch;
    g_examinedSumChecked = checksum.Active();
    g_ullWriteTotal = length;
    return OperationError::None;
}

// A raw image carries nothing that checks it, so what can be learned of it
// is: a killed backup's file is never an image, a record that gives another
// length means the file was cut or replaced, and less than a sector is no
// card's image.
OperationError ExamineRawImage(ULONGLONG fileLength) {
    if (IsPartialPath(g_szImagePath)) return OperationError::ImageIsPartial;
    g_hasExaminedLayout = ReadLayoutSidecar(g_szImagePath, &g_examinedLayout);
    if (g_hasExaminedLayout && g_examinedLayout.imageLength != fileLength)
        return OperationError::ImageLengthNotAsRecorded;
    return fileLength < 512 ? OperationError::ImageTooShort : OperationError::None;
}

}  // namespace

OperationError ExamineImage(ULONGLONG fileLength, bool* compressed,
                            const ImageCheckProgress& checking) {
    ZipHeaderRecord record{};
    *compressed = false;
    g_ullWriteTotal = fileLength;
    g_ullArchiveSize = 0;
    g_hasExaminedLayout = false;
    g_examinedSumChecked = false;
    const ImageFormat format = g_imageFormat = g_examinedFormat = DetectImageFormat(g_szImagePath);
    if (IsStreamFormat(format)) {
        const OperationError error = ExamineStream(fileLength, checking);
        *compressed = error == OperationError::None;
        return error;
    }
    if (format != ImageFormat::Raw && format != ImageFormat::Zip)
        return OperationError::ImageIsContainer;
    switch (ReadLocalFileHeader(g_szImagePath, &record, &g_llArchiveDataOffset, &g_examinedLayout,
                                &g_hasExaminedLayout)) {
        case ZipImage::NotArchive:
            // An archive's end record without its first header: a damaged
            // archive, never a raw image.
            if (format == ImageFormat::Zip) return OperationError::ImageDamaged;
            return ExamineRawImage(fileLength);
        case ZipImage::Damaged: return OperationError::ImageDamaged;
        case ZipImage::Unsupported: return OperationError::ArchiveNotSupported;
        case ZipImage::Usable: break;
    }
    *compressed = true;
    g_ullWriteTotal = record.uncompressedSize64;
    g_ullArchiveSize = record.compressedSize64;
    ShownJob().archiveCrc32 = record.crc32;
    ShownJob().archiveMethod = record.method;
    return OperationError::None;
}

OperationError CheckImageSum(const ImageCheckProgress& checking) {
    ImageChecksum checksum(ShownJob());
    if (!checksum.Active() || g_examinedSumChecked) return OperationError::None;
    UniqueHandle file(CreateFileA(g_szImagePath, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    LARGE_INTEGER size{};
    if (!file.Valid() || !GetFileSizeEx(file.Get(), &size)) return OperationError::ImageDamaged;
    const ULONGLONG total = static_cast<ULONGLONG>(size.QuadPart);
    // In steps, so that the face shows the pass and can stop it.
    constexpr ULONGLONG kStep = 64ull << 20;
    for (ULONGLONG at = 0; at < total; at += kStep) {
        if (checking && !checking(at, total)) return OperationError::CheckStopped;
        const ULONGLONG end = total - at < kStep ? total : at + kStep;
        if (!checksum.UpdateFrom(file.Get(), at, end)) return OperationError::ImageDamaged;
    }
    if (checking) checking(total, total);
    g_examinedSumChecked = true;
    return checksum.Matches() ? OperationError::None : OperationError::ChecksumMismatch;
}

ImageFormat ExaminedImageFormat() { return g_examinedFormat; }

ULONGLONG ExaminedRecordedLength() {
    return g_hasExaminedLayout ? g_examinedLayout.imageLength : 0;
}

const LayoutRecord* ExaminedLayoutRecord() {
    // A record beside an image of another length is an older image's.
    if (!g_hasExaminedLayout || g_examinedLayout.imageLength != g_ullWriteTotal) return nullptr;
    return &g_examinedLayout;
}

OperationError CheckRecoveryImage(ULONGLONG imageLength) {
    if (imageLength > g_ullDeviceSize) return OperationError::ImageTooLarge;
    return OperationError::None;
}

OperationError CheckImageFitsLayout(ULONGLONG imageLength, ULONGLONG policySize) {
    if (!CardLayout::OfRecovery().WithImage(imageLength).FitsHeadLast())
        return OperationError::ImageTooShort;
    bool fits = imageLength % 512 == 0 &&
                (g_ullTailBytes != 0 ? imageLength == policySize : imageLength <= policySize);
    return fits ? OperationError::None : OperationError::ImageNotInLayout;
}

std::string LayoutHint() {
    const ULONGLONG length = g_ullWriteTotal;
    if (length == g_ullDeviceSize) return g_nSizeMode == 1 ? "" : "MODE=ALL";
    if (length % 512 != 0 || (g_nSizeMode == 2 && g_ullSpecifiedSize == length)) return "";
    return "SIZE=" + std::to_string(length);
}

Job& ShownJobOnWindowCard(JobKind kind) {
    Job& job = ShownJob();
    job.kind = kind;
    job.device = g_hDevice;
    job.volume = g_hVolume;
    job.readBack = g_bufVerify;
    job.verify = g_bVerify != 0;
    job.stopEvent = g_hStopEvent;
    job.suspend = &g_bSuspend;
    return job;
}

OperationError StartWorker(Worker worker, JobKind kind, HANDLE* started) {
    // A compare runs the recovery's worker, which asks its job whether to write.
    Job& job = ShownJobOnWindowCard(kind);
    const bool readsImage = ReadsImage(kind);
    std::atomic<HANDLE>& thread = WorkerThreadOf(kind);
    DWORD& threadId = readsImage ? g_dwRecoveryThreadId : g_dwBackupThreadId;
    if (thread.load() != nullptr) return OperationError::None;
    threadId = 0;
    // The worker starts its counter itself, but a watcher polling before the
    // thread has run must not read the idle 0 as the end of the operation.
    RemainingOf(kind).store(readsImage ? g_ullWriteTotal : g_ullDeviceSize,
                            std::memory_order_release);
    LPTHREAD_START_ROUTINE start = worker == Worker::RawBackup          ? RawBackupThread
                                   : worker == Worker::RawRecovery      ? RawRecoveryThread
                                   : worker == Worker::CompressedBackup ? CompressedBackupThread
                                                                        : CompressedRecoveryThread;
    HANDLE created = CreateThread(nullptr, 0, start, &job, 0, &threadId);
    // A worker that never started must not look like one that finished well:
    // the counter would read 0 with g_bFailed clear.
    if (created == nullptr) {
        RemainingOf(kind).store(0);
        return OperationError::WorkerNotStarted;
    }
    // A worker that has already ended leaves its handle here; waiting on it
    // returns at once, so handles of workers are never closed.
    thread.store(created);
    if (started != nullptr) *started = created;
    return OperationError::None;
}

void CloseWorker(HANDLE worker) {
    if (worker == nullptr) return;
    for (std::atomic<HANDLE>* slot : {&g_hBackupThread, &g_hRecoveryThread}) {
        HANDLE named = worker;
        slot->compare_exchange_strong(named, nullptr);
    }
    CloseHandle(worker);
}

ULONGLONG ReadRemaining(JobKind kind) {
    return RemainingOf(kind).load(std::memory_order_acquire);
}

int ProgressPercent(ULONGLONG total, ULONGLONG remaining) {
    ULONGLONG t = total / 1000;
    ULONGLONG r = remaining / 1000;
    // Below 1000 bytes there is nothing to divide by; such a transfer is one
    // chunk, so it shows as done.
    if (t == 0) return 100;
    return static_cast<int>(static_cast<DWORD>((t - r) * 100 / t));
}

void ReleaseCard() {
    if (g_hVolume != INVALID_HANDLE_VALUE) UnlockDevice(g_hVolume);
    if (g_hDevice != INVALID_HANDLE_VALUE) UnlockDevice(g_hDevice);
    if (g_hVolume != INVALID_HANDLE_VALUE) {
        CloseHandle(g_hVolume);
        g_hVolume = INVALID_HANDLE_VALUE;
    }
    if (g_hDevice != INVALID_HANDLE_VALUE) {
        CloseHandle(g_hDevice);
        g_hDevice = INVALID_HANDLE_VALUE;
    }
}

void StopWorker(JobKind kind) {
    RemainingOf(kind).store(0, std::memory_order_release);
    SetEvent(g_hStopEvent);
    HANDLE worker = WorkerThreadOf(kind).load();
    if (worker != nullptr) WaitForSingleObject(worker, INFINITE);
}

void StopOperation(JobKind kind) {
    StopWorker(kind);
    ReleaseCard();
}

void ImageRoot(LPCSTR imagePath, char root[4]) {
    std::memset(root, 0, 4);
    std::strncpy(root, imagePath, 3);
    if (PathIsRootA(root)) return;
    // Only three characters are needed, but a folder with a Japanese name may
    // take more bytes of UTF-8 than any fixed buffer holds.
    std::string directory(GetCurrentDirectoryA(0, nullptr), '\0');
    GetCurrentDirectoryA(static_cast<DWORD>(directory.size()), directory.data());
    std::strncpy(root, directory.c_str(), 3);
}

// The path without its file name, as this system splits paths: on Linux a
// backslash belongs to the name.
std::string ImageFolder(LPCSTR imagePath) {
    const std::string path(imagePath);
    const std::size_t nameLength = PathFileName(imagePath).size();
    return nameLength == path.size() ? std::string(".") : path.substr(0, path.size() - nameLength);
}

bool FreeSpaceForImage(LPCSTR imagePath, ULONGLONG* available) {
    char root[4];
    ImageRoot(imagePath, root);
    ULARGE_INTEGER bytes{};
    if (PathIsRootA(root) && GetDiskFreeSpaceExA(root, &bytes, nullptr, nullptr)) {
        *available = bytes.QuadPart;
        return true;
    }
    if (!GetDiskFreeSpaceExA(ImageFolder(imagePath).c_str(), &bytes, nullptr, nullptr))
        return false;
    *available = bytes.QuadPart;
    return true;
}

bool ImageCanBeCreated(LPCSTR path) {
    // Closed before the probe, a file of this run, is removed.
    if (!UniqueHandle(CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0,
                                  nullptr))
             .Valid())
        return false;
    DeleteFileA(path);
    return true;
}

bool ChoosePartialPath(LPCSTR imagePath, char (&partial)[kPathBytes]) {
    constexpr int kTries = 100;
    for (int n = 1; n <= kTries; ++n) {
        std::string name = std::string(imagePath) + ".partial";
        if (n > 1) name += std::to_string(n);
        const std::string record = PartialSidecarPath(name.c_str());
        // A leftover of any of the three files belongs to another run.
        if (GetPathKind(name.c_str()) != PathKind::Missing ||
            GetPathKind(record.c_str()) != PathKind::Missing ||
            GetPathKind(PartialChecksumPath(name.c_str()).c_str()) != PathKind::Missing)
            continue;
        return PathFitsSystem(record.c_str()) && CopyWholePath(partial, name);
    }
    return false;
}

bool IsPartialPath(const std::string& path) {
    const std::string::size_type at = path.rfind(".partial");
    if (at == std::string::npos) return false;
    const std::string rest = path.substr(at + 8);
    return rest.find_first_not_of("0123456789") == std::string::npos;
}

void PrepareCardForWriting() {
    if (g_nCardType == 1)
        DeviceIoControl(g_hDevice, IOCTL_DISK_DELETE_DRIVE_LAYOUT, nullptr, 0, nullptr, 0,
                        &g_dwBytesReturned, nullptr);
    DISK_CACHE_INFORMATION cache{};
    DWORD returned = 0;
    if (DeviceIoControl(g_hDevice, IOCTL_DISK_GET_CACHE_INFORMATION, nullptr, 0, &cache,
                        sizeof cache, &returned, nullptr) &&
        returned == sizeof cache) {
        cache.WriteCacheEnabled = 0;
        DeviceIoControl(g_hDevice, IOCTL_DISK_SET_CACHE_INFORMATION, &cache, sizeof cache, &cache,
                        sizeof cache, &returned, nullptr);
    }
}

}  // namespace brellow
