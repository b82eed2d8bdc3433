// The SHA-256 an image file should have, as the user gives it or as a file
// beside the image records it: IMAGE.sha256, or the image's line in the
// folder's SHA256SUMS or sha256sums.txt, in the form sha256sum writes.
#pragma once

#include <string>

namespace brellow {

struct ExpectedSum {
    std::string hex;     // 64 lowercase hex digits; empty when none was found
    std::string source;  // where it came from: "--sha256", or the file's path
};

// Pure: the sum of `fileName` in a list of "<hex>  <name>" or
// "<hex> *<name>" lines (with sha256sum's escaped form for names holding a
// backslash or a line break). With `onlyLine`, a list of exactly one line
// gives its sum whatever name it holds (the file named after the image).
// Empty when there is no such line.
std::string SumInList(const std::string& list, const std::string& fileName, bool onlyLine);

// A sum as the user typed it: 64 hex digits in either case, lowercased; empty
// when it is not one.
std::string NormalizedSha256(const std::string& text);

// The sum for the image at `imagePath`: `given` (from --sha256) when it is
// not empty, else the first file beside the image that has one.
ExpectedSum FindExpectedSum(const std::string& imagePath, const std::string& given);

}  // namespace brellow
