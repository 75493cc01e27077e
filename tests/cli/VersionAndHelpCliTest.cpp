/*
 * Checks what surrounds the commands' real work: version and help texts, flags wrongly given a
 * value, when the settings file is opened, and which stream carries a question. Each test runs the
 * built programs and judges them by exit code and output, except the one on saved choices, which
 * watches the settings file through inotify while the commands run.
 */
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <regex>
#include <sstream>

#include "CliFixture.h"
#include "ProjectVersion.h"

namespace ks {
namespace {

using test::CliFixture;

class VersionAndHelpCliTest : public CliFixture {};

TEST_F(VersionAndHelpCliTest, BothProgramsTellTheProjectsVersion) {
    for (const char* program : {KS7342_PATH, KS7342_SIM_PATH}) {
        const auto r = test::RunProgram(program, {"--version"});
        EXPECT_EQ(r.exitCode, 0) << program;
        // The expected name comes from the program's own path, so one line of code serves both
        // programs.
        EXPECT_EQ(r.out, std::string(std::filesystem::path(program).filename()) + " " +
                             ProjectVersion + "\n");
    }
}

TEST_F(VersionAndHelpCliTest, HelpListsTheShortOptionsAndAlignsTheCommands) {
    const auto top = Cli({"--help"});
    ASSERT_EQ(top.exitCode, 0);
    for (const char* option : {"-h ", "-y ", "-n ", "--version", "--trace"}) {
        EXPECT_NE(top.out.find(option), std::string::npos) << option;
    }
    // Every summary of the command list starts in one column.
    std::istringstream lines(top.out.substr(top.out.find("commands:\n") + 10));
    // Holds the distinct starting columns of the summaries; perfect alignment leaves exactly one.
    std::set<std::size_t> columns;
    std::size_t commands = 0;
    for (std::string line; std::getline(lines, line) && !line.empty(); ++commands) {
        // The search starts at index 2 to skip the indent, finds the space that ends the name,
        // then the first character after the gap. For "  adc    Read" that is index 5, then column
        // 9.
        columns.insert(line.find_first_not_of(' ', line.find(' ', 2)));
    }
    EXPECT_EQ(commands, 8u);  // settime, adc, correcttime, clock, calibrate, ports, scan, exporter
    EXPECT_EQ(columns.size(), 1u) << top.out;

    const auto correcttime = Cli({"correcttime", "--help"});
    for (const char* option : {"-y, --yes", "-n, --no", "--json", "--trace"}) {
        EXPECT_NE(correcttime.out.find(option), std::string::npos) << option;
    }
}

TEST_F(VersionAndHelpCliTest, AFlagGivenAValueIsToldItTakesNone) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } const cases[] = {
        {{"settime", "--yes=1"}, "ks7342 settime: --yes takes no value\n"},
        {{"settime", "--yes", "--trace=on"}, "ks7342 settime: --trace takes no value\n"},
        {{"correcttime", "--no=1"}, "ks7342 correcttime: --no takes no value\n"},
        {{"clock", "--json=true"}, "ks7342 clock: --json takes no value\n"},
        {{"adc", "--json=1"}, "ks7342 adc: --json takes no value\n"},
        {{"clock", "--help=1"}, "ks7342 clock: --help takes no value\n"},
    };
    for (const auto& c : cases) {
        const auto r = Cli(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.says;
        // The whole of the error output is compared, so the prefix naming program and command is
        // checked too.
        EXPECT_EQ(r.err, c.says);
        EXPECT_EQ(r.out, "");
    }
}

// Watches one file for being opened.
class OpenWatch {
  public:
    // Without IN_NONBLOCK, Opened would hang when no event is pending. IN_CLOEXEC keeps the
    // descriptor from leaking into programs started by the tests.
    explicit OpenWatch(const std::string& path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(inotify_add_watch(fd_, path.c_str(), IN_OPEN), 0) << path;
    }
    ~OpenWatch() { ::close(fd_); }
    // A copy would close the same descriptor twice.
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    // True when the file was opened since the last call.
    bool Opened() const {
        // Reads until the queue is empty, so the next call reports new openings only. The events
        // need no decoding: one file is watched, for IN_OPEN alone.
        bool opened = false;
        alignas(inotify_event) char events[4096];
        while (::read(fd_, events, sizeof events) > 0) opened = true;
        return opened;
    }

  private:
    int fd_;
};

TEST_F(VersionAndHelpCliTest, OnlyACommandThatRunsReadsTheSavedChoices) {
    // The file must exist before it can be watched, and saving it first keeps this opening out of
    // the count.
    SaveChoices("\"Com\"=dword:00000006\n");
    const OpenWatch watch(os::SettingsFilePath());
    struct Case {
        std::vector<std::string> args;
        bool reads;
    } const cases[] = {
        {{"--help"}, false},
        {{"--version"}, false},
        {{"settime", "--help"}, false},
        {{"adc", "--passes", "0"}, false},
        {{"correcttime", "--bogus"}, false},
        {{"clock", "--json=1"}, false},
        {{"ports"}, false},
        {{"settime", "--yes", "--port", "COM7", "--baud", "9600"}, false},
        // The saved speed stands for the --baud not given.
        {{"settime", "--yes", "--port", "COM7"}, true},
    };
    for (const auto& c : cases) {
        // The result is ignored on purpose: only whether the file was opened matters here. The
        // rows run from requests for help and refused arguments, through a command that has both
        // port and speed given, to one that lacks the speed.
        Cli(c.args);
        EXPECT_EQ(watch.Opened(), c.reads) << c.args[0] << ' ' << c.args.back();
    }
}

TEST_F(VersionAndHelpCliTest, TheQuestionGoesToTheTerminalNotIntoStandardOutput) {
    StartInstrument(6, {.driftPpm = 21.7, .correctionRegister = 34, .ageDays = 10});
    struct Case {
        std::vector<std::string> args;
        const char* asked;
    } const cases[] = {
        {{"settime"}, "Установить текущее время ? [y/N] "},
        {{"correcttime"}, "[y/N] "},
    };
    for (const auto& c : cases) {
        // Only the input is a terminal here; output and errors are captured apart, which lets the
        // test tell where the question went.
        const auto r = test::RunProgramWithTerminalInput(KS7342_PATH, c.args, "n\n");
        EXPECT_NE(r.err.find(c.asked), std::string::npos) << c.args[0] << '\n' << r.err;
        EXPECT_EQ(r.out.find("[y/N]"), std::string::npos) << c.args[0] << '\n' << r.out;
    }
}

}  // namespace
}  // namespace ks
