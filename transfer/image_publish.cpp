#include "transfer/image_publish.h"

#include <string>
#include <vector>

#include "platform/file_name.h"
#include "platform/storage.h"
#include "platform/unique_handle.h"
#include "transfer/card_layout.h"
#include "transfer/checksum_sidecar.h"
#include "transfer/state.h"

namespace brellow {
namespace {

constexpr DWORD kReplaceLasting = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;

// The system's error stays the last one set, for PublishImage to report.
bool Failed() { return false; }

// A new file only, flushed before it is renamed into place.
bool WriteNewFile(const std::string& path, const std::string& text) {
    UniqueHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    if (!file.Valid()) return Failed();
    DWORD written = 0;
    bool whole = WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written,
                           nullptr) &&
                 written == text.size() && FlushFileBuffers(file.Get());
    if (!whole) {
        const DWORD error = GetLastError();
        DeleteFileA(path.c_str());
        SetLastError(error);
    }
    return whole;
}

}  // namespace

LayoutRecord BackupLayoutRecord() {
    LayoutRecord record;
    record.cardType = g_nCardType == 1 ? 1 : 2;
    record.sizeMode = g_nSizeMode;
    record.specifiedSize = g_nSizeMode == 2 ? g_ullSpecifiedSize : 0;
    record.cardSize = g_ullDeviceSize;
    record.imageLength = CardLayout::OfBackup().ImageLength();
    record.tail = g_ullTailBytes;
    return record;
}

std::string PartialSidecarPath(const char* partialPath) {
    return std::string(partialPath) + ".json";
}

std::string PartialChecksumPath(const char* partialPath) {
    return std::string(partialPath) + ".sum";
}

namespace {

// One sidecar of the new image: its text, the file it is first written to
// beside the partial image, and what its place held before, to put back.
struct Sidecar {
    std::string target;
    std::string partial;
    std::string text;
    bool existed = false;
    std::string old;
    bool placed = false;
};

constexpr DWORD kLongestOldSidecar = 1 << 16;

// The old sidecar's text, so that it can be put back. A folder or anything
// else that is not a small readable file in its place stops the backup
// before anything is replaced.
bool LearnOld(Sidecar* sidecar) {
    switch (GetPathKind(sidecar->target.c_str())) {
        case PathKind::Missing: return true;
        case PathKind::File: break;
        case PathKind::Directory:
        case PathKind::Other: SetLastError(ERROR_ACCESS_DENIED); return Failed();
    }
    UniqueHandle file(CreateFileA(sidecar->target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    if (!file.Valid()) return Failed();
    std::string text(kLongestOldSidecar, '\0');
    DWORD read = 0;
    if (!ReadFile(file.Get(), &text[0], kLongestOldSidecar, &read, nullptr)) return Failed();
    if (read == kLongestOldSidecar) {
        SetLastError(ERROR_ACCESS_DENIED);
        return Failed();
    }
    text.resize(read);
    sidecar->existed = true;
    sidecar->old = std::move(text);
    return true;
}

// Puts back what a placed sidecar replaced: the old text through a new file
// renamed over it, or nothing where there was nothing (the new one is ours).
bool PutBack(Sidecar& sidecar) {
    if (!sidecar.placed) return true;
    if (!sidecar.existed) return DeleteFileA(sidecar.target.c_str()) != 0;
    return WriteNewFile(sidecar.partial, sidecar.old) &&
           MoveFileExA(sidecar.partial.c_str(), sidecar.target.c_str(), kReplaceLasting);
}

std::string g_sidecarLeftChanged;

// Undoes every placed sidecar and removes the new ones not yet placed: the
// old image keeps its old sidecars.
bool Undo(std::vector<Sidecar>& sidecars) {
    const DWORD error = GetLastError();
    for (Sidecar& sidecar : sidecars) {
        if (!sidecar.placed) DeleteFileA(sidecar.partial.c_str());
        if (!PutBack(sidecar) && g_sidecarLeftChanged.empty()) g_sidecarLeftChanged = sidecar.target;
    }
    SetLastError(error);
    return Failed();
}

// The image goes last: until its rename, every step can be undone, so the
// folder holds the old image with its old sidecars or the new one with its
// new ones.
bool PlaceImage(Job& job, const LayoutRecord* sidecar, const std::string& sha256Hex) {
    g_sidecarLeftChanged.clear();
    std::vector<Sidecar> sidecars;
    if (sidecar != nullptr)
        sidecars.push_back({LayoutSidecarPath(g_szImagePath), PartialSidecarPath(job.partialPath),
                            LayoutRecordJson(*sidecar) + "\n"});
    sidecars.push_back({Sha256SidecarPath(g_szImagePath), PartialChecksumPath(job.partialPath),
                        Sha256SidecarLine(sha256Hex, PathFileName(g_szImagePath))});
    for (Sidecar& each : sidecars) {
        if (!LearnOld(&each) || !WriteNewFile(each.partial, each.text)) {
            // Only the new files already written are ours to remove.
            const DWORD error = GetLastError();
            for (Sidecar& written : sidecars) {
                if (&written == &each) break;
                DeleteFileA(written.partial.c_str());
            }
            SetLastError(error);
            return false;
        }
    }
    for (Sidecar& each : sidecars) {
        if (!MoveFileExA(each.partial.c_str(), each.target.c_str(), kReplaceLasting))
            return Undo(sidecars);
        each.placed = true;
    }
    if (!MoveFileExA(job.partialPath, g_szImagePath, kReplaceLasting)) return Undo(sidecars);
    // The file is the image now, no longer ours to delete.
    job.partialCreated.store(0);
    return true;
}

}  // namespace

bool PublishImage(Job& job, const LayoutRecord* sidecar, const std::string& sha256Hex) {
    if (PlaceImage(job, sidecar, sha256Hex)) return true;
    job.imageError.store(GetLastError());
    return false;
}

const std::string& SidecarLeftChanged() { return g_sidecarLeftChanged; }

}  // namespace brellow
