/*
 * Turns samples of an operation's counters into the text the command line prints, and decides
 * which samples are worth printing. Sample withholds those that are not due and builds a terminal
 * line, a plain line or a JSON object from the rate and the time left. It remembers the last
 * report and the width of the drawn line, so a terminal line needs Finish before other output
 * follows it. The closing JSON result is built apart from that state.
 */
#include "app/progress_report.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "app/cli.h"
#include "control/operation.h"

namespace brellow {
namespace {

// In units of 1024, as the window shows sizes.
constexpr double kMegabyte = 1024.0 * 1024.0;

// An unlisted phase is shown as it came; the JSON lines carry the phase itself, not this title.
std::string PhaseTitle(const std::string& phase) {
    if (phase == "checking") return "Checking the image";
    if (phase == "reading") return "Reading";
    if (phase == "writing") return "Writing";
    if (phase == "writing-first-16MiB") return "Writing the first 16 MiB";
    return phase;
}

std::string RateText(ULONGLONG rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB/s", static_cast<double>(rate) / kMegabyte);
    return text;
}

}  // namespace

ULONGLONG ProgressReport::Rate(ULONGLONG done, DWORD elapsedMs) {
    if (elapsedMs == 0) return 0;
    // The fraction is cut: 1 byte in 3000 ms gives 0, which SecondsLeft takes as unknown.
    return static_cast<ULONGLONG>(static_cast<double>(done) * 1000.0 / elapsedMs);
}

long long ProgressReport::SecondsLeft(ULONGLONG done, ULONGLONG total, DWORD elapsedMs) {
    ULONGLONG rate = Rate(done, elapsedMs);
    if (rate == 0) return -1;
    // A counter past its total leaves 0 instead of wrapping round.
    ULONGLONG left = total > done ? total - done : 0;
    // Rounded up, so 0 means nothing is left: 10 bytes at 4 a second give 13 / 4 = 3.
    return static_cast<long long>((left + rate - 1) / rate);
}

std::string ProgressReport::TimeText(long long seconds) {
    if (seconds < 0) return "--:--";
    char text[32];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                      seconds % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
    return text;
}

std::string ProgressReport::ElapsedText(DWORD milliseconds) {
    const unsigned long seconds = milliseconds / 1000;
    char text[48];
    // 59990 ms is 59 whole seconds and 990 / 100 = 9 tenths, "59.9 s".
    if (seconds < 60)
        std::snprintf(text, sizeof text, "%lu.%lu s", seconds, milliseconds % 1000 / 100ul);
    else if (seconds < 3600)
        std::snprintf(text, sizeof text, "%lu min %02lu s", seconds / 60, seconds % 60);
    else
        std::snprintf(text, sizeof text, "%lu h %02lu min %02lu s", seconds / 3600, seconds / 60 % 60,
                      seconds % 60);
    return text;
}

std::string ProgressReport::TerminalLine(const ProgressSample& s) {
    char text[160];
    std::snprintf(text, sizeof text, "%s %3d%%  %s  %s left", PhaseTitle(s.phase).c_str(),
                  ProgressPercent(s.total, s.total - s.done),
                  RateText(Rate(s.done, s.elapsedMs)).c_str(),
                  TimeText(SecondsLeft(s.done, s.total, s.elapsedMs)).c_str());
    return text;
}

std::string ProgressReport::Sample(const ProgressSample& s) {
    // The interval runs from the last sample reported, not the last one seen: after a JSON line at
    // 1200 ms, a sample at 2100 is withheld and one at 2250 goes out.
    const bool due = !started_ || lastPhase_ != s.phase ||
                     (form_ == ProgressForm::Terminal) ||
                     s.elapsedMs - lastReportMs_ >= (form_ == ProgressForm::Json ? kJsonIntervalMs
                                                                                 : kLineIntervalMs);
    if (!due) return {};
    started_ = true;
    lastPhase_ = s.phase;
    lastReportMs_ = s.elapsedMs;
    switch (form_) {
        case ProgressForm::Terminal: {
            // Blanks over whatever a longer line left behind: no escape
            // sequences, so any console shows it right.
            std::string line = TerminalLine(s);
            // The width is taken before the padding: a line of 40 after one of 44 gets 4 blanks,
            // and the next has only 40 to cover.
            std::size_t width = line.size();
            if (line.size() < drawnWidth_) line.append(drawnWidth_ - line.size(), ' ');
            drawnWidth_ = width;
            return "\r" + line;
        }
        case ProgressForm::Lines: return TerminalLine(s) + "\n";
        case ProgressForm::Json: {
            long long left = SecondsLeft(s.done, s.total, s.elapsedMs);
            // The ordered type keeps the keys in the order written here.
            nlohmann::ordered_json line{{"phase", s.phase},
                                {"bytesDone", s.done},
                                {"bytesTotal", s.total},
                                {"bytesPerSecond", Rate(s.done, s.elapsedMs)},
                                {"secondsLeft", left < 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(left)}};
            return line.dump() + "\n";
        }
    }
    return {};
}

std::string ProgressReport::Finish() {
    // With the width back at 0, a second call adds no further line break.
    if (form_ != ProgressForm::Terminal || drawnWidth_ == 0) return {};
    drawnWidth_ = 0;
    return "\n";
}

std::string ProgressReport::Completed(const char* phase, ULONGLONG total, DWORD elapsedMs) {
    started_ = false;  // due whatever the interval
    // Sample must come before Finish, which looks at the width it has just drawn.
    std::string text = Sample({phase, total, total, elapsedMs});
    return text + Finish();
}

std::string ProgressReport::ResultJson(int status, const std::string& message,
                                       const std::string& imageSha256,
                                       const std::string& cardSha256,
                                       const CompareFindings* findings) {
    nlohmann::ordered_json line{{"result", ResultName(status)}, {"status", status}, {"message", message}};
    if (!imageSha256.empty()) line["sha256"] = imageSha256;
    if (!cardSha256.empty()) line["cardSha256"] = cardSha256;
    if (findings != nullptr) {
        // Only the name changes; "status" keeps the number passed in.
        if (!findings->equal) line["result"] = "differs";
        line["equal"] = findings->equal;
        line["firstDifference"] = findings->equal ? nlohmann::ordered_json(nullptr)
                                                  : nlohmann::ordered_json(findings->firstDifference);
        line["differingChunks"] = findings->differingChunks;
    }
    // A message may hold bytes that are not valid UTF-8: they are replaced, where the default
    // handler would throw and lose the result line.
    return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

const char* ResultName(int status) {
    switch (status) {
        case kExitOk: return "done";
        case kExitFailed: return "failed";
        case kExitUsage: return "usage";
        case kExitRefused: return "refused";
        case kExitStopped: return "stopped";
    }
    // An unlisted status counts as a failure.
    return "failed";
}

}  // namespace brellow
