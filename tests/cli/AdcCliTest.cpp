/*
 * Runs the adc command against a simulated instrument and checks its exit code, its output and the
 * frames the simulator received. A test starts an instrument on COM6, shapes its channels through
 * WithInstrument, runs the command through Adc or Cli, then compares the grid or the JSON with
 * literals. Exit code 0 is a finished run, 1 a run that failed and 2 a usage error; the last two
 * leave standard output empty. Loops that start a simulator for each case rebuild the fixture by
 * hand between cases.
 */
#include <array>
#include <sstream>

#include "CliFixture.h"
#include "JsonLeaves.h"
#include "Pty.h"
#include "modbus/ModbusExchange.h"

namespace ks {
namespace {

using test::CliFixture;

class AdcCliTest : public CliFixture {
  protected:
    // Has to agree with the "115200" text in Adc: the simulator and the program are told the speed
    // separately.
    static constexpr std::int32_t Baud = 115200;

    // Gives all channels the same constant readings, so expected rows can be literals and repeated
    // passes cannot change them. The default of 6 matches the COM6 that Adc passes.
    sim::SimServer& StartFixedInstrument(int com = 6) {
        auto& sim = StartInstrument(com, {}, Baud);
        sim.WithInstrument([](sim::Instrument& i) {
            for (int c = 0; c < sim::ChannelCount; ++c) i.SetChannelValues(c, 1.0f, 2.0f, 0.05f);
        });
        return sim;
    }

    // Takes the options by value because the command, port and speed are inserted in front of
    // them. Tests that need another port or address call Cli with the whole argument list instead.
    test::ProgramResult Adc(std::vector<std::string> options) {
        options.insert(options.begin(), {"adc", "--port", "COM6", "--baud", "115200"});
        return Cli(options);
    }
};

// getline drops the newline and a final one adds no empty entry, so "a\nb\n" gives 2 lines and a
// complete grid gives 17.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Padding spaces stay in the cells. Empty cells between tabs are kept, but one after a final tab
// is lost: the row of a channel that is not ready has 6 tabs and gives 6 cells, not 7.
std::vector<std::string> Cells(const std::string& line) {
    std::vector<std::string> cells;
    std::istringstream in(line);
    for (std::string cell; std::getline(in, cell, '\t');) cells.push_back(cell);
    return cells;
}

// Expected frames are written without their checksum, which is appended here. Comparing hex text
// lets a mismatch be read byte by byte.
std::string Frame(const char* hexWithoutCrc) {
    return test::HexText(test::WithCrc(hexWithoutCrc));
}

TEST_F(AdcCliTest, UsageErrorsSayWhatIsWrongInOneLine) {
    // An option with an empty value and an option with no value are different errors: --buffer ""
    // gets the range message, while --cut as the last argument gets "needs a value".
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } const cases[] = {
        {{"adc", "--passes", "0"}, "--passes takes a number from 1 to 1000000"},
        {{"adc", "--passes", "many"}, "--passes takes a number from 1 to 1000000"},
        {{"adc", "--stat", "peak"}, "--stat takes current, mean or noise"},
        {{"adc", "--buffer", "100"}, "--buffer takes a number from 1 to 50"},
        {{"adc", "--buffer", ""}, "--buffer takes a number from 1 to 50"},
        {{"adc", "--cut", "yes"}, "--cut takes on or off"},
        {{"adc", "--cut"}, "--cut needs a value"},
        {{"adc", "--port", "COM0"}, "--port takes COM1..COM32"},
        {{"adc", "--address", "255"}, "--address takes a number from 0 to 254"},
        {{"adc", "--channels", "3"}, "unknown option '--channels'"},
    };
    // No simulator runs here, so exit code 2 rather than 1 shows that the arguments themselves
    // were refused.
    for (const auto& c : cases) {
        const auto r = Cli(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(AdcCliTest, HelpNamesTheCommandAndItsOptions) {
    EXPECT_NE(Cli({"--help"}).out.find("adc"), std::string::npos);
    const auto adc = Cli({"adc", "--help"});
    EXPECT_EQ(adc.exitCode, 0);
    for (const char* option : {"--port COMn", "--address N", "--baud B", "--passes K", "--stat",
                               "--buffer N", "--cut on|off"}) {
        EXPECT_NE(adc.out.find(option), std::string::npos) << option;
    }
}

TEST_F(AdcCliTest, PrintsTheGridAfterTheLastPass) {
    auto& sim = StartFixedInstrument();
    // Each of the first three channels ends its row at another column: channel 1 stops after RDY,
    // channel 2 after KS, and channel 3 is complete with status 0xA5, printed as 10100101. Its
    // values reach the number format's limits: 0.00001 keeps seven decimals as 0.0000100, while
    // 1e20 switches to exponent form and shows the digits of the nearest float.
    sim.WithInstrument([](sim::Instrument& i) {
        i.SetChannelNotReady(0, true);
        i.SetChannelBadChecksum(1, true);
        i.SetChannelBlock(2, sim::BuildChannelBlock(0x00, 0xA5, -0.5f, 0.00001f, 1e20f));
    });

    const auto r = Adc({});

    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> expected = {
        "\tRDY\t  KS\t     Статус\t  Напряжение 1\t  Напряжение 2\t  Напряжение 3",
        "Канал 1\t   -\t\t\t\t\t",
        "Канал 2\t   +\t   -\t\t\t\t",
        "Канал 3\t   +\t   +\t  10100101\t  -0.5000000\t   0.0000100\t   "
        "1.00000002004087734E20",
    };
    const auto lines = Lines(r.out);
    // One header and 16 channels. This must be an ASSERT, since the checks below index the lines
    // and would read past the end of a shorter output.
    ASSERT_EQ(lines.size(), 17u) << r.out;
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]);
    for (int c = 3; c < 16; ++c) {
        EXPECT_EQ(lines[c + 1], "Канал " + std::to_string(c + 1) +
                                    "\t   +\t   +\t  00000000\t   1.0000000\t   2.0000000\t   "
                                    "0.0500000   (!!!)");
    }
    // One pass: the 16 reads and nothing else.
    EXPECT_EQ(sim.ReceivedFrames().size(), 16u);
}

TEST_F(AdcCliTest, StatisticsOverSeveralPasses) {
    // A pass costs 16 reads, so 3 passes make 48 frames. The mean and noise cases run at least as
    // many passes as the buffer holds; with 1 pass and a buffer of 2, a zero from the empty
    // history would halve the mean. Constant readings give a noise of zero. With current readings
    // a buffer of 99 is no error and leaves the row as it is.
    struct Case {
        std::vector<std::string> options;
        const char* row;  // channel 4's, the same in every row here
        std::size_t frames;
    } const cases[] = {
        {{"--passes", "3", "--stat", "mean", "--buffer", "2"},
         "Канал 4\t   +\t   +\t  00000000\t   1.0000000\t   2.0000000\t   0.0500000",
         48},
        {{"--passes", "2", "--stat", "noise", "--buffer", "2"},
         "Канал 4\t   +\t   +\t  00000000\t   0.0000000\t   0.0000000\t   0.0000000",
         32},
        {{"--stat", "current", "--buffer", "99"},
         "Канал 4\t   +\t   +\t  00000000\t   1.0000000\t   2.0000000\t   0.0500000   (!!!)",
         16},
    };
    for (const auto& c : cases) {
        auto& sim = StartFixedInstrument();
        const auto r = Adc(c.options);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const auto lines = Lines(r.out);
        ASSERT_EQ(lines.size(), 17u) << r.out;
        EXPECT_EQ(lines[4], c.row);
        EXPECT_EQ(sim.ReceivedFrames().size(), c.frames);
        // GoogleTest calls these once per test, not per case. Without them the next case would
        // meet the previous simulator on COM6. sim must not be used after this.
        TearDown();
        SetUp();
    }
}

TEST_F(AdcCliTest, JsonValuesAreThePollsNotTheGridsRounding) {
    // Readings whose grid texts, 0.0000000 and 12345.6787109, lose digits.
    const float tiny = 1.234567891e-9f;
    // Both constants are rounded to float here. The expected values widen that float to double, so
    // they are what the instrument really sends and not the decimal literals.
    const float wide = 12345.678901234f;
    struct Case {
        const char* what;
        std::vector<std::string> options;
        int channel;
        std::array<double, 3> values;
        const char* readings;
    } const cases[] = {
        {"current readings",
         {"--stat", "current"},
         0,
         {static_cast<double>(tiny), static_cast<double>(wide), -1.0},
         "16"},
        // Channel 3 averages its reading and two zeros of the empty history.
        {"a mean",
         {"--stat", "mean", "--buffer", "3"},
         2,
         {static_cast<double>(tiny) / 3, static_cast<double>(wide) / 3, -1.0 / 3},
         "3"},
    };
    for (const auto& c : cases) {
        auto& sim = StartInstrument(6, {}, Baud);
        sim.WithInstrument([&](sim::Instrument& i) {
            for (int channel = 0; channel < sim::ChannelCount; ++channel) {
                i.SetChannelValues(channel, tiny, wide, -1.0f);
            }
        });
        std::vector<std::string> options = c.options;
        options.push_back("--json");

        const auto r = Adc(options);

        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto json = test::JsonLeaves(r.out);
        ASSERT_TRUE(json) << r.out;
        // One pass with a buffer of 3 already reports 3 readings, because the zeros of the empty
        // history count too.
        EXPECT_EQ(json->at("readings"), c.readings) << c.what;
        // JsonLeaves names a leaf by its dotted path and both indexes start at 0, so channel 3's
        // first value is "channels.2.values.0".
        const std::string channel = "channels." + std::to_string(c.channel) + ".values.";
        for (int k = 0; k < 3; ++k) {
            // The comparison is exact on purpose: the JSON must carry enough digits to give back
            // the same double, and a tolerance would hide rounding.
            EXPECT_EQ(std::stod(json->at(channel + std::to_string(k))), c.values[k])
                << c.what << ", value " << k + 1 << '\n'
                << r.out;
        }
        TearDown();
        SetUp();
    }
}

TEST_F(AdcCliTest, CutWritesTheSwitchesBeforeTheFirstPass) {
    // The switches start in the opposite state, so the final check cannot pass unless the write
    // took effect. The request is Modbus function 0F: 16 coils (00 10) from 0960, in 2 data bytes.
    struct Case {
        const char* cut;
        std::uint16_t before;
        std::uint16_t after;
        const char* request;
        const char* status;  // the simulated instrument flags a sensor break in bit 7
    } const cases[] = {
        {"on", 0x0000, 0xFFFF, "01 0F 09 60 00 10 02 FF FF", "  10000000"},
        {"off", 0xFFFF, 0x0000, "01 0F 09 60 00 10 02 00 00", "  00000000"},
    };
    for (const auto& c : cases) {
        auto& sim = StartFixedInstrument();
        sim.WithInstrument([&](sim::Instrument& i) { i.SetCoils(c.before); });

        const auto r = Adc({"--cut", c.cut});

        EXPECT_EQ(r.exitCode, 0) << r.err;
        const auto frames = sim.ReceivedFrames();
        // One write and the 16 reads of a single pass.
        ASSERT_EQ(frames.size(), 17u);
        EXPECT_EQ(test::HexText(frames[0]), Frame(c.request));
        // The first read comes straight after the write. It asks for 8 registers, and their 16
        // bytes plus 3 of header and 2 of checksum make the 21-byte reply that the failure test
        // below expects.
        EXPECT_EQ(test::HexText(frames[1]), Frame("01 03 7F 00 00 08"));
        sim.WithInstrument([&](sim::Instrument& i) { EXPECT_EQ(i.Coils(), c.after); });
        const auto lines = Lines(r.out);
        ASSERT_EQ(lines.size(), 17u);
        // Cell 3 is the status column, with its two leading spaces. The bits are printed highest
        // first, so bit 7 is the leftmost digit.
        EXPECT_EQ(Cells(lines[1])[3], c.status) << lines[1];
        TearDown();
        SetUp();
    }
}

TEST_F(AdcCliTest, FailuresExitOneWithTheReason) {
    struct Case {
        const char* what;
        bool instrument;
        std::vector<std::string> args;
        const char* message;
        int exception = 0;  // every request refused with this code
        // Appended to each reply: 2 extra bytes turn the expected 21 into the 23 of the message.
        int trailingBytes = 0;
    } const cases[] = {
        {"nothing behind the port",
         false,
         {"adc", "--port", "COM7"},
         "Нельзя открыть   COM-порт\nCOM7 ("},
        {"no instrument answers",
         true,
         {"adc", "--port", "COM6", "--baud", "115200", "--address", "9", "--timeout", "300"},
         "ks7342 adc: a channel read of the last pass got no valid reply\n"
         "COM6, address 9, 115200 bit/s: no reply within 300 ms;"},
        // Ends on the refusal itself, not on the full deadline that would follow it.
        {"an instrument that refuses every channel read",
         true,
         {"adc", "--port", "COM6", "--baud", "115200", "--passes", "1"},
         "ks7342 adc: a channel read of the last pass got no valid reply\n"
         "COM6, address 1, 115200 bit/s: the instrument refused the request: exception 2 "
         "(illegal data address)",
         2},
        {"a reply longer than a block",
         true,
         {"adc", "--port", "COM6", "--baud", "115200"},
         "ks7342 adc: a channel read of the last pass got no valid reply\n"
         "COM6, address 1, 115200 bit/s: the reply was too long: 23 bytes where 21 were "
         "expected",
         0,
         2},
    };
    for (const auto& c : cases) {
        if (c.instrument) {
            sim::SimServer& sim = StartFixedInstrument();
            if (c.exception != 0) sim.SetExceptionReply(static_cast<std::uint8_t>(c.exception));
            sim.SetTrailingBytes(c.trailingBytes);
        }
        // Done for all cases, though only the first one opens COM7.
        LinkNothingAs(7);
        const auto r = Cli(c.args);
        EXPECT_EQ(r.exitCode, 1) << c.what;
        // rfind with position 0 tests for a prefix. The messages stop where the text begins to
        // depend on the system or on the details of the failure.
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << c.what << '\n' << r.err;
        // Two lines: what failed, then the port and the reason.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
        EXPECT_EQ(r.out, "") << c.what;
        TearDown();
        SetUp();
    }
}

}  // namespace
}  // namespace ks
