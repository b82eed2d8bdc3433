// The limit of an image path and of the command-line argument. Text is UTF-8
// inside the program, but the limit counts characters as the system does:
// 259 UTF-16 units, so a Japanese path is as long as an English one may be.
// A cut never splits a character.
#pragma once

#include <cstddef>
#include <string>

namespace brellow {

inline constexpr std::size_t kPathUnits = 259;
// A UTF-16 unit takes at most three bytes of UTF-8 (a surrogate pair, two
// units, takes four), so kPathUnits * 3 + 1 bytes hold any text within the
// limit and its NUL; the buffers are as large as a Linux path (PATH_MAX), so
// the command line takes the system's own limit there.
inline constexpr std::size_t kPathBytes = 4096;
static_assert(kPathBytes >= kPathUnits * 3 + 1);

// The longest start of `text` that is whole characters and at most kPathUnits
// UTF-16 units. A byte that begins no well-formed character counts as one
// unit, as the replacement character it becomes would.
std::string CutToPathLimit(const std::string& text);

// Clears `target` and copies CutToPathLimit(text) into it.
void CopyPathText(char (&target)[kPathBytes], const std::string& text);

// Clears `target` and copies `text` whole; false, leaving it empty, when the
// text and its NUL do not fit.
bool CopyWholePath(char (&target)[kPathBytes], const std::string& text);

}  // namespace brellow
