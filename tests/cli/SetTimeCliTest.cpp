/*
 * Runs the settime command line against simulated instruments and checks three things: the exit
 * code, what went to each output stream, and which frames reached the line. The tests share one
 * scheme of exit codes: 0 for success, 2 for arguments that cannot be acted on, 1 for a run that
 * failed or was declined. Tests that loop over a table of instruments call TearDown and SetUp by
 * hand after each row, so that every row gets a fresh fixture and can link its own simulator to
 * the same COM number.
 */
#include <regex>

#include "CliFixture.h"

namespace ks {
namespace {

using test::CliFixture;

class SetTimeCliTest : public CliFixture {};

// The rows sit on the edges of the accepted ranges: COM0 and COM33 lie just outside 1..32, and 255
// just above 254. COM06 is refused although its number would be in range. In the "--baud" and
// "--if-off-by" rows that expect "needs a value", the option comes last so that nothing follows
// it.
TEST_F(SetTimeCliTest, UsageErrorsSayWhatIsWrongInOneLine) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } const cases[] = {
        {{}, "usage: ks7342"},
        {{"setclock"}, "unknown command 'setclock'"},
        {{"settime", "--port", "COM0", "--yes"}, "--port takes COM1..COM32"},
        {{"settime", "--port", "COM33", "--yes"}, "--port takes COM1..COM32"},
        {{"settime", "--port", "LPT1", "--yes"}, "--port takes COM1..COM32"},
        {{"settime", "--port", "COM06", "--yes"}, "--port takes COM1..COM32"},
        {{"settime", "--address", "255", "--yes"}, "--address takes a number from 0 to 254"},
        {{"settime", "--address", "-1", "--yes"}, "--address takes a number from 0 to 254"},
        {{"settime", "--address", "1x", "--yes"}, "--address takes a number from 0 to 254"},
        {{"settime", "--baud", "1200", "--yes"}, "--baud takes 2400, 4800"},
        {{"settime", "--yes", "--baud"}, "--baud needs a value"},
        {{"settime", "--force"}, "unknown option '--force'"},
        {{"settime", "--yes=no"}, "--yes takes no value"},
        {{"settime", "--yes", "--if-off-by", "0"}, "--if-off-by takes a duration"},
        {{"settime", "--yes", "--if-off-by", "2x"}, "--if-off-by takes a duration"},
        {{"settime", "--yes", "--if-off-by", "25h"}, "--if-off-by takes a duration"},
        {{"settime", "--yes", "--if-off-by"}, "--if-off-by needs a value"},
        {{"settime", "--yes", "--if-off-by", "2s", "--address", "0"},
         "--if-off-by reads the clock first, and no instrument answers the broadcast address"},
        {{"settime", "--yes", "--if-off-by", "500ms", "--no-align"},
         "--no-align leaves the clock up to a second behind"},
    };
    for (const auto& c : cases) {
        const auto r = Cli(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // Only the settime rows are held to one line; the bare call and the unknown command may
        // print more. The empty check comes first because args[0] does not exist in the first row.
        if (!c.args.empty() && c.args[0] == "settime") {
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
    }
}

TEST_F(SetTimeCliTest, HelpDocumentsTheCommands) {
    const auto top = Cli({"--help"});
    EXPECT_EQ(top.exitCode, 0);
    EXPECT_NE(top.out.find("settime"), std::string::npos);
    const auto settime = Cli({"settime", "--help"});
    EXPECT_EQ(settime.exitCode, 0);
    for (const char* option : {"--port COMn", "--address N", "--baud B", "--yes"}) {
        EXPECT_NE(settime.out.find(option), std::string::npos) << option;
    }
}

TEST_F(SetTimeCliTest, SetsTheClockAndPrintsTheTimeWritten) {
    // Address 9 differs from the default address 1, so a 9 in the first byte of the frame proves
    // that --address was obeyed.
    auto& sim = StartInstrument(6, {.address = 9});
    const auto r = Cli({"settime", "--address", "9", "--yes"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // regex_match must cover the whole output, so any extra line or word beside the date and time
    // fails the test.
    EXPECT_TRUE(std::regex_match(r.out, std::regex(R"(\d\d\.\d\d\.20\d\d  \d\d:\d\d:\d\d\n)")))
        << r.out;
    EXPECT_EQ(r.err, "");
    const auto frames = sim.ReceivedFrames();
    // Stops the test here if the count is wrong, because frames[0] is indexed next.
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0][0], 9);
}

TEST_F(SetTimeCliTest, FailuresPrintTheWindowsMessageAndExitOne) {
    struct Case {
        const char* what;
        // A silent instrument is linked and receives, but sends no reply, so the command runs into
        // its --timeout of 300 ms.
        bool silent;
        std::vector<std::string> args;
        const char* message;
        const char* detail;  // how the second line begins
    } const cases[] = {
        {"no instrument answers",
         true,
         {"settime", "--yes", "--no-align", "--timeout", "300"},
         "Ошибка записи даты.\n",
         "COM6, address 1, 2400 bit/s: no reply within 300 ms"},
        {"nothing behind the port",
         false,
         {"settime", "--yes", "--port", "com7"},
         "Нельзя открыть   COM-порт\n",
         "COM7 ("},
    };
    for (const auto& c : cases) {
        // Both rows get the same setup, and their arguments alone choose the failure: the default
        // COM6 meets the silent instrument, "com7" meets the port with nothing behind it. The
        // lower-case name is accepted and reported as COM7.
        auto& sim = StartInstrument(6);
        sim.SetSilent(c.silent);
        LinkNothingAs(7);
        const auto r = Cli(c.args);
        EXPECT_EQ(r.exitCode, 1) << c.what;
        // rfind with position 0 can match only at the very start, so a result of 0 means that the
        // error text begins with the message and then the detail. The message ends in a newline,
        // which puts the detail on the second line.
        EXPECT_EQ(r.err.rfind(c.message + std::string(c.detail), 0), 0u) << c.what << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
        EXPECT_EQ(r.out, "") << c.what;
        // The next row links an instrument as COM6 again, so the fixture is rebuilt first. After
        // the last row, SetUp leaves a fixture for GoogleTest's own TearDown to release.
        TearDown();
        SetUp();
    }
}

// A clock is read before it is set, and set only when it is off by more than the margin, either
// way; within it, nothing is written and the command succeeds all the same. (Which side of the
// margin an offset and its uncertainty fall on is the margin's own test.)
TEST_F(SetTimeCliTest, RealPaceIfOffBySetsOnlyAClockOffByMoreThanItsMargin) {
    struct Case {
        // How far the simulated clock is from the computer's. At +3000 with a 2 s margin the clock
        // is written; at -3000 with a 5 s margin it is left alone. The patterns accept readings
        // from 2900 up to just under 3100 ms, since the offset is measured over a live line.
        double offsetMs;
        std::vector<std::string> args;
        bool written;
        const char* says;  // a regular expression for the whole of standard output
    } const cases[] = {
        // --no-align where the moment of the write is not the point.
        {3000,
         {"--if-off-by", "2s", "--no-align"},
         true,
         R"(offset \+(29|30)\d\d\.\d ms ± \d+\.\d ms, more than 2 s: setting\n)"
         R"(\d\d\.\d\d\.20\d\d  \d\d:\d\d:\d\d\n)"},
        {-3000,
         {"--if-off-by", "5s", "--json"},
         false,
         R"(\{"written": false, "port": "COM6", "address": 1, .*"if_off_by_ms": 5000, )"
         R"("offset_ms": -(29|30)\d\d\.\d\d, "uncertainty_ms": \d+\.\d\d\}\n)"},
    };
    for (const auto& c : cases) {
        // The instrument's speed and the --baud argument below must stay equal, or the two cannot
        // talk.
        auto& sim = StartInstrument(6, {.clockOffsetMs = c.offsetMs}, 115200);
        std::vector<std::string> args{"settime", "--baud", "115200", "--yes"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = Cli(args);
        // args[1] is the margin, so each row must keep "--if-off-by" and its value as the first
        // two arguments.
        const std::string what = std::to_string(c.offsetMs) + " " + c.args[1];
        EXPECT_EQ(r.exitCode, 0) << what << r.err;
        EXPECT_EQ(r.err, "") << what;
        EXPECT_TRUE(std::regex_match(r.out, std::regex(c.says))) << what << r.out;
        std::size_t writes = 0;
        // The second byte of a Modbus frame is the function code, and 0x10 writes registers.
        // Counting only those leaves out the requests that read the clock, which are sent even
        // when nothing is written.
        for (const auto& frame : sim.ReceivedFrames()) writes += frame.at(1) == 0x10 ? 1 : 0;
        EXPECT_EQ(writes, c.written ? 2u : 0u) << what;
        TearDown();
        SetUp();
    }
}

TEST_F(SetTimeCliTest, WithoutATerminalItRefusesToGuess) {
    auto& sim = StartInstrument(6);
    // A "y" is waiting in the input, yet it must not count as consent when no terminal is there:
    // the command points to --yes and sends nothing.
    const auto r = Cli({"settime"}, "y\n");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("--yes"), std::string::npos);
    EXPECT_TRUE(sim.ReceivedFrames().empty());
}

TEST_F(SetTimeCliTest, OnATerminalItAsksAndTakesOnlyYAsYes) {
    struct Case {
        // Only a lone y in either case is consent. "yes" and a bare Enter decline, which gives
        // exit code 1 and no frames at all.
        const char* typed;
        int exitCode;
        std::size_t frames;
    } const cases[] = {{"y\n", 0, 2}, {"Y\n", 0, 2}, {"n\n", 1, 0}, {"yes\n", 1, 0}, {"\n", 1, 0}};
    for (const auto& c : cases) {
        auto& sim = StartInstrument(6);
        const auto r = test::RunProgramOnTerminal(KS7342_PATH, {"settime", "--no-align"}, c.typed);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.typed << r.out;
        EXPECT_NE(r.out.find("Установить текущее время ?"), std::string::npos) << r.out;
        EXPECT_EQ(sim.ReceivedFrames().size(), c.frames) << c.typed;
        TearDown();
        SetUp();
    }
}

TEST_F(SetTimeCliTest, TheWindowsSavedPortAndSpeedAreTheDefaults) {
    struct Case {
        // "Com" counts from zero: 2 means COM3 and 0x0b, which is 11, means COM12, while 0x0c is
        // already past the end. "Speed" is an index too, 3 standing for 19200; where it is absent
        // the speed is 2400.
        const char* saved;
        int com;            // where the command must go
        std::int32_t baud;  // at what speed: the instrument answers no other
    } const cases[] = {
        {"\"Com\"=dword:00000002\n\"Speed\"=dword:00000003\n", 3, 19200},
        {"\"Com\"=dword:0000000c\n", 6, 2400},  // outside the list: the default COM6
        {"\"Com\"=\"2\"\n", 6, 2400},           // not a DWORD: ignored
        {"\"Com\"=dword:ffffffff\n", 6, 2400},  // negative: ignored
        {"\"Com\"=dword:0000000b\n", 12, 2400},
    };
    for (const auto& c : cases) {
        SaveChoices(c.saved);
        // The instrument listens only at the expected port and speed, so success with two frames
        // shows that the command picked both correctly.
        auto& sim = StartInstrument(c.com, {}, c.baud);
        // Where the command goes is the point here, not when: no wait for the second.
        const auto r = Cli({"settime", "--yes", "--no-align"});
        EXPECT_EQ(r.exitCode, 0) << c.saved << r.err;
        EXPECT_EQ(sim.ReceivedFrames().size(), 2u) << c.saved;
        TearDown();
        SetUp();
    }
}

}  // namespace
}  // namespace ks
