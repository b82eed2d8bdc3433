// The elapsed time of an operation, as the completion message shows it.
#pragma once

#include <cstdio>
#include <string>

#include "platform/win32_types.h"

namespace brellow {

// Milliseconds from start to now on the 32-bit clock, across one wrap.
inline DWORD ElapsedMilliseconds(DWORD start, DWORD now) {
    // Equal readings are no wrap: nothing has elapsed.
    if (now >= start) return now - start;
    return (0xFFFFFFFFu - start) + now;
}

// "1 day 0 hour 1 min 0 sec ": whole seconds, and below the largest unit
// every smaller one, even when it is 0. Every piece ends with a space.
inline std::string ElapsedTimeText(DWORD milliseconds) {
    int seconds = static_cast<int>(milliseconds / 1000);
    std::string text;
    char piece[16];
    bool largerShown = false;
    if (seconds >= 86400) {
        std::snprintf(piece, sizeof piece, "%d day ", seconds / 86400);
        text += piece;
        seconds %= 86400;
        largerShown = true;
    }
    if (seconds >= 3600 || largerShown) {
        std::snprintf(piece, sizeof piece, "%d hour ", seconds / 3600);
        text += piece;
        seconds %= 3600;
        largerShown = true;
    }
    if (seconds >= 60 || largerShown) {
        std::snprintf(piece, sizeof piece, "%d min ", seconds / 60);
        text += piece;
        seconds %= 60;
    }
    std::snprintf(piece, sizeof piece, "%d sec ", seconds);
    return text + piece;
}

}  // namespace brellow
