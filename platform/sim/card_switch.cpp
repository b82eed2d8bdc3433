// The command-line description of a virtual card.
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "platform/sim/virtual_card.h"

namespace brellow::sim {
namespace {

bool ParseCount(const std::string& text, ULONGLONG* value) {
    // strtoull would accept leading blanks and a sign, and turn "-1" into a huge number, so the
    // first character must be a digit.
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
    // strtoull sets errno on overflow but does not clear it on success, so an old error would be
    // mistaken for a new one.
    errno = 0;
    char* end = nullptr;
    unsigned long long parsed = std::strtoull(text.c_str(), &end, 10);
    // Refuses overflow and trailing characters such as the k of "512k"; the caller's value is then
    // left unchanged.
    if (errno != 0 || *end != '\0') return false;
    *value = parsed;
    return true;
}

bool ApplyKey(const std::string& key, const std::string& value, CardSwitch* card) {
    ULONGLONG number = 0;
    if (key == "file") {
        card->config.backingFile = value;
        return !value.empty();
    }
    if (key == "size") return ParseCount(value, &card->config.size);
    if (key == "sector") {
        // Takes multiples of 512 up to 65536: 512 and 4096 pass, 0 and 520 do not.
        if (!ParseCount(value, &number) || number == 0 || number % 512 != 0 || number > 65536)
            return false;
        card->config.sectorSize = static_cast<DWORD>(number);
        return true;
    }
    if (key == "disk") {
        if (!ParseCount(value, &number) || number > 99) return false;
        card->diskNumber = static_cast<int>(number);
        return true;
    }
    if (key == "letter") {
        // An empty value passes and gives the card no letters.
        for (char letter : value)
            if (!std::isalpha(static_cast<unsigned char>(letter))) return false;
        card->config.letters = value;
        return true;
    }
    if (key == "type") {
        if (value == "removable") card->config.driveType = DRIVE_REMOVABLE;
        else if (value == "fixed") card->config.driveType = DRIVE_FIXED;
        else return false;
        return true;
    }
    if (key == "rate") return ParseCount(value, &card->config.readRate) && card->config.readRate != 0;
    if (key == "geometry") {
        if (value == "extended") card->config.geometry = Geometry::Extended;
        else if (value == "legacy") card->config.geometry = Geometry::LegacyOnly;
        else if (value == "none") card->config.geometry = Geometry::None;
        else return false;
        return true;
    }
    return false;
}

}  // namespace

bool ParseCardSwitch(const std::string& text, CardSwitch* result, std::string* error) {
    // Filled apart from the caller's result, which stays untouched when any setting fails.
    CardSwitch card;
    std::stringstream items(text);
    std::string item;
    // Commas separate the settings, so a path cannot contain one. In
    // "file=a.bin,size=1048576,disk=3" a repeated key would override the earlier one.
    while (std::getline(items, item, ',')) {
        // Splits at the first equals sign, so the value may contain more of them.
        std::size_t equals = item.find('=');
        std::string key = item.substr(0, equals);
        std::string value = equals == std::string::npos ? std::string() : item.substr(equals + 1);
        if (equals == std::string::npos || !ApplyKey(key, value, &card)) {
            *error = "bad virtual card setting \"" + item + "\"";
            return false;
        }
    }
    // An empty text has no items and ends here too.
    if (card.config.backingFile.empty()) {
        *error = "a virtual card needs file=PATH";
        return false;
    }
    *result = card;
    return true;
}

}  // namespace brellow::sim
