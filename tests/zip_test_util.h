// Shared by the ZIP container's tests: little-endian byte building and a
// field-by-field check of a file against a table of expected fields.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/zip_container.h"
#include "sim_fixture.h"

namespace brellow::testing {

// Bytes appended in the order a record lays them out.
class LeBytes {
public:
    LeBytes& Le(ULONGLONG value, int width) {
        for (int i = 0; i < width; ++i) bytes_.push_back(static_cast<BYTE>(value >> (8 * i)));
        return *this;
    }
    LeBytes& U16(ULONGLONG value) { return Le(value, 2); }
    LeBytes& U32(ULONGLONG value) { return Le(value, 4); }
    LeBytes& U64(ULONGLONG value) { return Le(value, 8); }
    LeBytes& Text(const std::string& text) {
        bytes_.insert(bytes_.end(), text.begin(), text.end());
        return *this;
    }
    const std::vector<BYTE>& Bytes() const { return bytes_; }

private:
    std::vector<BYTE> bytes_;
};

inline ULONGLONG LeAt(const std::vector<BYTE>& bytes, std::size_t at, int width) {
    ULONGLONG value = 0;
    for (int i = width - 1; i >= 0; --i) value = value << 8 | bytes.at(at + i);
    return value;
}

inline std::string TextAt(const std::vector<BYTE>& bytes, std::size_t at, std::size_t length) {
    return std::string(bytes.begin() + at, bytes.begin() + at + length);
}

// The fixed timestamp of the written samples: 2024-05-17 13:45:30.
inline constexpr WORD kSampleTime = 13 << 11 | 45 << 5 | 30 / 2;  // 0x6DAF
inline constexpr WORD kSampleDate = 44 << 9 | 5 << 5 | 17;        // 0x58B1

}  // namespace brellow::testing
