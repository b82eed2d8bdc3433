// The command line's backup and recovery: the same checks and workers as the
// window, with the texts on standard error and the outcome in the exit status.
#include "app/cli.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/card_guard.h"
#include "app/drive_report.h"
#include "app/progress_report.h"
#include "app/startup.h"
#include "control/command_steps.h"
#include "control/operation.h"
#include "device/device_size.h"
#include "device/disk_volumes.h"
#include "device/drive_listing.h"
#include "device/volume_control.h"
#include "platform/console.h"
#include "platform/threads.h"
#include "res/string_table.h"
#include "transfer/state.h"

namespace brellow {
namespace {

volatile std::sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) { g_interrupted = 1; }

// Everything said to the user in this run, for the last JSON line.
std::string g_said;

void Say(const char* text) {
    std::fprintf(stderr, "%s\n", text);
    if (!g_said.empty()) g_said += "\n";
    g_said += text;
}

void SayMessage(unsigned id) { Say(LoadStringText(id)); }

int Refuse(unsigned id) {
    SayMessage(id);
    return kExitRefused;
}

bool FileExists(LPCSTR path) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

// A path given with --device must be a disk: a plain file has no geometry,
// and its lock would be waited for in vain.
bool AnswersAsDisk(const std::string& devicePath) {
    HANDLE device = CreateFileA(devicePath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (device == INVALID_HANDLE_VALUE) return true;  // the measurement says why
    DISK_GEOMETRY_EX geometry{};
    DWORD returned = 0;
    BOOL disk = DeviceIoControl(device, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, &geometry,
                                sizeof geometry, &returned, nullptr) ||
                DeviceIoControl(device, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0,
                                &geometry.Geometry, sizeof geometry.Geometry, &returned, nullptr);
    CloseHandle(device);
    return disk != 0;
}

int MeasureCard(const std::string& devicePath) {
    if (!AnswersAsDisk(devicePath)) {
        Say((devicePath + " is not a disk: --device takes a block device (/dev/sdX, a loop "
                          "device); for a file, use --vcard=file=PATH.").c_str());
        return kExitRefused;
    }
    g_osvi.dwOSVersionInfoSize = sizeof g_osvi;
    GetVersionExA(&g_osvi);
    switch (MeasureDevice(devicePath.c_str(), g_osvi, &g_ullDeviceSize)) {
        case DeviceSizeResult::Ok: return kExitOk;
        case DeviceSizeResult::CannotOpen:
            Say(("The card " + devicePath + " cannot be opened.").c_str());
            return kExitRefused;
        case DeviceSizeResult::InUse: return Refuse(115);
        case DeviceSizeResult::NoGeometry: Say("Failed to read the device information."); break;
    }
    return kExitRefused;
}

// Turns a refusal of the shared steps into the window's text for it.
int ReportRefusal(OperationError error, bool recovery, ULONGLONG policySize) {
    if (error == OperationError::None) return kExitOk;
    Say(RefusalText(error, recovery, policySize).c_str());
    return error == OperationError::WorkerNotStarted ? kExitFailed : kExitRefused;
}

// The worker has ended: its verdict, in the window's words.
int ReportEnd(bool recovery) {
    ReleaseCard();
    g_nState = 4;
    if (g_bFailed.load(std::memory_order_acquire) == 1) {
        if (recovery && g_nFailureCause.load() == FailureCause::Image) {
            Say("Image Error.");
            SayMessage(kImageDamagedMessage);
        } else {
            Say(recovery ? "Write Error." : "Read Error.");
            SayMessage(recovery ? 109 : 108);
        }
        if (!recovery) DeleteFileA(g_szImagePath);
        return kExitFailed;
    }
    Say(recovery ? "Writing is completed." : "Reading is completed.");
    std::fprintf(stderr, "Elapsed time : %lu ms\n",
                 static_cast<unsigned long>(timeGetTime() - g_dwStartTime));
    return kExitOk;
}

// A Ctrl-C stops the worker as the window's Exit does; what it says is what
// the worker did. A worker that had already finished well has its success
// reported; a stopped recovery tells whether the card's first 16 MiB, which
// go last, were reached.
int ReportStop(bool recovery) {
    if (g_bFailed.load(std::memory_order_acquire) == 0) return ReportEnd(recovery);
    ReleaseCard();
    g_nState = 4;
    if (!recovery) {
        DeleteFileA(g_szImagePath);
        Say("Backup stopped; the partial image was deleted.");
    } else if (g_nHeadWrite.load() == HeadWrite::NotStarted) {
        Say("Recovery stopped; the card's first 16 MiB are unchanged.");
    } else {
        Say("Recovery stopped while the card's first 16 MiB were being written; the card is "
            "partly written and will not start as it did.");
    }
    return kExitStopped;
}

ProgressForm FormOf(const CliOptions& options) {
    switch (options.progress) {
        case CliOptions::Progress::Json: return ProgressForm::Json;
        case CliOptions::Progress::Lines: return ProgressForm::Lines;
        case CliOptions::Progress::Auto: break;
    }
    return StandardErrorIsTerminal() ? ProgressForm::Terminal : ProgressForm::Lines;
}

void Write(ProgressForm form, const std::string& text) {
    if (text.empty()) return;
    std::FILE* stream = form == ProgressForm::Json ? stdout : stderr;
    std::fputs(text.c_str(), stream);
    std::fflush(stream);
}

const char* PhaseOf(bool recovery) {
    if (!recovery) return "reading";
    // The card's first 16 MiB go last: worth telling apart, as a stop there
    // leaves a card that will not start.
    return g_nHeadWrite.load() == HeadWrite::NotStarted ? "writing" : "writing-first-16MiB";
}

// Watches the counter as the window's timer does, and reports it in the
// chosen form.
int WaitForOperation(bool recovery, ULONGLONG total, HANDLE worker, ProgressForm form) {
    ProgressReport report(form);
    const DWORD start = timeGetTime();
    for (;;) {
        if (g_interrupted) {
            StopWorker(recovery);
            Write(form, report.Finish());
            return ReportStop(recovery);
        }
        Progress progress = ReadProgress(recovery);
        if (progress.remaining == 0) {
            // The worker's last steps follow its counter; the command line
            // ends only after them.
            WaitForSingleObject(worker, INFINITE);
            Write(form, report.Finish());
            return ReportEnd(recovery);
        }
        // The recovery counter may rise by a chunk near the end.
        ULONGLONG done = total > progress.remaining ? total - progress.remaining : 0;
        Write(form, report.Sample({PhaseOf(recovery), done, total, timeGetTime() - start}));
        // Wakes at once when the worker ends, so the end is not a tick late.
        WaitForSingleObject(worker, 200);
    }
}

int StartAndWait(Worker worker, ULONGLONG total, ProgressForm form) {
    bool recovery = worker == Worker::RawRecovery || worker == Worker::CompressedRecovery;
    g_hStopEvent = CreateEventA(nullptr, TRUE, FALSE, kStopEventName);
    ResetEvent(g_hStopEvent);
    g_interrupted = 0;
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    HANDLE thread = nullptr;
    OperationError error = StartWorker(worker, &thread);
    if (error != OperationError::None) {
        ReleaseCard();
        return ReportRefusal(error, recovery, 0);
    }
    return WaitForOperation(recovery, total, thread, form);
}

int RunBackup(const CliOptions& options) {
    std::string devicePath = CardDevicePath(options);
    if (int status = MeasureCard(devicePath)) return status;
    CopyPathText(g_szImagePath, options.image);
    if (FileExists(g_szImagePath) && !options.overwrite) {
        SayMessage(103);
        Say("Give --overwrite to replace it.");
        return kExitRefused;
    }
    ULONGLONG available = 0;
    if (!FreeSpaceForImage(g_szImagePath, &available)) {
        Say("The free space for the image cannot be determined.");
        return kExitRefused;
    }
    if (available <= g_ullDeviceSize) return Refuse(123);
    if (!ImageCanBeCreated(g_szImagePath)) return Refuse(114);

    g_nState = 1;
    g_bVerify = options.verify ? 1 : 0;
    OperationError error = ApplySizePolicy(&g_ullBackupSize);
    if (error == OperationError::None) {
        g_dwStartTime = timeGetTime();
        error = OpenCard(devicePath.c_str());
    }
    if (error != OperationError::None) return ReportRefusal(error, false, g_ullBackupSize);
    g_cEjectDrive = 127;
    return StartAndWait(options.compress ? Worker::CompressedBackup : Worker::RawBackup,
                        g_ullDeviceSize, FormOf(options));
}

bool Confirmed(const CliOptions& options, const std::string& devicePath) {
    std::fprintf(stderr,
                 "Data will be recovered in %s (%llu bytes of %s image, card of %llu bytes).\n",
                 devicePath.c_str(), static_cast<unsigned long long>(g_ullWriteTotal),
                 g_ullArchiveSize != 0 ? "compressed" : "raw",
                 static_cast<unsigned long long>(g_ullDeviceSize));
    if (options.yes) return true;
    std::fprintf(stderr, "Do you continue this process? [y/N] ");
    char answer[16] = {};
    return std::fgets(answer, sizeof answer, stdin) != nullptr &&
           (answer[0] == 'y' || answer[0] == 'Y');
}

int OpenImageLength(ULONGLONG* length) {
    HANDLE image = CreateFileA(g_szImagePath, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (image == INVALID_HANDLE_VALUE) return Refuse(112);
    LARGE_INTEGER size{};
    BOOL ok = GetFileSizeEx(image, &size);
    CloseHandle(image);
    if (!ok) return Refuse(112);
    *length = static_cast<ULONGLONG>(size.QuadPart);
    return kExitOk;
}

int RunRecovery(const CliOptions& options) {
    std::string devicePath = CardDevicePath(options);
    if (int status = MeasureCard(devicePath)) return status;
    CopyPathText(g_szImagePath, options.image);
    ULONGLONG fileLength = 0;
    if (int status = OpenImageLength(&fileLength)) return status;
    bool compressed = false;
    OperationError error = ExamineImage(fileLength, &compressed);
    if (error != OperationError::None) return ReportRefusal(error, true, 0);
    if (!Confirmed(options, devicePath)) return kExitRefused;
    error = CheckRecoveryImage(g_ullWriteTotal);
    if (error != OperationError::None) return ReportRefusal(error, true, 0);
    g_cEjectDrive = options.disk >= 0 ? FirstLetterOfDisk(options.disk) : 127;
    g_bVerify = options.verify ? 1 : 0;
    error = ApplySizePolicy(&g_ullRecoverySize);
    if (error == OperationError::None)
        error = CheckImageFitsLayout(g_ullWriteTotal, g_ullRecoverySize);
    if (error == OperationError::None && g_cEjectDrive != 127) error = TakeVolume(g_cEjectDrive);
    if (error == OperationError::None) error = OpenCard(devicePath.c_str());
    if (error != OperationError::None) {
        ReleaseCard();
        return ReportRefusal(error, true, g_ullRecoverySize);
    }
    PrepareCardForWriting();
    g_nState = 2;
    g_dwStartTime = timeGetTime();
    return StartAndWait(compressed ? Worker::CompressedRecovery : Worker::RawRecovery,
                        g_ullWriteTotal, FormOf(options));
}

int RunList(const CliOptions& options) {
    std::vector<ListedDrive> drives = ListCandidateDrives();
    if (options.json) {
        std::fputs(DriveListJson(drives).c_str(), stdout);
    } else if (drives.empty()) {
        std::fputs("No card found.\n", stderr);
    } else {
        std::fputs(DriveListText(drives).c_str(), stdout);
    }
    return kExitOk;
}

// A backup or recovery under the guard of its card: a second run on the same
// card is turned away before it touches anything.
int RunTransfer(const CliOptions& options) {
    std::string devicePath = CardDevicePath(options);
    HANDLE guard = nullptr;
    switch (AcquireCardGuard(devicePath, &guard)) {
        case InstanceGuard::Failed:
            Say(("The card " + devicePath + " cannot be guarded against a second run.").c_str());
            return kExitFailed;
        case InstanceGuard::AlreadyRunning:
            Say(("The card " + devicePath + " is in use by another run of this program; "
                 "nothing was done.").c_str());
            return kExitRefused;
        case InstanceGuard::First: break;
    }
    int status = options.action == CliOptions::Action::Backup ? RunBackup(options)
                                                              : RunRecovery(options);
    ReleaseInstanceGuard(guard);
    return status;
}

}  // namespace

int RunCli(const CliOptions& options) {
    g_said.clear();
    g_nCardType = options.cardType;
    ReadCommandOptions();
    switch (options.action) {
        case CliOptions::Action::Backup:
        case CliOptions::Action::Recover: {
            int status = RunTransfer(options);
            if (options.progress == CliOptions::Progress::Json) {
                std::fputs(ProgressReport::ResultJson(status, g_said).c_str(), stdout);
                std::fflush(stdout);
            }
            return status;
        }
        case CliOptions::Action::List: return RunList(options);
        case CliOptions::Action::Help:
            std::fputs(CliUsage(), stdout);
            return kExitOk;
        case CliOptions::Action::None: break;
    }
    std::fputs(CliUsage(), stderr);
    return kExitUsage;
}

}  // namespace brellow
