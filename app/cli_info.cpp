#include "app/cli_info.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "app/cli_refusals.h"
#include "archive/image_decoding.h"
#include "archive/image_format.h"
#include "archive/stream_decoder.h"
#include "archive/zip_container.h"
#include "control/expected_sum.h"
#include "control/operation.h"
#include "control/operation_sequence.h"
#include "platform/console.h"
#include "platform/unique_handle.h"
#include "transfer/image_checksum.h"
#include "transfer/size_policy.h"
#include "transfer/state.h"

namespace brellow {
namespace {

volatile std::sig_atomic_t g_infoStopped = 0;
void OnInfoInterrupt(int) { g_infoStopped = 1; }

struct ImageInfo {
    std::string format;
    bool readable = true;
    ULONGLONG fileSize = 0;
    bool lengthKnown = false;
    ULONGLONG length = 0;
    std::string entryName;
    ExpectedSum expected;
    std::string sum;  // the file's own, when --check summed it
    // "usable", "unchecked", "damaged", "unreadable", "stopped", or "refused":
    // whole, but of a length no card layout takes.
    std::string status = "usable";
    std::vector<std::string> layouts;  // where the length is known
    // Something checks the content: a sum given or beside it, or the format's own check.
    bool contentChecked = true;
};

// The start-up options a recovery reads, as the command line gives them.
struct Setting {
    int cardType;  // 0 SD, 1 CFast
    int sizeMode;  // 0 the card type's size, 1 MODE=ALL, 2 SIZE=
    ULONGLONG size;
};

// Whether the recovery's own checks take the examined image under a setting
// onto a card of `device` bytes.
bool TakesOnCard(const Setting& setting, ULONGLONG length, ULONGLONG device) {
    const int cardType = std::exchange(g_nCardType, setting.cardType);
    const int sizeMode = std::exchange(g_nSizeMode, setting.sizeMode);
    const ULONGLONG size = std::exchange(g_ullSpecifiedSize, setting.size);
    const bool takes = CheckImageOnCard(length, device) == OperationError::None;
    g_nCardType = cardType;
    g_nSizeMode = sizeMode;
    g_ullSpecifiedSize = size;
    return takes;
}

// Which cards of at least `least` bytes a setting takes the image onto,
// probed at `least` and above it (past it the rules do not change), in words;
// empty when none.
std::string CardsTaken(const Setting& setting, ULONGLONG length, ULONGLONG least) {
    const bool atLeast = TakesOnCard(setting, length, least);
    const bool above = TakesOnCard(setting, length, least + kChunkBytes);
    if (atLeast && above) return "on a card of at least " + Bytes(least);
    if (atLeast) return "on a card of exactly " + Bytes(least);
    if (above) return "on a card larger than " + Bytes(least);
    return std::string();
}

// The settings a recovery would take the examined image with, as the
// command line names them, each asked of the recovery's own checks (the
// image's record included): what --info offers, a recovery accepts.
std::vector<std::string> FittingLayouts(ULONGLONG length) {
    std::vector<std::string> layouts;
    const auto offer = [&](const std::string& name, const std::string& cards) {
        if (!cards.empty()) layouts.push_back(name + " " + cards);
    };
    offer("--card=sd (the SD card's default size)", CardsTaken({0, 0, 0}, length, kSdSize));
    offer("MODE=ALL", CardsTaken({0, 1, 0}, length, length));
    const std::string sized = "SIZE=" + std::to_string(length);
    const std::string sdSized = CardsTaken({0, 2, length}, length, length);
    offer(sized, sdSized);
    // A CFast card keeps no last sector apart: SIZE= lays the image out
    // straight on any larger card, where an SD card's would not.
    const std::string cfastSized = CardsTaken({1, 2, length}, length, length);
    if (cfastSized != sdSized) offer("--card=cfast " + sized, cfastSized);
    const bool small = TakesOnCard({1, 0, 0}, length, kCFastSmallSize);
    const bool large = TakesOnCard({1, 0, 0}, length, kCFastLargeSize);
    if (small && large) layouts.push_back("--card=cfast on a CFast card of either default size");
    else if (large) layouts.push_back("--card=cfast on a CFast card of the larger default size");
    return layouts;
}

std::string EntryName(const std::string& path) {
    ZipHeaderRecord record{};
    LONGLONG offset = 0;
    if (ReadLocalFileHeader(path.c_str(), &record, &offset) != ZipImage::Usable) return {};
    return std::string(record.fileName, record.fileNameLength);
}

// --check of a gzip, xz, zstd or bzip2 file: the whole file decoded and summed
// here, whether or not its records would have given its length.
void CheckWholeStream(ImageFormat format, ImageInfo* info) {
    if (!CanDecode(format)) {
        info->readable = false;
        info->status = "unreadable";
        return;
    }
    ImageChecksum checksum(ShownJob());
    ULONGLONG length = 0;
    const StreamCheck result = CheckStream(
        g_szImagePath, format, info->fileSize, &length,
        [](ULONGLONG, ULONGLONG) { return g_infoStopped == 0; },
        [&checksum](const BYTE* data, DWORD bytes) { checksum.Update(data, bytes); });
    if (result == StreamCheck::Stopped) {
        info->status = "stopped";
    } else if (result == StreamCheck::Damaged || !checksum.Matches()) {
        info->sum = ShownJob().imageSha256;
        info->status = "damaged";
    } else {
        info->lengthKnown = true;
        info->length = length;
    }
}

void Examine(const CliOptions& options, ImageInfo* info) {
    const ImageFormat format = DetectImageFormat(g_szImagePath);
    info->format = ImageFormatName(format);
    const bool stream = IsStreamFormat(format);
    if (stream && options.check) return CheckWholeStream(format, info);
    // A stream whose records do not give its length stays unchecked: its
    // checking pass is stopped before it reads anything.
    bool compressed = false;
    const OperationError error =
        ExamineImage(info->fileSize, &compressed, [](ULONGLONG, ULONGLONG) { return false; });
    switch (error) {
        case OperationError::None: break;
        case OperationError::CheckStopped: info->status = "unchecked"; return;
        // What a recovery refuses as damage: a raw image cut short of its
        // record, or a backup's unfinished file.
        case OperationError::ImageLengthNotAsRecorded:
        case OperationError::ImageIsPartial:
        case OperationError::ImageTooShort:
        case OperationError::ImageDamaged:
            info->status = "damaged";
            return;
        default: info->readable = false; info->status = "unreadable"; return;
    }
    info->lengthKnown = true;
    info->length = g_ullWriteTotal;
    info->contentChecked =
        !info->expected.hex.empty() || FormatChecksContent(g_szImagePath, format);
    if (format == ImageFormat::Zip) info->entryName = EntryName(g_szImagePath);
    // --check of a raw image or an archive: the recovery's own pass over the
    // file against the expected sum, stopped by Ctrl-C as it is.
    if (!options.check) return;
    switch (CheckImageSum([](ULONGLONG, ULONGLONG) { return g_infoStopped == 0; })) {
        case OperationError::None: break;
        case OperationError::CheckStopped: info->status = "stopped"; break;
        case OperationError::ChecksumMismatch:
            info->sum = ShownJob().imageSha256;
            info->status = "damaged";
            break;
        default: info->status = "damaged"; break;  // the file cannot be read whole
    }
}

void PrintText(const ImageInfo& info) {
    PrintTo(stdout, "Image file: %s\n", g_szImagePath);
    PrintTo(stdout, "Format: %s%s\n", info.format.c_str(),
            info.readable ? "" : " (this program cannot read it)");
    PrintTo(stdout, "File size: %s\n", Bytes(info.fileSize).c_str());
    if (!info.entryName.empty()) PrintTo(stdout, "Entry: %s\n", info.entryName.c_str());
    if (info.lengthKnown)
        PrintTo(stdout, "Image length: %s\n", Bytes(info.length).c_str());
    else if (info.status == "unchecked")
        PrintTo(stdout, "Image length: unknown until checked (--check)\n");
    if (!info.expected.hex.empty())
        PrintTo(stdout, "SHA-256 expected: %s (from %s)\n", info.expected.hex.c_str(),
                info.expected.source.c_str());
    if (!info.sum.empty()) PrintTo(stdout, "SHA-256 of the file: %s\n", info.sum.c_str());
    PrintTo(stdout, "Status: %s%s\n", info.status.c_str(),
            info.status == "refused" ? " (a recovery takes it onto no card)" : "");
    if (!info.contentChecked)
        PrintTo(stdout, "Content: unchecked (no SHA-256 given or beside it, and the format has "
                        "no check of its own)\n");
    if (!info.lengthKnown) return;
    if (info.layouts.empty())
        PrintTo(stdout, "Fits no card layout: off the 512-byte grid or too short\n");
    for (const std::string& layout : info.layouts) PrintTo(stdout, "Fits: %s\n", layout.c_str());
}

void PrintJson(const ImageInfo& info) {
    nlohmann::ordered_json line{{"image", g_szImagePath},
                                {"format", info.format},
                                {"readable", info.readable},
                                {"fileSize", info.fileSize},
                                {"imageLength", info.lengthKnown ? nlohmann::ordered_json(info.length)
                                                                 : nlohmann::ordered_json(nullptr)},
                                {"status", info.status},
                                {"contentChecked", info.contentChecked}};
    if (!info.entryName.empty()) line["entry"] = info.entryName;
    if (!info.expected.hex.empty())
        line["sha256Expected"] = {{"sha256", info.expected.hex}, {"source", info.expected.source}};
    if (!info.sum.empty()) line["sha256"] = info.sum;
    if (info.lengthKnown) line["layouts"] = info.layouts;
    WriteTo(stdout,
            line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n");
}

}  // namespace

int RunInfo(const CliOptions& options) {
    if (!PathFitsSystem(options.image.c_str()) || !CopyWholePath(g_szImagePath, options.image)) {
        WriteTo(stderr, "The image path is longer than this system allows.\n");
        return kExitUsage;
    }
    const PathKind kind = GetPathKind(g_szImagePath);
    if (kind != PathKind::File) {
        PrintTo(stderr, kind == PathKind::Missing ? "%s does not exist.\n"
                                                  : "%s is not an image file.\n",
                g_szImagePath);
        return kExitRefused;
    }
    ImageInfo info;
    UniqueHandle file(CreateFileA(g_szImagePath, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    LARGE_INTEGER size{};
    if (!file.Valid() || !GetFileSizeEx(file.Get(), &size)) {
        PrintTo(stderr, "%s cannot be read.\n", g_szImagePath);
        return kExitRefused;
    }
    info.fileSize = static_cast<ULONGLONG>(size.QuadPart);
    info.expected = FindExpectedSum(g_szImagePath, options.sha256);
    std::strncpy(ShownJob().expectedSha256, info.expected.hex.c_str(), sizeof ShownJob().expectedSha256 - 1);
    g_infoStopped = 0;
    std::signal(SIGINT, OnInfoInterrupt);
    Examine(options, &info);
    if (info.lengthKnown) info.layouts = FittingLayouts(info.length);
    // A length no layout takes is refused by every recovery, whatever it holds.
    if (info.lengthKnown && info.layouts.empty() && info.status == "usable") info.status = "refused";
    if (options.json)
        PrintJson(info);
    else
        PrintText(info);
    if (info.status == "damaged") return kExitFailed;
    if (info.status == "unreadable" || info.status == "refused") return kExitRefused;
    if (info.status == "stopped") return kExitStopped;
    return kExitOk;
}

}  // namespace brellow
