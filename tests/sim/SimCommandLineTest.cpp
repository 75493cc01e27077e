/*
 * Checks how the simulator's arguments become options, without starting a program or opening a
 * port. ParseSimCommandLine gives back a result that holds ok, the options and an error text, and
 * the tests read the options only after ok has been seen true, apart from a few direct looks at
 * defaults and help. Tables of arguments cover the accepted forms, the address lists and the
 * refusals.
 */
#include <gtest/gtest.h>

#include "SimCommandLine.h"

namespace ks::sim {
namespace {

TEST(SimCommandLineTest, DefaultsAndAcceptedForms) {
    const SimCommandLineResult none = ParseSimCommandLine({});
    ASSERT_TRUE(none.ok);
    EXPECT_EQ(none.options.comNumber, 6);
    EXPECT_EQ(none.options.addresses, std::vector<std::uint8_t>{1});
    EXPECT_EQ(none.options.clockOffsetMs, 0.0);
    EXPECT_EQ(none.options.baud, 2400);  // the window's first speed, as ks7342's default
    EXPECT_EQ(none.options.driftPpm, 0.0);
    EXPECT_EQ(none.options.code, 0);
    EXPECT_EQ(none.options.ageDays, 0.0);
    EXPECT_FALSE(none.options.silent);
    EXPECT_FALSE(none.options.help);

    // Values are given both as a separate argument and after an equals sign. The -3.25 also shows
    // that an argument starting with a minus is taken as the value of the option before it, not as
    // another option.
    const SimCommandLineResult all =
        ParseSimCommandLine({"--port", "com12", "--address=254", "--baud", "115200", "--drift-ppm",
                             "-3.25", "--code", "34", "--age=10.5", "--silent"});
    ASSERT_TRUE(all.ok) << all.error;
    EXPECT_EQ(all.options.comNumber, 12);
    EXPECT_EQ(all.options.addresses, std::vector<std::uint8_t>{254});
    EXPECT_EQ(all.options.baud, 115200);
    EXPECT_EQ(all.options.driftPpm, -3.25);
    EXPECT_EQ(all.options.code, 34);
    EXPECT_EQ(all.options.ageDays, 10.5);
    EXPECT_TRUE(all.options.silent);

    // The letters COM match in any case, 1 and 32 are the lowest and highest port, and when an
    // option is repeated the last one wins: COM2 and then COM3 gives 3.
    struct Case {
        std::vector<std::string> args;
        int com;
        std::int32_t baud;
    } const cases[] = {
        {{"--port", "COM1"}, 1, 2400}, {{"--port", "CoM32"}, 32, 2400},
        {{"--port=com7"}, 7, 2400},    {{"--baud", "9600"}, 6, 9600},
        {{"--baud=57600"}, 6, 57600},  {{"--port", "COM2", "--port", "COM3"}, 3, 2400},
    };
    for (const Case& c : cases) {
        const SimCommandLineResult r = ParseSimCommandLine(c.args);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.options.comNumber, c.com);
        EXPECT_EQ(r.options.baud, c.baud);
    }
    EXPECT_TRUE(ParseSimCommandLine({"--help"}).options.help);
}

TEST(SimCommandLineTest, AddressesAndClockOffset) {
    // The list comes out in rising order without repeats, whatever the order given. For example
    // 7,1,2 becomes 1, 2, 7, and the overlapping 1-3,2-4,3 becomes 1, 2, 3, 4.
    struct Case {
        std::vector<std::string> args;
        std::vector<std::uint8_t> addresses;
        double clockOffsetMs;
    } const cases[] = {
        {{"--address", "5"}, {5}, 0.0},
        {{"--address=1,2,7"}, {1, 2, 7}, 0.0},
        {{"--address", "1,3,5-9"}, {1, 3, 5, 6, 7, 8, 9}, 0.0},
        {{"--address", "7,1,2"}, {1, 2, 7}, 0.0},
        {{"--address", "1-3,2-4,3"}, {1, 2, 3, 4}, 0.0},
        {{"--address", "254-254"}, {254}, 0.0},
        {{"--clock-offset", "-750"}, {1}, -750.0},
        {{"--clock-offset=+2345.5"}, {1}, 2345.5},
        {{"--clock-offset", "-0.25"}, {1}, -0.25},
    };
    const SimCommandLineResult noisy = ParseSimCommandLine({"--noise", "0.001", "--seed=77"});
    ASSERT_TRUE(noisy.ok) << noisy.error;
    EXPECT_EQ(noisy.options.noiseRate, 0.001);
    EXPECT_EQ(noisy.options.noiseSeed, 77u);
    // Without the options there is no noise, yet the seed still has a fixed default, so giving a
    // rate alone also leads to repeatable noise.
    const SimCommandLine quiet = ParseSimCommandLine({}).options;
    EXPECT_EQ(quiet.noiseRate, 0.0);
    EXPECT_EQ(quiet.noiseSeed, 1u);
    for (const Case& c : cases) {
        const SimCommandLineResult r = ParseSimCommandLine(c.args);
        ASSERT_TRUE(r.ok) << c.args[0] << ": " << r.error;
        EXPECT_EQ(r.options.addresses, c.addresses) << c.args[0];
        EXPECT_EQ(r.options.clockOffsetMs, c.clockOffsetMs) << c.args[0];
    }
    // Both ends of a range are included, and this one spans all the addresses that may be served.
    EXPECT_EQ(ParseAddressList("1-254").size(), 254u);
}

TEST(SimCommandLineTest, RefusesWhatItCannotServe) {
    // Many rows lie just outside a limit: ports 0 and 33, addresses 0 and 255, codes -1 and 256.
    // Others have a good number with something left over, such as COM1x, 5ms or 1d, where a parser
    // that stops at the first odd character would take the number. The nan rows matter because
    // every ordered comparison with nan is false, so a check for too small or too large alone
    // would let it through.
    const std::vector<std::vector<std::string>> cases = {
        {"--port", "COM0"},
        {"--port", "COM33"},
        {"--port", "LPT1"},
        {"--port", "COM"},
        {"--port", "COM1x"},
        {"--port", "COM-1"},
        {"--port"},
        {"--address", "0"},
        {"--address", "255"},
        {"--address", "1.5"},
        {"--address", " 1"},
        {"--address", "1,0"},
        {"--address", "5-3"},
        {"--address", "1,255"},
        {"--address", "1,,2"},
        {"--address", "1,"},
        {"--address", ",1"},
        {"--address", "1-"},
        {"--address", "-3"},
        {"--address", "1-2-3"},
        {"--address", "1;2"},
        {"--address", ""},
        {"--clock-offset", "abc"},
        {"--noise", "1.5"},
        {"--noise", "-0.1"},
        {"--noise", "often"},
        {"--seed", "x"},
        {"--seed"},
        {"--clock-offset", "nan"},
        {"--clock-offset", "1e13"},
        {"--clock-offset", "5ms"},
        {"--clock-offset"},
        {"--baud", "1200"},
        {"--baud", "9600.0"},
        {"--baud", "230400"},
        {"--drift-ppm", "abc"},
        {"--drift-ppm", "nan"},
        {"--drift-ppm", "inf"},
        {"--drift-ppm", "1e9"},
        {"--code", "256"},
        {"--code", "-1"},
        {"--age", "-1"},
        {"--age", "1d"},
        {"--bogus"},
        {"COM6"},
        {"--silent=yes"},
        {"--help=1"},
        {"-p", "COM6"},
    };
    for (const auto& args : cases) {
        const SimCommandLineResult r = ParseSimCommandLine(args);
        // Joins the arguments so that a failure shows which row it was.
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        EXPECT_FALSE(r.ok) << shown;
        EXPECT_FALSE(r.error.empty()) << shown;
        // The error has to be a single line without a line end, because the program reports a
        // usage error as exactly one line.
        EXPECT_EQ(r.error.find('\n'), std::string::npos) << shown;
    }
}

TEST(SimCommandLineTest, UsageNamesEveryOption) {
    const std::string usage = SimUsageText();
    for (const char* option : {"--port", "--address", "--baud", "--drift-ppm", "--code", "--age",
                               "--clock-offset", "--silent", "--help"}) {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
}

}  // namespace
}  // namespace ks::sim
