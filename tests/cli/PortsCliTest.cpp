/*
 * Runs the `ports` command, and commands given a device path as `--port`, as a separate program,
 * and checks its exit code, its two output streams and the links it leaves on disk. The tests put
 * symlinks, plain files and simulated instruments where the tool looks for COM names, then compare
 * the text and JSON it prints with what was put there. Exit code 1 goes with a request that was
 * understood but failed, 2 with a command line that was refused. JSON output is flattened into key
 * and value pairs before single values are looked up.
 */
#include <filesystem>
#include <fstream>
#include <regex>

#include "CliFixture.h"
#include "JsonLeaves.h"
#include "Pty.h"

namespace ks {
namespace {

namespace fs = std::filesystem;
using test::CliFixture;

// Entries are made directly on disk rather than through `ports --link`, so the listing can be
// tested on links which that command would refuse without --force.
class PortsCliTest : public CliFixture {
  protected:
    std::string Entry(int com) const { return os::PortsFolder() + "/COM" + std::to_string(com); }
    // The target isn't checked, so a dangling link can be made on purpose. create_symlink throws
    // if the entry already exists, so each COM number can be placed only once in a test.
    void Place(int com, const std::string& target) const {
        fs::create_directories(os::PortsFolder());
        fs::create_symlink(target, Entry(com));
    }
    // Values come back as JSON text, so a string keeps its quotes and a JSON null reads as null. A
    // key that is absent gives (none), which keeps it distinct from a null value in a failure
    // message.
    std::string Leaf(const std::map<std::string, std::string>& json, const std::string& key) {
        const auto it = json.find(key);
        return it == json.end() ? "(none)" : it->second;
    }
};

TEST_F(PortsCliTest, ListsWhatEveryComNameLeadsTo) {
    auto& sim = StartInstrument(1);
    Place(3, home_ + "/missing");
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the tool looks at it.
    std::ofstream(home_ + "/plain") << "x";
    Place(4, home_ + "/plain");
    Place(5, "/dev/null");

    const auto json = Cli({"ports", "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const auto leaves = test::JsonLeaves(json.out);
    ASSERT_TRUE(leaves) << json.out;
    // The index in a key is the COM number less one: ports.2 is COM3, the dangling link, which has
    // a link but a null device. COM2 was given no entry, so ports.1 has a null link and falls back
    // to /dev/ttyS1, again the number less one.
    struct Expected {
        const char* key;
        std::string value;
    } const expected[] = {
        {"ports_folder", '"' + os::PortsFolder() + '"'},
        {"ports.0.name", "\"COM1\""},
        {"ports.0.path", '"' + Entry(1) + '"'},
        {"ports.0.link", '"' + sim.SlavePath() + '"'},
        {"ports.0.device", '"' + sim.SlavePath() + '"'},
        {"ports.0.exists", "true"},
        {"ports.0.serial_device", "true"},
        {"ports.0.may_open", "true"},
        {"ports.1.path", "\"/dev/ttyS1\""},
        {"ports.1.link", "null"},
        {"ports.2.link", '"' + home_ + "/missing\""},
        {"ports.2.exists", "false"},
        {"ports.2.device", "null"},
        {"ports.3.exists", "true"},
        {"ports.3.serial_device", "false"},
        {"ports.4.device", "\"/dev/null\""},
        {"ports.31.name", "\"COM32\""},
        {"ports.31.path", "\"/dev/ttyS31\""},
    };
    for (const auto& e : expected) EXPECT_EQ(Leaf(*leaves, e.key), e.value) << e.key;
    // COM32, at index 31, is the last name; an entry at index 32 would mean the list ran past it.
    EXPECT_EQ(leaves->count("ports.32.name"), 0u);
    // What the devices present are depends on the machine; that the list is there does not.
    const bool unreached = std::any_of(leaves->begin(), leaves->end(), [](const auto& leaf) {
        // rfind with position 0 is a prefix test, so this matches the key itself and anything
        // nested under it.
        return leaf.first.rfind("unreached", 0) == 0;
    });
    EXPECT_TRUE(unreached);

    const auto text = Cli({"ports"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    // Each row is a regular expression: " +" absorbs the column padding and the final \n pins the
    // end of the row. COM2 has two accepted endings because /dev/ttyS1 may or may not exist on the
    // machine.
    for (const std::string& row :
         {"COM1  link -> " + sim.SlavePath() + " +present, this user may open it\n",
          std::string("COM2  /dev/ttyS1 +(missing|present.*)\n"),
          "COM3  link -> " + home_ + "/missing +missing\n",
          "COM4  link -> " + home_ + "/plain +not a serial device\n"}) {
        EXPECT_TRUE(std::regex_search(text.out, std::regex(row))) << row << text.out;
    }
}

TEST_F(PortsCliTest, LinkMakesTheLinkAndKeepsAnotherDeviceWithoutForce) {
    test::PtyMaster simulated;
    std::ofstream(home_ + "/plain") << "x";
    fs::create_directories(os::PortsFolder());
    std::ofstream(Entry(4)) << "somebody's own file";
    // The steps share one ports folder and must run in this order, as each starts from the link
    // the one before left. The link to the pseudo-terminal gives way to /dev/null without --force,
    // while the link to /dev/null yields to /dev/zero only with it. The refused steps repeat the
    // earlier target in their last field, to show that a failure changes nothing.
    struct Step {
        std::vector<std::string> args;
        int exitCode;
        const char* says;       // on standard output when 0, else on standard error
        const char* com2After;  // where COM2 leads afterwards; null: nowhere
    } const steps[] = {
        {{"--link", "COM2", simulated.SlavePath()}, 0, "COM2 -> /dev/pts/", nullptr},
        {{"--link", "com2", "/dev/null"}, 0, "COM2 -> /dev/null\n", "/dev/null"},
        {{"--link", "COM2", "/dev/zero"},
         1,
         "ks7342 ports: COM2 leads to /dev/null, another device present; --force replaces that "
         "link\n",
         "/dev/null"},
        {{"--link", "COM2", "/dev/zero", "--force"}, 0, "COM2 -> /dev/zero\n", "/dev/zero"},
        {{"--link", "COM2", "/dev/zero"}, 0, "COM2 -> /dev/zero (already so)\n", "/dev/zero"},
        {{"--link", "COM2", home_ + "/missing"},
         1,
         "does not exist (plug the adapter in",
         "/dev/zero"},
        {{"--link", "COM2", home_ + "/plain"},
         1,
         "is not a serial (character) device\n",
         "/dev/zero"},
        {{"--force", "--link", "COM2", home_ + "/missing"}, 0, "COM2 -> ", "missing"},
        {{"--link", "COM4", "/dev/null", "--force"},
         1,
         "/COM4 is not a link; it is left alone\n",
         "missing"},
    };
    for (const auto& s : steps) {
        std::vector<std::string> args{"ports"};
        args.insert(args.end(), s.args.begin(), s.args.end());
        const auto r = Cli(args);
        const std::string what = s.args[1] + " " + s.args[2];
        EXPECT_EQ(r.exitCode, s.exitCode) << what << r.err;
        EXPECT_NE((s.exitCode == 0 ? r.out : r.err).find(s.says), std::string::npos)
            << what << '\n'
            << r.out << r.err;
        // read_symlink returns the stored target without following it, so it also works once COM2
        // points to a missing file. It throws if the entry is gone or is no longer a link.
        const std::string target = fs::read_symlink(Entry(2)).string();
        // The pseudo-terminal's number is known only at run time, so a null com2After is checked
        // by the /dev/pts/ prefix alone.
        EXPECT_NE(target.find(s.com2After ? s.com2After : "/dev/pts/"), std::string::npos)
            << what << ": " << target;
    }
    // is_regular_file follows links, so it would be false if COM4 had been turned into a link to
    // /dev/null.
    EXPECT_TRUE(fs::is_regular_file(Entry(4)));
}

// A device path is any bytes; JSON text is UTF-8. A byte that begins no UTF-8 sequence is written
// as U+FFFD, and a valid sequence (a Cyrillic name) as itself.
TEST_F(PortsCliTest, JsonStaysValidUtf8WhateverThePath) {
    // \xff and \xfe can't occur in UTF-8, and \xd0 starts a two-byte sequence that the end of the
    // name cuts short, so three replacements are expected, with the hyphen kept between them.
    Place(3, home_ + "/dev\xff\xfe-\xd0");
    Place(4, home_ + "/порт");
    const auto json = Cli({"ports", "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const auto leaves = test::JsonLeaves(json.out);
    ASSERT_TRUE(leaves) << json.out;
    EXPECT_NE(json.out.find("/dev\\ufffd\\ufffd-\\ufffd\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("/порт\""), std::string::npos) << json.out;
}

// With no home folder the tool says so instead of making its folders at the root.
TEST_F(PortsCliTest, WithNoHomeAndNoConfigurationFolderNoFolderIsGuessed) {
    const std::string unset[] = {"-u", "HOME", "-u", "XDG_CONFIG_HOME"};
    // env removes both variables and then starts the tool, so the child sees neither, whatever the
    // test process has set. The -u options must come before the program's path, or they would be
    // passed to the tool as its own arguments.
    const auto run = [&](std::vector<std::string> args) {
        std::vector<std::string> all(std::begin(unset), std::end(unset));
        all.push_back(KS7342_PATH);
        all.insert(all.end(), args.begin(), args.end());
        return test::RunProgram("/usr/bin/env", all);
    };
    const char* reason = "neither XDG_CONFIG_HOME nor HOME names an absolute folder";
    const auto list = run({"ports"});
    // Listing still succeeds without a folder: the names fall back to their /dev/ttyS devices, and
    // only making a link fails.
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_EQ(list.out.rfind(std::string("ports folder: none (") + reason, 0), 0u) << list.out;
    EXPECT_NE(list.out.find("COM1  /dev/ttyS0"), std::string::npos) << list.out;

    const auto json = run({"ports", "--json"});
    const auto leaves = test::JsonLeaves(json.out);
    ASSERT_TRUE(leaves) << json.out;
    EXPECT_EQ(Leaf(*leaves, "ports_folder"), "null");

    // A device and a network address are both tried, since each kind of link needs the folder to
    // be stored in.
    for (const char* target : {"/dev/null", "tcp://127.0.0.1:4001"}) {
        const auto link = run({"ports", "--link", "COM3", target});
        EXPECT_EQ(link.exitCode, 1) << target;
        EXPECT_EQ(
            link.err.rfind(std::string("ks7342 ports: there is no ports folder: ") + reason, 0), 0u)
            << link.err;
    }
    EXPECT_FALSE(fs::exists("/.config/Norvik"));
}

// A value with a line break still makes a one-line usage error, the break shown as \n.
// A device named by its path is opened as a COM name's device would be, and named by that path
// wherever the line is named, without a COM name that does not stand for it.
TEST_F(PortsCliTest, PortTakesADevicePath) {
    auto& sim = StartInstrument(1);
    const std::string device = sim.SlavePath();
    const auto set = Cli({"settime", "--yes", "--no-align", "--port", device, "--baud", "2400"});
    EXPECT_EQ(set.exitCode, 0) << set.err;
    // A recorded clock write shows that the frames reached the instrument, which the exit code
    // alone would not.
    EXPECT_TRUE(sim.WithInstrument([](auto& i) { return i.LastClockWrite(); }).has_value());
    const auto clock = Cli({"clock", "--quick", "--json", "--port", device, "--baud", "2400"});
    EXPECT_EQ(clock.exitCode, 0) << clock.err;
    const auto leaves = test::JsonLeaves(clock.out);
    ASSERT_TRUE(leaves) << clock.out;
    // COM1 leads to this same device, yet the path given must be reported, not the COM name.
    EXPECT_EQ(Leaf(*leaves, "port"), "\"" + device + "\"");
    const auto trace = Cli({"clock", "--quick", "--trace", "--port", device, "--baud", "2400"});
    EXPECT_NE(trace.err.find("the line is " + device + ", 2400 bit/s"), std::string::npos)
        << trace.err;

    struct Case {
        std::string port;
        std::string detail;  // the start of the line under the window's message
    } const cases[] = {
        {"/dev/ttyUSB97", "/dev/ttyUSB97: "},
        {"/dev/null", "/dev/null: "},
        {home_, home_ + ": "},
    };
    for (const Case& c : cases) {
        const auto r = Cli({"clock", "--port", c.port, "--baud", "2400"});
        EXPECT_EQ(r.exitCode, 1) << c.port;
        // The detail stands on the second line, under the general message. With no line break at
        // all, npos + 1 wraps to 0 and the comparison falls on the start of the text.
        const std::size_t second = r.err.find('\n') + 1;
        EXPECT_EQ(r.err.substr(second, c.detail.size()), c.detail) << r.err;
        // COM6 is the default port; seeing it here would mean the error spoke of a line the user
        // did not name.
        EXPECT_EQ(r.err.find("COM6"), std::string::npos) << r.err;
    }
    // A missing USB adapter's fix still leads to a stable name.
    const auto usb = Cli({"clock", "--port", "/dev/ttyUSB97"});
    EXPECT_NE(usb.err.find("ks7342 ports --link COMn /dev/serial/by-id/"), std::string::npos)
        << usb.err;
    // Only an absolute path: a bare name is more likely a mistyped COM name.
    EXPECT_EQ(Cli({"clock", "--port", "ttyUSB0"}).exitCode, 2);
}

TEST_F(PortsCliTest, AUsageErrorStaysOneLineWhateverTheValue) {
    struct Case {
        std::vector<std::string> args;
        const char* err;
    } const cases[] = {
        {{"clock", "--port", "COM1\nCOM2"},
         "ks7342 clock: --port takes COM1..COM32, a device path (/dev/ttyUSB0), tcp://HOST:PORT "
         "or rfc2217://HOST:PORT, not 'COM1\\nCOM2'\n"},
        {{"ports", "--link", "COM4\r\t\x01", "/dev/null"},
         "ks7342 ports: --link takes COM1..COM32, not 'COM4\\r\\t\\x01'\n"},
        {{"scan", "--bogus\nline"},
         "ks7342 scan: unknown option '--bogus\\nline' (see ks7342 scan --help)\n"},
        {{"clo\nck"}, "ks7342: unknown command 'clo\\nck' (see ks7342 --help)\n"},
    };
    // The whole of standard error is compared, so a raw control character or an extra line fails
    // the test, whether it came in an option's value, an option's name or the command itself.
    for (const auto& c : cases) {
        const auto r = Cli(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.err;
        EXPECT_EQ(r.err, c.err);
    }
}

TEST_F(PortsCliTest, UsageErrors) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } const cases[] = {
        {{"ports", "--link", "COM2"}, "--link needs a port and a device: --link COMn DEVICE"},
        {{"ports", "--link", "COM40", "/dev/null"}, "--link takes COM1..COM32, not 'COM40'"},
        {{"ports", "--force"}, "--force goes with --link"},
        {{"ports", "--json=1"}, "--json takes no value"},
        {{"ports", "--port", "COM1"}, "unknown option '--port'"},
    };
    for (const auto& c : cases) {
        const auto r = Cli(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.says;
        // Only the unknown option gets the pointer to --help, and --port is the second argument in
        // that case alone.
        EXPECT_EQ(r.err, std::string("ks7342 ports: ") + c.says +
                             (c.args[1] == "--port" ? " (see ks7342 ports --help)\n" : "\n"));
    }
    // Nothing in this test creates the folder, so its absence shows that the arguments are refused
    // before anything is written to disk.
    EXPECT_FALSE(fs::exists(os::PortsFolder()));
}

}  // namespace
}  // namespace ks
