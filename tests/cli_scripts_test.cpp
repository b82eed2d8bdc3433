// The command line as scripts use it: the card list, the progress forms, and
// the guard that keeps two runs off one card while runs on others go on.
#include <nlohmann/json.hpp>

#include <sstream>

#include "control/card_guard.h"
#include "app/drive_report.h"
#include "app/progress_report.h"
#include "cli_fixture.h"

namespace brellow::testing {
namespace {

using nlohmann::json;

// The command line with both of its streams kept.
class CliScripts : public Cli {
protected:
    // Captures standard output around one run and leaves it in out_, over the text of the call
    // before; said_, from the fixture, holds the human texts. A test that needs the output of an
    // earlier call must parse it before calling again.
    int RunBoth(const std::vector<std::string>& arguments) {
        ::testing::internal::CaptureStdout();
        int status = Run(arguments);
        // Taking the text also ends the capture. GoogleTest allows one capture of standard output
        // at a time, so the next RunBoth could not start without this.
        out_ = ::testing::internal::GetCapturedStdout();
        return status;
    }

    // Every line of standard output, each one JSON.
    std::vector<json> JsonLines() const {
        // A line that is not JSON fails the test but is then left out, since json::parse would
        // throw on it and end the test there. An empty line counts as not JSON. With nothing in
        // out_ the result is empty, so callers check its size before they use front() or back().
        std::vector<json> lines;
        std::istringstream in(out_);
        for (std::string line; std::getline(in, line);) {
            EXPECT_TRUE(json::accept(line)) << line;
            if (json::accept(line)) lines.push_back(json::parse(line));
        }
        return lines;
    }

    // Puts a virtual card over CardFile(disk), so a test can reach the card's bytes by the same
    // number. Each character of letters is a drive letter of its own: "FE" gives the disk both E
    // and F, and an empty string gives it none. The returned card is where a test plants faults or
    // reads the recorded controls.
    sim::VirtualCard* Attach(int disk, const std::string& letters, DWORD type = DRIVE_REMOVABLE,
                             ULONGLONG size = 40 * MiB) {
        sim::CardConfig config;
        config.backingFile = CardFile(disk).string();
        config.size = size;
        config.letters = letters;
        config.driveType = type;
        return sim_.AttachCard(disk, config);
    }

    // Standard output of the last RunBoth. A plain Run leaves it as it was.
    std::string out_;
};

// --list -----------------------------------------------------------------------

// The window's rows, the system disk (C) and the current directory's disk
// left out, each with its device, size and kind.
TEST_F(CliScripts, ListGivesTheWindowsRowsAsJson) {
    Attach(0, "C", DRIVE_FIXED);
    Attach(1, "D", DRIVE_FIXED);  // holds the current directory
    // One disk with two letters becomes two rows. The letters are attached as F, E and expected as
    // E, F, so the order of the rows does not follow the order of attaching.
    Attach(2, "FE", DRIVE_REMOVABLE, 64 * MiB);
    // A disk without a letter still gets one row, with null for both letter and mount point.
    Attach(3, "", DRIVE_FIXED, 32 * MiB);
    sim_.SetCurrentDirectory("D:\\work");

    ASSERT_EQ(RunBoth({"--list", "--json"}), kExitOk) << said_;
    ASSERT_TRUE(json::accept(out_)) << out_;
    const json list = json::parse(out_);
    const json expected = json::parse(R"([
      {"disk": 2, "letter": "E", "mountPoint": "E:\\", "size": 67108864, "sizeText": "64.00MB",
       "model": "Virtual card", "removable": true, "serial": null},
      {"disk": 2, "letter": "F", "mountPoint": "F:\\", "size": 67108864, "sizeText": "64.00MB",
       "model": "Virtual card", "removable": true, "serial": null},
      {"disk": 3, "letter": null, "mountPoint": null, "size": 33554432, "sizeText": "32.00MB",
       "model": "Virtual card", "removable": false, "serial": null}
    ])");
    // The loop uses one index for both arrays, so a different length has to stop the test here.
    ASSERT_EQ(list.size(), expected.size()) << out_;
    for (std::size_t i = 0; i < list.size(); ++i) {
        // A copy, because device and id depend on the folder the test runs in. They are checked on
        // their own and erased; what is left is compared as a whole, so an unexpected extra field
        // fails too.
        json row = list[i];
        const std::filesystem::path file = CardFile(row["disk"].get<int>());
        EXPECT_EQ(row["device"], file.string());
        // The name that stays is the card's whole path.
        EXPECT_EQ(row["id"], std::filesystem::absolute(file).lexically_normal().string());
        row.erase("device");
        row.erase("id");
        EXPECT_EQ(row, expected[i]) << "row " << i;
    }
}

// A script keeps a card's id from the list and names the card by it later,
// whatever numbers the drives have then; a name two cards answer to names
// neither, and reaches no card.
TEST_F(CliScripts, DeviceTakesTheIdTheListGives) {
    // The two cards are filled from different pattern numbers, so the image shows which of them
    // was read.
    Attach(1, "E");
    Attach(2, "F");
    FillPattern(CardFile(1), 0, 40 * MiB, 1);
    FillPattern(CardFile(2), 0, 40 * MiB, 2);
    ASSERT_EQ(RunBoth({"--list", "--json"}), kExitOk);
    const json list = json::parse(out_);
    ASSERT_EQ(list.size(), 2u) << out_;
    // The second row is card F on disk 2. Taking the later card means that a lookup falling back
    // to the first one would fail the comparison below.
    const std::string id = list[1]["id"];

    struct Case {
        const char* name;
        std::string device;
    } cases[] = {
        {"the id as listed", id},
        {"the card's file by another spelling", (Path("sub") / ".." / "card2.bin").string()},
    };
    // The second spelling goes through "sub/..", and a system that resolves ".." by walking the
    // folders needs sub to be there before the run.
    std::filesystem::create_directory(Path("sub"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both runs happen in one process, so the state of the operation before is reset first.
        // The second run also finds the image of the first one, which is why --overwrite is given.
        ResetOperationState();
        EXPECT_EQ(Run({"--device=" + c.device, Image(), "--overwrite", "MODE=ALL"}), kExitOk)
            << said_;
        EXPECT_EQ(ReadBytes(Path("image.bin"), 0, 40 * MiB), ReadBytes(CardFile(2), 0, 40 * MiB));
    }
}

// Disk 2 is attached over the file of disk 1, so both cards would answer to one path. The list
// must then give neither an id, and a recovery that names the path must be refused with the bytes
// unchanged.
TEST_F(CliScripts, AnIdTwoCardsShareNamesNeither) {
    Attach(1, "E");
    sim::CardConfig config;
    config.backingFile = CardFile(1).string();
    config.size = 40 * MiB;
    ASSERT_NE(sim_.AttachCard(2, config), nullptr);
    FillPattern(CardFile(1), 0, 40 * MiB, 7);
    // Read after the fill and before the run, to compare with at the end. The image gets another
    // pattern number, so a write that reached the card would show.
    const std::vector<BYTE> before = ReadBytes(CardFile(1), 0, 40 * MiB);
    FillPattern(Path("image.bin"), 0, 40 * MiB, 8);

    ASSERT_EQ(RunBoth({"--list", "--json"}), kExitOk);
    for (const json& row : json::parse(out_)) EXPECT_EQ(row["id"], nullptr) << row;
    // The list gives null here, so the test builds the path itself, in the form the list uses for
    // a card that has its file alone.
    const std::string id = std::filesystem::absolute(CardFile(1)).lexically_normal().string();
    EXPECT_EQ(Run({"--device=" + id, Recover(), "--yes", "MODE=ALL"}), kExitRefused);
    EXPECT_NE(said_.find("is not a disk"), std::string::npos) << said_;
    EXPECT_EQ(ReadBytes(CardFile(1), 0, 40 * MiB), before);
}

// The only disk is both the system disk and the one with the current directory, so no row is left.
// The JSON form still prints an empty array for a script to parse; the text form prints nothing on
// standard output and puts its message in said_.
TEST_F(CliScripts, ListWithoutCardsIsEmptyNotAnError) {
    Attach(0, "C", DRIVE_FIXED);
    sim_.SetCurrentDirectory("C:\\work");
    EXPECT_EQ(RunBoth({"--list", "--json"}), kExitOk);
    EXPECT_EQ(json::parse(out_), json::array());
    EXPECT_EQ(RunBoth({"--list"}), kExitOk);
    EXPECT_EQ(out_, "");
    EXPECT_NE(said_.find("No card found."), std::string::npos);
}

// A card that another run holds locked is still listed, at its size.
TEST_F(CliScripts, ListShowsACardInUse) {
    Attach(1, "E");
    // The test itself holds the card open while the list runs. The size is checked because a row
    // could also appear without one.
    OpenDevice(1);
    EXPECT_EQ(RunBoth({"--list", "--json"}), kExitOk);
    const json list = json::parse(out_);
    ASSERT_EQ(list.size(), 1u) << out_;
    EXPECT_EQ(list[0]["size"], 40 * MiB);
    CloseDevice();
}

// A column is as wide as its longest entry plus two spaces, and the last one is not padded. Sizes
// are in units of 1024: 31914983424 / 1073741824 is 29.72, shown as 29.72GB, and 50331648 /
// 1048576 is 48. An empty text or a missing letter becomes a dash.
TEST(DriveListText, AColumnEachAndDashesForTheUnknown) {
    std::vector<ListedDrive> drives(2);
    drives[0] = {1, 'E', "/dev/sdb", "/media/card", "SD Card Reader", 31914983424ull, true};
    drives[1] = {3, kNoDriveLetter, "/dev/loop0", "", "", 50331648, false};
    EXPECT_EQ(DriveListText(drives),
              "DISK  DEVICE      LETTER  SIZE     REMOVABLE  MODEL           MOUNTED ON\n"
              "1     /dev/sdb    E:      29.72GB  yes        SD Card Reader  /media/card\n"
              "3     /dev/loop0  -       48.00MB  no         -               -\n");
    // With no drives not even the heading is printed, which keeps standard output empty for --list
    // without cards.
    EXPECT_EQ(DriveListText({}), "");
}

TEST(DriveListJson, IdAndSerialAreNullWhereTheSystemHasNone) {
    std::vector<ListedDrive> drives(2);
    drives[0] = {1, 'E', "/dev/sdb", "", "", 0, true, "/dev/disk/by-id/usb-Generic_SD_0123-0:0",
                 "0123"};
    // The last two values, id and serial, are left out of this drive, and both must come out as
    // null rather than as empty strings.
    drives[1] = {2, kNoDriveLetter, "/dev/loop0", "", "", 0, false};
    const json list = json::parse(DriveListJson(drives));
    EXPECT_EQ(list[0]["id"], "/dev/disk/by-id/usb-Generic_SD_0123-0:0");
    EXPECT_EQ(list[0]["serial"], "0123");
    EXPECT_EQ(list[1]["id"], nullptr);
    EXPECT_EQ(list[1]["serial"], nullptr);
}

TEST(DriveListJson, NamesThatAreNotUtf8AreReplacedNotThrown) {
    std::vector<ListedDrive> drives(1);
    // The byte 0xFF cannot occur in UTF-8, and nlohmann::json by default throws when it writes out
    // such a string. The byte has to arrive as U+FFFD, which is EF BF BD in UTF-8. A size of 0
    // gives an empty sizeText, while an empty model gives null.
    drives[0] = {1, 'E', "/dev/sdb", "/media/\xff", "", 0, true};
    json list = json::parse(DriveListJson(drives));
    EXPECT_EQ(list[0]["mountPoint"], "/media/\xEF\xBF\xBD");
    EXPECT_EQ(list[0]["sizeText"], "");
    EXPECT_EQ(list[0]["model"], nullptr);
}

// Progress ----------------------------------------------------------------------

struct CadenceCase {
    const char* name;
    ProgressForm form;
    std::vector<std::pair<const char*, DWORD>> samples;  // phase, elapsed ms
    std::vector<DWORD> reported;                         // elapsed ms of the reported ones
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const CadenceCase& c, std::ostream* out) { *out << c.name; }

class ProgressCadence : public ::testing::TestWithParam<CadenceCase> {};

// One report object takes the samples in order and remembers what it last reported. An empty
// string from Sample means that the sample gave no output, so collecting the times of the others
// shows the cadence.
TEST_P(ProgressCadence, ReportsTheFirstSampleEachPhaseAndThenAtItsInterval) {
    const CadenceCase& c = GetParam();
    ProgressReport report(c.form);
    std::vector<DWORD> reported;
    // The byte counts stay at 1000 of 4000, so only the phase and the time can decide what is
    // reported.
    for (const auto& [phase, elapsed] : c.samples)
        if (!report.Sample({phase, 1000, 4000, elapsed}).empty()) reported.push_back(elapsed);
    EXPECT_EQ(reported, c.reported);
}

// The interval runs from the last reported sample, not from fixed marks. In LinesAtAPhaseChange
// the new phase is reported at 3000, so 7999 is still quiet and 8000 is the next, 5000 ms later.
// In JsonEverySecond 1999 is 999 ms after the report at 1000 and is dropped; 2400 is past the
// interval and goes out.
INSTANTIATE_TEST_SUITE_P(
    Forms, ProgressCadence,
    ::testing::Values(
        CadenceCase{"LinesEveryFiveSeconds", ProgressForm::Lines,
                    {{"reading", 0}, {"reading", 1000}, {"reading", 4999}, {"reading", 5000},
                     {"reading", 9000}, {"reading", 10000}},
                    {0, 5000, 10000}},
        CadenceCase{"LinesAtAPhaseChange", ProgressForm::Lines,
                    {{"writing", 0}, {"writing", 2000}, {"writing-first-16MiB", 3000},
                     {"writing-first-16MiB", 7999}, {"writing-first-16MiB", 8000}},
                    {0, 3000, 8000}},
        CadenceCase{"JsonEverySecond", ProgressForm::Json,
                    {{"reading", 0}, {"reading", 200}, {"reading", 1000}, {"reading", 1999},
                     {"reading", 2400}},
                    {0, 1000, 2400}},
        CadenceCase{"TerminalAtEverySample", ProgressForm::Terminal,
                    {{"reading", 0}, {"reading", 200}, {"reading", 400}},
                    {0, 200, 400}}),
    [](const auto& info) { return std::string(info.param.name); });

// The leading \r takes the cursor back to the start of the line, so each sample overwrites the one
// before and no newline appears until the end.
TEST(ProgressReport, TerminalLineIsRewrittenAndBlanksWhatALongerOneLeft) {
    ProgressReport report(ProgressForm::Terminal);
    const ULONGLONG total = 100 * MiB;
    // 50 MiB in 2 s: 25 MB/s, 2 s left.
    EXPECT_EQ(report.Sample({"reading", 50 * MiB, total, 2000}),
              "\rReading  50%  25.0 MB/s  0:02 left");
    // Shorter text: the rest of the old line is blanked.
    std::string next = report.Sample({"reading", total - 1024 * 1024, total, 2100});
    // The new text has to cover the old one to its last column, so both must have the same length.
    // 99 of 100 MiB gives the 99% checked next.
    EXPECT_EQ(next.size(), std::string("\rReading  50%  25.0 MB/s  0:02 left").size());
    EXPECT_EQ(next.rfind("\rReading  99%", 0), 0u) << next;
    // Finish ends the open terminal line once; a second call has nothing left to end. The Lines
    // form ends each of its lines itself, so there Finish adds nothing.
    EXPECT_EQ(report.Finish(), "\n");
    EXPECT_EQ(report.Finish(), "");
    EXPECT_EQ(ProgressReport(ProgressForm::Lines).Finish(), "");
}

// A pass that went through ends at 100% in every form, even inside the
// interval, and a rewritten line is ended.
TEST(ProgressReport, CompletedPassEndsWithAHundredPercentLine) {
    // 100 MiB in 4000 ms gives the 25.0 MB/s of the first check. Completed adds the newline
    // itself, so the Finish after it must return nothing, or a blank line would follow.
    const ULONGLONG total = 100 * MiB;
    ProgressReport terminal(ProgressForm::Terminal);
    terminal.Sample({"reading", 50 * MiB, total, 2000});
    EXPECT_EQ(terminal.Completed("reading", total, 4000), "\rReading 100%  25.0 MB/s  0:00 left\n");
    EXPECT_EQ(terminal.Finish(), "");

    ProgressReport lines(ProgressForm::Lines);
    // This first sample is reported and starts the five-second interval. The one at 1000 ms is
    // therefore dropped, yet Completed at the same 1000 ms still gives its line: 100 MiB in 1 s is
    // 100.0 MB/s.
    lines.Sample({"writing", 0, total, 0});
    EXPECT_EQ(lines.Sample({"writing", 50 * MiB, total, 1000}), "");  // inside the interval
    EXPECT_EQ(lines.Completed("writing", total, 1000), "Writing 100%  100.0 MB/s  0:00 left\n");

    // With no time elapsed there is no rate, so secondsLeft is null even though all bytes are
    // done. The variable hides the type json, but json::parse still reaches the type, because a
    // name before :: is looked up among types and namespaces only.
    ProgressReport json(ProgressForm::Json);
    EXPECT_EQ(json::parse(json.Completed("checking", 4096, 0)),
              json::parse(R"({"phase": "checking", "bytesDone": 4096, "bytesTotal": 4096,
                              "bytesPerSecond": 0, "secondsLeft": null})"));
}

// Fractions are cut, not rounded: 12499 ms stays 12.4 s, and 59999 ms stays 59.9 s instead of
// becoming a minute. The last case is the largest DWORD: 4294967295 ms is 4294967 whole seconds,
// which is 1193 h and 167 s, or 2 min 47 s.
TEST(ProgressReport, ElapsedTextInSecondsThenMinutesThenHours) {
    const std::pair<DWORD, const char*> cases[] = {
        {0, "0.0 s"},          {12400, "12.4 s"},       {12499, "12.4 s"},
        {59999, "59.9 s"},     {60000, "1 min 00 s"},   {185000, "3 min 05 s"},
        {3599999, "59 min 59 s"}, {3600000, "1 h 00 min 00 s"}, {3725000, "1 h 02 min 05 s"},
        {0xFFFFFFFFu, "1193 h 02 min 47 s"},
    };
    for (const auto& [milliseconds, text] : cases)
        EXPECT_EQ(ProgressReport::ElapsedText(milliseconds), text) << milliseconds;
}

TEST(ProgressReport, JsonLineHoldsTheCounters) {
    ProgressReport report(ProgressForm::Json);
    json first = json::parse(report.Sample({"writing", 0, 4096, 0}));
    EXPECT_EQ(first, json::parse(R"({"phase": "writing", "bytesDone": 0, "bytesTotal": 4096,
                                     "bytesPerSecond": 0, "secondsLeft": null})"));
    // 3 MiB in 1.5 s is 2 MiB per second; the last MiB would take half a second, which is rounded
    // up to 1. The sample comes 1500 ms after the first, past the one-second interval of this
    // form; a dropped sample would be an empty string, which parse throws on.
    json later = json::parse(report.Sample({"writing", 3 * MiB, 4 * MiB, 1500}));
    EXPECT_EQ(later["bytesPerSecond"], 2 * MiB);
    EXPECT_EQ(later["secondsLeft"], 1);
}

TEST(ProgressReport, RateTimeLeftAndTheirText) {
    // Where the rate is 0 there is nothing to divide by, so the time left is -1, for unknown. The
    // row with 12 of 10 done must give 0: the counters are unsigned, and a plain total minus done
    // would wrap round to a huge number.
    struct Case {
        ULONGLONG done, total;
        DWORD elapsedMs;
        ULONGLONG rate;
        // Seconds, signed so that -1 can stand for unknown; TimeText turns it into dashes.
        long long left;
        const char* text;
    } cases[] = {
        {0, 100, 0, 0, -1, "--:--"},            // no time yet: unknown
        {0, 100, 5000, 0, -1, "--:--"},         // nothing done yet: unknown
        {50, 100, 1000, 50, 1, "0:01"},
        {1, 3602, 1000, 1, 3601, "1:00:01"},
        {10 * MiB, 10 * MiB + 1, 1000, 10 * MiB, 1, "0:01"},  // rounded up
        {10, 10, 1000, 10, 0, "0:00"},
        {12, 10, 1000, 12, 0, "0:00"},           // a counter that rose back
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProgressReport::Rate(c.done, c.elapsedMs), c.rate) << c.text;
        // The three functions are checked apart, TimeText with the expected seconds and not the
        // computed ones, so a failure in one does not carry over to the next.
        EXPECT_EQ(ProgressReport::SecondsLeft(c.done, c.total, c.elapsedMs), c.left) << c.text;
        EXPECT_EQ(ProgressReport::TimeText(c.left), c.text);
    }
}

// --progress=json end to end: progress lines, then one result line whatever
// the outcome.
struct JsonOutcome {
    const char* name;
    // Added after the disk, the image and --progress=json, which the test gives in each case.
    std::vector<std::string> arguments;
    int status;
    const char* result;
    // A part of the result line's message; the text around it is not compared.
    const char* message;
};

void PrintTo(const JsonOutcome& c, std::ostream* out) { *out << c.name; }

// The fixture already derives from the GoogleTest base class, so only the parameter interface is
// added. TestWithParam would bring in that base a second time.
class CliJsonOutcome : public CliScripts, public ::testing::WithParamInterface<JsonOutcome> {};

TEST_P(CliJsonOutcome, EndsWithTheResultLine) {
    const JsonOutcome& c = GetParam();
    sim::VirtualCard* card = Attach(1, "E");
    // The fault lies half way through the 40 MiB card, so the run fails after reading has begun.
    // It has to be set before the run, through the card that Attach returned.
    if (std::string(c.name) == "ReadFails") card->Faults().Fail(sim::Io::Read, 20 * MiB, -1);
    std::vector<std::string> arguments{"--disk=1", Image(), "--progress=json"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    EXPECT_EQ(RunBoth(arguments), c.status) << said_;
    std::vector<json> lines = JsonLines();
    // back() on an empty vector is undefined, so the test stops here if nothing was printed.
    ASSERT_FALSE(lines.empty());
    const json& last = lines.back();
    EXPECT_EQ(last["result"], c.result);
    EXPECT_EQ(last["status"], c.status);
    EXPECT_NE(last["message"].get<std::string>().find(c.message), std::string::npos) << last;
    // Goes over the lines before the result. Writing i + 1 < size avoids subtracting from an
    // unsigned size, and with the result line alone the loop does not run.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_EQ(lines[i]["phase"], "reading");
        EXPECT_EQ(lines[i]["bytesTotal"], 40 * MiB);
    }
    // Only a backup that went through reports its last byte.
    const bool hundred = lines.size() >= 2 && lines[lines.size() - 2]["bytesDone"] == 40 * MiB;
    EXPECT_EQ(hundred, c.status == kExitOk);
    // Standard error keeps the human texts, without a progress line.
    EXPECT_EQ(said_.find("MB/s"), std::string::npos) << said_;
}

// One case for each exit status: a backup that goes through, one that fails while reading, and one
// whose SIZE is refused.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, CliJsonOutcome,
    ::testing::Values(
        JsonOutcome{"Done", {"MODE=ALL"}, kExitOk, "done", "Reading is completed."},
        JsonOutcome{"ReadFails", {"MODE=ALL"}, kExitFailed, "failed", "Failed to backup the data."},
        JsonOutcome{"Refused", {"SIZE=1000"}, kExitRefused, "refused",
                    "The specified size is Invalid."}),
    [](const auto& info) { return std::string(info.param.name); });

// The other direction: the image goes onto the card, so the first line must already be in the
// writing phase. At least two lines are needed, or the first and the last would be the same one.
TEST_F(CliScripts, JsonProgressOfARecoveryEndsWithItsResult) {
    Attach(1, "E");
    FillPattern(Path("image.bin"), 0, 40 * MiB, 5);
    EXPECT_EQ(RunBoth({"--disk=1", Recover(), "--yes", "--progress=json", "MODE=ALL"}), kExitOk);
    std::vector<json> lines = JsonLines();
    ASSERT_GE(lines.size(), 2u) << out_;
    EXPECT_EQ(lines.front()["phase"], "writing");
    EXPECT_EQ(lines.front()["bytesTotal"], 40 * MiB);
    EXPECT_EQ(lines.back()["result"], "done");
    EXPECT_EQ(ReadBytes(CardFile(1), 0, 40 * MiB), ReadBytes(Path("image.bin"), 0, 40 * MiB));
}

// The guard of a card ---------------------------------------------------------------

// Runs on other cards go on; a run on the held card is refused before it
// touches the card or the image.
TEST_F(CliScripts, ASecondRunOnACardIsRefusedAtOnce) {
    sim::VirtualCard* card = Attach(1, "E");
    Attach(2, "F");
    HANDLE held = nullptr;
    // The test takes the guard in the place of another run. It must be the first holder, or the
    // refusal below would not come from this guard.
    ASSERT_EQ(AcquireCardGuard("\\\\.\\PhysicalDrive1", &held), InstanceGuard::First);

    EXPECT_EQ(Run({"--disk=1", Image(), "MODE=ALL"}), kExitRefused);
    EXPECT_NE(said_.find("is in use by another run of this program"), std::string::npos) << said_;
    EXPECT_FALSE(std::filesystem::exists(Path("image.bin")));
    // The card's record of control requests must be empty. Together with the missing image this
    // shows that the guard is asked before either is opened.
    EXPECT_TRUE(card->Controls().empty());  // the card was not touched

    ResetOperationState();
    // The free card goes through while the other is held. This run creates image.bin, so the last
    // run of the test needs --overwrite.
    EXPECT_EQ(Run({"--disk=2", Image(), "MODE=ALL"}), kExitOk) << said_;
    ResetOperationState();
    EXPECT_EQ(RunBoth({"--list", "--json"}), kExitOk);
    EXPECT_EQ(json::parse(out_).size(), 2u);

    // Once the guard is released the same disk is accepted again, so the refusal came from the
    // guard and not from the card.
    ReleaseInstanceGuard(held);
    ResetOperationState();
    EXPECT_EQ(Run({"--disk=1", Image(), "--overwrite", "MODE=ALL"}), kExitOk) << said_;
}

// Every name of one card is one identity; two cards are two.
// A virtual card is its file, however the file is named: two runs that reach
// one file through another spelling, a symbolic link or a hard link meet.
TEST_F(CliScripts, OneCardOneIdentityWhateverItsName) {
    Attach(1, "E");
    Attach(2, "F");
    const std::string disk1 = GetDeviceIdentity("\\\\.\\PhysicalDrive1");
    // A drive letter and the physical drive it lies on must give the same identity, or two runs
    // could hold one card under different guards.
    EXPECT_EQ(GetDeviceIdentity("\\\\.\\E:"), disk1);
    EXPECT_NE(GetDeviceIdentity("\\\\.\\PhysicalDrive2"), disk1);

    std::filesystem::create_directory(Path("sub"));
    // A hard link shares nothing with the other name that tidying the path could bring out, so the
    // identity has to come from the file itself and not from its spelling.
    std::filesystem::create_hard_link(CardFile(1), Path("hard.bin"));
    std::vector<std::string> aliases = {
        (Path("sub") / ".." / "." / "card1.bin").string(),
        Path("hard.bin").string(),
    };
    // Windows gives symbolic links to the privileged only, and Wine to nobody.
    std::error_code refused;
    std::filesystem::create_symlink(CardFile(1), Path("link.bin"), refused);
    // The call above reports a failure through the error code instead of throwing, so where links
    // are not allowed the test goes on with the other two names.
    if (!refused) aliases.push_back(Path("link.bin").string());
    // Disks 1 and 2 are taken. Each alias becomes a further disk over the same file, the first one
    // disk 3 and the hard link disk 4.
    int disk = 3;
    for (const std::string& alias : aliases) {
        sim::CardConfig config;
        config.backingFile = alias;
        config.size = 40 * MiB;
        ASSERT_NE(sim_.AttachCard(disk, config), nullptr) << alias;
        const std::string path = "\\\\.\\PhysicalDrive" + std::to_string(disk++);
        EXPECT_EQ(GetDeviceIdentity(path.c_str()), disk1) << alias;
        // The guard is taken by this name, so equal identities must also give equal names for two
        // runs to meet.
        EXPECT_EQ(CardGuardName(GetDeviceIdentity(path.c_str())), CardGuardName(disk1)) << alias;
    }
}

// Each character other than a letter or digit becomes an underscore, and eight characters of hash
// follow. In "\\.\PhysicalDrive1" the four signs in front become four underscores after the one
// that ends the prefix. Since "/a_b" and "/a/b" then read alike, only the hash tells them apart.
TEST(CardGuardName, KeepsLettersAndDigitsAndTellsEveryIdentityApart) {
    struct Case {
        std::string identity;
        std::string readable;  // the name up to its hash
    } cases[] = {
        {"block:8:16", "Global\\BRELLOW_CARD_block_8_16_"},
        {"block:8:1", "Global\\BRELLOW_CARD_block_8_1_"},
        {"vcard:/tmp/a b/card.bin", "Global\\BRELLOW_CARD_vcard__tmp_a_b_card_bin_"},
        {"\\\\.\\PhysicalDrive1", "Global\\BRELLOW_CARD_____PhysicalDrive1_"},
    };
    for (const Case& c : cases) {
        std::string name = CardGuardName(c.identity);
        EXPECT_EQ(name.rfind(c.readable, 0), 0u) << name;
        EXPECT_EQ(name.size(), c.readable.size() + 8) << name;
        // "Global\" is seven characters long with its backslash at index 6, so the search starts
        // at 7. Windows takes a backslash in such a name as the end of a namespace, so a second
        // one must not appear.
        EXPECT_EQ(name.find('\\', 7), std::string::npos) << name;  // only the namespace's
        // The name must depend on the identity alone, because separate runs work it out for
        // themselves and have to arrive at the same one.
        EXPECT_EQ(CardGuardName(c.identity), name);
    }
    // Identities that read alike keep apart by their hash.
    EXPECT_NE(CardGuardName("vcard:/a_b"), CardGuardName("vcard:/a/b"));
    // Windows limits the names of its kernel objects to MAX_PATH characters, while a path used as
    // identity can be longer, so the readable part has to be bounded.
    EXPECT_LE(CardGuardName(std::string(1000, 'x')).size(), 160u);
}

// Options ---------------------------------------------------------------------

// Only --vcard repeats; any other switch twice, or a switch the action does
// nothing with, is a usage error instead of a value quietly lost.
TEST(CliOptions, ConflictingAndRepeatedSwitchesAreRefused) {
    // The first argument stands for the program's name. A repeated switch is refused even with the
    // same value, and -h and --help count as one switch. A --vcard without disk= is disk 1, so two
    // of them clash, while disk=2 on the second lets both stand.
    struct Case {
        std::vector<const char*> argv;
        const char* error;  // nullptr: taken
    } cases[] = {
        {{"b", "--disk=1", "--disk=2", "--backup=x"}, "--disk is given twice"},
        {{"b", "--disk=1", "--disk=1", "--backup=x"}, "--disk is given twice"},
        {{"b", "--device=/dev/a", "--device=/dev/b", "--backup=x"}, "--device is given twice"},
        {{"b", "--disk=1", "--backup=x", "--compress", "--compress"}, "--compress is given twice"},
        {{"b", "--disk=1", "--backup=x", "--progress=lines", "--progress=json"},
         "--progress is given twice"},
        {{"b", "--disk=1", "--backup=x", "--card=sd", "--card=cfast"}, "--card is given twice"},
        {{"b", "--list", "--list"}, "--list is given twice"},
        {{"b", "-h", "--help"}, "--help is given twice"},
        {{"b", "--disk=1", "--recover=x", "--compress"}, "--compress goes with --backup"},
        {{"b", "--disk=1", "--recover=x", "--overwrite"}, "--overwrite goes with --backup"},
        {{"b", "--disk=1", "--backup=x", "--yes"}, "--yes goes with --recover and --compare"},
        {{"b", "--disk=1", "--compare=x", "--no-verify"}, "--no-verify goes with --backup and --recover"},
        {{"b", "--disk=1", "--compare=x", "--overwrite"}, "--overwrite goes with --backup"},
        {{"b", "--disk=1", "--backup=x", "--check"}, "--check goes with --info"},
        {{"b", "--list", "--disk=1"}, "--disk goes with --backup, --recover and --compare"},
        {{"b", "--list", "--progress=json"}, "--progress goes with --backup, --recover and --compare"},
        {{"b", "--info=x", "--card=sd"}, "--card goes with --backup, --recover and --compare"},
        {{"b", "--info=x", "--no-verify"}, "--no-verify goes with --backup and --recover"},
        {{"b", "--disk=1"}, "--disk goes with --backup, --recover and --compare"},  // the window
        {{"b", "--vcard=file=a.bin", "--vcard=file=b.bin"}, "two virtual cards are disk 1"},
        {{"b", "--vcard=file=a.bin", "--vcard=file=b.bin,disk=2", "--disk=2", "--backup=x"},
         nullptr},
        {{"b", "--vcard=file=a.bin"}, nullptr},  // the window over a virtual card
        {{"b", "--disk=1", "--recover=x", "--yes", "--no-verify", "--card=cfast"}, nullptr},
        {{"b", "--disk=1", "--backup=x", "--compress", "--overwrite", "--progress=json"}, nullptr},
        // The help and the version take whatever stands beside them.
        {{"b", "--help", "--recover=x", "--compress"}, nullptr},
        {{"b", "--version", "--yes"}, nullptr},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so that nothing parsed from one command line reaches the next.
        CliOptions options;
        std::string error;
        std::string shown;
        for (const char* argument : c.argv) shown += std::string(" ") + argument;
        const bool ok = ParseCli(static_cast<int>(c.argv.size()), c.argv.data(), &options, &error);
        EXPECT_EQ(ok, c.error == nullptr) << shown << ": " << error;
        // A null error marks a command line that must be taken, and find must not be given a null
        // pointer.
        if (c.error != nullptr) {
            EXPECT_NE(error.find(c.error), std::string::npos) << shown << ": " << error;
        }
    }
}

TEST(CliOptions, ScriptSwitches) {
    using Action = CliOptions::Action;
    using Progress = CliOptions::Progress;
    // For a refused command line only ok is compared; its action and progress are not read.
    // Progress::Auto is expected both for --progress=auto and where the switch is absent.
    struct Case {
        std::vector<const char*> argv;
        bool ok;
        Action action;
        Progress progress;
    } cases[] = {
        {{"b", "--list"}, true, Action::List, Progress::Auto},
        {{"b", "--list", "--json"}, true, Action::List, Progress::Auto},
        {{"b", "--json"}, false, Action::None, Progress::Auto},
        {{"b", "--disk=1", "--backup=x", "--json"}, false, Action::Backup, Progress::Auto},
        {{"b", "--disk=1", "--backup=x", "--progress=json"}, true, Action::Backup, Progress::Json},
        {{"b", "--disk=1", "--backup=x", "--progress=lines"}, true, Action::Backup, Progress::Lines},
        {{"b", "--disk=1", "--backup=x", "--progress=auto"}, true, Action::Backup, Progress::Auto},
        {{"b", "--disk=1", "--backup=x", "--progress=xml"}, false, Action::Backup, Progress::Auto},
        {{"b", "--list", "--disk=1", "--backup=x"}, false, Action::List, Progress::Auto},
        {{"b", "--disk=1", "--backup=x", "--list"}, false, Action::Backup, Progress::Auto},
        // Help wins wherever it stands, and needs no card.
        {{"b", "--backup=x", "--help"}, true, Action::Help, Progress::Auto},
        {{"b", "--help", "--recover=x"}, true, Action::Help, Progress::Auto},
        {{"b", "--help", "--list"}, true, Action::Help, Progress::Auto},
        // The version wins over every action but the help.
        {{"b", "--version"}, true, Action::Version, Progress::Auto},
        {{"b", "--disk=1", "--backup=x", "--version"}, true, Action::Version, Progress::Auto},
        {{"b", "--version", "--recover=x"}, true, Action::Version, Progress::Auto},
        {{"b", "--version", "--list"}, true, Action::Version, Progress::Auto},
        {{"b", "--version", "--help"}, true, Action::Help, Progress::Auto},
        {{"b", "--help", "--version"}, true, Action::Help, Progress::Auto},
    };
    for (const Case& c : cases) {
        CliOptions options;
        std::string error;
        bool ok = ParseCli(static_cast<int>(c.argv.size()), c.argv.data(), &options, &error);
        std::string shown = c.argv[1] + std::string(" ") + c.argv.back();
        EXPECT_EQ(ok, c.ok) << shown << ": " << error;
        // The options are compared only after a parse that went through, as a refused one promises
        // nothing about what they hold.
        if (ok) {
            EXPECT_EQ(options.action, c.action) << shown;
            EXPECT_EQ(options.progress, c.progress) << shown;
        }
    }
}

}  // namespace
}  // namespace brellow::testing
