// The program's command line: a backup or a recovery run by the same workers
// as the window, for scripts. Its switches all begin with "--", so the size
// option ("MODE=ALL" or "SIZE=<bytes>") stays the first non-switch argument
// for both faces.
#pragma once

#include <string>
#include <vector>

#include "platform/sim/virtual_card.h"

namespace brellow {

struct CliOptions {
    enum class Action { None, Backup, Recover, Help, List, Version, Info, Compare };
    enum class Progress { Auto, Lines, Json };
    Action action = Action::None;
    std::string image;
    std::string device;  // a device path given as is
    int disk = -1;       // physical drive number
    signed char cardType = 0;  // 1 CFast card, anything else SD card
    bool verify = true;
    bool compress = false;
    bool overwrite = false;
    bool yes = false;
    bool json = false;  // --list --json, --info --json
    bool check = false;  // --info --check: decode and sum the whole file
    std::string sha256;  // --sha256: the image file's sum, lowercase
    Progress progress = Progress::Auto;
    // The size argument, read strictly: "MODE=ALL" (1) or "SIZE=<digits>" (2).
    int sizeMode = 0;
    unsigned long long specifiedSize = 0;
    std::vector<sim::CardSwitch> cards;
};

// false with a reason for a switch it does not know or a bad value.
bool ParseCli(int argc, const char* const* argv, CliOptions* options, std::string* error);

const char* CliUsage();

// The device path of the card the options name.
std::string CardDevicePath(const CliOptions& options);

// Runs the action; the exit status is 0 only for a completed, verified (when
// asked) operation.
int RunCli(const CliOptions& options);

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitRefused = 3;
inline constexpr int kExitStopped = 4;

}  // namespace brellow
