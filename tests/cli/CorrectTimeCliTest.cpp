/*
 * Runs the `correcttime` command as a separate program against a simulated instrument and checks
 * its exit code, its two output streams and the correction code the instrument is left with. One
 * drifting clock serves the tests, so a single expected report fits the runs that get that far.
 * Two exchanges gather what the report needs; a third, sent only on consent, writes the new code.
 * Consent comes from a flag or from an answer typed at a terminal. Loops that start an instrument
 * per case end with TearDown() and SetUp(), because COM6 is linked anew for the next one.
 */
#include <algorithm>
#include <regex>

#include "CliFixture.h"

namespace ks {
namespace {

using test::CliFixture;

// A clock gaining 21.7 ppm of its own, slowed by 8.68 ppm through code 34, last set ten days
// ago: about 30.4 ppm are left to measure, and code 5 cancels the clock's own error.
constexpr sim::InstrumentOptions Drifting{
    .driftPpm = 21.7, .correctionRegister = 34, .ageDays = 10};

// Where the speed is not the point, the fastest: the commands' exchanges take no time to speak of.
const char* const Fast = "115200";

// The line end belongs to the text, so ends_with() also proves that nothing is printed after the
// confirmation.
const char* const WrittenText = "Запись параметра прошла успешно.\n";

class CorrectTimeCliTest : public CliFixture {
  protected:
    // Asks the simulator and not the program, so a success message without a stored code does not
    // pass.
    static int Code(sim::SimServer& sim) {
        return sim.WithInstrument([](sim::Instrument& i) { return i.CorrectionCode(); });
    }

    // The report as printed: its carriage returns are line breaks.
    static void ExpectReport(const std::string& out) {
        EXPECT_EQ(out.find('\r'), std::string::npos) << out;
        EXPECT_EQ(out.rfind("Справочная информация.\n\nВремя в приборе: ", 0), 0u) << out;
        // Ten days at about 30.4 ppm is 864000 s x 30.4e-6 = 26.3 s, hence "2x.xx" seconds. The
        // offset is 7 steps of 4.34 ppm, and code 34 counts as 2 steps the other way: -2 + 7 = 5,
        // the new code. The pattern stops at the question, so what follows it is for the caller to
        // check.
        EXPECT_TRUE(std::regex_search(
            out, std::regex("\nРазность хода часов: 2\\d\\.\\d\\dсек\\.   \\(часы в приборе "
                            "опережают\\)\nТекущий установленный коэффициент: 34\nТекущее "
                            "смещение: 7 \\((29|30)\\.\\d\\d ppm\\)\nНовый коэффициент: 5\n"
                            "Записать\\?")))
            << out;
    }
};

TEST_F(CorrectTimeCliTest, UsageErrorsSayWhatIsWrongInOneLine) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } const cases[] = {
        {{"correcttime", "--yes", "--no"}, "--yes and --no exclude each other"},
        {{"correcttime", "--no=1"}, "--no takes no value"},
        {{"correcttime", "--write"}, "unknown option '--write'"},
        {{"correcttime", "--port", "COM33"}, "--port takes COM1..COM32"},
        {{"correcttime", "--address"}, "--address needs a value"},
    };
    // One instrument listens through the whole loop, so a frame sent by any of the runs would
    // still be in the list checked after it.
    auto& sim = StartInstrument(6, Drifting);
    for (const auto& c : cases) {
        const auto r = Cli(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.out, "") << c.says;
    }
    EXPECT_TRUE(sim.ReceivedFrames().empty());
}

TEST_F(CorrectTimeCliTest, HelpDocumentsTheCommand) {
    EXPECT_NE(Cli({"--help"}).out.find("correcttime"), std::string::npos);
    const auto help = Cli({"correcttime", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option : {"--port COMn", "--address N", "--baud B", "--yes", "--no"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
}

TEST_F(CorrectTimeCliTest, ReportsAndWritesOnlyWhenToldTo) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool written;
        const char* err;
    } const cases[] = {
        {"--yes", {"correcttime", "--yes", "--baud", Fast}, true, ""},
        {"-y", {"correcttime", "-y", "--baud", Fast}, true, ""},
        {"--no", {"correcttime", "--no", "--baud", Fast}, false, ""},
        {"no flag and no terminal",
         {"correcttime", "--baud", Fast},
         false,
         "ks7342 correcttime: no terminal to confirm on; nothing written (pass --yes to write)\n"},
    };
    for (const auto& c : cases) {
        auto& sim = StartInstrument(6, Drifting, 115200);
        // A "y" waits on standard input in all the cases. The one without a flag shows that this
        // is no consent when there is no terminal: nothing is written, yet the exit code is 0.
        const auto r = Cli(c.args, "y\n");
        EXPECT_EQ(r.exitCode, 0) << c.what << r.err;
        ExpectReport(r.out);
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_EQ(r.out.ends_with(WrittenText), c.written) << c.what << r.out;
        // Two requests feed the report and the third is the write.
        EXPECT_EQ(sim.ReceivedFrames().size(), c.written ? 3u : 2u) << c.what;
        EXPECT_EQ(Code(sim), c.written ? 5 : 34) << c.what;
        // This destroys the server, so `sim` must not be used past this point.
        TearDown();
        SetUp();
    }
}

TEST_F(CorrectTimeCliTest, OnATerminalItAsksAfterTheReport) {
    // Only a "y", in either case, leads to a write; a bare Enter counts as a refusal.
    struct Case {
        const char* typed;
        bool written;
    } const cases[] = {{"y\n", true}, {"Y\n", true}, {"n\n", false}, {"\n", false}};
    for (const auto& c : cases) {
        auto& sim = StartInstrument(6, Drifting, 115200);
        const auto r =
            test::RunProgramOnTerminal(KS7342_PATH, {"correcttime", "--baud", Fast}, c.typed);
        EXPECT_EQ(r.exitCode, 0) << c.typed << r.out;
        EXPECT_NE(r.out.find("Записать?"), std::string::npos) << r.out;
        // Searched without its line end, as a terminal usually turns "\n" into "\r\n"; WrittenText
        // and ExpectReport(), which rejects carriage returns, would not fit here.
        EXPECT_EQ(r.out.find("Запись параметра прошла успешно.") != std::string::npos, c.written)
            << c.typed << r.out;
        EXPECT_EQ(Code(sim), c.written ? 5 : 34) << c.typed;
        TearDown();
        SetUp();
    }
}

TEST_F(CorrectTimeCliTest, FailuresPrintTheWindowsMessageAndExitOne) {
    struct Case {
        const char* what;
        // Called once the instrument is running and before the program starts.
        std::function<void(sim::SimServer&)> prepare;
        std::vector<std::string> args;
        const char* message;
        const char* detail;  // how the second line begins; null: there is none
        // True when the failure comes so late that the report is already on standard output.
        bool reported;
    } const cases[] = {
        {"no instrument answers",
         [](sim::SimServer& s) { s.SetSilent(true); },
         {"correcttime", "--yes", "--timeout", "300"},
         "Ошибка чтения даты.\n",
         "COM6, address 1, 2400 bit/s: no reply within 300 ms;",
         false},
        {"nothing behind the port",
         [](sim::SimServer&) {},
         {"correcttime", "--yes", "--port", "COM7"},
         "Нельзя открыть   COM-порт\n",
         "COM7 (",
         false},
        {"the clock never set",
         [](sim::SimServer& s) {
             s.WithInstrument([](sim::Instrument& i) { i.SetClockWord(DeviceTimeNotSet); });
         },
         {"correcttime", "--yes"},
         "Время в приборе не установлено. Сначала установите текущее время.\n",
         nullptr,
         false},
        {"a last setting on 31 February",
         [](sim::SimServer& s) {
             s.WithInstrument([](sim::Instrument& i) { i.SetLastSettingWord(0x607CA000); });
         },
         {"correcttime", "--yes"},
         "Время последней коррекции в приборе задано неверно: 0x607CA000 — такой даты и времени "
         "не бывает. Сначала установите текущее время.\n",
         nullptr,
         false},
        {"the write goes unanswered",
         [](sim::SimServer& s) {
             // Requests 1 and 2 are still answered, so the report comes out; the silence begins
             // with request 3, the write.
             s.SetFaultFromRequest(3);
             s.SetSilent(true);
         },
         {"correcttime", "--yes", "--timeout", "300"},
         "Ошибка записи параметра.\n",
         "COM6, address 1, 2400 bit/s: no reply within 300 ms;",
         true},
    };
    for (const auto& c : cases) {
        auto& sim = StartInstrument(6, Drifting);
        c.prepare(sim);
        LinkNothingAs(7);
        const auto r = Cli(c.args);
        EXPECT_EQ(r.exitCode, 1) << c.what;
        if (c.detail == nullptr) {
            EXPECT_EQ(r.err, c.message) << c.what;
        } else {
            EXPECT_EQ(r.err.rfind(c.message + std::string(c.detail), 0), 0u) << c.what << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
        }
        if (c.reported) {
            ExpectReport(r.out);
        } else {
            EXPECT_EQ(r.out, "") << c.what;
        }
        // The cases all pass --yes, so an unchanged 34 is the failure's doing and not a lack of
        // consent.
        EXPECT_EQ(Code(sim), 34) << c.what;
        TearDown();
        SetUp();
    }
}

}  // namespace
}  // namespace ks
