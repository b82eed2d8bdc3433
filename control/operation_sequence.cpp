#include "control/operation_sequence.h"

#include <cctype>
#include <cstring>
#include <string>
#include <utility>

#include "control/card_guard.h"
#include "control/expected_sum.h"
#include "device/device_size.h"
#include "device/disk_volumes.h"
#include "device/protected_disk.h"
#include "device/volume_control.h"
#include "platform/storage.h"
#include "platform/threads.h"
#include "platform/unique_handle.h"
#include "transfer/card_layout.h"
#include "transfer/size_policy.h"
#include "transfer/state.h"
#include "ui/main_dialog.h"

namespace brellow {
namespace {

// The sum the running recovery checks its image against, and where from.
ExpectedSum g_expectedSum;

// The running operation's worker thread, closed when the operation is over.
HANDLE g_hWorker = nullptr;
// The guard of the operation's card, held from its checks to its clean-up.
HANDLE g_hCardGuard = nullptr;

// One operation on a card at a time, whichever face and process runs it.
OperationError GuardCard(const OperationRequest& request) {
    if (g_hCardGuard != nullptr) return OperationError::None;
    switch (AcquireCardGuard(request.devicePath, &g_hCardGuard)) {
        case InstanceGuard::First: return OperationError::None;
        case InstanceGuard::AlreadyRunning: return OperationError::CardHeldByAnotherRun;
        case InstanceGuard::Failed: break;
    }
    return OperationError::CardGuardFailed;
}

void ReleaseCardGuard() {
    if (g_hCardGuard != nullptr) ReleaseInstanceGuard(std::exchange(g_hCardGuard, nullptr));
}

// The checks of a face, under the card's guard, taken before anything else:
// a second run is turned away at once, before any question is asked.
template <typename Checks>
OperationError UnderGuard(const OperationRequest& request, Checks checks) {
    OperationError error = GuardCard(request);
    if (error == OperationError::None) error = checks();
    if (error != OperationError::None) ReleaseCardGuard();
    return error;
}

// A path named on the command line must be a disk: a plain file has no
// geometry, and its lock would be waited for in vain. Opened for reading only.
bool AnswersAsDisk(const std::string& devicePath) {
    UniqueHandle device(CreateFileA(devicePath.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                    nullptr));
    if (!device.Valid()) return true;  // the measurement says why
    DISK_GEOMETRY_EX geometry{};
    DWORD returned = 0;
    return DeviceIoControl(device.Get(), IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, &geometry,
                           sizeof geometry, &returned, nullptr) ||
           DeviceIoControl(device.Get(), IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0,
                           &geometry.Geometry, sizeof geometry.Geometry, &returned, nullptr);
}

OperationError MeasureCard(const OperationRequest& request) {
    g_osvi.dwOSVersionInfoSize = sizeof g_osvi;
    GetVersionExA(&g_osvi);
    switch (MeasureDevice(request.devicePath.c_str(), g_osvi, &g_ullDeviceSize,
                          CardAccess(request.operation))) {
        case DeviceSizeResult::Ok: return OperationError::None;
        case DeviceSizeResult::CannotOpen: return OperationError::CardCannotBeMeasured;
        case DeviceSizeResult::InUse: return OperationError::CardInUse;
        case DeviceSizeResult::NoGeometry: return OperationError::CardGeometryUnknown;
    }
    return OperationError::CardGeometryUnknown;
}

// The only disks a card named by the user may be are the list's; the system's
// and the current directory's are named as such.
OperationError CheckListedDisk(int disk) {
    if (disk < 0) return OperationError::CardNotProtectable;
    if (DiskHoldsExcludedVolume(disk)) return OperationError::ProtectedDisk;
    return DiskIsListed(disk) ? OperationError::None : OperationError::CardNotProtectable;
}

// A card the user named is a disk the program may write, whatever name
// reached it: never the system disk or the disk of the current directory,
// which the window's list never offers. Nothing is opened for writing before
// this has passed. Sets g_cEjectDrive to the card's letter and *disk to its
// drive number (-1 when the window's row has none).
OperationError CheckCard(const OperationRequest& request, int* disk) {
    *disk = request.disk;
    if (!request.namedByUser) {
        g_cEjectDrive = request.letter;
        return OperationError::None;
    }
    // A number is refused before its disk is opened at all; a path is opened
    // for reading only until it is known to be a disk of the list.
    if (*disk >= 0) {
        if (OperationError error = CheckListedDisk(*disk); error != OperationError::None)
            return error;
    }
    if (!AnswersAsDisk(request.devicePath)) return OperationError::NotADisk;
    if (*disk < 0) {
        *disk = DiskNumberOfDevice(request.devicePath.c_str());
        if (OperationError error = CheckListedDisk(*disk); error != OperationError::None)
            return error;
    }
    g_cEjectDrive = request.letter != 0 ? request.letter : FirstLetterOfDisk(*disk);
    return MeasureCard(request);
}

// The image file is the card itself (a virtual card's file, under any name
// or link that reaches it).
bool ImageIsTheCard(int disk) {
    if (disk < 0) return false;
    const std::string image = GetFileIdentity(g_szImagePath);
    const std::string card = GetDriveNames(static_cast<unsigned>(disk), 127).device;
    return !image.empty() && !card.empty() && image == GetFileIdentity(card.c_str());
}

// An image on the card's own drive would be overwritten while it is read, or
// read while the card changes under it: on the card's volume, or on another
// volume of the same disk.
bool ImageOnCardDrive(int disk) {
    if (ImageIsTheCard(disk)) return true;
    const char image = ImageDriveLetter(g_szImagePath);
    if (image == 127) return false;
    auto upper = [](char letter) { return std::toupper(static_cast<unsigned char>(letter)); };
    if (g_cEjectDrive != 127 && upper(image) == upper(g_cEjectDrive)) return true;
    return disk >= 0 && DiskNumberOfVolume(static_cast<char>(upper(image))) == disk;
}

// A backup writes the file its path reaches: a link is written through,
// never replaced by the image, and its sidecars go beside the target.
OperationError ResolveBackupTarget() {
    const std::string target = GetWriteTarget(g_szImagePath);
    if (target.empty()) return OperationError::ImageNotAFile;
    if (!PathFitsSystem(target.c_str()) || !CopyWholePath(g_szImagePath, target))
        return OperationError::ImageCannotBeCreated;
    return OperationError::None;
}

// The image's folder must exist; a name that is there must be a file the
// backup may replace, never a folder or a device.
OperationError CheckImagePath() {
    switch (GetPathKind(g_szImagePath)) {
        case PathKind::Directory: return OperationError::ImageIsFolder;
        case PathKind::Other: return OperationError::ImageNotAFile;
        case PathKind::Missing:
        case PathKind::File: break;
    }
    return OperationError::None;
}

// What the size policy copies must fit; a compressed image is smaller by an
// amount nobody knows beforehand, so its face may let it try.
OperationError CheckFreeSpace(OperationFace& face, const OperationRequest& request) {
    if (GetPathKind(ImageFolder(g_szImagePath).c_str()) != PathKind::Directory)
        return OperationError::ImageFolderMissing;
    ULONGLONG available = 0;
    if (!FreeSpaceForImage(g_szImagePath, &available)) return OperationError::FreeSpaceUnknown;
    const ULONGLONG bound = BackupSpaceBound();
    if (available > bound) return OperationError::None;
    if (request.compress && face.AcceptLowSpace(available, bound)) return OperationError::None;
    return OperationError::NotEnoughSpace;
}

// A recovery's image path must be a file.
OperationError CheckRecoveryImagePath() {
    switch (GetPathKind(g_szImagePath)) {
        case PathKind::Missing: return OperationError::ImageNotFound;
        case PathKind::Directory: return OperationError::ImageIsFolder;
        case PathKind::Other: return OperationError::ImageNotAFile;
        case PathKind::File: break;
    }
    return g_fileFind.FindFile(g_szImagePath) ? OperationError::None
                                               : OperationError::ImageNotFound;
}

// An image whose record says where its bytes sat is written the same way or
// not at all: a different tail would put the card's last sector elsewhere.
OperationError CheckRecordedLayout() {
    const LayoutRecord* record = ExaminedLayoutRecord();
    ULONGLONG tail = 0;
    if (record == nullptr || !PlannedTail(&tail)) return OperationError::None;
    return record->tail == tail ? OperationError::None : OperationError::LayoutNotAsRecorded;
}

// Without a record, an image as long as an SD card's default backup may
// carry the card's last sector as its last 512 bytes: written in a straight
// line, that sector would land 512 bytes before the end of the image's span.
bool LayoutIsAmbiguous() {
    ULONGLONG tail = 0;
    return ExaminedLayoutRecord() == nullptr && g_ullWriteTotal == kSdSize && PlannedTail(&tail) &&
           tail == 0;
}

// The card's volume (when it has a letter) locked and dismounted, then its
// physical disk opened and locked. A compare only reads the card, as a
// backup does: its volume stays mounted and its disk is opened for reading.
OperationError TakeCard(const OperationRequest& request) {
    g_hVolume = INVALID_HANDLE_VALUE;
    if (!WritesCard(request.operation))
        return OpenCard(request.devicePath.c_str(), CardAccess(request.operation));
    if (g_cEjectDrive != 127) {
        OperationError error = TakeVolume(g_cEjectDrive);
        if (error != OperationError::None) return error;
    }
    return OpenCard(request.devicePath.c_str());
}

// A stopped card is handed back to the user at once: removal allowed and the
// media ejected through the physical disk, before its locks are undone.
void EjectStoppedCard() {
    if (g_hDevice == INVALID_HANDLE_VALUE) return;
    SetMediaRemoval(g_hDevice, 0);
    EjectMedia(g_hDevice);
}

OperationError CheckBackup(OperationFace& face, const OperationRequest& request) {
    int disk = -1;
    if (OperationError error = CheckCard(request, &disk); error != OperationError::None)
        return error;
    if (OperationError error = ResolveBackupTarget(); error != OperationError::None) return error;
    if (OperationError error = CheckImagePath(); error != OperationError::None) return error;
    if (g_fileFind.FindFile(g_szImagePath) && !face.ConfirmReplaceImage())
        return OperationError::Declined;
    if (ImageOnCardDrive(disk)) return OperationError::ImageOnCardDrive;
    if (OperationError error = CheckFreeSpace(face, request); error != OperationError::None)
        return error;
    if (!ChoosePartialPath(g_szImagePath, ShownJob().partialPath) || !ImageCanBeCreated(ShownJob().partialPath))
        return OperationError::ImageCannotBeCreated;
    return OperationError::None;
}

OperationError CheckRecovery(OperationFace& face, const OperationRequest& request,
                             bool* compressed) {
    int disk = -1;
    OperationError error = CheckCard(request, &disk);
    if (error != OperationError::None) return error;
    error = CheckRecoveryImagePath();
    if (error != OperationError::None) return error;
    g_fileFind.FindNextFile();
    g_expectedSum = FindExpectedSum(g_szImagePath, request.sha256);
    const ExpectedSum& sum = g_expectedSum;
    std::strncpy(ShownJob().expectedSha256, sum.hex.c_str(), sizeof ShownJob().expectedSha256 - 1);
    if (!sum.problem.empty()) return OperationError::SumListUnreadable;
    if (!sum.warning.empty()) face.Warn(sum.warning);
    // An archive that cannot be used, an image recorded in another layout, or
    // one whose sum is not the one expected, is refused before the user is
    // asked.
    const ImageCheckProgress checking = [&face](ULONGLONG read, ULONGLONG total) {
        return face.CheckingImage(read, total);
    };
    error = ExamineImage(g_fileFind.GetLength(), compressed, checking);
    if (error == OperationError::None) error = CheckRecordedLayout();
    // A compare writes nothing, so the file's sum need not come before the
    // card: its one pass sums the file as it reads it, and a file that is
    // not the one expected fails the compare at the end.
    if (error == OperationError::None && WritesCard(request.operation))
        error = CheckImageSum(checking);
    if (error != OperationError::None) return error;
    if (sum.hex.empty() && !FormatChecksContent(g_szImagePath, ExaminedImageFormat()))
        face.Warn(std::string("nothing checks this image's content: it is ") +
                  (ExaminedImageFormat() == ImageFormat::Raw ? "a raw image"
                                                             : ImageFormatName(ExaminedImageFormat())) +
                  " without a check of its own, and no SHA-256 was given (--sha256) or found "
                  "beside it. Damage in it would be written to the card as it is.");
    // What the sizes refuse (an image longer than the card, a size the card
    // cannot hold, a layout the image does not fit) needs no answer from the
    // user: it is refused before the question, naming the policy's size.
    error = CheckImageOnCard(g_ullWriteTotal, g_ullDeviceSize);
    if (error != OperationError::None) {
        g_ullRecoverySize = PolicyInForce().size;
        return error;
    }
    // A compare writes nothing: there is nothing to confirm.
    if (WritesCard(request.operation) && !face.ConfirmRecovery()) return OperationError::Declined;
    if (LayoutIsAmbiguous() && !face.ConfirmStraightLayout()) return OperationError::Declined;
    return ImageOnCardDrive(disk) ? OperationError::ImageOnCardDrive : OperationError::None;
}

OperationError BeginBackup(OperationFace& face, const OperationRequest& request, HANDLE* worker) {
    g_nState = 1;
    face.Committed();
    g_bVerify = request.verify ? 1 : 0;
    OperationError error = ApplySizePolicy(&g_ullBackupSize);
    if (error != OperationError::None) return error;
    g_dwStartTime = timeGetTime();
    error = OpenCard(request.devicePath.c_str(), CardAccess(JobKind::Backup));
    if (error != OperationError::None) return error;
    error = StartWorker(request.compress ? Worker::CompressedBackup : Worker::RawBackup,
                        JobKind::Backup, &g_hWorker);
    if (error != OperationError::None) ReleaseCard();
    if (worker != nullptr) *worker = g_hWorker;
    return error;
}

OperationError BeginRecovery(OperationFace& face, const OperationRequest& request,
                             bool compressed, HANDLE* worker) {
    face.Committed();
    g_bVerify = request.verify ? 1 : 0;
    // The checks before the question have found that the image lies on the
    // card as a backup of it would; this lays it out.
    OperationError error = ApplySizePolicy(&g_ullRecoverySize);
    if (error == OperationError::None) error = TakeCard(request);
    if (error == OperationError::None) {
        if (WritesCard(request.operation)) PrepareCardForWriting();
        g_nState = 2;
        g_dwStartTime = timeGetTime();
        error = StartWorker(compressed ? Worker::CompressedRecovery : Worker::RawRecovery,
                            request.operation, &g_hWorker);
    }
    if (error != OperationError::None) ReleaseCard();
    if (worker != nullptr) *worker = g_hWorker;
    return error;
}

}  // namespace

OperationError PrepareBackup(OperationFace& face, const OperationRequest& request) {
    return UnderGuard(request, [&] { return CheckBackup(face, request); });
}

OperationError PrepareRecovery(OperationFace& face, const OperationRequest& request,
                               bool* compressed) {
    return UnderGuard(request, [&] { return CheckRecovery(face, request, compressed); });
}

// A refused start leaves the card to other runs at once.
OperationError StartBackup(OperationFace& face, const OperationRequest& request,
                           HANDLE* worker) {
    OperationError error = BeginBackup(face, request, worker);
    if (error != OperationError::None) ReleaseCardGuard();
    return error;
}

OperationError StartRecovery(OperationFace& face, const OperationRequest& request,
                             bool compressed, HANDLE* worker) {
    OperationError error = BeginRecovery(face, request, compressed, worker);
    if (error != OperationError::None) ReleaseCardGuard();
    return error;
}

const std::string& ExpectedSumSource() { return g_expectedSum.source; }

const std::string& ExpectedSumProblem() { return g_expectedSum.problem; }

OperationEnd DecideEnd(JobKind operation) {
    OperationEnd end;
    end.operation = operation;
    if (g_bFailed.load(std::memory_order_acquire) == 1) {
        end.kind = OperationEnd::Kind::Failed;
        // Damage found in the image, or an image that could not be written,
        // is no fault of the card.
        const FailureCause cause = ShownJob().failureCause.load();
        if (cause == FailureCause::Image || cause == FailureCause::ImageUnopened) end.cause = cause;
    } else if (operation == JobKind::Compare &&
               ShownJob().firstDifference != Job::kNoDifference) {
        end.kind = OperationEnd::Kind::Differs;
    }
    return end;
}

OperationEnd StopOperation(const OperationRequest& request) {
    StopWorker(request.operation);
    OperationEnd end = DecideEnd(request.operation);
    if (end.kind == OperationEnd::Kind::Done) return end;
    end.kind = OperationEnd::Kind::Stopped;
    end.headReached = WritesCard(request.operation) && ShownJob().headWrite.load() != HeadWrite::NotStarted;
    return end;
}

bool WorkerStarted() { return g_hWorker != nullptr; }

void CleanUpAfter(const OperationEnd& end, const OperationRequest& request) {
    // A completion that already ran (inside the stop question) has released
    // and ejected the card; it is not ejected twice.
    const bool held = g_hDevice != INVALID_HANDLE_VALUE;
    if (end.kind == OperationEnd::Kind::Stopped && request.ejectAtEnd) EjectStoppedCard();
    ReleaseCard();
    g_nState = 4;
    // The worker has made its last write; only its return is left.
    CloseWorker(std::exchange(g_hWorker, nullptr));
    // The worker has closed its file. One that was not renamed over the image
    // is of no use; nothing else is ever deleted, the old image least of all.
    if (ShownJob().partialCreated.exchange(0) != 0) DeleteFileA(ShownJob().partialPath);
    // The ejection opens and locks the volume anew, so it follows the release.
    if (end.kind != OperationEnd::Kind::Stopped && request.ejectAtEnd && held &&
        g_cEjectDrive != 127)
        SafeEjectDrive(g_cEjectDrive);
    ReleaseCardGuard();
}

ULONGLONG BackupSpaceBound() {
    const PolicySize policy = PolicyInForce();
    return policy.size < g_ullDeviceSize ? policy.size : g_ullDeviceSize;
}

OperationError CheckImageOnCard(ULONGLONG length, ULONGLONG deviceSize) {
    const ULONGLONG device = std::exchange(g_ullDeviceSize, deviceSize);
    const ULONGLONG gap = g_ullGapBytes;
    const ULONGLONG tail = g_ullTailBytes;
    ULONGLONG size = 0;
    OperationError error = CheckRecordedLayout();
    if (error == OperationError::None) error = CheckRecoveryImage(length);
    if (error == OperationError::None) error = ApplySizePolicy(&size);
    if (error == OperationError::None) error = CheckImageFitsLayout(length, size);
    g_ullDeviceSize = device;
    g_ullGapBytes = gap;
    g_ullTailBytes = tail;
    return error;
}

bool PlannedTail(ULONGLONG* tail) {
    const PolicySize policy = PolicyInForce();
    if (CheckPolicySize(policy, g_ullDeviceSize) != PolicyCheck::Ok) return false;
    *tail = CardLayout(policy, g_ullDeviceSize).Tail();
    return true;
}

char ImageDriveLetter(LPCSTR imagePath) {
    char root[4];
    ImageRoot(imagePath, root);
    if (PathIsRootA(root)) return root[0];
    char letter = GetDirectoryDrive(ImageFolder(imagePath).c_str());
    return std::isalpha(static_cast<unsigned char>(letter)) ? letter : 127;
}

}  // namespace brellow
