// What the command line prints while an operation runs, and when. Pure: the
// caller samples the counters and the clock, and writes what comes back.
#pragma once

#include <string>

#include "platform/win32_types.h"

namespace brellow {

enum class ProgressForm {
    Terminal,  // one line on standard error, rewritten in place at every sample
    Lines,     // a plain line on standard error every kLineIntervalMs
    Json,      // a JSON object a line on standard output every kJsonIntervalMs
};

inline constexpr DWORD kLineIntervalMs = 5000;
inline constexpr DWORD kJsonIntervalMs = 1000;

struct ProgressSample {
    const char* phase;  // "checking", "reading", "writing", "writing-first-16MiB"
    ULONGLONG done;     // bytes of the counter's total behind us
    ULONGLONG total;
    DWORD elapsedMs;    // since the operation started
};

class ProgressReport {
public:
    explicit ProgressReport(ProgressForm form) : form_(form) {}

    // The text for this sample, or empty when nothing is due. The first
    // sample and a change of phase are always reported.
    std::string Sample(const ProgressSample& sample);

    // Ends a rewritten line so that what follows starts on a line of its own.
    std::string Finish();

    // A pass that ran to its end: its 100% line whatever the interval, then
    // the end of a rewritten line.
    std::string Completed(const char* phase, ULONGLONG total, DWORD elapsedMs);

    // Whether a sample has been reported since the start.
    bool Started() const { return started_; }

    // The last JSON line: {"result", "status", "message"}, and after a
    // backup that succeeded "sha256" (of the image file) and "cardSha256"
    // (of the card's bytes it holds) where they are not empty.
    // What a compare that went through found: where the card first differs
    // from the image (none: equal), and in how many 16 MiB chunks.
    struct CompareFindings {
        bool equal = true;
        ULONGLONG firstDifference = 0;
        ULONGLONG differingChunks = 0;
    };
    static std::string ResultJson(int status, const std::string& message,
                                  const std::string& imageSha256 = {},
                                  const std::string& cardSha256 = {},
                                  const CompareFindings* findings = nullptr);

    // Average bytes per second since the start; 0 before any time has passed.
    static ULONGLONG Rate(ULONGLONG done, DWORD elapsedMs);
    // Seconds left at that rate; -1 while it is unknown.
    static long long SecondsLeft(ULONGLONG done, ULONGLONG total, DWORD elapsedMs);
    // "1:02:05", "2:05", or "--:--" for unknown.
    static std::string TimeText(long long seconds);
    // An operation's elapsed time: "12.4 s" below a minute (tenths cut, not
    // rounded, so it never reads "60.0 s"), "3 min 05 s", "1 h 02 min 05 s".
    static std::string ElapsedText(DWORD milliseconds);

private:
    std::string TerminalLine(const ProgressSample& sample);

    ProgressForm form_;
    bool started_ = false;
    std::string lastPhase_;
    DWORD lastReportMs_ = 0;
    std::size_t drawnWidth_ = 0;  // of the line on the terminal
};

// The name of an exit status in the last JSON line: "done", "failed",
// "usage", "refused" or "stopped".
const char* ResultName(int status);

}  // namespace brellow
