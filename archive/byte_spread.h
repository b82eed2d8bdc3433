// Whether a block of bytes is worth deflating. zlib's level 1 spends as long
// on bytes that do not compress (encrypted volumes, files already compressed)
// as on text, twenty times ISA-L's time there, only to store them in the end.
// A block whose bytes are spread almost evenly over all 256 values is stored
// instead, at copying speed: Huffman codes could save it at most a hundredth.
#pragma once

#include "platform/win32_types.h"

namespace brellow {

// The blocks judged apart; a shorter rest of a piece is deflated.
inline constexpr DWORD kJudgedBlockBytes = 64 * 1024;

// True when the `length` bytes at `data` (kJudgedBlockBytes of them) carry
// at least 7.92 bits of information a byte, counted byte by byte.
bool LooksIncompressible(const BYTE* data, DWORD length);

}  // namespace brellow
