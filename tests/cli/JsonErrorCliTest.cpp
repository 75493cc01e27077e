/*
 * Runs ks7342 with --json against ports and simulated instruments that fail in a chosen way, and
 * checks the error it reports. The JSON a run prints goes through JsonLeaves into a flat map from
 * key to JSON text, and ExpectError compares the code, message and detail found there under a
 * prefix: "error" for a whole run, "1.error" for the second entry of a list. The table of failed
 * runs takes the fixture down and sets it up again between cases, so that the port, lock or
 * simulator of one case does not reach the next.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>

#include "CliFixture.h"
#include "HeldDevice.h"
#include "JsonLeaves.h"

namespace ks {
namespace {

using Leaves = std::map<std::string, std::string>;

// An absent key reads as (missing), which is no JSON text, so a comparison with any expected leaf
// fails and shows the reason. It also keeps an absent key apart from a key whose value is null.
std::string Leaf(const Leaves& json, const std::string& key) {
    const auto found = json.find(key);
    return found == json.end() ? "(missing)" : found->second;
}

// A JSON string's text, quotes included, for comparing with a leaf.
std::string Quoted(const std::string& text) {
    // Nothing is escaped here, so the text must hold no quote, backslash or control character.
    // Cyrillic needs no care, because the leaves keep it as UTF-8.
    return "\"" + text + "\"";
}

// The computer's clock as the system reports it to the ks7342 the tests run, while it lives.
class HostClockNamed {
  public:
    // The variable must be set before ks7342 starts, since a process gets its environment at its
    // start.
    explicit HostClockNamed(const char* state) { setenv("KS_TEST_HOST_CLOCK", state, 1); }
    // Removes the variable instead of bringing back an earlier value, so two of these must not
    // overlap: the end of the inner one would leave the outer one without its clock.
    ~HostClockNamed() { unsetenv("KS_TEST_HOST_CLOCK"); }
    HostClockNamed(const HostClockNamed&) = delete;
    HostClockNamed& operator=(const HostClockNamed&) = delete;
};

using test::HeldDevice;

class JsonErrorCliTest : public test::CliFixture {
  protected:
    // `error` (the prefix of the error object's keys) in `json` is {code, message, detail}:
    // code and message exactly, as JSON text; detail null or holding `detailPart`.
    static void ExpectError(const Leaves& json, const std::string& error, const std::string& code,
                            const std::string& message, const char* detailPart,
                            const std::string& what) {
        EXPECT_EQ(Leaf(json, error + ".code"), code) << what;
        EXPECT_EQ(Leaf(json, error + ".message"), message) << what;
        const std::string detail = Leaf(json, error + ".detail");
        // A null pointer asks for the JSON value null to be there; a missing key gives (missing)
        // and fails.
        if (detailPart == nullptr) {
            EXPECT_EQ(detail, "null") << what;
        } else {
            // The leaf is never empty, being JSON text or (missing), so front() is defined. The
            // opening quote proves that the detail is a string and not null, a number or an absent
            // key.
            EXPECT_EQ(detail.front(), '"') << what << ": " << detail;
            EXPECT_NE(detail.find(detailPart), std::string::npos) << what << ": " << detail;
        }
    }
};

// The run of three spaces belongs to the expected text: messages are compared whole, so closing it
// up would fail every case that uses this constant.
const std::string PortCannotOpen = Quoted("Нельзя открыть   COM-порт");
const std::string ClockReadFailed = Quoted("Ошибка чтения даты.");

// A command that ends without a result prints the error object as its whole output, with the
// exit code it always had, and still says why on standard error.
TEST_F(JsonErrorCliTest, AFailedRunPrintsTheErrorObjectAlone) {
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::vector<std::string> args;
        int exitCode;
        std::string code;
        std::string message;
        const char* detailPart;  // null: the detail is null
        const char* onStandardError;
    };
    // These steps only describe a setup. The loop calls the one its case names just before the
    // run, so the table can be built without starting an instrument.
    const auto nothingAt7 = [this] { LinkNothingAs(7); };
    const auto plainFileAt9 = [this] {
        // The folder has to exist before the link can be made in it. The link leads to an ordinary
        // file, so the path opens onto something that is there but is no serial device, which has
        // its own status, 21, where a link to nothing gives 5.
        std::filesystem::create_directories(os::PortsFolder());
        std::ofstream(home_ + "/plain") << "x";
        std::filesystem::create_symlink(home_ + "/plain", os::PortsFolder() + "/COM9");
    };
    // The simulator runs at 115200, so the cases that use it need the matching --baud from `fast`.
    const auto silent = [this] { StartInstrument(6, {}, 115200).SetSilent(true); };
    const auto refusing = [this] { StartInstrument(6, {}, 115200).SetExceptionReply(2); };
    const auto clockNotSet = [this] {
        // The exchange itself succeeds here and only the value read is unusable, which is why the
        // case expects a null code and not -10000.
        StartInstrument(6, {}, 115200).WithInstrument([](sim::Instrument& i) {
            i.SetClockWord(DeviceTimeNotSet);
        });
    };
    // Lives outside the lambda so that the lock outlasts prepare() and is still held while ks7342
    // runs; as a local of the lambda it would be released before the run began.
    std::unique_ptr<HeldDevice> held;
    const auto heldByAnother = [this, &held] {
        held = std::make_unique<HeldDevice>(StartInstrument(6).SlavePath());
    };
    const auto none = [] {};
    // The 200 here is the number the expected "no reply within 200 ms" repeats; change both
    // together.
    const std::vector<std::string> fast{"--baud", "115200", "--timeout", "200"};
    // Takes the arguments by value and returns the longer copy, so {"clock", "--json"} becomes
    // clock --json --baud 115200 --timeout 200. It refers to `fast`, which must outlive it.
    const auto with = [&fast](std::vector<std::string> args) {
        args.insert(args.end(), fast.begin(), fast.end());
        return args;
    };
    const Case cases[] = {
        // The port's status and its text.
        {"settime, a link to nothing",
         nothingAt7,
         {"settime", "--yes", "--json", "--port", "COM7"},
         1,
         "5",
         PortCannotOpen,
         "No such file or directory",
         "Нельзя открыть   COM-порт\n"},
        {"settime to a list, a link to nothing",
         nothingAt7,
         {"settime", "--yes", "--json", "--port", "COM7", "--address", "1,2"},
         1,
         "5",
         PortCannotOpen,
         "No such file or directory",
         "Нельзя открыть   COM-порт\n"},
        {"clock, a file that is no device",
         plainFileAt9,
         {"clock", "--json", "--port", "COM9"},
         1,
         "21",
         Quoted("COM-порт не существует"),
         "not a serial (character) device",
         "COM-порт не существует\n"},
        {"correcttime, a link to nothing",
         nothingAt7,
         {"correcttime", "--no", "--json", "--port", "COM7"},
         1,
         "5",
         PortCannotOpen,
         "No such file or directory",
         "Нельзя открыть   COM-порт\n"},
        {"calibrate, a link to nothing",
         nothingAt7,
         {"calibrate", "--no", "--json", "--port", "COM7"},
         1,
         "5",
         PortCannotOpen,
         "No such file or directory",
         "Нельзя открыть   COM-порт\n"},
        {"scan, a port another program holds",
         heldByAnother,
         {"scan", "--json", "--port", "COM6"},
         1,
         "5",
         PortCannotOpen,
         "held by another program",
         "Нельзя открыть   COM-порт\n"},
        {"scan, a link to nothing",
         nothingAt7,
         {"scan", "--json", "--port", "COM7"},
         1,
         "5",
         PortCannotOpen,
         "No such file or directory",
         "Нельзя открыть   COM-порт\n"},
        {"adc, a link to nothing",
         nothingAt7,
         {"adc", "--json", "--port", "COM7"},
         1,
         "5",
         PortCannotOpen,
         "No such file or directory",
         "Нельзя открыть   COM-порт\n"},
        // The exchange's status: no valid reply, whatever came back.
        {"clock, no reply", silent, with({"clock", "--json", "--port", "COM6"}), 1, "-10000",
         ClockReadFailed, "no reply within 200 ms", "Ошибка чтения даты.\n"},
        {"correcttime, a refusal", refusing,
         with({"correcttime", "--no", "--json", "--port", "COM6"}), 1, "-10000", ClockReadFailed,
         "exception 2 (illegal data address)", "Ошибка чтения даты.\n"},
        {"settime, no reply", silent,
         with({"settime", "--yes", "--no-align", "--json", "--port", "COM6"}), 1, "-10000",
         Quoted("Ошибка записи даты."), "no reply within 200 ms", "Ошибка записи даты.\n"},
        // Refused after reading: the window's text, no status and no line to blame.
        {"clock, a clock not set", clockNotSet, with({"clock", "--json", "--port", "COM6"}), 1,
         "null", Quoted("Время в приборе не установлено. Сначала установите текущее время."),
         nullptr, "Время в приборе не установлено."},
        {"adc at the broadcast address",
         none,
         {"adc", "--json", "--address", "0"},
         1,
         "null",
         Quoted("Адрес 0 — широковещательный: приборы на него не отвечают. Укажите номер "
                "прибора от 1 до 254."),
         nullptr,
         "Адрес 0 — широковещательный"},
        // Refused by ks7342 itself: only its own line.
        {"ports, a link to a device that is not there",
         none,
         {"ports", "--link", "COM3", "/dev/ttyUSB97", "--json"},
         1,
         "null",
         "null",
         "/dev/ttyUSB97",
         "ks7342 ports: "},
    };
    for (const auto& c : cases) {
        c.prepare();
        const auto r = Cli(c.args);
        // The lock has done its work once the run is over; letting it go here closes the device
        // before TearDown.
        held.reset();
        EXPECT_EQ(r.exitCode, c.exitCode) << c.what << '\n' << r.err;
        // JsonLeaves gives nothing when any other text surrounds the value, so a report or warning
        // that strayed onto standard output fails the check below.
        const auto json = test::JsonLeaves(r.out);
        ASSERT_TRUE(json) << c.what << ": no one JSON value in '" << r.out << "'";
        // Three leaves are code, message and detail and nothing else. A null counts as a leaf, so
        // the number is the same for errors without a status.
        EXPECT_EQ(json->size(), 3u) << c.what << ": " << r.out;
        ExpectError(*json, "error", c.code, c.message, c.detailPart, c.what);
        EXPECT_NE(r.err.find(c.onStandardError), std::string::npos) << c.what << '\n' << r.err;
        // The framework calls these two around the whole test, not around each case. The closing
        // SetUp leaves a fresh fixture for the next case and, after the last one, for the
        // framework's own TearDown.
        TearDown();
        SetUp();
    }
}

// A usage error has no status and no box: code and message are null, and the detail is the line
// ks7342 prints, without its "ks7342 <command>: ".
TEST_F(JsonErrorCliTest, AUsageErrorUnderJsonIsAnErrorObjectToo) {
    // `detail` need only be part of the line, so "--baud takes " leaves the list of speeds open.
    struct Case {
        std::vector<std::string> args;
        const char* detail;
    } const cases[] = {
        {{"settime", "--json", "--baud", "7"}, "--baud takes "},
        {{"settime", "--json"}, "no terminal to confirm on; pass --yes to set the clock"},
        {{"settime", "--bogus", "--json"}, "unknown option '--bogus' (see ks7342 settime --help)"},
        {{"correcttime", "--json", "--yes", "--no"}, "--yes and --no exclude each other"},
        {{"clock", "--json", "--quick", "--precision", "5"},
         "--quick and --precision exclude each other"},
        {{"clock", "--json", "--quick=1"}, "--quick takes no value"},
        {{"calibrate", "--json", "--yes", "--no"}, "--yes and --no exclude each other"},
        {{"scan", "--json", "--from", "9", "--to", "3"}, "--from 9 is beyond --to 3"},
        {{"adc", "--json", "--address", "1,2"}, "--address takes one address here, not a list"},
        {{"ports", "--json", "--force"}, "--force goes with --link"},
        {{"frobnicate", "--json"}, "unknown command 'frobnicate' (see ks7342 --help)"},
    };
    for (const auto& c : cases) {
        const auto r = Cli(c.args);
        // 2 marks a wrong command line, apart from the 1 of a command that was understood and then
        // failed.
        EXPECT_EQ(r.exitCode, 2) << c.args.front() << '\n' << r.err;
        const auto json = test::JsonLeaves(r.out);
        ASSERT_TRUE(json) << c.args.front() << ": no one JSON value in '" << r.out << "'";
        ExpectError(*json, "error", "null", "null", c.detail, c.args.front());
        // As before, on standard error.
        EXPECT_NE(r.err.find(c.detail), std::string::npos) << r.err;
        // Without --json, nothing on standard output.
        std::vector<std::string> plain;
        // The same command once more with only --json taken out, to show that the error object
        // appears for that option alone.
        for (const std::string& a : c.args) {
            if (a != "--json") plain.push_back(a);
        }
        EXPECT_EQ(Cli(plain).out, "") << c.args.front();
    }
}

// The refusal is ks7342's own and no exchange failed, so code and message are null. The detail
// holds the refusal, while the warning about the clock is looked for on standard error.
TEST_F(JsonErrorCliTest, SetTimeRefusingADoubtfulClockSaysSoInJson) {
    StartInstrument(6);
    const HostClockNamed named("unsynchronised");
    const auto r = Cli({"settime", "--yes", "--json", "--port", "COM6"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const auto json = test::JsonLeaves(r.out);
    ASSERT_TRUE(json) << r.out;
    ExpectError(*json, "error", "null", "null", "not set; synchronise this computer's clock first",
                "unsynchronised");
    EXPECT_NE(r.err.find("warning: this computer's clock is NOT synchronised"), std::string::npos)
        << r.err;
}

// Within a result, an address's or a pass's failure is the same object under "error".
TEST_F(JsonErrorCliTest, AFailureWithinAResultIsTheSameObject) {
    // Address 2 is not on the line; 1 answers.
    StartBus(6, {1}, 115200);
    // Entries follow the order of --address: index 0 is address 1, which answers, and index 1 is
    // address 2, which does not. One failed address is enough for exit code 1.
    const auto clock = Cli(
        {"clock", "--json", "--quick", "--address", "1,2", "--baud", "115200", "--timeout", "200"});
    EXPECT_EQ(clock.exitCode, 1);
    auto json = test::JsonLeaves(clock.out);
    ASSERT_TRUE(json) << clock.out;
    // Looks for the error's inner key, so an entry that succeeded may carry a null error or none
    // at all.
    EXPECT_EQ(json->count("0.error.code"), 0u) << clock.out;
    ExpectError(*json, "1.error", "-10000", ClockReadFailed, "no reply within 200 ms", "clock");

    // The list is turned round, so the silent address comes first. Entry 1 then shows that the run
    // went on to address 1 after the failure.
    const auto settime = Cli({"settime", "--yes", "--no-align", "--json", "--address", "2,1",
                              "--baud", "115200", "--timeout", "200"});
    EXPECT_EQ(settime.exitCode, 1);
    json = test::JsonLeaves(settime.out);
    ASSERT_TRUE(json) << settime.out;
    ExpectError(*json, "0.error", "-10000", Quoted("Ошибка записи даты."), "no reply within 200 ms",
                "settime");
    EXPECT_EQ(Leaf(*json, "1.address"), "1");
    EXPECT_EQ(json->count("1.error.code"), 0u) << settime.out;

    // With --no nothing is to be written, so the failure of address 2 comes from reading its clock
    // and has the same message as in the clock command.
    const auto correct = Cli({"correcttime", "--no", "--json", "--address", "1,2", "--baud",
                              "115200", "--timeout", "200"});
    EXPECT_EQ(correct.exitCode, 1);
    json = test::JsonLeaves(correct.out);
    ASSERT_TRUE(json) << correct.out;
    ExpectError(*json, "1.error", "-10000", ClockReadFailed, "no reply within 200 ms",
                "correcttime");

    // A clock word that is no date is refused after it was read.
    sims_.back()->WithInstrument([](sim::Instrument& i) { i.SetClockWord(0x601BF000); });
    // A range of one address gives a list of one entry, hence "0.error". The word was received, so
    // there is no exchange status and the code is null; the message quotes the word itself.
    const auto impossible = Cli({"scan", "--json", "--from", "1", "--to", "1", "--baud", "115200"});
    json = test::JsonLeaves(impossible.out);
    ASSERT_TRUE(json) << impossible.out;
    ExpectError(*json, "0.error", "null",
                Quoted("Время в приборе задано неверно: 0x601BF000 — такой даты и времени не "
                       "бывает. Сначала установите текущее время."),
                nullptr, "scan");
}

// The report needs successful reads, so the silence has to begin after them: it is set to start
// from the third request. An earlier start would fail the reading and leave no report to check.
TEST_F(JsonErrorCliTest, CorrectTimeWhoseWriteFailsGivesItsReportWithTheError) {
    auto& sim = StartInstrument(6, {.driftPpm = 21.7, .ageDays = 10}, 115200);
    sim.SetFaultFromRequest(3);
    sim.SetSilent(true);
    const auto r = Cli({"correcttime", "--yes", "--json", "--baud", "115200", "--timeout", "200"});
    EXPECT_EQ(r.exitCode, 1);
    const auto json = test::JsonLeaves(r.out);
    ASSERT_TRUE(json) << r.out;
    // --yes confirmed the write, but no reply to it came, so the two fields differ, and the error
    // stands beside them in the same object.
    EXPECT_EQ(Leaf(*json, "write_confirmed"), "true");
    EXPECT_EQ(Leaf(*json, "written"), "false");
    ExpectError(*json, "error", "-10000", Quoted("Ошибка записи параметра."),
                "no reply within 200 ms", "correcttime");
}

// Parsed line by line, as adc prints an object for each pass, so the first pass has the prefix
// "0.". Unlike the other failed exchanges, this one has a status but a null message. The timeout
// is 100 here, and the detail says so.
TEST_F(JsonErrorCliTest, AdcPassThatFailsCarriesTheErrorObject) {
    StartInstrument(6, {}, 115200).SetSilent(true);
    const auto r = Cli({"adc", "--json", "--baud", "115200", "--timeout", "100"});
    EXPECT_EQ(r.exitCode, 1);
    const auto json = test::JsonLeaves(r.out, true);
    ASSERT_TRUE(json) << r.out;
    EXPECT_EQ(Leaf(*json, "0.ok"), "false");
    ExpectError(*json, "0.error", "-10000", "null", "no reply within 100 ms", "adc");
}

}  // namespace
}  // namespace ks
