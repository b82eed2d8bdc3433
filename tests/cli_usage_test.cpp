// The usage text is true of the build that prints it: it names the
// compressed formats this build decodes and no other, and the device paths of
// the system it runs on.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/cli.h"
#include "archive/image_format.h"
#include "archive/stream_decoder.h"
#include "platform/storage_provider.h"

namespace brellow::testing {
namespace {

std::vector<std::string> UsageLines() {
    std::vector<std::string> lines;
    std::istringstream text(CliUsage());
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

// A switch's description, its lines joined by single spaces.
std::string Description(const std::string& name) {
    const std::vector<std::string> lines = UsageLines();
    std::string description;
    bool inside = false;
    for (const std::string& line : lines) {
        if (line.rfind("  --", 0) == 0) inside = line.rfind("  " + name, 0) == 0;
        if (!inside) continue;
        std::string part = line.rfind("  " + name, 0) == 0 ? line.substr(2 + name.size()) : line;
        part.erase(0, part.find_first_not_of(' '));
        description += (description.empty() ? "" : " ") + part;
    }
    return description;
}

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (c == ' ' || c == ',' || c == ':' || c == '(' || c == ')' || c == ';') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

bool Names(const std::string& text, const std::string& name) {
    for (const std::string& word : Words(text))
        if (word == name) return true;
    return false;
}

class UsageFormats : public ::testing::TestWithParam<ImageFormat> {};

// A format is named exactly when this build decodes it.
TEST_P(UsageFormats, RecoverNamesAFormatOnlyWhenTheBuildReadsIt) {
    const ImageFormat format = GetParam();
    const std::string recover = Description("--recover=IMAGE");
    ASSERT_FALSE(recover.empty()) << CliUsage();
    const bool read = IsStreamFormat(format) && CanDecode(format);
    EXPECT_EQ(Names(recover, ImageFormatName(format)), read) << recover;
}

INSTANTIATE_TEST_SUITE_P(Formats, UsageFormats,
                         ::testing::Values(ImageFormat::Gzip, ImageFormat::Xz, ImageFormat::Zstd,
                                           ImageFormat::Bzip2, ImageFormat::Tar,
                                           ImageFormat::SevenZip));

TEST(Usage, RecoverNamesRawAndZipAlways) {
    const std::string recover = Description("--recover=IMAGE");
    EXPECT_TRUE(Names(recover, "raw")) << recover;
    EXPECT_TRUE(Names(recover, "ZIP")) << recover;
}

// Linux takes a block device; Windows a physical drive or a volume, never a
// /dev path.
TEST(Usage, DeviceNamesThisSystemsDevicePaths) {
    const std::string device = Description("--device=NAME");
    ASSERT_FALSE(device.empty()) << CliUsage();
    const bool byDevice = NativeStorage().NamesDrivesByDevice();
    EXPECT_EQ(device.find("/dev/sdX") != std::string::npos, byDevice) << device;
    EXPECT_EQ(device.find("\\\\.\\PhysicalDriveN") != std::string::npos, !byDevice) << device;
    EXPECT_NE(device.find("--vcard"), std::string::npos) << device;
    EXPECT_NE(device.find("id from --list --json"), std::string::npos) << device;
}

// Every line fits an 80-column console, and a description's later lines
// stand under its first.
TEST(Usage, LinesFitEightyColumnsAndDescriptionsAlign) {
    for (const std::string& line : UsageLines()) {
        EXPECT_LE(line.size(), 80u) << line;
        // The --vcard switch's own second line starts with '['.
        const std::size_t start = line.find_first_not_of(' ');
        if (line.rfind("   ", 0) == 0 && start != std::string::npos && line[start] != '[') {
            EXPECT_EQ(start, 22u) << line;
        }
    }
}

}  // namespace
}  // namespace brellow::testing
