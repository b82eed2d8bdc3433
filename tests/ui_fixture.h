// The whole program in a world of virtual cards, its window played by a
// script on the headless backend.
#pragma once

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "app/brellow_app.h"
#include "platform/headless/headless_dialogs.h"
#include "sim_fixture.h"
#include "ui/main_dialog.h"
#include "ui/small_dialogs.h"

namespace brellow::testing {

class UiWorld : public SimWorld {
protected:
    void SetUp() override {
        SimWorld::SetUp();
        // The dialog makes its own stop event at start-up.
        CloseHandle(g_hStopEvent);
        g_hStopEvent = nullptr;
        g_strMessage.clear();
        UseDialogs(&ui_);
        sim_.AddRoot('C', DRIVE_FIXED, 1000 * MiB);
        sim_.SetCurrentDirectory("C:\\work");
    }

    void TearDown() override {
        UseDialogs(nullptr);
        SimWorld::TearDown();
    }

    // Starts the program; the script must end the main dialog.
    void RunProgram(std::vector<const char*> arguments = {}) {
        arguments.insert(arguments.begin(), "Brellow.exe");
        CBrellowApp app(GuardName().c_str());
        app.InitInstance(static_cast<int>(arguments.size()), arguments.data());
    }

    // The card-type dialog's choice, then the attention dialog's OK for CFast.
    void ChooseCard(bool cfast) {
        ui_.Then([cfast](headless::HeadlessDialogs& ui) {
            if (!cfast) ui.Click(IDC_SD);
            ui.Click(IDC_SELECT_OK);
        });
        if (cfast) ui_.Then([](headless::HeadlessDialogs& ui) { ui.Click(IDC_ATTENTION_OK); });
    }

    void Then(headless::HeadlessDialogs::Step step) { ui_.Then(std::move(step)); }

    // Answers the next message box after checking it.
    void ThenAnswer(const std::string& text, const std::string& caption, UINT type, int answer) {
        ui_.Then([=](headless::HeadlessDialogs& ui) {
            ASSERT_TRUE(ui.BoxOpen()) << "expected the message \"" << text << "\"";
            EXPECT_EQ(ui.OpenBox().text, text);
            EXPECT_EQ(ui.OpenBox().caption, caption);
            EXPECT_EQ(ui.OpenBox().type, type);
            ui.Answer(answer);
        });
    }

    // Waits, in real time, until the worker has made its counter 0, then
    // lets the timer see it.
    void ThenCompleteWith(UINT timer) {
        ui_.Then([timer](headless::HeadlessDialogs& ui) {
            const std::atomic<ULONGLONG>& counter =
                timer == kBackupTimer ? g_ullReadRemaining : g_ullWriteRemaining;
            while (counter.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_TRUE(ui.FireTimer(timer));
        });
    }

    void ThenExit() {
        ui_.Then([](headless::HeadlessDialogs& ui) { ui.Click(IDC_EXIT); });
    }

    headless::Control& MainControl(int id) {
        headless::DialogState* main = ui_.Find(IDD_MAIN);
        if (main != nullptr) return main->controls[id];
        for (auto it = ui_.finished.rbegin(); it != ui_.finished.rend(); ++it)
            if (it->templateId == IDD_MAIN) return it->controls[id];
        throw std::logic_error("the main dialog never ran");
    }

    // One guard name per test process.
    static const std::string& GuardName() {
        static const std::string name = "BRELLOW_TEST_GUARD_" + std::to_string(std::random_device{}());
        return name;
    }

    headless::HeadlessDialogs ui_;
};

}  // namespace brellow::testing
