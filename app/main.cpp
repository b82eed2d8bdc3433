// The program: its window, or with an action among its switches, its
// command line.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "app/brellow_app.h"
#include "app/cli.h"
#include "app/progress_report.h"
#include "app/startup.h"
#include "control/command_steps.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/native_dialogs.h"
#include "platform/sim/virtual_card.h"
#include "res/string_table.h"
#include "transfer/workers.h"

using namespace brellow;

namespace {

void ShowOnStandardError(unsigned messageId) {
    PrintTo(stderr, "\n%s\n", LoadStringText(messageId));
}

// A script that asked for JSON reads its result from the last line, even when
// the switches that asked for it were never taken.
bool AsksForJsonProgress(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--progress=json") == 0) return true;
    return false;
}

int RefuseUsage(int argc, char** argv, const std::string& message) {
    WriteTo(stderr, message + "\n");
    if (AsksForJsonProgress(argc, argv)) {
        WriteTo(stdout, ProgressReport::ResultJson(kExitUsage, message));
        std::fflush(stdout);
    }
    return kExitUsage;
}

// With any virtual card the program works in a world of virtual cards only, so
// a test run can never reach a real disk.
bool AttachVirtualCards(const CliOptions& options, std::unique_ptr<sim::SimStorage>* world,
                        std::string* error) {
    if (options.cards.empty()) return true;
    *world = std::make_unique<sim::SimStorage>();
    for (const sim::CardSwitch& card : options.cards) {
        if ((*world)->AttachCard(card.diskNumber, card.config) == nullptr) {
            *error = "The virtual card " + card.config.backingFile +
                     " cannot be attached (a card of 0 bytes, or a missing file without "
                     "size=BYTES).";
            return false;
        }
    }
    UseStorage(world->get());
    return true;
}


// The window: the application object runs the main dialog to its end.
int RunWindow(int argc, char** argv) {
    DialogBackend* window = NativeDialogs();
    if (window == nullptr) {
        PrintTo(stderr,
                "No window here (no display, or a build without Qt 6): the command line.\n%s",
                CliUsage());
        return kExitUsage;
    }
    UseDialogs(window);
    SetWorkerMessageBox(ShowWorkerMessageBox);
    CBrellowApp app;
    app.InitInstance(argc, argv);
    UseDialogs(nullptr);
    CloseNativeDialogs();
    return kExitOk;
}

// The command line guards the card it works on, not the session (RunCli), so
// runs on different cards go on side by side, and --help and --list always run.
int RunCommandLine(const CliOptions& options) {
    SetWorkerMessageBox(ShowOnStandardError);
    return RunCli(options);
}

}  // namespace

int main(int runtimeArgc, char** runtimeArgv) {
    // Brellow.exe started from cmd prints there too (Brellow.com has its own console).
    UseParentConsole();
    // Paths among the arguments stay whole whatever the system's code page.
    Utf8Arguments arguments(runtimeArgc, runtimeArgv);
    int argc = arguments.Count();
    char** argv = arguments.Values();
    CaptureCommandArg(argc, argv);
    CliOptions options;
    std::string error;
    if (!ParseCli(argc, argv, &options, &error)) {
        const int status = RefuseUsage(argc, argv, error);
        WriteTo(stderr, CliUsage());
        return status;
    }
    std::unique_ptr<sim::SimStorage> world;
    if (!AttachVirtualCards(options, &world, &error)) return RefuseUsage(argc, argv, error);
    int status = options.action == CliOptions::Action::None ? RunWindow(argc, argv)
                                                            : RunCommandLine(options);
    UseStorage(nullptr);
    return status;
}
