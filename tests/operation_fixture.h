// The window's operations end to end: the program over virtual cards, played
// by a script that starts an operation and answers its boxes, with a gate
// that can hold the worker between two passes.
#pragma once

#include <string>

#include "control/operation.h"
#include "res/string_table.h"
#include "ui_fixture.h"
#include "worker_gate.h"

namespace brellow::testing {

inline constexpr ULONGLONG kCardSize = 64 * MiB;
// An image of 32 MiB: the card's first 32 MiB less a sector, then its last
// sector.
inline constexpr ULONGLONG kImageSize = 32 * MiB;
inline constexpr char kSize32MiB[] = "SIZE=33554432";

inline std::string Text(unsigned id) { return LoadStringText(id); }

inline std::string Done(const std::string& elapsed) {
    return "Quit the application, and eject the drive from the PC.\n\nElapsed time : " + elapsed +
           "\n";
}

class OperationWorld : public UiWorld {
protected:
    void TearDown() override {
        gate_.Open();
        UiWorld::TearDown();
    }

    // The parts of the card that a 32 MiB image holds.
    void FillImagedParts(int disk) {
        FillPattern(CardFile(disk), 0, kImageSize - 512);
        FillPattern(CardFile(disk), kCardSize - 512, 512);
    }

    CBrellowDlg& Main(headless::HeadlessDialogs& ui) {
        return static_cast<CBrellowDlg&>(*ui.Find(IDD_MAIN)->dialog);
    }

    // An SD card (or a CFast card), the image path typed, and the drive row
    // of `letter` ("Unknown" for a card without one) selected.
    void ThenPrepare(const std::filesystem::path& image, char letter = 'E', bool cfast = false) {
        ChooseCard(cfast);
        Then([image, letter](headless::HeadlessDialogs& ui) {
            ui.Type(IDC_FILE_NAME, image.string());
            const std::vector<std::string>& rows = ui.Top().controls[IDC_DRIVE_LIST].rows;
            std::string start = letter == 127 ? "Unknown" : std::string(1, letter);
            for (std::size_t row = 0; row < rows.size(); ++row) {
                if (rows[row].rfind(start, 0) == 0) {
                    ui.SelectRow(IDC_DRIVE_LIST, static_cast<int>(row));
                    return;
                }
            }
            FAIL() << "no drive row for " << start;
        });
    }

    // Compress is checked when the window opens.
    void ThenUncheckCompress() {
        Then([](headless::HeadlessDialogs& ui) { ui.Click(IDC_COMPRESS); });
    }

    void ThenClick(int id) {
        Then([id](headless::HeadlessDialogs& ui) { ui.Click(id); });
    }

    // The completion's last box, with the clock not moved since the start.
    void ThenAnswerDone() {
        ThenAnswer(Done("0 sec "), "Message", MB_ICONINFORMATION, IDOK);
    }

    // Answers message 111 for a 32 MiB image on drive E.
    void ThenConfirmRecovery(int answer = IDYES, const std::string& drive = "E",
                             const std::string& capacity = "32.00MB") {
        ThenAnswer("Data will be recovered in the " + drive +
                       " drive .\nDo you continue this process?\n\n(Recovery capacity : " +
                       capacity + ")",
                   "Message", MB_ICONINFORMATION | MB_YESNO, answer);
    }

    // A whole backup of card E into `image` through the window.
    void BackUpThroughTheWindow(const std::filesystem::path& image, bool compress) {
        ThenPrepare(image);
        if (!compress) ThenUncheckCompress();
        ThenClick(IDC_BACKUP);
        ThenCompleteWith(kBackupTimer);
        ThenAnswerDone();
        ThenExit();
        RunProgram({kSize32MiB});
    }

    // The shared state back to a fresh process, for a second run of the program.
    void RestartProcess() {
        CloseHandle(g_hStopEvent);
        ResetOperationState();
        ui_.boxes.clear();
    }

    WorkerGate gate_;
};

}  // namespace brellow::testing
