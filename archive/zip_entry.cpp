// What the archive's entry is called and dated, and which form it takes.
#include <cstring>
#include <ctime>
#include <mutex>

#include "archive/zip_container.h"

namespace brellow {
namespace {

constexpr int kDosFirstYear = 1980;
constexpr int kDosLastYear = 2107;  // 7 bits of years
constexpr ULONGLONG kFourByteLimit = 0xFFFFFFFFu;
constexpr ULONGLONG kChunk = 0x1000000;  // the workers deflate 16 MiB at a time

// The largest raw deflate stream of `bytes` input bytes, far on the safe side:
// 9 bits for every byte (the longest fixed-code literal) plus one byte in 64
// for block headers and trees, 16 bytes for the flush after every chunk, and
// 64 for the final block. Stored blocks alone would need 5 bytes per 65535,
// but a block that has left the window cannot be stored; this is zlib's own
// bound for non-default memory levels, which covers that case.
ULONGLONG DeflateBound(ULONGLONG bytes) {
    return bytes + (bytes + 7) / 8 + (bytes + 63) / 64 + 16 * (bytes / kChunk + 1) + 64;
}

std::mutex g_localTimeMutex;  // std::localtime shares one buffer between callers

}  // namespace

void BuildEntryName(LPCSTR imagePath, char* name, std::size_t size) {
    if (size == 0) return;
    const char* base = imagePath;
    for (const char* at = imagePath; *at != '\0'; ++at)
        if (*at == '\\' || *at == '/' || *at == ':') base = at + 1;
    std::size_t length = 0;
    for (const char* at = base; *at != '\0' && length + 1 < size; ++at) name[length++] = *at;
    for (const char* at = ".0"; *at != '\0' && length + 1 < size; ++at) name[length++] = *at;
    // A name cut short loses its last character whole, never a part of it:
    // step back over continuation bytes to the lead byte of a partial one.
    if (length + 1 == size && length != 0) {
        std::size_t lead = length;
        while (lead > 0 && (static_cast<unsigned char>(name[lead - 1]) & 0xC0) == 0x80) --lead;
        if (lead > 0 && static_cast<unsigned char>(name[lead - 1]) >= 0xC0) {
            unsigned char first = static_cast<unsigned char>(name[lead - 1]);
            std::size_t need = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : 2;
            if (length - (lead - 1) < need) length = lead - 1;
        }
    }
    name[length] = '\0';
}

bool NameNeedsUtf8Flag(const char* name) {
    for (const char* at = name; *at != '\0'; ++at)
        if (static_cast<unsigned char>(*at) >= 0x80) return true;
    return false;
}

DosTimestamp DosTimestampOf(int year, int month, int day, int hour, int minute, int second) {
    if (year < kDosFirstYear) return {static_cast<WORD>(1 << 5 | 1), 0};  // 1980-01-01 00:00:00
    if (year > kDosLastYear) year = kDosLastYear;
    DosTimestamp stamp;
    stamp.date = static_cast<WORD>((year - kDosFirstYear) << 9 | month << 5 | day);
    stamp.time = static_cast<WORD>(hour << 11 | minute << 5 | second / 2);
    return stamp;
}

DosTimestamp DosTimestampNow() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    {
        std::lock_guard lock(g_localTimeMutex);
        const std::tm* shared = std::localtime(&now);
        if (shared == nullptr) return DosTimestampOf(kDosFirstYear, 1, 1, 0, 0, 0);
        local = *shared;
    }
    return DosTimestampOf(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                          local.tm_min, local.tm_sec);
}

bool ChooseZip64(ULONGLONG deviceSize, ULONGLONG plannedSize) {
    if (deviceSize >= kFourByteLimit || plannedSize >= kFourByteLimit) return true;
    return DeflateBound(plannedSize) >= kFourByteLimit;
}

}  // namespace brellow
