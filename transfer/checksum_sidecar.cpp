/*
 * Builds the path and the one line of text for an image's checksum file; neither function touches
 * the disk.
 */
#include "transfer/checksum_sidecar.h"

namespace brellow {

std::string Sha256SidecarPath(const std::string& imagePath) { return imagePath + ".sha256"; }

std::string Sha256SidecarLine(const std::string& hexDigest, const std::string& fileName) {
    std::string name;
    bool escaped = false;
    for (char c : fileName) {
        const char* escape = c == '\\' ? "\\\\" : c == '\n' ? "\\n" : c == '\r' ? "\\r" : nullptr;
        escaped = escaped || escape != nullptr;
        if (escape != nullptr)
            name += escape;
        else
            name += c;
    }
    // For a name a\b the line is a backslash, the digest, two spaces and a\\b.
    return (escaped ? "\\" : "") + hexDigest + "  " + name + "\n";
}

}  // namespace brellow
