/*
 * Checks commands that address several instruments on one line: lists and ranges, the broadcast
 * address 0, and scans. The list parser is tested directly, and most other tests start a simulated
 * bus on COM6, run clock, settime, correcttime, adc or scan through Cli, and then inspect the
 * output, the received frames and the instruments' state through WithBus. A list goes on past an
 * address that fails and ends with exit code 1 and a summary, but a port that does not open or a
 * line that hangs up stops it. The hang-up test drives the list runner in process, because it has
 * to stop the simulator at a chosen address.
 */
#include <regex>

#include <sstream>

#include "AddressList.h"
#include "AddressLoop.h"
#include "CliCommands.h"
#include "CliFixture.h"
#include "JsonLeaves.h"
#include "Pty.h"
#include "commands/ClockReadCommand.h"
#include "commands/CommandFrame.h"
#include "instrument/ClockSample.h"
#include "text/CommandMessage.h"

namespace ks {
namespace {

using test::CliFixture;

// The text form of the 115200 given to StartBus. The two must agree, since an instrument does not
// answer at another speed.
constexpr const char* Fast = "115200";

// Several instruments on one line, from the command line.
class BusCliTest : public CliFixture {};

using test::JsonNumbers;

// Every "address": N of a JSON text, in order.
std::vector<int> JsonAddresses(const std::string& json) {
    std::vector<int> addresses;
    for (const double address : JsonNumbers(json, "address")) {
        // The numbers are parsed as double; addresses are small whole numbers, so the conversion
        // loses nothing.
        addresses.push_back(static_cast<int>(address));
    }
    return addresses;
}

// The order given is kept, not sorted: "9,2" stays 9, 2, and "1,3,5-9" expands to seven addresses.
// A range of one address is valid, and so is 0 when it stands alone.
TEST(AddressListTest, TakesOneAddressOrAListOfThem) {
    struct Case {
        const char* text;
        std::vector<int> addresses;
    } const cases[] = {
        {"7", {7}},      {"0", {0}},   {"254", {254}}, {"1,3,5-9", {1, 3, 5, 6, 7, 8, 9}},
        {"9,2", {9, 2}}, {"4-4", {4}},
    };
    for (const Case& c : cases) {
        const cli::AddressList list = cli::ParseAddressList(c.text);
        EXPECT_EQ(list.error, "") << c.text;
        EXPECT_EQ(list.addresses, c.addresses) << c.text;
    }
}

TEST_F(BusCliTest, BadAddressListsAreUsageErrors) {
    // 0 is refused as soon as it is part of a list, even inside a range such as 0-2, because a
    // broadcast gets no replies to report per address. Gaps such as "1,," and "3-" count as bad
    // numbers. Other rows pair a valid list with a command or an option that cannot take it.
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } const cases[] = {
        {{"settime", "--yes", "--address", "0,1"}, "0 is the broadcast address"},
        {{"clock", "--address", "1,0-2"}, "0 is the broadcast address"},
        {{"settime", "--yes", "--address", "5-3"}, "the range 5-3 runs backwards"},
        {{"clock", "--address", "1,255"}, "--address takes a number from 0 to 254"},
        {{"clock", "--address", "1,,2"}, "--address takes a number from 0 to 254"},
        {{"clock", "--address", "3-"}, "--address takes a number from 0 to 254"},
        {{"clock", "--address", "1,2,1"}, "1 is given twice"},
        {{"adc", "--address", "1,2"}, "one address here"},
        {{"correcttime", "--yes", "--address", "1-2"}, "pass --no"},
        {{"settime", "--yes", "--verify", "--address", "0"}, "--verify"},
        {{"scan", "--address", "3"}, "--from and --to"},
        {{"scan", "--from", "5", "--to", "3"}, "--from 5 is beyond --to 3"},
        {{"scan", "--to", "255"}, "--to takes an address from 1 to 254"},
        {{"scan", "--timeout", "0"}, "--timeout takes 1 to 1728 ms"},
        {{"clock", "--timeout", "1729"}, "--timeout takes 1 to 1728 ms"},
    };
    // A live bus with addresses 1 and 2 stands ready, so a bad list that slipped through would
    // leave frames behind.
    auto& sim = StartBus(6, {1, 2});
    for (const auto& c : cases) {
        const auto r = Cli(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.says << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // One simulator serves all the cases, so this single check covers every one of them.
    EXPECT_TRUE(sim.ReceivedFrames().empty());
}

TEST_F(BusCliTest, SetTimeAtTheBroadcastAddressSetsEveryInstrumentAndSaysSo) {
    auto& sim = StartBus(6, {1, 2, 3}, 9600);
    sim.WithBus([](sim::InstrumentBus& bus) {
        // Start from a known word, so that the comparison at the end shows what the broadcast
        // wrote.
        for (sim::Instrument& i : bus.Instruments()) i.SetLastSettingWord(DeviceTimeNotSet);
    });
    // What a broadcast does is the point, not when: no wait for the second.
    const auto r = Cli({"settime", "--address", "0", "--yes", "--no-align", "--baud", "9600"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // In the raw literal \n reaches the regex as an escape, in the ordinary ones it is the newline
    // itself; both match the same character. The brackets need a doubled backslash only outside
    // the raw literal.
    EXPECT_TRUE(std::regex_match(
        r.out, std::regex(R"(\d\d\.\d\d\.20\d\d  \d\d:\d\d:\d\d\n)"
                          "sent to every instrument on the line \\(address 0, broadcast\\); "
                          "broadcast writes are not confirmed\n")))
        << r.out;
    EXPECT_EQ(r.err, "");
    // The simulator takes a frame when its last byte would be in on the line, which on a busy
    // machine can be after the program has ended.
    EXPECT_TRUE(sim.WaitForReceived(2, std::chrono::seconds(2)));
    const auto frames = sim.ReceivedFrames();
    ASSERT_EQ(frames.size(), 2u);
    // The first 20 characters are 7 bytes: address 00, function 10 (write registers), the start
    // register, a count of 2 and a byte count of 4. The data and checksum after them depend on the
    // time and are not compared.
    EXPECT_EQ(test::HexText(frames[0]).substr(0, 20), "00 10 0E E0 00 02 04");
    EXPECT_EQ(test::HexText(frames[1]).substr(0, 20), "00 10 04 1A 00 02 04");
    sim.WithBus([&](sim::InstrumentBus& bus) {
        for (const sim::Instrument& i : bus.Instruments()) {
            // The data starts at byte 7, behind that header. Each instrument must hold the word of
            // the second frame, the one written to 041A.
            EXPECT_EQ(i.LastSettingWord(), DeviceTimeWordFromBytes(&frames[1][7]))
                << int(i.Address());
        }
    });
}

// Exit code 1 and not 2: 0 is a valid address for the parser, and it is the command that refuses
// it because a broadcast brings no reply to read. correcttime is refused with either answer, since
// it reads before it asks.
TEST_F(BusCliTest, CommandsThatReadRefuseTheBroadcastAddressWithNothingSent) {
    auto& sim = StartBus(6, {1, 2});
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"clock", "--address", "0"},
          {"adc", "--address", "0"},
          {"correcttime", "--no", "--address", "0"},
          {"correcttime", "--yes", "--address", "0"}}) {
        const auto r = Cli(args);
        EXPECT_EQ(r.exitCode, 1) << args[0];
        EXPECT_EQ(r.err, std::string(BroadcastReadRefusedText) + "\n") << args[0];
        EXPECT_EQ(r.out, "") << args[0];
    }
    EXPECT_TRUE(sim.ReceivedFrames().empty());
}

// Over a list, each address is read and judged on its own: the one that is off is set, the one
// within the margin left alone, each on its line.
TEST_F(BusCliTest, RealPaceIfOffByOverAListSetsOnlyTheAddressesThatAreOff) {
    sim::ServerOptions options;
    // Address 1 runs 3 s ahead and address 2 has no offset set, so the margin of 2 s lies between
    // them.
    options.bus = {{.address = 1, .clockOffsetMs = 3000}, {.address = 2}};
    auto& sim = StartServer(6, options, 115200);
    const auto r = Cli({"settime", "--address", "1,2", "--baud", "115200", "--yes", "--if-off-by",
                        "2s", "--no-align"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The pattern allows address 1 an offset from 2900.0 to 3099.9 ms, which leaves room for
    // delays of a real-time run. The small offset of address 2 may have either sign.
    EXPECT_TRUE(std::regex_match(
        r.out,
        std::regex(R"(address   1  offset \+(29|30)\d\d\.\d ms ± \d+\.\d ms, more than 2 s: )"
                   R"(setting  \d\d\.\d\d\.20\d\d  \d\d:\d\d:\d\d\n)"
                   R"(address   2  offset [-+]\d+\.\d ms ± \d+\.\d ms, within 2 s: left alone\n)")))
        << r.out;
    std::vector<int> written;
    for (const auto& frame : sim.ReceivedFrames()) {
        // Byte 0 of a frame is the address and byte 1 the function; 0x10 writes registers, so
        // reads are left out.
        if (frame.at(1) == 0x10) written.push_back(frame.at(0));
    }
    // Address 1 appears twice because one setting of the time takes two write frames, as the
    // broadcast test shows. Address 2 must not appear at all.
    EXPECT_EQ(written, (std::vector<int>{1, 1}));
}

TEST_F(BusCliTest, AListSetsEachAddressAndReportsTheAbsentOneAsFailed) {
    auto& sim = StartBus(6, {1, 2}, 115200);
    // A marker that the settings must replace: finding it afterwards would mean that the
    // instrument was never written.
    constexpr DeviceTimeWord Untouched = 0x12345678;
    sim.WithBus([](sim::InstrumentBus& bus) {
        for (sim::Instrument& i : bus.Instruments()) i.SetLastSettingWord(Untouched);
    });
    // Address 5 is absent and stands in the middle, so address 2 is only set if the list goes on
    // after a failure. The short timeout limits the wait for the missing reply.
    const auto r = Cli({"settime", "--address", "1,5,2", "--yes", "--no-align", "--baud", Fast,
                        "--timeout", "300"});
    EXPECT_EQ(r.exitCode, 1);
    const std::string time = R"(\d\d\.\d\d\.20\d\d  \d\d:\d\d:\d\d)";
    // The rows follow the order of the list, 1, 5, 2, and the failed address gets its line in the
    // same place instead of ending the output.
    EXPECT_TRUE(std::regex_match(
        r.out, std::regex("address   1  " + time +
                          "\n"
                          // the window's text, then the detail
                          "address   5  failed: Ошибка записи даты\\.; [^\n]*no reply[^\n]*\n"
                          "address   2  " +
                          time + "\n")))
        << r.out;
    // Standard error carries only the summary, as the reason is already in the address's own row.
    // One failure is enough for exit code 1.
    EXPECT_EQ(r.err, "ks7342 settime: 1 of 3 addresses failed: 5\n");
    sim.WithBus([&](sim::InstrumentBus& bus) {
        for (const sim::Instrument& i : bus.Instruments()) {
            EXPECT_NE(i.LastSettingWord(), Untouched) << int(i.Address());
        }
    });
}

TEST_F(BusCliTest, ClockReadsEachAddressOfAList) {
    auto& sim = StartBus(6, {1, 2, 3}, 115200);
    // Which instrument each read reaches is the point here, not how finely: one bracket each.
    const auto json = Cli({"clock", "--address", "1-3", "--json", "--quick", "--baud", Fast});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    // A list gives a JSON array with one element per address.
    EXPECT_EQ(json.out.front(), '[');
    EXPECT_EQ(JsonAddresses(json.out), (std::vector<int>{1, 2, 3}));
    const std::vector<double> offsets = JsonNumbers(json.out, "offset_ms");
    const std::vector<double> uncertainties = JsonNumbers(json.out, "uncertainty_ms");
    ASSERT_EQ(offsets.size(), 3u);
    ASSERT_EQ(uncertainties.size(), 3u);
    // Each read its own instrument: the simulator puts each a step further ahead.
    for (std::size_t n = 0; n < 3; ++n) {
        // The expected offsets are 0, 1 and 2 steps. Each may miss by its own reported uncertainty
        // plus 1 ms; reads that all reached the same instrument would show no steps.
        EXPECT_NEAR(offsets[n], sim::BusClockOffsetStepMs * static_cast<double>(n),
                    uncertainties[n] + 1.0)
            << json.out;
    }

    // At takes an address, not a position: the scan test with a single instrument at address 2
    // also uses At(2).
    sim.WithBus([](sim::InstrumentBus& bus) { bus.At(2)->SetClockWord(DeviceTimeNotSet); });
    const auto table = Cli({"clock", "--address", "3,2", "--quick", "--baud", Fast});
    EXPECT_EQ(table.exitCode, 1);
    // The list 3,2 is printed in that order. An instrument whose time is not set answers, yet its
    // row is a failure with the message in place of the columns.
    EXPECT_TRUE(std::regex_match(
        table.out,
        std::regex(
            "address  instrument time          offset        uncertainty  drift\n"
            R"(      3  20\d\d-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}  [+-]\d+\.\d ms +\d+\.\d ms +\S+.*)"
            "\n      2  failed: Время в приборе не установлено. Сначала установите "
            "текущее время.\n")))
        << table.out;
    EXPECT_EQ(table.err, "ks7342 clock: 1 of 2 addresses failed: 2\n");
}

TEST_F(BusCliTest, CorrectTimeReportsEachAddressOfAListAndWritesNothing) {
    // A drift of 20 ppm over 10 days comes to 17.28 s (864000 s times 0.00002), which gives
    // correcttime something to report.
    auto& sim = StartBus(6, {1, 2}, 115200, {.driftPpm = 20, .ageDays = 10});
    const auto text =
        Cli({"correcttime", "--address", "1,2,7", "--no", "--baud", Fast, "--timeout", "300"});
    EXPECT_EQ(text.exitCode, 1);
    for (const char* shown : {"address 1:\nСправочная информация.", "address 2:\nСправочная",
                              "address 7:\nfailed: Ошибка чтения даты.; COM6, address 7"}) {
        EXPECT_NE(text.out.find(shown), std::string::npos) << shown << text.out;
    }
    EXPECT_EQ(text.err, "ks7342 correcttime: 1 of 3 addresses failed: 7\n");

    // With --json the readable report moves to standard error, so that standard output holds
    // nothing but JSON. Address 7 is left out this time and the exit code becomes 0.
    const auto json = Cli({"correcttime", "--address", "2,1", "--no", "--json", "--baud", Fast});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(JsonAddresses(json.out), (std::vector<int>{2, 1})) << json.out;
    EXPECT_EQ(JsonNumbers(json.out, "drift_ppm").size(), 2u) << json.out;
    EXPECT_NE(json.err.find("address 2:\nСправочная"), std::string::npos) << json.err;
    // Checked after both runs: the answer --no must leave the correction register at 0 in every
    // instrument.
    sim.WithBus([](sim::InstrumentBus& bus) {
        for (const sim::Instrument& i : bus.Instruments()) {
            EXPECT_EQ(i.CorrectionRegisterValue(), 0) << int(i.Address());
        }
    });
}

// A port that does not open stops a list at once, with the message and the detail a single
// address gets.
TEST_F(BusCliTest, AListOnAPortThatDoesNotOpenStopsWithItsMessage) {
    LinkNothingAs(7);
    const auto r = Cli({"clock", "--port", "COM7", "--address", "1-3"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.rfind("Нельзя открыть   COM-порт\nCOM7 (", 0), 0u) << r.err;
    // Only the message and its detail: no per-address failures and no summary line, as there would
    // be for a list that ran.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    EXPECT_EQ(r.out, "") << "no table without a row";
}

// The line hangs up at the second address of three: the list stops there with the hang-up's
// detail instead of failing every address left the same way.
TEST_F(BusCliTest, AListStopsWhereTheLineHungUp) {
    auto& sim = StartBus(6, {1, 2, 3}, 115200);
    cli::LinkOptions line = cli::DefaultLinkOptions();
    // The index counts from 0, so 5 is the COM6 that the messages name.
    line.portIndex = 5;
    line.baud = 115200;
    line.addresses = {1, 2, 3};
    std::vector<int> tried;
    // Called once per address, with at narrowed to that single address. The first call makes a
    // real clock read and returns its success; the second brings the line down, and false reports
    // the address as failed.
    const auto one = [&](Link& link, cli::CliHost& host, const cli::LinkOptions& at) {
        tried.push_back(at.Address());
        if (at.Address() == 1) return RunClockRead(link, host, {.quick = true}).read;
        RunCommandFrame(link, host, [&](const LineChoice& l) {
            // Stopping here, inside the command and before the sample, makes the read itself meet
            // the hang-up. Stopped any earlier, the failure could be one of opening the port.
            sim.Stop();
            ClockSample sample;
            return CommandFailure{CommandMessage::ClockReadFailed, 0,
                                  SampleClock(link, l.deviceNumber, sample)};
        });
        return false;
    };
    std::ostringstream out;
    std::ostringstream trace;
    const cli::ListRun run = cli::RunAtEachAddress(
        line, cli::AnswerPolicy::No, out, one, [](const cli::AddressOutcome&) {}, trace);
    // Address 3 must be missing: the list ends at the address where the hang-up showed, without
    // trying the next.
    EXPECT_EQ(tried, (std::vector<int>{1, 2}));
    EXPECT_TRUE(run.lineHungUp);
    std::ostringstream err;
    EXPECT_EQ(cli::ListExitCode("clock", run, err), cli::ExitFailed);
    // The summary names the address where the list stopped instead of counting failures, and the
    // command's own message and detail follow it.
    EXPECT_NE(err.str().find("ks7342 clock: the line has hung up; the list stopped at address 2\n"
                             "Ошибка чтения даты.\nCOM6, address 2, 115200 bit/s: the line has "
                             "hung up"),
              std::string::npos)
        << err.str();
}

TEST_F(BusCliTest, ScanFindsExactlyTheServedAddresses) {
    StartBus(6, {2, 5, 9}, 115200);
    // Without --from the scan starts at 1, so the gaps between 2, 5 and 9 and the range up to 12
    // are asked too and must not produce entries.
    const auto json = Cli({"scan", "--to", "12", "--json", "--baud", Fast});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(JsonAddresses(json.out), (std::vector<int>{2, 5, 9})) << json.out;
    EXPECT_EQ(JsonNumbers(json.out, "offset_ms").size(), 3u) << json.out;
    EXPECT_EQ(json.err, "");  // no progress line off a terminal

    // A range with no instrument in it is a failure with empty output. The hint about --baud is
    // needed because a wrong speed looks the same as an empty line.
    const auto none = Cli({"scan", "--from", "10", "--to", "12", "--baud", Fast});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err,
              "ks7342 scan: no instrument answered at addresses 10..12 on COM6 at 115200 bit/s\n"
              "an instrument set to another speed answers only at its own: try another --baud\n");
}

TEST_F(BusCliTest, ScanShowsAClockWordThatIsNoDateAsSuchAndNeverAsADay) {
    auto& sim = StartBus(6, {1, 2}, 115200);
    // A word that is neither a valid date nor the "not set" value.
    sim.WithBus([](sim::InstrumentBus& bus) { bus.At(2)->SetClockWord(0x6300C000); });
    const std::string message =
        "Время в приборе задано неверно: 0x6300C000 — такой даты и времени не бывает. Сначала "
        "установите текущее время.";
    const auto table = Cli({"scan", "--to", "3", "--baud", Fast});
    // Exit code 0: the scan asks who answers, and an instrument with a wrong clock does answer.
    EXPECT_EQ(table.exitCode, 0) << table.err;
    EXPECT_NE(table.out.find("      2  " + message + "\n"), std::string::npos) << table.out;
    // 1899 in the table would mean that the impossible word had been turned into a date after all.
    EXPECT_EQ(table.out.find("1899"), std::string::npos) << table.out;

    const auto json = Cli({"scan", "--to", "3", "--json", "--baud", Fast});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(JsonAddresses(json.out), (std::vector<int>{1, 2})) << json.out;
    // Both addresses are listed but only address 1 has an offset; address 2 carries an error
    // object in its place.
    EXPECT_EQ(JsonNumbers(json.out, "offset_ms").size(), 1u) << json.out;
    EXPECT_NE(json.out.find("\"error\": {\"code\": null, \"message\": \"" + message + "\""),
              std::string::npos)
        << json.out;
}

TEST_F(BusCliTest, ScanListsAnImpossibleClockAloneAlikeInTextAndJsonAndNamesASilentSpeed) {
    // The only instrument has the impossible clock, so no good reading beside it can account for
    // the count or the exit code.
    auto& sim = StartBus(6, {2}, 115200);
    sim.WithBus([](sim::InstrumentBus& bus) { bus.At(2)->SetClockWord(0x6300C000); });
    const auto table = Cli({"scan", "--to", "3", "--baud", Fast});
    const auto json = Cli({"scan", "--to", "3", "--baud", Fast, "--json"});
    EXPECT_EQ(table.exitCode, 0) << table.err;
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_NE(table.out.find("1 instrument answered"), std::string::npos) << table.out;
    EXPECT_EQ(JsonAddresses(json.out), (std::vector<int>{2})) << json.out;
    EXPECT_NE(json.out.find("\"error\": {"), std::string::npos) << json.out;

    // At a speed the instrument is not set to, both forms end alike and say which speed it was.
    for (const bool asJson : {false, true}) {
        // The range is exactly the instrument's own address, which leaves the speed as the only
        // reason for silence.
        std::vector<std::string> args{"scan", "--from", "2", "--to", "2", "--baud", "9600"};
        if (asJson) args.push_back("--json");
        const auto silent = Cli(args);
        EXPECT_EQ(silent.exitCode, 1) << asJson;
        // The JSON form still prints an empty array, so a program that reads it gets valid JSON
        // even when nothing answered.
        EXPECT_EQ(silent.out, asJson ? "[]\n" : "") << asJson;
        EXPECT_NE(silent.err.find("on COM6 at 9600 bit/s\n"), std::string::npos) << silent.err;
        EXPECT_NE(silent.err.find("try another --baud"), std::string::npos) << silent.err;
    }
}

TEST_F(BusCliTest, ScanShowsItsProgressOnATerminal) {
    StartBus(6, {2}, 115200);
    // Needs a pseudo-terminal, because the progress line is not written when the output is
    // redirected, as in the tests that use Cli.
    const auto r =
        test::RunProgramOnTerminal(KS7342_PATH, {"scan", "--to", "3", "--baud", Fast}, "");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    // The carriage return goes back to the start of the line, so each address overwrites the one
    // before it. By address 3 the instrument at 2 has been counted.
    EXPECT_NE(r.out.find("\rscanning 1..3: address 3, 1 answered"), std::string::npos) << r.out;
    // A search and not a full match, since the captured text also holds the progress line. A scan
    // gives offsets in seconds, where clock gives milliseconds.
    EXPECT_TRUE(std::regex_search(
        r.out,
        std::regex(R"(      2  20\d\d-\d\d-\d\d \d\d:\d\d:\d\d  [+-]\d+\.\d s ± \d+\.\d s)")))
        << r.out;
    EXPECT_NE(r.out.find("1 instrument answered at addresses 1..3 on COM6"), std::string::npos)
        << r.out;
}

}  // namespace
}  // namespace ks
