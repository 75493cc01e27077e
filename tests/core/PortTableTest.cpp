/*
 * Checks how COM ports are opened, recorded and closed, with symbolic links named COM1, COM2 and
 * so on standing for the devices. A test links a name to a pseudo-terminal or to something
 * unsuitable, asks for ports by a bit mask, opens them and reads the status kept for the port. The
 * table counts ports from 0 while links and the opener use COM numbers from 1, so COM12 is index
 * 11 and bit 0x800. Counts of open descriptors show that neither a failure nor a close leaves one
 * behind.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "ConfigHome.h"
#include "Pty.h"
#include "line/LineSpeeds.h"
#include "line/PortTable.h"
#include "platform/ConfigPaths.h"
#include "text/StatusText.h"

namespace ks {
namespace {

namespace fs = std::filesystem;

// Each test gets its own ports folder and a clean port table.
class PortTableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(os::PortsFolder());
        table_.SetBaudRate(9600);
        // Every opening goes through to the system; the table's own bookkeeping is what the
        // tests watch, with the COM numbers it asked for.
        table_.SetOpener([this](int comNumber, std::int32_t baud) {
            // Noted before the opening is tried, so ports that fail to open appear in the list
            // too.
            tried_.push_back(comNumber);
            return OpenSerialTransport(comNumber, baud);
        });
        // Taken before a test makes its pseudo-terminal, which is why later counts allow for two
        // more descriptors.
        descriptorsBefore_ = test::OpenDescriptorCount();
    }
    void TearDown() override { table_.CloseOpened(); }

    // The target need not exist: a symbolic link may point at nothing, and that is how a missing
    // device is made.
    void LinkPort(int com, const std::string& target) {
        fs::create_symlink(target, os::PortsFolder() + "/COM" + std::to_string(com));
    }

    test::ScopedConfigHome configHome_;
    // Refers into configHome_, so it must stay declared after it: members are initialised in the
    // order of declaration.
    const std::string& home_ = configHome_.Path();
    int descriptorsBefore_ = 0;
    std::vector<int> tried_;
    PortTable table_;
};

TEST_F(PortTableTest, OpeningFailuresGiveTheirStatusAndLeaveNothingOpen) {
    const std::string regularFile = home_ + "/not-a-device";
    std::ofstream(regularFile) << "x";
    struct Case {
        const char* what;
        std::string target;
        StatusCode status;
    } const cases[] = {
        {"nothing behind the name", home_ + "/missing-device", StatusCannotOpenPort},
        {"a regular file", regularFile, StatusPortDoesNotExist},
        {"a character device that is no terminal", "/dev/null", StatusPortSettingsFailed},
    };
    // A new number for each case, since the earlier links stay and a link cannot be created over
    // an existing name.
    int com = 1;
    for (const Case& c : cases) {
        LinkPort(com, c.target);
        // Counts on a request replacing the one before. Were COM1 still asked for, the opening
        // would stop at its failure and never reach COM2.
        table_.Request(PortMask(com - 1));
        EXPECT_FALSE(table_.OpenRequested()) << c.what;
        EXPECT_EQ(table_.Record(com - 1).status, c.status) << c.what;
        EXPECT_EQ(table_.Opened(), 0u) << c.what;
        EXPECT_EQ(test::OpenDescriptorCount(), descriptorsBefore_) << c.what;
        ++com;
    }
    // The record of the first case is still there after the later ports were tried.
    EXPECT_EQ(StatusText(table_.Record(0).status), "Нельзя открыть   COM-порт");
}

TEST_F(PortTableTest, APortHeldByAnotherOpenerCannotBeOpened) {
    test::PtyMaster line;
    line.LinkAs(3);
    const int holder = ::open(line.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    // flock locks belong to an open file, not to a process, so this second descriptor shuts out
    // the table's own opening even within one process. Closing the holder releases the lock.
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    table_.Request(PortMask(2));
    EXPECT_FALSE(table_.OpenRequested());
    EXPECT_EQ(table_.Record(2).status, StatusCannotOpenPort);
    ::close(holder);
    // No new request is made: the failed opening left the port requested, and trying again
    // replaces its recorded status.
    EXPECT_TRUE(table_.OpenRequested());
    EXPECT_EQ(table_.Record(2).status, StatusOk);
}

TEST_F(PortTableTest, OpensWithTheInstrumentLineSettingsAtEverySpeed) {
    test::PtyMaster line;
    line.LinkAs(7);
    for (std::int32_t baud : SpeedTable) {
        table_.SetBaudRate(baud);
        // Opens the port directly, outside the table's record of opened ports. The opening is held
        // by this pass of the loop, and the descriptor count at the end shows that it was closed
        // with it.
        const PortOpening port = table_.Open(6);
        ASSERT_EQ(port.status, StatusOk) << baud;
        termios tio{};
        ASSERT_EQ(tcgetattr(static_cast<int>(port.port->NativeHandle()), &tio), 0);
        EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        // CSTOPB set means two stop bits. With CS8 and no parity, a byte then takes 11 bits on the
        // wire.
        EXPECT_NE(tio.c_cflag & CSTOPB, 0u);
        EXPECT_EQ(tio.c_cflag & (PARENB | CRTSCTS), 0u);
        EXPECT_NE(tio.c_cflag & CREAD, 0u);
        EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), 0u);
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);
        // With both at 0 a read returns at once with whatever has arrived, even nothing, so
        // waiting for input has to be done apart from the read.
        EXPECT_EQ(tio.c_cc[VMIN], 0);
        EXPECT_EQ(tio.c_cc[VTIME], 0);
        EXPECT_EQ(cfgetospeed(&tio), cfgetispeed(&tio));
    }
    table_.SetBaudRate(1200);  // not a speed of the list: the terminal settings are refused
    EXPECT_EQ(table_.Open(6).status, StatusPortSettingsFailed);
    EXPECT_EQ(test::OpenDescriptorCount(), descriptorsBefore_ + 2);  // the pty's own two
}

TEST_F(PortTableTest, InputWaitingBeforeTheOpeningIsDiscarded) {
    test::PtyMaster line;
    line.LinkAs(2);
    line.Write(test::Hex("55 AA 55"));
    // Gives the bytes time to reach the terminal's input queue, so that the opening really has
    // something to discard.
    usleep(20'000);
    table_.Request(PortMask(1));
    ASSERT_TRUE(table_.OpenRequested());
    std::uint8_t buf[8];
    EXPECT_EQ(table_.Record(1).handle->Read(buf), 0);
}

TEST_F(PortTableTest, AnOpenPortIsNeitherReopenedNorRecordedAgainAndItsStatusOutlivesTheClose) {
    test::PtyMaster line;
    line.LinkAs(12);
    table_.Request(PortMask(11));
    ASSERT_TRUE(table_.OpenRequested());
    EXPECT_EQ(table_.Opened(), 0x800u);
    const Transport* handle = table_.Line(11);
    // Asking again for a port that is already open succeeds without calling the opener.
    EXPECT_TRUE(table_.OpenRequested());
    EXPECT_EQ(table_.Line(11), handle);
    EXPECT_EQ(tried_, std::vector<int>{12});  // no second opening, so nothing recorded again

    table_.CloseOpened();
    EXPECT_EQ(table_.Opened(), 0u);
    // Closing clears the opened ports but not the request, so the same ports could be opened
    // again.
    EXPECT_EQ(table_.Requested(), 0x800u);
    EXPECT_EQ(table_.Record(11).status, StatusOk);
    EXPECT_EQ(test::OpenDescriptorCount(), descriptorsBefore_ + 2);
}

TEST_F(PortTableTest, OpeningStopsAtTheFirstFailingPortAndKeepsEarlierOnesOpen) {
    test::PtyMaster first;
    test::PtyMaster third;
    first.LinkAs(1);
    third.LinkAs(3);
    table_.Request(PortMask(0) | PortMask(1) | PortMask(2));  // COM2 has nothing behind it
    // The link is made after the request but before the opening, when the name is first needed.
    LinkPort(2, home_ + "/missing");
    EXPECT_FALSE(table_.OpenRequested());
    EXPECT_EQ(table_.Opened(), 1u);
    EXPECT_EQ(table_.Record(1).status, StatusCannotOpenPort);
    EXPECT_EQ(tried_, (std::vector<int>{1, 2}));  // COM3 never tried
}

TEST(StatusText, KnownCodesAndTheDefaultText) {
    struct Case {
        StatusCode code;
        const char* text;
    } const cases[] = {
        {0, "Усё нормально, ШЕФ !!!"},          {5, "Нельзя открыть   COM-порт"},
        {6, "Ошибка установок COM-порта"},      {10, "Неизвестный  прибор"},
        {16, "Невозможно записать в COM-порт"}, {18, "Невозможно считать из COM-порта"},
        {21, "COM-порт не существует"},         {31, "Прибор KS7358 не обнаружен"},
        {38, "Невозможно создать GUID"},        {1, "Неизвестная ошибка  1"},
        {39, "Неизвестная ошибка  39"},         {NoValidReply, "Неизвестная ошибка  -10000"},
    };
    // An unknown code falls back to a general text with its number after two spaces. 1 lies among
    // the known codes, 39 just past the highest one here, and NoValidReply is negative.
    for (const Case& c : cases) EXPECT_EQ(StatusText(c.code), c.text) << c.code;
}

}  // namespace
}  // namespace ks
