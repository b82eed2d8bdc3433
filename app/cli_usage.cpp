// The command line's usage text, true of the program that prints it: the
// device paths its system names cards by, and only the compressed formats
// this build reads.
#include <string>
#include <vector>

#include "app/cli.h"
#include "archive/image_format.h"
#include "archive/stream_decoder.h"
#include "platform/storage_provider.h"

namespace brellow {
namespace {

constexpr std::size_t kDescriptionColumn = 22;
constexpr std::size_t kLineWidth = 80;

// "  --switch          description", the description wrapped at spaces to
// the line width, its later lines under its first.
std::string Entry(const std::string& name, const std::string& description) {
    std::string text = "  " + name;
    text += text.size() < kDescriptionColumn ? std::string(kDescriptionColumn - text.size(), ' ')
                                             : "\n" + std::string(kDescriptionColumn, ' ');
    std::size_t column = kDescriptionColumn;
    std::size_t at = 0;
    bool first = true;
    while (at < description.size()) {
        std::size_t end = description.find(' ', at);
        if (end == std::string::npos) end = description.size();
        const std::string word = description.substr(at, end - at);
        if (!first && column + 1 + word.size() > kLineWidth) {
            text += "\n" + std::string(kDescriptionColumn, ' ');
            column = kDescriptionColumn;
        } else if (!first) {
            text += ' ';
            ++column;
        }
        text += word;
        column += word.size();
        first = false;
        at = end + 1;
    }
    return text + "\n";
}

// "raw, a ZIP archive, or a gzip, xz, zstd or bzip2 file of one image": what
// the format table says this build decodes, in the table's order.
std::string ImagesRead() {
    std::vector<std::string> streams;
    for (int at = 0; at <= static_cast<int>(ImageFormat::SevenZip); ++at) {
        const ImageFormat format = static_cast<ImageFormat>(at);
        if (IsStreamFormat(format) && CanDecode(format)) streams.push_back(ImageFormatName(format));
    }
    if (streams.empty()) return "raw or a ZIP archive";
    std::string names = streams.front();
    for (std::size_t i = 1; i < streams.size(); ++i)
        names += (i + 1 == streams.size() ? " or " : ", ") + streams[i];
    return "raw, a ZIP archive, or a " + names + " file of one image";
}

// Linux names a card by its block device; Windows by its physical drive or
// the volume of its letter.
std::string DevicePaths() {
    if (NativeStorage().NamesDrivesByDevice())
        return "a block device such as /dev/sdX or a loop device";
    return "\\\\.\\PhysicalDriveN, or a card's volume such as \\\\.\\E:";
}

std::string UsageText() {
    return "usage: brellow [switches] [MODE=ALL | SIZE=<bytes>]\n"
           "  --list              list the cards the window would offer (never the system\n"
           "                      disk): disk number, device, letter, size, removable,\n"
           "                      model, mount point\n"
           "  --json              with --list or --info: the same as JSON on standard output\n"
           "  --backup=IMAGE      copy the card into an image file\n"
           "  --compress          make the backup a ZIP archive of one deflate entry\n" +
           Entry("--recover=IMAGE", "write an image file onto the card: " + ImagesRead()) +
           Entry("--compare=IMAGE", "read the card and say whether it holds the image, as a "
                                    "recovery would write it; writes nothing (exit 0 equal, 1 "
                                    "different: the first differing byte and the number of "
                                    "differing 16 MiB chunks)") +
           Entry("--sha256=HEX", "with --recover, --compare or --info: the image file's "
                                 "SHA-256; without it, IMAGE.sha256 or the image's line in "
                                 "SHA256SUMS or sha256sums.txt beside it is used when there is "
                                 "one") +
           "  --info=IMAGE        what the image file is and which card layouts it fits;\n"
           "                      touches no card (exit 0 usable, 1 damaged, 3 unreadable\n"
           "                      or of a length no card layout takes)\n"
           "  --check             with --info: decode and sum the whole file\n"
           "  --disk=N            the card is physical drive N (a position in --list,\n"
           "                      which changes as cards come and go)\n" +
           Entry("--device=NAME", "the card by its id from --list --json, a name that stays "
                                  "(scripts: use it), or by its device path (" + DevicePaths() +
                                      "; for a file, use --vcard)") +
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

}  // namespace

const char* CliUsage() {
    static const std::string usage = UsageText();
    return usage.c_str();
}

}  // namespace brellow
