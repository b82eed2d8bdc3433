// A drive's serial number out of the bytes the system answers with. Pure, so
// the answers of real readers are tested as captured bytes on any system.
#pragma once

#include <cstddef>
#include <string>

namespace brellow {

// Printable ASCII with the padding trimmed; empty when the text holds
// anything else (a serial that is binary, or no serial at all).
std::string CleanSerial(const std::string& text);

// SCSI's unit serial number page (0x80): byte 1 the page code, bytes 2 and 3
// the length of the serial that follows (big-endian). Linux gives it as
// /sys/block/X/device/vpd_pg80.
std::string SerialFromVpdPage(const unsigned char* page, std::size_t size);

// A STORAGE_DEVICE_DESCRIPTOR (IOCTL_STORAGE_QUERY_PROPERTY's answer): its
// serial number offset at byte 24 (little-endian, 0 for none) points to a
// NUL-terminated text inside the answer.
std::string SerialFromDeviceDescriptor(const unsigned char* descriptor, std::size_t size);

}  // namespace brellow
