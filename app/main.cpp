// Until the window exists, the program is its command-line face.
#include <cstdio>
#include <memory>
#include <string>

#include "app/cli.h"
#include "app/startup.h"
#include "platform/sim/virtual_card.h"
#include "res/string_table.h"
#include "transfer/workers.h"

using namespace brellow;

namespace {

void ShowOnStandardError(unsigned messageId) {
    std::fprintf(stderr, "\n%s\n", LoadStringText(messageId));
}

// With any virtual card the program works in a world of virtual cards only, so
// a test run can never reach a real disk.
bool AttachVirtualCards(const CliOptions& options, std::unique_ptr<sim::SimStorage>* world) {
    if (options.cards.empty()) return true;
    *world = std::make_unique<sim::SimStorage>();
    for (const sim::CardSwitch& card : options.cards) {
        if ((*world)->AttachCard(card.diskNumber, card.config) == nullptr) {
            std::fprintf(stderr, "The virtual card %s cannot be attached.\n",
                         card.config.backingFile.c_str());
            return false;
        }
    }
    UseStorage(world->get());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    CaptureCommandArg(argc, argv);
    CliOptions options;
    std::string error;
    if (!ParseCli(argc, argv, &options, &error)) {
        std::fprintf(stderr, "%s\n%s", error.c_str(), CliUsage());
        return kExitUsage;
    }
    std::unique_ptr<sim::SimStorage> world;
    if (!AttachVirtualCards(options, &world)) return kExitUsage;
    HANDLE mutex = nullptr;
    switch (AcquireInstanceGuard(&mutex)) {
        case InstanceGuard::Failed: return kExitFailed;
        case InstanceGuard::AlreadyRunning:
            std::fprintf(stderr, "Another instance is running in this session.\n");
            return kExitRefused;
        case InstanceGuard::First: break;
    }
    SetWorkerMessageBox(ShowOnStandardError);
    int status = RunCli(options);
    ReleaseInstanceGuard(mutex);
    UseStorage(nullptr);
    return status;
}
