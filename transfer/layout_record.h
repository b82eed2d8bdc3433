// What an image needs to find its place on a card again: the card type and
// size mode it was backed up with, and the sizes they gave. A raw image holds
// only bytes, so without this a recovery cannot tell whether its last 512
// bytes belong at the card's end or right after the rest.
#pragma once

#include <string>

#include "platform/win32_types.h"

namespace brellow {

struct LayoutRecord {
    signed char cardType = 2;     // 2 sd, 1 cfast (g_nCardType)
    int sizeMode = 0;             // 0 the card type's default, 1 MODE=ALL, 2 SIZE=n (g_nSizeMode)
    ULONGLONG specifiedSize = 0;  // with sizeMode 2; 0 otherwise
    ULONGLONG cardSize = 0;       // the card's length when it was backed up
    ULONGLONG imageLength = 0;    // the image's (uncompressed) length
    ULONGLONG tail = 0;           // bytes taken from the card's very end (kSdTail or 0)
    bool operator==(const LayoutRecord&) const = default;
};

// The record's version, in the sidecar and in the archive's block alike.
inline constexpr int kLayoutRecordVersion = 1;

// Whether the values can describe a backup: a known card type and size mode,
// a size only with SIZE=n, a tail of 0 or one sector that fits in the image,
// and an image no longer than the card. Every reader of a record asks this,
// so a damaged record is never taken for a layout.
bool LayoutRecordConsistent(const LayoutRecord& record);

// The sidecar beside a raw image, one line of JSON:
// {"layout":1,"card":"sd"|"cfast","mode":"default"|"all"|"size","size":N (only with
// mode size),"cardSize":N,"imageLength":N,"tail":N}
std::string LayoutRecordJson(const LayoutRecord& record);
// False, leaving *record as it was, for anything but such an object with
// consistent values: another version, an unknown or repeated key, a missing
// one, a number that is negative, fractional or beyond 64 bits.
bool ParseLayoutRecordJson(const std::string& text, LayoutRecord* record);

// The sidecar's path: the image's path and ".json".
std::string LayoutSidecarPath(const std::string& imagePath);

}  // namespace brellow
