// The drop-down list of candidate drives and the drive table behind it: row i
// of combo box 1001 is entry i of g_DriveTable, always changed together.
#include "device/drive_list.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "device/disk_volumes.h"
#include "platform/unique_handle.h"
#include "transfer/state.h"
#include "ui/main_dialog.h"

namespace brellow {
namespace {

constexpr char kNoLetter = 127;
constexpr int kTableEntries = static_cast<int>(sizeof g_DriveTable / sizeof g_DriveTable[0]);
// A table entry holds the disk number as one digit.
constexpr int kExaminedDisks = 10;

void Append(char* list, char character) { list[std::strlen(list)] = character; }

// The table has ten entries: the rows that qualify beyond it are dropped, so
// nothing is written past its end.
void AddEntry(int disk, char letter, int* count) {
    if (*count >= kTableEntries) return;
    DriveTableEntry& entry = g_DriveTable[*count];
    entry.number[0] = static_cast<char>('0' + disk);
    entry.number[1] = '\0';
    entry.letter[0] = letter;
    entry.letter[1] = '\0';
    ++*count;
}

// Read-only: the geometry answers a handle that cannot write, and a probe of
// every disk, the system's among them, must never be able to.
HANDLE OpenPhysicalDrive(int disk) {
    char path[260];
    std::snprintf(path, sizeof path, "\\\\.\\PhysicalDrive%d", disk);
    return CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
}

// Only whether the disk answers matters: one without a medium does not.
bool AnswersGeometry(HANDLE disk) {
    DISK_GEOMETRY geometry{};
    DWORD returned = 0;
    return DeviceIoControl(disk, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geometry,
                           sizeof geometry, &returned, nullptr) != 0;
}

// One row per candidate volume of the disk. A disk that holds an excluded
// volume is the system's or the current directory's: from that volume on it
// gets nothing, not even the row without a letter.
void AddRowsOfDisk(int disk, const char* candidates, const char* excluded, int* count) {
    const DiskLetters letters = LettersOfDisk(disk, candidates, excluded);
    for (char letter : letters.offered) AddEntry(disk, letter, count);
    if (letters.offered.empty() && !letters.holdsExcluded) AddEntry(disk, kNoLetter, count);
}

void ExamineDisk(int disk, const char* candidates, const char* excluded, int* count) {
    UniqueHandle device(OpenPhysicalDrive(disk));
    if (device.Valid() && AnswersGeometry(device.Get()))
        AddRowsOfDisk(disk, candidates, excluded, count);
}

// One pass from the end brings the smallest letter of entries k.. to k. Equal
// letters never swap, so the rows without a letter (127) stay last, in disk
// order.
void BubbleToFront(int k, int count) {
    for (int m = count - 2; m >= k; --m) {
        auto letter = [](int i) { return static_cast<unsigned char>(g_DriveTable[i].letter[0]); };
        if (letter(m) > letter(m + 1)) std::swap(g_DriveTable[m], g_DriveTable[m + 1]);
    }
}

// "E Drive    (Disk 1) " or "Unknown (Disk 3) ".
std::string RowText(const DriveTableEntry& entry) {
    char text[32] = {};
    if (entry.letter[0] == kNoLetter) {
        std::strcat(text, "Unknown");
    } else {
        Append(text, entry.letter[0]);
        std::strcat(text, " Drive   ");
    }
    std::strcat(text, " (Disk ");
    Append(text, entry.number[0]);
    std::strcat(text, ") ");
    return text;
}

}  // namespace

int FillDriveTable() {
    char candidates[kLetterListBytes] = {};
    char excluded[kLetterListBytes] = {};
    ScanLogicalDrives(candidates, excluded);
    int count = 0;
    for (int disk = 0; disk < kExaminedDisks; ++disk)
        ExamineDisk(disk, candidates, excluded, &count);
    for (int k = 0; k < count; ++k) BubbleToFront(k, count);
    return count;
}

std::vector<DriveTableEntry> CandidateDriveEntries() {
    DriveTableEntry saved[kTableEntries];
    std::memcpy(saved, g_DriveTable, sizeof saved);
    std::memset(g_DriveTable, 0, sizeof g_DriveTable);
    const int count = FillDriveTable();
    std::vector<DriveTableEntry> rows(g_DriveTable, g_DriveTable + count);
    std::memcpy(g_DriveTable, saved, sizeof saved);
    return rows;
}

void CBrellowDlg::BuildDriveList() {
    int count = FillDriveTable();
    for (int k = 0; k < count; ++k)
        Ui().ComboAddString(*this, IDC_DRIVE_LIST, RowText(g_DriveTable[k]));
    if (g_DriveTable[0].letter[0] == 0) {
        g_bBackupEnabled = 0;
        g_bRecoveryEnabled = 0;
        SetDlgItemText(IDC_DRIVE_SIZE, "");
    } else {
        g_bRecoveryEnabled = 1;
        Ui().ComboSetCurSel(*this, IDC_DRIVE_LIST, 0);
    }
}

// After an operation the state stays 4: the list is not rebuilt until the
// program starts again.
void CBrellowDlg::OnRefresh() {
    if (g_nState != 0) return;
    Ui().ComboResetContent(*this, IDC_DRIVE_LIST);
    std::memset(g_DriveTable, 0, sizeof g_DriveTable);
    BuildDriveList();
    ReadDeviceInformation();
    UpdateActionButtons();
}

// The combo box is disabled while an operation runs, so no state test here.
void CBrellowDlg::OnDriveChanged() {
    ReadDeviceInformation();
    UpdateActionButtons();
}

}  // namespace brellow
