/*
 * Checks the wording that explains a failed exchange or a port that could not be opened. Each of
 * the two tests walks a table whose rows hold hand-made facts, so no port is opened and no time is
 * waited out. The facts go to ExchangeFailureDetail or DescribePortFailure, and the returned text
 * is searched for the fragments the row names. Rows share no results, and the expectations do not
 * stop the loop, so one run reports each row that disagrees.
 */
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "Pty.h"
#include "line/Link.h"
#include "modbus/ModbusCrc.h"
#include "text/FailureDetail.h"

namespace ks {
namespace {

// Case-sensitive substring match. An empty part is found in every text, so it can't be used to ask
// for an empty detail.
bool Says(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(FailureDetail, AnExchangeSaysWhatCameBack) {
    using test::Hex;
    using test::WithCrc;
    // The fault is given, not worked out from the bytes, so a new row must pair the two sensibly.
    // In the row with 01 90 02, 90 is function 10 with the exception bit 80 set and 02 is the code
    // reported as "exception 2"; likewise code 4D comes out as 77.
    struct Case {
        const char* what;
        ExchangeFault fault;
        // The raw reply, CRC included; its size is the count quoted in the text, as in "3 of 8
        // bytes" for 01 10 0E.
        std::vector<std::uint8_t> gathered;
        int deviceNumber;
        const char* says;  // empty: no detail at all
    } const cases[] = {
        {"nothing",
         ExchangeFault::NoReply,
         {},
         1,
         "COM6, address 1, 9600 bit/s: no reply within 1728 ms; check the instrument's address"},
        {"nothing from the broadcast address",
         ExchangeFault::NoReply,
         {},
         0,
         "address 0 is the broadcast address"},
        {"three bytes", ExchangeFault::ShortReply, Hex("01 10 0E"), 1,
         "the reply was too short: 3 of 8 bytes within 1728 ms"},
        {"an exception reply, short of the reply expected", ExchangeFault::Exception,
         WithCrc("01 90 02"), 1,
         "the instrument refused the request: exception 2 (illegal "
         "data address)"},
        {"five bytes with the exception bit but no CRC of their own", ExchangeFault::ShortReply,
         Hex("01 90 02 00 00"), 1, "the reply was too short: 5 of 8 bytes"},
        {"an exception reply as long as the reply expected", ExchangeFault::Exception,
         WithCrc("01 83 04 00 00 00"), 1, "exception 4 (slave device failure)"},
        {"a code without a name", ExchangeFault::Exception, WithCrc("01 83 4D 00 00 00"), 1,
         "exception 77 (an unknown code)"},
        {"a bad CRC", ExchangeFault::BadCrc, Hex("01 10 0E E0 00 02 00 00"), 1,
         "the reply failed its CRC check"},
        {"a line gone", ExchangeFault::LineHungUp, {}, 1, "the line has hung up"},
        {"a line that never fell quiet",
         ExchangeFault::LineBusy,
         {},
         1,
         "other bytes kept arriving for 1728 ms, so the request was not sent"},
        {"a reply too long", ExchangeFault::LongReply, Hex("01 10 0E E0 00 02 00 00 00"), 1,
         "the reply was too long: 9 bytes where 8 were expected"},
        {"another instrument's reply", ExchangeFault::OtherAddress, WithCrc("07 10 0E E0 00 02"), 1,
         "the reply came from address 7, not the one asked"},
        {"a reply to another function", ExchangeFault::OtherFunction, WithCrc("01 03 0E E0 00 02"),
         1, "the reply answered function 3, not the request's"},
        {"a good reply", ExchangeFault::None, WithCrc("01 10 0E E0 00 02"), 1, ""},
    };
    for (const auto& c : cases) {
        // Only the row without a fault gets StatusOk. The hang-up row gets NoValidReply like the
        // others, although a real exchange reports StatusPortReadFailed there, so the wording is
        // tested by fault. The 8 is the expected reply length that the short and long reply texts
        // quote.
        const ExchangeResult exchange{c.fault == ExchangeFault::None ? StatusOk : NoValidReply,
                                      c.fault,
                                      c.gathered,
                                      c.deviceNumber,
                                      8,
                                      ReplyDeadlineDuration};
        // The port in LineChoice counts from zero: 5 is printed as COM6. The port number in the
        // second test's facts is printed unchanged, 3 as COM3.
        const std::string detail =
            ExchangeFailureDetail(exchange, LineChoice{5, c.deviceNumber, 9600, {}, {}});
        // An empty string here means that the detail itself must be empty, which needs an exact
        // comparison because a search for "" would pass on any text.
        if (*c.says == '\0') {
            EXPECT_EQ(detail, "") << c.what;
        } else {
            EXPECT_TRUE(Says(detail, c.says)) << c.what << ": " << detail;
        }
    }
}

// The advice depends on the reason together with the node's group and flags. With access denied, a
// user outside dialout is told to run usermod, one whose session predates the membership is told
// only to log in again, and for group tty no advice is given.
TEST(FailureDetail, APortThatDidNotOpenGetsTheFixThatFitsIt) {
    using os::SystemReason;
    // The device is always /dev/ttyUSB0 while the rows open other paths, so the expected texts
    // show which of the two names is used where. Membership and session are separate flags because
    // a running session keeps the groups it got at login.
    const auto node = [](const std::string& group, bool inGroup, bool session) {
        os::DeviceNode n;
        n.exists = true;
        n.device = "/dev/ttyUSB0";
        n.isCharacterDevice = true;
        n.group = group;
        n.userInGroup = inGroup;
        n.sessionHasGroup = session;
        return n;
    };
    // A link whose target is gone: exists is left at its default, and the target is still set
    // because the text prints it after the arrow.
    os::DeviceNode missingLink;
    missingLink.isLink = true;
    missingLink.linkTarget = "/dev/ttyACM1";

    struct Case {
        const char* what;
        PortFailureFacts facts;
        std::vector<const char*> says;
        // Fragments that would mean the wrong advice or a repeated reason. A semicolon sets the
        // advice off from the reason, so forbidding ";" checks that nothing follows it; forbidding
        // "busy" checks that "held by another program" replaces the system's own message.
        std::vector<const char*> saysNot;
    } const cases[] = {
        {"outside dialout",
         {3,
          StatusCannotOpenPort,
          SystemReason::AccessDenied,
          "Permission denied",
          "/dev/ttyS2",
          node("dialout", false, false),
          {}},
         {"COM3 (/dev/ttyS2): Permission denied; /dev/ttyUSB0 belongs to group dialout, which "
          "this user is not in: run 'sudo usermod -aG dialout $USER', then log in again"},
         {}},
        {"added to uucp, not yet logged in again",
         {3,
          StatusCannotOpenPort,
          SystemReason::AccessDenied,
          "Permission denied",
          "/dev/ttyS2",
          node("uucp", true, false),
          {}},
         {"this user is in group uucp, but this session began before that: log in again"},
         {"usermod"}},
        {"a group that is not the serial ports'",
         {3,
          StatusCannotOpenPort,
          SystemReason::AccessDenied,
          "Permission denied",
          "/dev/ttyS2",
          node("tty", false, false),
          {}},
         {"COM3 (/dev/ttyS2): Permission denied"},
         {"usermod", ";"}},
        {"held",
         {6,
          StatusCannotOpenPort,
          SystemReason::InUse,
          "Device or resource busy",
          "/dev/ttyS5",
          node("dialout", true, true),
          {}},
         {"COM6 (/dev/ttyS5): held by another program; 'fuser -v /dev/ttyUSB0' names it"},
         {"busy"}},
        {"an adapter gone",
         {1,
          StatusCannotOpenPort,
          SystemReason::NoSuchDevice,
          "No such file or directory",
          "/home/u/ports/COM1",
          missingLink,
          {"/dev/serial/by-id/usb-FTDI-if00", "/dev/ttyUSB0"}},
         {"COM1 (/home/u/ports/COM1 -> /dev/ttyACM1): No such file or directory",
          "not plugged in, or it came back under another number",
          "present now: /dev/serial/by-id/usb-FTDI-if00, /dev/ttyUSB0",
          "ks7342 ports --link COM1 /dev/serial/by-id/..."},
         {}},
        {"not a character device",
         {2, StatusPortDoesNotExist, SystemReason::NotATerminal, "", "/tmp/file", {}, {}},
         {"COM2 (/tmp/file): not a serial (character) device"},
         {";"}},
        {"settings refused",
         {2,
          StatusPortSettingsFailed,
          SystemReason::Other,
          "Invalid argument",
          "/dev/ttyS1",
          {},
          {}},
         {"COM2 (/dev/ttyS1): the line settings were refused: Invalid argument"},
         {}},
    };
    for (const auto& c : cases) {
        const std::string detail = DescribePortFailure(c.facts);
        for (const char* part : c.says) EXPECT_TRUE(Says(detail, part)) << c.what << ": " << detail;
        for (const char* part : c.saysNot) {
            EXPECT_FALSE(Says(detail, part)) << c.what << ": " << detail;
        }
    }
}

}  // namespace
}  // namespace ks
