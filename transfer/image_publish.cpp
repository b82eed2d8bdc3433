#include "transfer/image_publish.h"

#include "platform/file_name.h"
#include "platform/storage.h"
#include "platform/unique_handle.h"
#include "transfer/card_layout.h"
#include "transfer/checksum_sidecar.h"
#include "transfer/state.h"

namespace brellow {
namespace {

constexpr DWORD kReplaceLasting = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;

bool Failed() {
    g_dwImageError.store(GetLastError());
    return false;
}

// A new file only, flushed before it is renamed into place.
bool WriteNewFile(const std::string& path, const std::string& text) {
    UniqueHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    if (!file.Valid()) return Failed();
    DWORD written = 0;
    bool whole = WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written,
                           nullptr) &&
                 written == text.size() && FlushFileBuffers(file.Get());
    if (!whole) Failed();
    if (!whole) DeleteFileA(path.c_str());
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

bool PublishImage(const LayoutRecord* sidecar, const std::string& sha256Hex) {
    const std::string sidecarPartial = PartialSidecarPath(g_szPartialPath);
    const std::string checksumPartial = PartialChecksumPath(g_szPartialPath);
    if (sidecar != nullptr && !WriteNewFile(sidecarPartial, LayoutRecordJson(*sidecar) + "\n"))
        return false;
    if (!WriteNewFile(checksumPartial, Sha256SidecarLine(sha256Hex, PathFileName(g_szImagePath)))) {
        if (sidecar != nullptr) DeleteFileA(sidecarPartial.c_str());
        return false;
    }
    if (!MoveFileExA(g_szPartialPath, g_szImagePath, kReplaceLasting)) {
        Failed();
        if (sidecar != nullptr) DeleteFileA(sidecarPartial.c_str());
        DeleteFileA(checksumPartial.c_str());
        return false;
    }
    // The file is the image now, no longer ours to delete.
    g_bPartialCreated.store(0);
    // Both sidecars are tried even when one fails: each is true of the new
    // image, and the one left behind would describe the old. One that cannot
    // follow is removed, a file of this run.
    auto follow = [](const std::string& partial, const std::string& target) {
        if (MoveFileExA(partial.c_str(), target.c_str(), kReplaceLasting)) return true;
        Failed();
        DeleteFileA(partial.c_str());
        return false;
    };
    const bool recordFollowed =
        sidecar == nullptr || follow(sidecarPartial, LayoutSidecarPath(g_szImagePath));
    return follow(checksumPartial, Sha256SidecarPath(g_szImagePath)) && recordFollowed;
}

}  // namespace brellow
