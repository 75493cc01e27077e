/*
 * Builds the one-line details that say why a port did not open or why an exchange with the
 * instrument failed. For a port, PortOpeningDetail gathers facts from the table record and the
 * system, and DescribePortFailure joins name, reason and fix. A record with a remote address goes
 * to DescribeRemoteFailure instead. For an exchange, ExchangeFailureDetail puts the line's name,
 * the address and the speed before a reason chosen by the fault. An empty fix or exchange reason
 * means there is nothing to add.
 */
#include "text/FailureDetail.h"

#include <cstdio>
#include <regex>
#include <utility>

#include "line/RemoteLineEntry.h"
#include "text/RemoteLineDetail.h"

namespace ks {
namespace {

// 0 stands for a device given by its path: a fix that needs a COM name names any.
std::string ComName(int comNumber) {
    return comNumber > 0 ? "COM" + std::to_string(comNumber) : std::string("COMn");
}

bool IsSerialGroup(const std::string& group) {
    return group == "dialout" || group == "uucp";
}

bool IsUsbAdapterName(const std::string& path) {
    return path.starts_with("/dev/ttyUSB") || path.starts_with("/dev/ttyACM") ||
           path.starts_with("/dev/serial/");
}

// The match must cover the whole path, so /dev/ttyUSB0 passes and a name under /dev/serial/ does
// not. The expression is static, so it is compiled once, on the first call.
bool IsNumberedUsbName(const std::string& path) {
    static const std::regex numbered("/dev/tty(USB|ACM)[0-9]+");
    return std::regex_match(path, numbered);
}

std::string Joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
    return text;
}

// The status is judged before the system's reason, and known reasons before the system's own
// words. Those words are the last resort, with a fixed phrase when there are none.
std::string Reason(const PortFailureFacts& f) {
    if (f.status == StatusPortDoesNotExist) return "not a serial (character) device";
    if (f.status == StatusPortSettingsFailed) {
        if (f.reason == os::SystemReason::NotATerminal) {
            return "not a terminal line; its settings were refused";
        }
        return "the line settings were refused" +
               (f.systemText.empty() ? std::string() : ": " + f.systemText);
    }
    if (f.reason == os::SystemReason::InUse) return "held by another program";
    if (f.reason == os::SystemReason::StaleLink) {
        return "a link left by a simulated instrument that has ended (it was killed); the "
               "pseudo-terminal it names may now belong to another program, so it is not opened";
    }
    if (f.systemText.empty()) return "cannot be opened";
    return f.systemText;
}

std::string PermissionFix(const PortFailureFacts& f) {
    const os::DeviceNode& node = f.node;
    // Advice is given only for the two groups IsSerialGroup knows. For a node owned by another
    // group, such as root, the user is not told to join it.
    if (!node.exists || !IsSerialGroup(node.group)) return {};
    const std::string& device = node.device.empty() ? f.path : node.device;
    if (!node.userInGroup) {
        return device + " belongs to group " + node.group +
               ", which this user is not in: run 'sudo usermod -aG " + node.group +
               " $USER', then log in again";
    }
    // A session takes its groups at login. A user added to the group afterwards is still refused
    // until the next login, so this case needs different advice from the one above.
    if (!node.sessionHasGroup) {
        return "this user is in group " + node.group +
               ", but this session began before that: log in again";
    }
    return {};
}

std::string MissingDeviceFix(const PortFailureFacts& f) {
    // For a link, the missing thing is what it points at, so the target's name decides below
    // whether this is a USB adapter.
    const std::string& wanted = f.node.isLink ? f.node.linkTarget : f.path;
    const std::string link =
        "ks7342 ports --link " + ComName(f.comNumber) + " " + os::StableSerialNamesFolder() + "...";
    if (IsUsbAdapterName(wanted)) {
        // The system hands out these numbers as adapters appear, so a lost ttyUSB0 may be back as
        // ttyUSB1. Names under /dev/serial/ do not get that hint.
        std::string fix = IsNumberedUsbName(wanted)
                              ? "the USB adapter is not plugged in, or it came back under "
                                "another number"
                              : "the USB adapter is not plugged in";
        fix += f.present.empty() ? "; no serial device is present now"
                                 : "; present now: " + Joined(f.present);
        return fix + "; its name under " + os::StableSerialNamesFolder() +
               " stays the same: " + link;
    }
    // A link goes on to the next test, since its own name is there and only the target is missing.
    // A plain path outside /dev/ matches neither test and gets no fix.
    if (!f.node.isLink && f.path.starts_with("/dev/")) {
        return "this computer has no such port; 'ks7342 ports' lists the serial devices there "
               "are, 'ks7342 ports --link " +
               ComName(f.comNumber) + " DEVICE' makes one " + ComName(f.comNumber);
    }
    if (f.node.isLink) {
        return "the link points at nothing; 'ks7342 ports' lists the serial devices there are";
    }
    return {};
}

std::string Fix(const PortFailureFacts& f) {
    // Only a port that could not be opened gets a fix. For a path that is no serial device, or for
    // refused settings, the reason stands alone.
    if (f.status != StatusCannotOpenPort) return {};
    switch (f.reason) {
        case os::SystemReason::AccessDenied:
            return PermissionFix(f);
        case os::SystemReason::NoSuchDevice:
            return MissingDeviceFix(f);
        case os::SystemReason::InUse:
            // Only a device node that the system could tell about has a holder to look up.
            if (!f.node.exists) return {};
            return "'fuser -v " + f.node.device +
                   "' names it; ModemManager and brltty are known to take USB adapters";
        case os::SystemReason::StaleLink:
            return "start ks7342-sim again, or remove the link";
        case os::SystemReason::NotATerminal:
        case os::SystemReason::Other:
            return {};
    }
    return {};
}

// "0x0EE0".
std::string Hex4(unsigned value) {
    // Two characters of prefix, four digits and the terminator fit in eight because the mask below
    // keeps the value within 16 bits.
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value & 0xFFFFu);
    return text;
}

// Reads two reply bytes, high byte first: 0E E0 gives 0x0EE0. A reply that ends before the second
// byte gives 0 instead of being read past its end.
unsigned EchoedWord(const ExchangeResult& r, std::size_t at) {
    return r.reply.size() > at + 1 ? static_cast<unsigned>(r.reply[at] << 8 | r.reply[at + 1]) : 0;
}

std::string OtherCountReason(const ExchangeResult& r) {
    // Bit 7 of a Modbus function byte marks an exception, so it is masked off before comparing.
    // Function 3 reads registers and 15 writes coils; whatever else arrives here is worded as a
    // register write.
    const bool read = r.reply.size() > 1 && (r.reply[1] & 0x7F) == 0x03;
    const bool coils = r.reply.size() > 1 && (r.reply[1] & 0x7F) == 0x0F;
    const std::string asked = std::to_string(r.askedQuantity) + (coils ? " coil" : " register") +
                              (r.askedQuantity == 1 ? "" : "s");
    if (read) {
        // A read reply gives its byte count at offset 2, with two bytes to a register: a read of 3
        // registers should announce 6. Below, a write reply echoes the first address at offset 2
        // and the quantity at offset 4.
        return "the instrument answered a read of " + asked + " from " + Hex4(r.askedFirst) +
               " with a byte count of " + std::to_string(r.reply.size() > 2 ? r.reply[2] : 0) +
               ", not " + std::to_string(2 * r.askedQuantity);
    }
    return "the instrument answered a write of " + asked + " to " + Hex4(r.askedFirst) +
           " with a count of " + std::to_string(EchoedWord(r, 4)) +
           "; the write is not known to have been done";
}

std::string ExchangeReason(const ExchangeResult& last, const LineChoice& line) {
    const std::string deadline = std::to_string(last.deadline.count()) + " ms";
    switch (last.fault) {
        case ExchangeFault::None:
            return {};
        case ExchangeFault::NoReply:
            // Advice on cabling or power would mislead at address 0, where silence is the normal
            // outcome.
            if (line.deviceNumber == 0) {
                return "no reply within " + deadline +
                       "; address 0 is the broadcast address, which instruments never answer";
            }
            return "no reply within " + deadline +
                   "; check the instrument's address and speed, the cabling and its power";
        case ExchangeFault::ShortReply:
            return "the reply was too short: " + std::to_string(last.Received()) + " of " +
                   std::to_string(last.expected) + " bytes within " + deadline;
        case ExchangeFault::LongReply:
            return "the reply was too long: " + std::to_string(last.Received()) + " bytes where " +
                   std::to_string(last.expected) +
                   " were expected (noise on the line, or two "
                   "instruments at one address)";
        case ExchangeFault::BadCrc:
            return "the reply failed its CRC check (noise on the line, a wrong speed, or two "
                   "instruments at one address)";
        case ExchangeFault::WriteFailed:
            return "the port did not take the request";
        case ExchangeFault::ReadFailed:
            return "reading from the port failed";
        case ExchangeFault::LineHungUp:
            // A line counts as remote if it carries an address itself or if its COM number has a
            // remote entry. portIndex starts at 0 and COM numbers at 1, so index 2 is looked up as
            // 3.
            if (!line.remoteAddress.empty() || RemoteLineEntry(line.portIndex + 1)) {
                return ConnectionClosedText;
            }
            return "the line has hung up (the port's device went away)";
        case ExchangeFault::Aborted:
            return "the exchange was stopped";
        case ExchangeFault::RequestTooLong:
            return "the request does not fit a frame";
        case ExchangeFault::Exception: {
            const int code = last.ExceptionCode();
            return "the instrument refused the request: exception " + std::to_string(code) + " (" +
                   ExceptionCodeName(code) + ")";
        }
        case ExchangeFault::OtherAddress:
            // Indexes the reply directly, so this fault must come with at least one byte received.
            // OtherFunction below needs two in the same way.
            return "the reply came from address " + std::to_string(last.reply[0]) +
                   ", not the one asked (two instruments answering, or another master on the "
                   "line)";
        case ExchangeFault::LineBusy:
            return "other bytes kept arriving for " + deadline +
                   ", so the request was not sent (another master on the line, noise, or an "
                   "instrument that does not stop sending)";
        case ExchangeFault::OtherFunction:
            return "the reply answered function " + std::to_string(last.reply[1] & 0x7F) +
                   ", not the request's";
        case ExchangeFault::OtherRegister:
            // The echoed address sits at offset 2, after the instrument's address and the function
            // byte.
            return "the instrument answered a write to " + Hex4(last.askedFirst) + " with " +
                   Hex4(EchoedWord(last, 2)) + "; the write is not known to have been done";
        case ExchangeFault::OtherCount:
            return OtherCountReason(last);
    }
    return {};
}

}  // namespace

std::string DescribeRemoteFailure(int comNumber, const RemoteLineFacts& remote) {
    const std::string where =
        comNumber > 0 ? ComName(comNumber) + " (" + remote.address + ")" : remote.address;
    return where + ": " + RemoteFailureText(remote);
}

// With number 3 and a path that is a link, the line reads "COM3 (path -> target): reason; fix".
// With number 0 the device stands first, without brackets.
std::string DescribePortFailure(const PortFailureFacts& facts) {
    std::string device = facts.path;
    if (facts.node.isLink) device += " -> " + facts.node.linkTarget;
    std::string text = facts.comNumber > 0 ? ComName(facts.comNumber) : device;
    if (facts.comNumber > 0 && !facts.path.empty()) text += " (" + device + ")";
    text += ": " + Reason(facts);
    const std::string fix = Fix(facts);
    if (!fix.empty()) text += "; " + fix;
    return text;
}

std::string PortOpeningDetail(const PortRecord& record, int portIndex) {
    PortFailureFacts facts;
    // Number 0 makes the description lead with the path, and makes the suggested commands say
    // COMn.
    facts.comNumber = record.byPath ? 0 : portIndex + 1;
    facts.status = record.status;
    // Without a system error the reason stays Other and the text empty, so Reason falls back to
    // "cannot be opened" unless the status says more.
    if (record.systemError != 0) {
        facts.reason = os::ClassifySystemError(record.systemError);
        facts.systemText = os::SystemErrorText(record.systemError);
    }
    // This return comes before the device lookups below, which apply only to a local path.
    if (!record.remote.address.empty()) {
        // An address given by itself has no COM name to show.
        return DescribeRemoteFailure(record.remote.direct ? 0 : portIndex + 1, record.remote);
    }
    facts.path = record.path;
    if (!facts.path.empty()) facts.node = os::InspectDeviceNode(facts.path);
    // The list of devices is fetched only for this reason, because MissingDeviceFix alone prints
    // it. A fix that starts to use it for another reason must widen this test.
    if (facts.reason == os::SystemReason::NoSuchDevice) facts.present = os::SerialDevicesPresent();
    return DescribePortFailure(facts);
}

std::string ExchangeFailureDetail(const ExchangeResult& exchange, const LineChoice& line) {
    const std::string reason = ExchangeReason(exchange, line);
    if (reason.empty()) return {};
    // The most specific name wins: the remote address, then the device path, then the COM name
    // made from the zero-based index.
    const std::string where = !line.remoteAddress.empty() ? line.remoteAddress
                              : !line.devicePath.empty()  ? line.devicePath
                                                          : ComName(line.portIndex + 1);
    return where + ", address " + std::to_string(line.deviceNumber) + ", " +
           std::to_string(line.baud) + " bit/s: " + reason;
}

std::string ExceptionCodeName(int code) {
    static constexpr std::pair<int, const char*> Names[] = {
        {1, "illegal function"},
        {2, "illegal data address"},
        {3, "illegal data value"},
        {4, "slave device failure"},
        {5, "acknowledge"},
        {6, "slave device busy"},
        {8, "memory parity error"},
        {10, "gateway path unavailable"},
        {11, "gateway target device failed to respond"},
    };
    // Codes are compared by value, not used as an index, because the table has gaps: 7 and 9 are
    // absent and end as an unknown code.
    for (const auto& [value, name] : Names) {
        if (value == code) return name;
    }
    return "an unknown code";
}

}  // namespace ks
