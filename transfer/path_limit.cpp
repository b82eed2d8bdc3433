#include "transfer/path_limit.h"

#include <cstring>

namespace brellow {
namespace {

// The length in bytes of the well-formed UTF-8 character at `at`, or 0.
std::size_t CharacterBytes(const unsigned char* at, std::size_t available) {
    unsigned char lead = at[0];
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2
                         : lead >= 0xE0 && lead <= 0xEF                  ? 3
                         : lead >= 0xF0 && lead <= 0xF4                  ? 4
                                                                         : 0;
    if (length == 0 || length > available) return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((at[i] & 0xC0) != 0x80) return 0;
    // Overlong forms, surrogates and values past U+10FFFF are not characters.
    if (length == 3 && ((lead == 0xE0 && at[1] < 0xA0) || (lead == 0xED && at[1] >= 0xA0)))
        return 0;
    if (length == 4 && ((lead == 0xF0 && at[1] < 0x90) || (lead == 0xF4 && at[1] >= 0x90)))
        return 0;
    return length;
}

}  // namespace

std::string CutToPathLimit(const std::string& text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t at = 0;
    std::size_t units = 0;
    while (at < text.size()) {
        std::size_t length = CharacterBytes(bytes + at, text.size() - at);
        std::size_t needed = length == 4 ? 2 : 1;
        if (units + needed > kPathUnits) break;
        units += needed;
        at += length == 0 ? 1 : length;
    }
    return text.substr(0, at);
}

void CopyPathText(char (&target)[kPathBytes], const std::string& text) {
    std::memset(target, 0, sizeof target);
    std::string kept = CutToPathLimit(text);
    // A malformed byte takes one byte for its one unit, so what is kept fits.
    std::memcpy(target, kept.data(), kept.size());
}

bool CopyWholePath(char (&target)[kPathBytes], const std::string& text) {
    std::memset(target, 0, sizeof target);
    if (text.size() >= sizeof target) return false;
    std::memcpy(target, text.data(), text.size());
    return true;
}

}  // namespace brellow
