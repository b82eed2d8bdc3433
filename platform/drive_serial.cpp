/*
 * Extracts a serial number from two kinds of device answer; both parsers check lengths and offsets
 * against the size received, then pass the text through CleanSerial, and anything unusable gives
 * an empty string.
 */
#include "platform/drive_serial.h"

namespace brellow {

std::string CleanSerial(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\n");
    if (first == std::string::npos) return {};
    const std::string trimmed = text.substr(first, text.find_last_not_of(" \t\n") - first + 1);
    // Bytes above 0x7F fail whether char is signed (negative, below 0x20) or unsigned (above
    // 0x7E).
    for (char c : trimmed)
        if (c < 0x20 || c > 0x7E) return {};
    return trimmed;
}

std::string SerialFromVpdPage(const unsigned char* page, std::size_t size) {
    if (size < 4 || page[1] != 0x80) return {};
    // Length bytes 00 14 mean 20, so the page needs at least 24 bytes; size - 4 cannot wrap after
    // the check above.
    const std::size_t length = static_cast<std::size_t>(page[2]) << 8 | page[3];
    if (length > size - 4) return {};
    std::string serial(reinterpret_cast<const char*>(page + 4), length);
    // Some devices pad with NULs instead of blanks.
    serial = serial.substr(0, serial.find('\0'));
    return CleanSerial(serial);
}

std::string SerialFromDeviceDescriptor(const unsigned char* descriptor, std::size_t size) {
    constexpr std::size_t kSerialOffsetField = 24;
    if (size < kSerialOffsetField + 4) return {};
    std::size_t offset = 0;
    // Highest byte first: 2C 01 00 00 gives 0x12C, 300.
    for (int i = 3; i >= 0; --i) offset = offset << 8 | descriptor[kSerialOffsetField + i];
    // Offset 0 means none; an offset inside the fixed part is a driver's mistake.
    if (offset < kSerialOffsetField + 4 || offset >= size) return {};
    std::string serial;
    for (std::size_t at = offset; at < size && descriptor[at] != 0; ++at)
        serial += static_cast<char>(descriptor[at]);
    return CleanSerial(serial);
}

}  // namespace brellow
