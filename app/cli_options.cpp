#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/cli.h"
#include "control/expected_sum.h"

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
            options->action == CliOptions::Action::Recover) {
            *error = "give one of --list, --backup and --recover, once";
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
        StartsWith(argument, "--info=", &value)) {
        if (options->action == CliOptions::Action::Backup ||
            options->action == CliOptions::Action::Recover ||
            options->action == CliOptions::Action::Info ||
            options->action == CliOptions::Action::List) {
            *error = "give one of --list, --backup, --recover and --info, once";
            return false;
        }
        if (options->action == CliOptions::Action::Help || options->action == CliOptions::Action::Version) {
            options->image = value;
            return true;
        }
        options->action = argument[2] == 'b'   ? CliOptions::Action::Backup
                          : argument[2] == 'r' ? CliOptions::Action::Recover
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

}  // namespace

bool ParseCli(int argc, const char* const* argv, CliOptions* options, std::string* error) {
    // Arguments that are not switches: the window's size option and its own
    // switches, which a backup or recovery on the command line reads strictly.
    std::vector<const char*> others;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (argument[0] != '-') {
            others.push_back(argument);
            continue;
        }
        if (!ParseSwitch(argument, options, error)) return false;
    }
    bool transfer = options->action == CliOptions::Action::Backup ||
                    options->action == CliOptions::Action::Recover;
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
    if (options->json && options->action != CliOptions::Action::List &&
        options->action != CliOptions::Action::Info &&
        options->action != CliOptions::Action::Help) {
        *error = "--json goes with --list and --info; a backup or recovery takes --progress=json";
        return false;
    }
    const bool reads = options->action == CliOptions::Action::Recover ||
                       options->action == CliOptions::Action::Info ||
                       options->action == CliOptions::Action::Help;
    if (!options->sha256.empty() && !reads) {
        *error = "--sha256 goes with --recover and --info";
        return false;
    }
    if (options->check && options->action != CliOptions::Action::Info &&
        options->action != CliOptions::Action::Help) {
        *error = "--check goes with --info";
        return false;
    }
    return true;
}

std::string CardDevicePath(const CliOptions& options) {
    if (!options.device.empty()) return options.device;
    return "\\\\.\\PhysicalDrive" + std::to_string(options.disk);
}

const char* CliUsage() {
    return "usage: brellow [switches] [MODE=ALL | SIZE=<bytes>]\n"
           "  --list              list the cards the window would offer (never the system\n"
           "                      disk): disk number, device, letter, size, removable,\n"
           "                      model, mount point\n"
           "  --json              with --list or --info: the same as JSON on standard output\n"
           "  --backup=IMAGE      copy the card into an image file\n"
           "  --compress          make the backup a ZIP archive of one deflate entry\n"
           "  --recover=IMAGE     write an image file onto the card: raw, a ZIP archive,\n"
           "                      or a gzip, xz, zstd or bzip2 file of one image\n"
           "  --sha256=HEX        with --recover or --info: the image file's SHA-256; without\n"
           "                      it, IMAGE.sha256 or the image's line in SHA256SUMS or\n"
           "                      sha256sums.txt beside it is used when there is one\n"
           "  --info=IMAGE        what the image file is and which card layouts it fits;\n"
           "                      touches no card (exit 0 usable, 1 damaged, 3 unreadable)\n"
           "  --check             with --info: decode and sum the whole file\n"
           "  --disk=N            the card is physical drive N\n"
           "  --device=PATH       the card is this device path (a block device such as\n"
           "                      /dev/sdX or a loop device; for a file, use --vcard)\n"
           "  --card=sd|cfast     card type, which sets the default size (default: sd)\n"
           "  --no-verify         do not read back and compare what was written\n"
           "  --overwrite         replace an existing image file\n"
           "  --yes               recover without asking for confirmation\n"
           "  --progress=auto|lines|json\n"
           "                      auto (default): one line rewritten in place on a terminal,\n"
           "                      else a line every 5 seconds, on standard error; json: a\n"
           "                      JSON object a second on standard output, and a last one\n"
           "                      with the result, the exit status and the message\n"
           "  --help              this text\n"
           "  --version           the program's version\n"
           "  --vcard=file=PATH[,size=BYTES][,disk=N][,letter=X][,sector=512]\n"
           "         [,type=removable|fixed][,geometry=extended|legacy|none][,rate=BYTES]\n"
           "                      attach a virtual card backed by a sparse file, reading at\n"
           "                      most rate bytes a second; with any virtual card the\n"
           "                      program sees only virtual cards\n"
           "MODE=ALL copies the whole card; SIZE=<bytes> copies that many bytes.\n"
           "Exit status: 0 done, 1 failed, 2 usage, 3 refused, 4 stopped.\n"
           "Runs on different cards may go on at once; a second run on a card in use is\n"
           "refused at once (status 3). --help and --list always run.\n";
}

}  // namespace brellow
