#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "app/cli.h"
#include "control/expected_sum.h"
#include "device/drive_listing.h"

namespace brellow {
namespace {

bool StartsWith(const char* text, const char* prefix, const char** rest) {
    std::size_t length = std::strlen(prefix);
    if (std::strncmp(text, prefix, length) != 0) return false;
    *rest = text + length;
    return true;
}

bool ParseDisk(const char* text, int* disk) {
    if (*text < '0' || *text > '9') return false;
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value > 99) return false;
    *disk = static_cast<int>(value);
    return true;
}

// The command line takes the size exactly as its usage line writes it: a
// mistyped size must not quietly mean the card type's default.
bool ParseSizeArgument(const char* argument, CliOptions* options) {
    const char* digits = nullptr;
    if (std::strcmp(argument, "MODE=ALL") == 0) {
        options->sizeMode = 1;
        return true;
    }
    if (!StartsWith(argument, "SIZE=", &digits) || *digits == '\0') return false;
    unsigned long long value = 0;
    for (const char* at = digits; *at != '\0'; ++at) {
        if (*at < '0' || *at > '9') return false;
        const unsigned digit = static_cast<unsigned>(*at - '0');
        if (value > (~0ull - digit) / 10) return false;
        value = value * 10 + digit;
    }
    options->sizeMode = 2;
    options->specifiedSize = value;
    return true;
}

bool ParseSwitch(const char* argument, CliOptions* options, std::string* error) {
    const char* value = nullptr;
    if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
        options->action = CliOptions::Action::Help;
        return true;
    }
    // The version wins over every action but the help, and needs no card.
    if (std::strcmp(argument, "--version") == 0) {
        if (options->action != CliOptions::Action::Help) options->action = CliOptions::Action::Version;
        return true;
    }
    if (std::strcmp(argument, "--list") == 0) {
        if (options->action == CliOptions::Action::Backup ||
            options->action == CliOptions::Action::Recover ||
            options->action == CliOptions::Action::Compare) {
            *error = "give one of --list, --backup, --recover and --compare, once";
            return false;
        }
        if (options->action != CliOptions::Action::Help && options->action != CliOptions::Action::Version)
            options->action = CliOptions::Action::List;
        return true;
    }
    if (std::strcmp(argument, "--json") == 0) return options->json = true, true;
    if (StartsWith(argument, "--progress=", &value)) {
        if (std::strcmp(value, "auto") == 0) options->progress = CliOptions::Progress::Auto;
        else if (std::strcmp(value, "lines") == 0) options->progress = CliOptions::Progress::Lines;
        else if (std::strcmp(value, "json") == 0) options->progress = CliOptions::Progress::Json;
        else return *error = "--progress takes auto, lines or json", false;
        return true;
    }
    if (StartsWith(argument, "--sha256=", &value)) {
        options->sha256 = NormalizedSha256(value);
        return !options->sha256.empty() || (*error = "--sha256 takes 64 hex digits", false);
    }
    if (std::strcmp(argument, "--check") == 0) return options->check = true, true;
    if (StartsWith(argument, "--backup=", &value) || StartsWith(argument, "--recover=", &value) ||
        StartsWith(argument, "--compare=", &value) || StartsWith(argument, "--info=", &value)) {
        if (options->action == CliOptions::Action::Backup ||
            options->action == CliOptions::Action::Recover ||
            options->action == CliOptions::Action::Compare ||
            options->action == CliOptions::Action::Info ||
            options->action == CliOptions::Action::List) {
            *error = "give one of --list, --backup, --recover, --compare and --info, once";
            return false;
        }
        if (options->action == CliOptions::Action::Help || options->action == CliOptions::Action::Version) {
            options->image = value;
            return true;
        }
        options->action = argument[2] == 'b'   ? CliOptions::Action::Backup
                          : argument[2] == 'r' ? CliOptions::Action::Recover
                          : argument[2] == 'c' ? CliOptions::Action::Compare
                                               : CliOptions::Action::Info;
        options->image = value;
        return !options->image.empty() || (*error = "the image path is empty", false);
    }
    if (StartsWith(argument, "--disk=", &value))
        return ParseDisk(value, &options->disk) || (*error = "--disk takes 0 to 99", false);
    if (StartsWith(argument, "--device=", &value)) {
        options->device = value;
        return !options->device.empty() || (*error = "the device path is empty", false);
    }
    if (StartsWith(argument, "--card=", &value)) {
        if (std::strcmp(value, "sd") == 0) options->cardType = 2;
        else if (std::strcmp(value, "cfast") == 0) options->cardType = 1;
        else return *error = "--card takes sd or cfast", false;
        return true;
    }
    if (std::strcmp(argument, "--no-verify") == 0) return options->verify = false, true;
    if (std::strcmp(argument, "--compress") == 0) return options->compress = true, true;
    if (std::strcmp(argument, "--overwrite") == 0) return options->overwrite = true, true;
    if (std::strcmp(argument, "--yes") == 0) return options->yes = true, true;
    if (StartsWith(argument, "--vcard=", &value)) {
        sim::CardSwitch card;
        if (!sim::ParseCardSwitch(value, &card, error)) return false;
        options->cards.push_back(card);
        return true;
    }
    *error = std::string("unknown switch ") + argument;
    return false;
}

// A switch's name without its value: "--disk" for "--disk=2".
std::string SwitchName(const char* argument) {
    if (std::strcmp(argument, "-h") == 0) return "--help";
    const char* equals = std::strchr(argument, '=');
    return equals == nullptr ? std::string(argument) : std::string(argument, equals);
}

// Only virtual cards come in numbers; any other switch given twice would have
// one of its values quietly win.
bool RepeatsASwitch(const char* argument, std::set<std::string>* seen, std::string* error) {
    const std::string name = SwitchName(argument);
    if (name == "--vcard" || seen->insert(name).second) return false;
    *error = name + " is given twice; give it once";
    return true;
}

constexpr unsigned ForAction(CliOptions::Action action) { return 1u << static_cast<unsigned>(action); }
constexpr unsigned kTransfers = ForAction(CliOptions::Action::Backup) |
                                ForAction(CliOptions::Action::Recover) |
                                ForAction(CliOptions::Action::Compare);
constexpr unsigned kImageReaders =
    ForAction(CliOptions::Action::Recover) | ForAction(CliOptions::Action::Compare);

// The actions each switch means something to: with any other it would be
// taken and quietly ignored.
struct SwitchUse {
    const char* name;
    unsigned actions;
    const char* goesWith;
};
constexpr SwitchUse kSwitchUses[] = {
    {"--json", ForAction(CliOptions::Action::List) | ForAction(CliOptions::Action::Info),
     "--list and --info; a backup or recovery takes --progress=json"},
    {"--progress", kTransfers, "--backup, --recover and --compare"},
    {"--sha256", kImageReaders | ForAction(CliOptions::Action::Info),
     "--recover, --compare and --info"},
    {"--check", ForAction(CliOptions::Action::Info), "--info"},
    {"--disk", kTransfers, "--backup, --recover and --compare"},
    {"--device", kTransfers, "--backup, --recover and --compare"},
    {"--card", kTransfers, "--backup, --recover and --compare"},
    {"--no-verify", ForAction(CliOptions::Action::Backup) | ForAction(CliOptions::Action::Recover),
     "--backup and --recover"},
    {"--compress", ForAction(CliOptions::Action::Backup),
     "--backup; a recovery knows a compressed image by its content"},
    {"--overwrite", ForAction(CliOptions::Action::Backup), "--backup"},
    {"--yes", kImageReaders, "--recover and --compare"},
};

// The help and the version need nothing else, and refuse nothing else.
bool SwitchesFitAction(const CliOptions& options, const std::set<std::string>& seen,
                       std::string* error) {
    if (options.action == CliOptions::Action::Help || options.action == CliOptions::Action::Version)
        return true;
    for (const SwitchUse& use : kSwitchUses) {
        if (seen.count(use.name) == 0 || (use.actions & ForAction(options.action)) != 0) continue;
        *error = std::string(use.name) + " goes with " + use.goesWith;
        return false;
    }
    return true;
}

// Two virtual cards on one disk number: the second would quietly replace the first.
bool CardsApart(const CliOptions& options, std::string* error) {
    std::set<int> disks;
    for (const sim::CardSwitch& card : options.cards) {
        if (disks.insert(card.diskNumber).second) continue;
        *error = "two virtual cards are disk " + std::to_string(card.diskNumber) +
                 "; give each its own disk=N";
        return false;
    }
    return true;
}

}  // namespace

bool ParseCli(int argc, const char* const* argv, CliOptions* options, std::string* error) {
    // Arguments that are not switches: the window's size option and its own
    // switches, which a backup or recovery on the command line reads strictly.
    std::vector<const char*> others;
    std::set<std::string> seen;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (argument[0] != '-') {
            others.push_back(argument);
            continue;
        }
        if (RepeatsASwitch(argument, &seen, error) || !ParseSwitch(argument, options, error))
            return false;
    }
    if (!SwitchesFitAction(*options, seen, error) || !CardsApart(*options, error)) return false;
    bool transfer = options->action == CliOptions::Action::Backup ||
                    options->action == CliOptions::Action::Recover ||
                    options->action == CliOptions::Action::Compare;
    if (transfer && (others.size() > 1 ||
                     (others.size() == 1 && !ParseSizeArgument(others[0], options)))) {
        *error = "the size is one argument, exactly MODE=ALL or SIZE=<bytes> in decimal digits; "
                 "not";
        for (const char* other : others) *error += std::string(" \"") + other + "\"";
        return false;
    }
    if (transfer && (options->disk >= 0) == !options->device.empty()) {
        *error = "name the card with one of --disk=N and --device=PATH";
        return false;
    }
    return true;
}

// A lasting name from --list --json stands for the drive that has it now.
std::string CardDevicePath(const CliOptions& options) {
    if (!options.device.empty()) return DevicePathOfName(options.device);
    return "\\\\.\\PhysicalDrive" + std::to_string(options.disk);
}

}  // namespace brellow
