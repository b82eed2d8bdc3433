// The command line's backup, recovery and compare: the same checks and
// workers as the window, with the texts on standard error and the outcome in
// the exit status.
#include "app/cli.h"

#include <csignal>
#include <optional>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "app/cli_info.h"
#include "app/cli_refusals.h"
#include "app/drive_report.h"
#include "app/progress_report.h"
#include "app/startup.h"
#include "control/card_names.h"
#include "control/command_steps.h"
#include "control/elapsed_time.h"
#include "control/operation.h"
#include "control/operation_sequence.h"
#include "device/drive_listing.h"
#include "platform/console.h"
#include "platform/storage_provider.h"
#include "platform/threads.h"
#include "res/string_table.h"
#include "transfer/image_publish.h"
#include "transfer/state.h"

namespace brellow {
namespace {

volatile std::sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) { g_interrupted = 1; }

// Everything said to the user in this run, for the last JSON line.
std::string g_said;

void Say(const char* text) {
    PrintTo(stderr, "%s\n", text);
    if (!g_said.empty()) g_said += "\n";
    g_said += text;
}

void SayMessage(unsigned id) { Say(LoadStringText(id)); }

// Turns a refusal of the operation sequence into its text and status.
int ReportRefusal(OperationError error, const OperationRequest& request, ULONGLONG policySize) {
    if (error == OperationError::None) return kExitOk;
    if (error == OperationError::CheckStopped) {
        Say("Stopped while checking the image; nothing was written.");
        return kExitStopped;
    }
    // The answer to a question already said what there is to say.
    if (error != OperationError::Declined) Say(CliRefusalText(error, request, policySize).c_str());
    const bool failed =
        error == OperationError::WorkerNotStarted || error == OperationError::CardGuardFailed;
    return failed ? kExitFailed : kExitRefused;
}

// The operation has ended: the verdict the sequence decided, in the window's
// words, with what it means for the card.
// The card's place as the user counts it: the byte and its 16 MiB chunk.
std::string DifferenceText() {
    const Job& job = ShownJob();
    return "The card differs from the image: first at byte " +
           std::to_string(job.firstDifference) + " (16 MiB chunk " +
           std::to_string(job.firstDifference >> 24) + "); " +
           std::to_string(job.differingChunks) + " of the card's 16 MiB chunks differ.";
}

int ReportEnd(const OperationEnd& end) {
    const bool recovery = WritesCard(end.operation);
    const bool compare = end.operation == JobKind::Compare;
    switch (end.kind) {
        case OperationEnd::Kind::Differs:
            Say(DifferenceText().c_str());
            return kExitFailed;
        case OperationEnd::Kind::Done:
            Say(compare    ? "The card holds the image."
                : recovery ? "Writing is completed."
                           : "Reading is completed.");
            PrintTo(stderr, "Elapsed time : %s\n",
                    ProgressReport::ElapsedText(
                        ElapsedMilliseconds(g_dwStartTime, timeGetTime())).c_str());
            return kExitOk;
        case OperationEnd::Kind::Failed:
            if (end.operation == JobKind::Backup && end.cause == FailureCause::Image) {
                const DWORD error = ShownJob().imageError.load();
                const bool full = error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
                Say(full ? "Writing the image failed: no space left on the destination."
                         : "Writing the image failed.");
                if (SidecarLeftChanged().empty())
                    Say((std::string(g_szImagePath) + " and its sidecars are as they were before "
                                                      "the backup.").c_str());
                else
                    Say((std::string(g_szImagePath) + " is as it was before the backup, but " +
                         SidecarLeftChanged() + " could not be put back and describes another "
                         "image: delete it.").c_str());
            } else if (end.cause == FailureCause::ImageUnopened) {
                Say("Image Error.");
                Say((std::string(g_szImagePath) + " could not be opened for reading since it was "
                                                  "checked (removed, or held by another program); "
                                                  "nothing of it reached the card.").c_str());
            } else if (end.cause == FailureCause::Image) {
                Say("Image Error.");
                SayMessage(kImageDamagedMessage);
                if (ShownJob().checksumMismatch.load() == 1)
                    Say(("The image file does not match its checksum: " + ChecksumMismatchLine() +
                         (compare ? " Nothing was written to the card."
                                  : " The card's first 16 MiB are unchanged."))
                            .c_str());
            } else if (compare) {
                Say("Read Error.");
                Say("The card could not be read; nothing was written to it.");
            } else {
                Say(recovery ? "Write Error." : "Read Error.");
                SayMessage(recovery ? 109 : 108);
            }
            return kExitFailed;
        case OperationEnd::Kind::Stopped: break;
    }
    if (compare) {
        Say("Compare stopped; nothing was written to the card.");
    } else if (!recovery) {
        Say("Backup stopped; the partial image was deleted, and the image file is as it was.");
    } else if (!end.headReached) {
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
    WriteTo(stream, text);
    std::fflush(stream);
}

const char* PhaseOf(JobKind operation) {
    if (operation == JobKind::Compare) return "comparing";
    if (operation == JobKind::Backup) return "reading";
    // The card's first 16 MiB go last: worth telling apart, as a stop there
    // leaves a card that will not start.
    return ShownJob().headWrite.load() == HeadWrite::NotStarted ? "writing" : "writing-first-16MiB";
}

// Watches the counter as the window's timer does, and reports it in the
// chosen form. A Ctrl-C stops the worker as the window's Exit does.
OperationEnd WaitForOperation(const OperationRequest& request, HANDLE worker, ProgressForm form) {
    const JobKind operation = request.operation;
    const ULONGLONG total = ReadsImage(operation) ? g_ullWriteTotal : g_ullDeviceSize;
    ProgressReport report(form);
    const DWORD start = timeGetTime();
    for (;;) {
        if (g_interrupted) {
            OperationEnd end = StopOperation(request);
            Write(form, report.Finish());
            return end;
        }
        const ULONGLONG remaining = ReadRemaining(operation);
        if (remaining == 0) {
            // The worker's last steps follow its counter; the command line
            // ends only after them.
            WaitForSingleObject(worker, INFINITE);
            const OperationEnd end = DecideEnd(operation);
            // Only a pass that went through ends at 100%.
            const bool through =
                end.kind == OperationEnd::Kind::Done || end.kind == OperationEnd::Kind::Differs;
            Write(form, through
                            ? report.Completed(PhaseOf(operation), total, timeGetTime() - start)
                            : report.Finish());
            return end;
        }
        // The recovery counter may rise by a chunk near the end.
        ULONGLONG done = total > remaining ? total - remaining : 0;
        Write(form, report.Sample({PhaseOf(operation), done, total, timeGetTime() - start}));
        // Wakes at once when the worker ends, so the end is not a tick late.
        WaitForSingleObject(worker, 200);
    }
}

// "raw", or the compressed image's format: "ZIP", "gzip", "xz"...
const char* ImageKindName() {
    return g_ullArchiveSize != 0 ? ImageFormatName(ExaminedImageFormat()) : "raw";
}

// The command line's answers: --overwrite and --yes stand for the window's
// boxes, and a recovery without --yes asks on the terminal.
class CliFace : public OperationFace {
public:
    CliFace(const CliOptions& options, std::string card)
        : options_(options), card_(std::move(card)), checkReport_(FormOf(options)) {}

    bool ConfirmReplaceImage() override {
        if (options_.overwrite) return true;
        SayMessage(103);
        Say("Give --overwrite to replace it.");
        return false;
    }

    // The pass shows its progress as the transfers do; a Ctrl-C stops it.
    bool CheckingImage(ULONGLONG read, ULONGLONG total) override {
        if (read == 0) checkStart_ = timeGetTime();
        checkTotal_ = total;
        Write(FormOf(options_),
              checkReport_.Sample({"checking", read, total, timeGetTime() - checkStart_}));
        return !g_interrupted;
    }

    // The checking pass, when there was one, went through: the recovery is
    // asked for only then.
    bool ConfirmRecovery() override {
        EndChecking();
        PrintTo(stderr,
                "Data will be recovered in %s (%llu bytes of %s image, card of %llu bytes).\n",
                card_.c_str(),
                static_cast<unsigned long long>(g_ullWriteTotal),
                ImageKindName(),
                static_cast<unsigned long long>(g_ullDeviceSize));
        if (options_.yes) return true;
        WriteTo(stderr, "Do you continue this process? [y/N] ");
        std::fflush(stderr);
        char answer[16] = {};
        const bool read = std::fgets(answer, sizeof answer, stdin) != nullptr;
        // A terminal shows the answer and its line end; a pipe, or the end of
        // the input, shows nothing, and what follows would join the question.
        if (!StandardInputIsTerminal() || !read || answer[std::strlen(answer) - 1] != '\n')
            WriteTo(stderr, "\n");
        if (read && (answer[0] == 'y' || answer[0] == 'Y')) return true;
        Say("Recovery declined; nothing was done, and the card is as it was.");
        return false;
    }

    bool AcceptLowSpace(ULONGLONG available, ULONGLONG bound) override {
        Say(("Warning: " + Bytes(available) + " free where the image goes; the compressed "
             "image may take up to " + Bytes(bound) + ". If the space runs out, the backup "
             "fails and the image file stays as it was.").c_str());
        return true;
    }

    bool ConfirmStraightLayout() override {
        if (!options_.yes) {
            Say("The image has no layout record and is as long as an SD card's default backup, "
                "whose last 512 bytes belong at the card's end; with --card=sd and no size "
                "argument they go there. Give --yes to write it from the start in a straight "
                "line anyway; nothing was written.");
            return false;
        }
        Say("Warning: the image has no layout record and is as long as an SD card's default "
            "backup; it is written in a straight line, as --yes asks.");
        return true;
    }

    void Warn(const std::string& text) override { Say(("Warning: " + text).c_str()); }

    // A compare asks nothing: it says what it lays against what.
    void Committed() override {
        if (options_.action != CliOptions::Action::Compare) return;
        EndChecking();
        PrintTo(stderr, "Comparing %s with %s (%llu bytes of %s image, card of %llu bytes).\n",
                card_.c_str(), options_.image.c_str(),
                static_cast<unsigned long long>(g_ullWriteTotal), ImageKindName(),
                static_cast<unsigned long long>(g_ullDeviceSize));
    }

    // A refusal is said on a line of its own.
    std::string EndCheckLine() { return checkReport_.Finish(); }

private:
    void EndChecking() {
        if (checkReport_.Started())
            Write(FormOf(options_),
                  checkReport_.Completed("checking", checkTotal_, timeGetTime() - checkStart_));
    }

    const CliOptions& options_;
    const std::string card_;  // as the messages name it
    ProgressReport checkReport_;
    DWORD checkStart_ = 0;
    ULONGLONG checkTotal_ = 0;
};

OperationRequest CliRequest(const CliOptions& options) {
    OperationRequest request;
    request.operation = options.action == CliOptions::Action::Recover   ? JobKind::Recovery
                        : options.action == CliOptions::Action::Compare ? JobKind::Compare
                                                                        : JobKind::Backup;
    request.devicePath = CardDevicePath(options);
    request.disk = options.disk;
    request.namedByUser = true;
    request.verify = options.verify;
    request.compress = options.compress;
    request.ejectAtEnd = false;
    request.sha256 = options.sha256;
    return request;
}

// One backup or recovery through the operation sequence, watched until it ends.
int RunOperation(const CliOptions& options) {
    const OperationRequest request = CliRequest(options);
    CliFace face(options, CardNameText(request));
    // A path is taken whole or not at all: a cut one names another file.
    if (!PathFitsSystem(options.image.c_str()) || !CopyWholePath(g_szImagePath, options.image)) {
        Say("The image path is longer than this system allows; nothing was done.");
        return kExitUsage;
    }
    // A Ctrl-C is heard from the checking pass on.
    g_interrupted = 0;
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    bool compressed = false;
    const bool readsImage = ReadsImage(request.operation);
    OperationError error = readsImage ? PrepareRecovery(face, request, &compressed)
                                      : PrepareBackup(face, request);
    if (error != OperationError::None) {
        Write(FormOf(options), face.EndCheckLine());
        return ReportRefusal(error, request, readsImage ? g_ullRecoverySize : 0);
    }

    g_hStopEvent = CreateEventA(nullptr, TRUE, FALSE, kStopEventName);
    ResetEvent(g_hStopEvent);
    HANDLE worker = nullptr;
    error = readsImage ? StartRecovery(face, request, compressed, &worker)
                       : StartBackup(face, request, &worker);
    OperationEnd end;
    if (error == OperationError::None) {
        end = WaitForOperation(request, worker, FormOf(options));
        CleanUpAfter(end, request);
    }
    // No stop can come any more.
    CloseHandle(g_hStopEvent);
    g_hStopEvent = nullptr;
    if (error != OperationError::None)
        return ReportRefusal(error, request, readsImage ? g_ullRecoverySize : g_ullBackupSize);
    return ReportEnd(end);
}

// The machine's drives open to root and to the group that owns them; the
// virtual cards to anyone.
bool RefusedForRights() {
    if (ActiveStorage().CanReachDrives()) return false;
    Say("Listing cards needs administrator rights (root) or membership of the group disk.");
    return true;
}

// What a compare found, for its JSON result: only a compare that went
// through (equal, or differing) has findings.
std::optional<ProgressReport::CompareFindings> CompareFindingsOf(const CliOptions& options,
                                                                 int status) {
    const Job& job = ShownJob();
    const bool differs = job.firstDifference != Job::kNoDifference;
    const bool through = status == kExitOk || (differs && g_bFailed.load() == 0);
    if (options.action != CliOptions::Action::Compare || !through) return std::nullopt;
    return ProgressReport::CompareFindings{!differs, differs ? job.firstDifference : 0,
                                           job.differingChunks};
}

int RunList(const CliOptions& options) {
    if (RefusedForRights()) return kExitRefused;
    std::vector<ListedDrive> drives = ListCandidateDrives();
    if (options.json) {
        WriteTo(stdout, DriveListJson(drives));
    } else if (drives.empty()) {
        WriteTo(stderr, "No card found.\n");
    } else {
        WriteTo(stdout, DriveListText(drives));
    }
    return kExitOk;
}

}  // namespace

int RunCli(const CliOptions& options) {
    g_said.clear();
    g_nCardType = options.cardType;
    g_nSizeMode = options.sizeMode;
    g_ullSpecifiedSize = options.specifiedSize;
    switch (options.action) {
        case CliOptions::Action::Backup:
        case CliOptions::Action::Recover:
        case CliOptions::Action::Compare: {
            // A drive named by number is found by listing the drives.
            int status = options.disk >= 0 && RefusedForRights() ? kExitRefused : RunOperation(options);
            if (options.progress == CliOptions::Progress::Json) {
                // The sums are the backup's: a recovery leaves them as they were.
                const bool backedUp =
                    options.action == CliOptions::Action::Backup && status == kExitOk;
                const auto findings = CompareFindingsOf(options, status);
                WriteTo(stdout, ProgressReport::ResultJson(status, g_said,
                                                           backedUp ? ShownJob().imageSha256 : "",
                                                           backedUp ? ShownJob().cardSha256 : "",
                                                           findings ? &*findings : nullptr));
                std::fflush(stdout);
            }
            return status;
        }
        case CliOptions::Action::List: return RunList(options);
        case CliOptions::Action::Info: return RunInfo(options);
        case CliOptions::Action::Help:
            WriteTo(stdout, CliUsage());
            return kExitOk;
        case CliOptions::Action::Version:
            PrintTo(stdout, "brellow %s\n", BRELLOW_PRODUCT_VERSION);
            return kExitOk;
        case CliOptions::Action::None: break;
    }
    WriteTo(stderr, CliUsage());
    return kExitUsage;
}

}  // namespace brellow
