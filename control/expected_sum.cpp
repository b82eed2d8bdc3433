#include "control/expected_sum.h"

#include <sstream>
#include <vector>

#include "archive/zip_directory.h"
#include "platform/file_name.h"
#include "platform/unique_handle.h"
#include "transfer/checksum_sidecar.h"

namespace brellow {
namespace {

constexpr std::size_t kSha256Digits = 64;
// A list of sums longer than this is not one.
constexpr DWORD kLongestList = 1024 * 1024;

// sha256sum's escaped names: "\\" for a backslash, "\n" and "\r" for breaks.
std::string Unescaped(const std::string& name) {
    std::string plain;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 1 < name.size()) {
            const char next = name[++i];
            plain += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        } else {
            plain += name[i];
        }
    }
    return plain;
}

// One line's sum and name; false when the line is not a sum line.
bool ParseLine(std::string line, std::string* hex, std::string* name) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const bool escaped = !line.empty() && line[0] == '\\';
    if (escaped) line.erase(0, 1);
    if (line.size() < kSha256Digits + 2 || line[kSha256Digits] != ' ') return false;
    if (line[kSha256Digits + 1] != ' ' && line[kSha256Digits + 1] != '*') return false;
    *hex = NormalizedSha256(line.substr(0, kSha256Digits));
    const std::string rest = line.substr(kSha256Digits + 2);
    *name = escaped ? Unescaped(rest) : rest;
    return !hex->empty();
}

std::string ReadList(const std::string& path) {
    if (GetPathKind(path.c_str()) != PathKind::File) return {};
    UniqueHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    if (!file.Valid()) return {};
    const std::vector<BYTE> text = ReadAt(file.Get(), 0, kLongestList);
    return std::string(text.begin(), text.end());
}

}  // namespace

// Plain comparisons: the C library's character classes depend on its locale.
std::string NormalizedSha256(const std::string& text) {
    if (text.size() != kSha256Digits) return {};
    std::string hex;
    for (char c : text) {
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return {};
        hex += c;
    }
    return hex;
}

namespace {

// Whether an unreadable line is about the file: it ends with the name after a
// blank or sha256sum's '*'.
bool LineNames(const std::string& line, const std::string& fileName) {
    if (line.size() <= fileName.size()) return false;
    const std::size_t at = line.size() - fileName.size();
    return line.compare(at, std::string::npos, fileName) == 0 &&
           (line[at - 1] == ' ' || line[at - 1] == '*' || line[at - 1] == '\t');
}

}  // namespace

ListedSum ReadSumList(const std::string& list, const std::string& fileName, bool ownFile) {
    ListedSum result;
    std::istringstream lines(list);
    std::string line, hex, name;
    std::vector<std::pair<std::string, std::string>> readable;  // sum, name
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (ParseLine(line, &hex, &name)) {
            readable.emplace_back(hex, name);
        } else if (ownFile && !NormalizedSha256(line).empty()) {
            readable.emplace_back(NormalizedSha256(line), fileName);  // a bare sum, as pages publish them
        } else if (ownFile || LineNames(line, fileName)) {
            result.problem = "the line \"" + line + "\" is not a SHA-256 sum line";
            return result;
        }
    }
    // Every line of the image's own file is readable here: none means no sum.
    if (ownFile && readable.empty()) {
        result.problem = "it holds no sum";
        return result;
    }
    std::vector<std::string> mine;
    for (const auto& [sum, named] : readable)
        if (named == fileName) mine.push_back(sum);
    // The image's own file of one line: the image was renamed since.
    if (mine.empty() && ownFile && readable.size() == 1) mine.push_back(readable[0].first);
    if (mine.empty()) {
        result.namesOthers = !readable.empty();
        return result;
    }
    for (const std::string& sum : mine) {
        if (sum != mine[0]) {
            result.problem = "two lines give different sums for " + fileName;
            return result;
        }
    }
    result.hex = mine[0];
    return result;
}

ExpectedSum FindExpectedSum(const std::string& imagePath, const std::string& given) {
    if (!given.empty()) return {given, "--sha256", {}, {}};
    const std::string name = PathFileName(imagePath.c_str());
    const std::string sidecar = Sha256SidecarPath(imagePath);
    ExpectedSum none;
    if (GetPathKind(sidecar.c_str()) == PathKind::File) {
        ListedSum own = ReadSumList(ReadList(sidecar), name, true);
        if (!own.problem.empty()) return {{}, sidecar, sidecar + ": " + own.problem, {}};
        if (!own.hex.empty()) return {own.hex, sidecar, {}, {}};
        if (own.namesOthers) none.warning = sidecar + " has no line for " + name + "; it was passed over.";
    }
    // The image's own path with the list's name in place of the image's.
    const std::string folder = imagePath.substr(0, imagePath.size() - name.size());
    for (const char* list : {"SHA256SUMS", "sha256sums.txt"}) {
        const std::string path = folder + list;
        if (GetPathKind(path.c_str()) != PathKind::File) continue;
        ListedSum listed = ReadSumList(ReadList(path), name, false);
        if (!listed.problem.empty()) return {{}, path, path + ": " + listed.problem, {}};
        if (!listed.hex.empty()) return {listed.hex, path, {}, {}};
        if (listed.namesOthers && none.warning.empty())
            none.warning = path + " has no line for " + name + "; it was passed over.";
    }
    return none;
}

}  // namespace brellow
