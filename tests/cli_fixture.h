// The command line run in-process over virtual cards, its standard error kept.
#pragma once

#include "app/cli.h"
#include "app/startup.h"
#include "sim_fixture.h"

namespace brellow::testing {

// Run takes switches as a user would type them, parses and executes them in this process, and
// leaves the standard error text in said_ for the test to search; Image and Recover build switches
// for one shared file, so a recovery can read what a backup wrote.
class Cli : public SimWorld {
protected:
    void SetUp() override {
        SimWorld::SetUp();
        // The command line makes its own stop event.
        CloseHandle(g_hStopEvent);
        g_hStopEvent = nullptr;
    }

    int Run(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "brellow");
        std::vector<const char*> argv;
        // These pointers borrow the strings' storage, so arguments must not change from here on.
        for (const std::string& argument : arguments) argv.push_back(argument.c_str());
        CaptureCommandArg(static_cast<int>(argv.size()), argv.data());
        CliOptions options;
        std::string error;
        // Switches that do not parse fail the test and give -1; said_ then still holds the
        // previous run's text.
        if (!ParseCli(static_cast<int>(argv.size()), argv.data(), &options, &error)) {
            ADD_FAILURE() << error;
            return -1;
        }
        ::testing::internal::CaptureStderr();
        int status = RunCli(options);
        said_ = ::testing::internal::GetCapturedStderr();
        return status;
    }

    std::string Image() const { return "--backup=" + Path("image.bin").string(); }
    std::string Recover() const { return "--recover=" + Path("image.bin").string(); }

    // Looks for a lock request among volume E's control codes, so a lock released since still
    // counts.
    bool AttachedCardLocked() {
        for (DWORD code : sim_.Volume('E')->Controls())
            if (code == FSCTL_LOCK_VOLUME) return true;
        return false;
    }

    std::string said_;
};

}  // namespace brellow::testing
