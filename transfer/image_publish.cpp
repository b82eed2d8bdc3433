#include "transfer/image_publish.h"

#include "platform/storage.h"
#include "platform/unique_handle.h"
#include "transfer/card_layout.h"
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

bool PublishImage(const LayoutRecord* sidecar) {
    const std::string sidecarPartial = PartialSidecarPath(g_szPartialPath);
    if (sidecar != nullptr && !WriteNewFile(sidecarPartial, LayoutRecordJson(*sidecar) + "\n"))
        return false;
    if (!MoveFileExA(g_szPartialPath, g_szImagePath, kReplaceLasting)) {
        Failed();
        if (sidecar != nullptr) DeleteFileA(sidecarPartial.c_str());
        return false;
    }
    // The file is the image now, no longer ours to delete.
    g_bPartialCreated.store(0);
    if (sidecar == nullptr ||
        MoveFileExA(sidecarPartial.c_str(), LayoutSidecarPath(g_szImagePath).c_str(),
                    kReplaceLasting))
        return true;
    Failed();
    DeleteFileA(sidecarPartial.c_str());
    return false;
}

}  // namespace brellow
