/*
 * Checks what the program says when a port does not open or an exchange with the instrument goes
 * wrong: a status line first, then a line that names the port and the cause, with a remedy where
 * there is one. Port failures are staged in the file system, with dangling links, a plain file, a
 * held device and tightened permissions; exchange failures are staged in the simulator. The tests
 * also look for side effects, such as output on standard output, frames on the line or a changed
 * instrument. Cases in a loop are kept apart by TearDown() and SetUp(), which give the next one an
 * empty ports folder.
 */
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>

#include "CliFixture.h"
#include "HeldDevice.h"

namespace ks {
namespace {

namespace fs = std::filesystem;
using test::CliFixture;

// A final line end adds no empty entry: "a\nb\n" gives two lines. A blank line in between is kept,
// so a stray one shows up in the counts.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

using test::HeldDevice;

class FailureDetailCliTest : public CliFixture {
  protected:
    std::string PortEntry(int com) const {
        return os::PortsFolder() + "/COM" + std::to_string(com);
    }
    // The target need not exist, which is how the dangling links are made. The entry itself must
    // not exist yet, or create_symlink() throws.
    void LinkPortTo(int com, const std::string& target) const {
        fs::create_directories(os::PortsFolder());
        fs::create_symlink(target, PortEntry(com));
    }
};

TEST_F(FailureDetailCliTest, APortThatDoesNotOpenIsNamedWithTheSystemsReasonAndTheFix) {
    struct Case {
        const char* what;
        int com;
        std::function<void()> prepare;
        const char* status;
        std::vector<std::string> says;
    };
    // This path and the texts in the table are built once, from the folder of the first SetUp().
    // The case that compares them in full therefore has to stay first; the later ones match only
    // parts that do not contain the folder.
    const std::string missing = home_ + "/missing";
    // Declared outside the table so that the device stays held after prepare() has returned, for
    // as long as the program runs.
    std::unique_ptr<HeldDevice> held;
    const Case cases[] = {
        {"a link to nothing",
         7,
         [&] { LinkPortTo(7, missing); },
         "Нельзя открыть   COM-порт",
         {"COM7 (" + PortEntry(7) + " -> " + missing + "): No such file or directory",
          "the link points at nothing"}},
        {"an adapter unplugged",
         8,
         [this] { LinkPortTo(8, "/dev/ttyUSB97"); },
         "Нельзя открыть   COM-порт",
         {"-> /dev/ttyUSB97): No such file or directory",
          "not plugged in, or it came back under another number",
          "ks7342 ports --link COM8 /dev/serial/by-id/"}},
        {"a file that is no device",
         9,
         [this] {
             // The stream is a temporary, closed at the end of this statement, so the file is
             // complete before the link to it is made.
             std::ofstream(home_ + "/plain") << "x";
             LinkPortTo(9, home_ + "/plain");
         },
         "COM-порт не существует",
         {"): not a serial (character) device"}},
        {"a port that another program holds",
         6,
         [&] {
             auto& sim = StartInstrument(6);
             held = std::make_unique<HeldDevice>(sim.SlavePath());
         },
         "Нельзя открыть   COM-порт",
         {"): held by another program; 'fuser -v /dev/pts/"}},
    };
    for (const auto& c : cases) {
        c.prepare();
        const auto r = Cli({"settime", "--yes", "--port", "COM" + std::to_string(c.com)});
        // Lets go of the device before TearDown() stops the simulator behind it; in the other
        // cases there is nothing to release.
        held.reset();
        EXPECT_EQ(r.exitCode, 1) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        const auto lines = Lines(r.err);
        // Has to be an ASSERT: lines[0] and lines[1] are read below.
        ASSERT_EQ(lines.size(), 2u) << c.what << '\n' << r.err;
        EXPECT_EQ(lines[0], c.status) << c.what;
        for (const std::string& part : c.says) {
            EXPECT_NE(lines[1].find(part), std::string::npos) << c.what << '\n' << lines[1];
        }
        TearDown();
        SetUp();
    }
}

// A user id that names nobody on this machine: a user of the test's own, in no group at all.
uid_t UnusedUserId() {
    // Counts upwards to the first id without a passwd entry: with 47000 and 47001 taken, the
    // result is 47002.
    uid_t uid = 47000;
    while (getpwuid(uid) != nullptr) ++uid;
    return uid;
}

TEST_F(FailureDetailCliTest, PermissionRefusedOutsideDialoutGivesTheUsermodFix) {
    // Root is needed twice: to give the device to another group and to start the program under
    // another user id.
    if (geteuid() != 0) GTEST_SKIP() << "only root can run the case as an unprivileged user";
    const group* dialout = getgrnam("dialout");
    if (dialout == nullptr) GTEST_SKIP() << "this system has no dialout group";
    auto& sim = StartInstrument(3);
    const std::string device = sim.SlavePath();
    ASSERT_EQ(chown(device.c_str(), 0, dialout->gr_gid), 0);
    // Read and write for root and for dialout, nothing for others. The test's user falls under
    // "others", so opening the device is refused.
    ASSERT_EQ(chmod(device.c_str(), 0660), 0);
    // The user has to reach the ports folder to find COM3 at all.
    ASSERT_EQ(chmod(home_.c_str(), 0755), 0);

    const uid_t user = UnusedUserId();
    const auto r = test::RunProgramAsUser(user, user, KS7342_PATH,
                                          {"settime", "--yes", "--port", "COM3", "--baud", "2400"});

    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Нельзя открыть   COM-порт\nCOM3 (" + PortEntry(3) + " -> " + device +
                         "): Permission denied; " + device +
                         " belongs to group dialout, which this user is not in: run 'sudo "
                         "usermod -aG dialout $USER', then log in again\n");
    // The port never opened, so nothing may have reached the line.
    EXPECT_TRUE(sim.ReceivedFrames().empty());
}

// With --trace, which shows the same from the line's side.
TEST_F(FailureDetailCliTest, AnExchangeThatFailsSaysWhatCameBack) {
    struct Case {
        const char* what;
        std::function<void(sim::SimServer&)> fault;
        const char* timeout;  // the instrument's own deadline once, a short one after
        const char* says;
        // In the trace "<-" marks what the program sends and "->" what comes back. A refusal
        // repeats the function code with its top bit set, so 0x10 returns as 0x90, followed by the
        // exception number 2. The closing "\n$" makes the refusal the last line of the trace: no
        // further request follows it.
        std::regex traceShows;
    } const cases[] = {
        {"an instrument that never answers", [](sim::SimServer& s) { s.SetSilent(true); }, "1728",
         "COM6, address 1, 115200 bit/s: no reply within 1728 ms; check the instrument's "
         "address and speed, the cabling and its power",
         std::regex(R"(\d\d:\d\d:\d\d\.\d{3} <- 01 10 0E E0 [0-9A-F ]+
\d\d:\d\d:\d\d\.\d{3} no reply after 1728 ms)")},
        {"an instrument that refuses the request",
         [](sim::SimServer& s) { s.SetExceptionReply(2); }, "300",
         "COM6, address 1, 115200 bit/s: the instrument refused the request: exception 2 "
         "(illegal data address)",
         // Taken as the refusal it is, the moment its five bytes are in.
         std::regex(R"(\d\d:\d\d:\d\d\.\d{3} -> 01 90 02 [0-9A-F]{2} [0-9A-F]{2}\n$)")},
    };
    // Trace lines and messages share standard error; the leading time of day is what tells them
    // apart.
    const std::regex traceLine(R"(\d\d:\d\d:\d\d\.\d{3} .*)");
    for (const auto& c : cases) {
        auto& sim = StartInstrument(6, {}, 115200);
        c.fault(sim);
        const auto r = Cli({"settime", "--yes", "--no-align", "--port", "COM6", "--baud", "115200",
                            "--timeout", c.timeout, "--trace"});
        EXPECT_EQ(r.exitCode, 1) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        std::string trace;
        std::vector<std::string> shown;
        for (const std::string& line : Lines(r.err)) {
            if (std::regex_match(line, traceLine)) {
                trace += line + '\n';
            } else {
                shown.push_back(line);
            }
        }
        // Compared as a whole, so an extra message line fails the test as surely as a missing one.
        EXPECT_EQ(shown, (std::vector<std::string>{"Ошибка записи даты.", c.says})) << c.what;
        EXPECT_TRUE(std::regex_search(trace, c.traceShows)) << c.what << '\n' << trace;
        TearDown();
        SetUp();
    }
}

// An instrument that answers the function asked, with a sound frame, about another register or
// count may not have done the write: the command fails with what came back, and the instrument
// is as it was.
TEST_F(FailureDetailCliTest, AReplyToAnotherRequestIsAFailureNeverASuccess) {
    struct Case {
        // The two echo cases spoil the reply to a write, by register (0x0EE1 for 0x0EE0) or by
        // count (0 for 1). The last spoils a read: 3 registers of 2 bytes are 6 bytes, and the
        // reply claims 8.
        sim::Misreply misreply;
        std::vector<std::string> args;
        const char* text;
        const char* says;
    } const cases[] = {
        {sim::Misreply::EchoOtherRegister,
         {"settime", "--yes", "--no-align"},
         "Ошибка записи даты.",
         "COM6, address 1, 115200 bit/s: the instrument answered a write to 0x0EE0 with 0x0EE1; "
         "the write is not known to have been done"},
        {sim::Misreply::EchoOtherCount,
         {"correcttime", "--yes"},
         "Ошибка записи параметра.",
         "COM6, address 1, 115200 bit/s: the instrument answered a write of 1 register to "
         "0x0EE2 with a count of 0; the write is not known to have been done"},
        {sim::Misreply::ReadByteCountOff,
         {"clock", "--quick"},
         "Ошибка чтения даты.",
         "COM6, address 1, 115200 bit/s: the instrument answered a read of 3 registers from "
         "0x0EE0 with a byte count of 8, not 6"},
    };
    for (const auto& c : cases) {
        // A day at 40 ppm is about 3.5 s, which gives `correcttime` an error to correct, so it
        // gets as far as its write. The code starts at 0, so a 0 at the end means that the new one
        // was not stored.
        auto& sim =
            StartInstrument(6, {.driftPpm = 40, .ageDays = 1, .misreply = c.misreply}, 115200);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--baud", "115200"});
        const auto r = Cli(args);
        EXPECT_EQ(r.exitCode, 1) << c.says;
        // Searched for, not compared whole; the joined text still requires the detail to begin
        // right below the status line.
        EXPECT_NE(r.err.find(std::string(c.text) + "\n" + c.says), std::string::npos) << r.err;
        sim.WithInstrument([](sim::Instrument& i) {
            EXPECT_FALSE(i.LastClockWrite().has_value());
            EXPECT_EQ(i.CorrectionCode(), 0);
        });
        TearDown();
        SetUp();
    }
}

}  // namespace
}  // namespace ks
