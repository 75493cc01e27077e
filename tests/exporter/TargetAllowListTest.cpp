#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "ConfigHome.h"
#include "exporter/TargetAllowList.h"
#include "platform/ConfigPaths.h"

namespace ks::cli::exporter {
namespace {

namespace fs = std::filesystem;

class TargetAllowListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(os::PortsFolder());
        folder_ = home_.Path() + "/devices";
        fs::create_directories(folder_);
    }
    // A symbolic link may name a path that does not exist, which is how COM8 comes to lead
    // nowhere.
    void LinkCom(int com, const std::string& target) const {
        fs::create_symlink(target, os::PortsFolder() + "/COM" + std::to_string(com));
    }
    // The temporary stream closes at the end of the statement, so the address is on disk before a
    // check reads it.
    void RemoteCom(int com, const std::string& address) const {
        std::ofstream(os::PortsFolder() + "/COM" + std::to_string(com)) << address << '\n';
    }

    test::ScopedConfigHome home_;
    std::string folder_;
};

// Everything is decided on names, links and stat: what a target resolves to must be a serial
// device the list admits, and a character device; a network line only the operator's own.
TEST_F(TargetAllowListTest, AdmitsTheOperatorsLinesAndSerialDevicesOnly) {
    LinkCom(5, "/dev/null");  // the operator's own link: whatever it names is theirs
    LinkCom(8, folder_ + "/missing");
    RemoteCom(7, "tcp://127.0.0.1:4001");
    // The FIFO and the plain file match the glob of the second list, so only the test for a
    // character device can refuse them.
    ASSERT_EQ(::mkfifo((folder_ + "/ttyFIFO").c_str(), 0600), 0);
    std::ofstream(folder_ + "/ttyFILE") << "not a device\n";
    fs::create_symlink("/dev/null", folder_ + "/ttyLINK");

    const TargetAllowList plain;
    // The host pattern names no scheme, so it admits tcp and rfc2217 alike on port 5001, but not
    // 127.0.0.2.
    const TargetAllowList allowing({folder_ + "/*", "127.0.0.1:5*", "/dev/null"});
    struct Case {
        const TargetAllowList& list;
        std::string target;
        bool admitted;
        // The whole line key when admitted, otherwise a fragment to be found in the refusal.
        std::string lineKeyOrRefusal;
    } const cases[] = {
        {plain, "COM5", true, "/dev/null"},
        {plain, "com5", true, "/dev/null"},
        {plain, "COM6", false, "COM6 has no entry in the ports folder"},
        {plain, "COM8", false, "COM8 leads to no character device"},
        {plain, "COM7", true, "tcp://127.0.0.1:4001"},
        {plain, "tcp://127.0.0.1:4001", true, "tcp://127.0.0.1:4001"},
        {plain, "rfc2217://127.0.0.1:4001", false, "neither a ports-folder entry"},
        {plain, "tcp://127.0.0.1:5001", false, "neither a ports-folder entry"},
        {allowing, "tcp://127.0.0.1:5001", true, "tcp://127.0.0.1:5001"},
        {allowing, "rfc2217://127.0.0.1:5001", true, "rfc2217://127.0.0.1:5001"},
        {allowing, "tcp://127.0.0.2:5001", false, "neither a ports-folder entry"},
        {plain, "/dev/null", false, "is not a serial device the allow-list admits"},
        {plain, "/dev/../etc/passwd", false, "(/etc/passwd) is not a serial device"},
        {plain, "/dev/ttyUSB9999", false, "does not exist"},
        {allowing, "/dev/null", true, "/dev/null"},
        {allowing, folder_ + "/ttyFIFO", false, "is not a character device"},
        {allowing, folder_ + "/ttyFILE", false, "is not a character device"},
        // A link is judged by what it leads to: /dev/null is admitted here in its own right.
        {allowing, folder_ + "/ttyLINK", true, "/dev/null"},
        {plain, folder_ + "/ttyLINK", false, "is not a serial device"},
        {plain, "ttyUSB0", false, "a target is COMn, a device path"},
        {plain, "COM33", false, "a target is COMn, a device path"},
    };
    for (const Case& c : cases) {
        const TargetCheck check = c.list.Check(c.target);
        // Fatal on a mismatch, since the next step reads through the optional.
        ASSERT_EQ(check.admitted.has_value(), c.admitted) << c.target << ": " << check.refusal;
        if (c.admitted) {
            EXPECT_EQ(check.admitted->lineKey, c.lineKeyOrRefusal) << c.target;
        } else {
            EXPECT_NE(check.refusal.find(c.lineKeyOrRefusal), std::string::npos)
                << c.target << ": " << check.refusal;
        }
    }
}

TEST(TargetAllowListPatterns, ADeviceGlobOrAHostPortGlob) {
    // The brackets keep the colons of an IPv6 address apart from the one before the port.
    for (const char* good : {"/dev/ttyXR*", "10.1.2.*:4001", "gw1:*", "[::1]:4001"}) {
        EXPECT_TRUE(TargetAllowList::ValidPattern(good)) << good;
    }
    // A pattern without a device path needs both a host and a port: "gw1:" lacks the port, ":4001"
    // the host.
    for (const char* bad : {"", "gw1", ":4001", "gw1:", "ttyUSB*"}) {
        EXPECT_FALSE(TargetAllowList::ValidPattern(bad)) << bad;
    }
}

}  // namespace
}  // namespace ks::cli::exporter
