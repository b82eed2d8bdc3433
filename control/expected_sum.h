// The SHA-256 an image file should have, as the user gives it or as a file
// beside the image records it: IMAGE.sha256, or the image's line in the
// folder's SHA256SUMS or sha256sums.txt, in the form sha256sum writes.
#pragma once

#include <string>

namespace brellow {

struct ExpectedSum {
    std::string hex;     // 64 lowercase hex digits; empty when none was found
    std::string source;  // where it came from: "--sha256", or the file's path
    // A file beside the image that speaks of it but cannot be read: the
    // recovery is refused with this text, as a wrong sum would be.
    std::string problem;
    // A list beside the image that names other files only: passed over.
    std::string warning;
};

// What a list of sums says of one file: its sum, or why none can be taken.
struct ListedSum {
    std::string hex;      // empty when the list gives none
    std::string problem;  // a line for the file that cannot be read, or lines that disagree
    bool namesOthers = false;  // readable lines, none of them for the file
};

// Pure: the sum of `fileName` in a list of "<hex>  <name>" or "<hex> *<name>"
// lines. With `ownFile` (the list is IMAGE.sha256, named after the image),
// every line is taken to be about the image: one line gives its sum whatever
// name it holds, a bare 64-digit sum is the image's, and an empty or
// unreadable list is a problem.
ListedSum ReadSumList(const std::string& list, const std::string& fileName, bool ownFile);

// A sum as the user typed it: 64 hex digits in either case, lowercased; empty
// when it is not one.
std::string NormalizedSha256(const std::string& text);

// The sum for the image at `imagePath`: `given` (from --sha256) when it is
// not empty, else the first file beside the image that has one.
ExpectedSum FindExpectedSum(const std::string& imagePath, const std::string& given);

}  // namespace brellow
