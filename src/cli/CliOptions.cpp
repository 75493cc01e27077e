/*
 * Turns the words of a command line into LinkOptions, and those into a line that can be opened and
 * named. Defaults come first, ReadLinkOption then overwrites what the arguments give, and
 * ApplySavedChoices fills in what they left open, guided by portGiven and baudGiven. ArgReader
 * walks the arguments through alternating calls: NextName for the option, then TakeValue if it
 * needs a value. LineOpenerFor and LineName read the finished options.
 */
#include "CliOptions.h"

#include <cctype>
#include <cstdio>
#include <utility>

#include "AddressList.h"
#include "NumberOptions.h"
#include "line/LineSpeeds.h"
#include "line/RemoteTransport.h"
#include "platform/SerialPort.h"
#include "settings/PersistedChoices.h"

namespace ks::cli {

std::string OneLineText(const std::string& text) {
    std::string line;
    for (const char c : text) {
        // Where char is signed, a byte from 0x80 up would be negative and pass the test for
        // control characters; as unsigned it is copied unchanged, which keeps UTF-8 text whole.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            line += "\\n";
        } else if (c == '\r') {
            line += "\\r";
        } else if (c == '\t') {
            line += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            // The longest escape is four characters and a terminator: byte 0x1B becomes \x1B.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            line += escaped;
        } else {
            line += c;
        }
    }
    return line;
}

// Call it only while AtEnd is false, since it indexes args_ unchecked. The split is at the first
// "=", so --port=COM3 gives --port and the inline value COM3, and further "=" signs stay in the
// value. An argument without the leading "--" is returned whole.
std::string ArgReader::NextName() {
    // Without this, TakeValue would return the previous option's inline value.
    inlineValue_.reset();
    std::string arg = args_[next_++];
    const auto eq = arg.find('=');
    if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
        inlineValue_ = arg.substr(eq + 1);
        arg.resize(eq);
    }
    return arg;
}

// The following argument is taken whatever it looks like: in "--port --json", the port's value is
// --json.
std::optional<std::string> ArgReader::TakeValue() {
    if (inlineValue_) return inlineValue_;
    if (AtEnd()) return std::nullopt;
    return args_[next_++];
}

std::optional<int> ParsePortName(const std::string& text) {
    if (text.size() < 4) return std::nullopt;
    std::string prefix = text.substr(0, 3);
    for (char& c : prefix) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A leading zero is refused, so COM0 and COM06 are not port names, while com6 gives 5. COM33
    // falls outside the range below, which leaves it for ReadLinkOption to try as a device path.
    if (prefix != "COM" || text[3] == '0') return std::nullopt;
    const auto number = ParseBoundedInteger(text.substr(3), 1, 32);
    if (!number) return std::nullopt;
    return static_cast<int>(*number - 1);
}

// The upper bound keeps the number within int32_t for the cast; the speed list then decides, so
// 14400 parses but is refused.
std::optional<std::int32_t> ParseBaud(const std::string& text) {
    const auto value = ParseBoundedInteger(text, 1, 1'000'000);
    if (!value || SpeedIndexForBaudRate(static_cast<std::int32_t>(*value)) < 0) return std::nullopt;
    return static_cast<std::int32_t>(*value);
}

// True means that the name was a link option, even if its value was bad, so the caller has to look
// at `error` as well.
bool ReadLinkOption(const std::string& name, ArgReader& reader, LinkOptions& options,
                    std::optional<UsageError>& error) {
    if (name == "--trace") {
        if (reader.HadInlineValue()) error = UsageError{name + " takes no value"};
        options.trace = true;
        return true;
    }
    if (name != "--port" && name != "--address" && name != "--baud" && name != "--timeout") {
        return false;
    }
    const std::optional<std::string> value = reader.TakeValue();
    if (!value) {
        error = UsageError{name + " needs a value"};
        return true;
    }
    if (name == "--port") {
        options.remote.reset();
        options.device.reset();
        options.portGiven = true;
        if (const auto port = ParsePortName(*value)) {
            options.portIndex = *port;
        } else if (const auto remote = ParseRemoteAddress(*value)) {
            options.remote = *remote;
        } else if (std::string path = os::SerialDevicePath(*value); !path.empty()) {
            options.device = std::move(path);
        } else {
            error = UsageError{"--port takes COM1..COM32, a device path (" +
                               std::string(os::SerialDevicePathExample()) +
                               "), tcp://HOST:PORT or rfc2217://HOST:PORT, not '" + *value + "'"};
        }
    } else if (name == "--address") {
        AddressList list = ParseAddressList(*value);
        if (list.error.empty()) {
            options.addresses = std::move(list.addresses);
            options.addressGiven = true;
        } else {
            error = UsageError{list.error};
        }
    } else if (name == "--timeout") {
        // The bound follows ReplyDeadlineDuration, but the 1728 in the message below is plain text
        // and has to be changed along with it.
        if (const auto ms = ParseBoundedInteger(*value, 1, LongestTimeoutMs)) {
            options.timeout = std::chrono::milliseconds{*ms};
        } else {
            error = UsageError{"--timeout takes 1 to 1728 ms, not '" + *value + "'"};
        }
    } else if (const auto baud = ParseBaud(*value)) {
        options.baud = *baud;
        options.baudGiven = true;
    } else {
        error = UsageError{"--baud takes 2400, 4800, 9600, 19200, 38400, 57600 or 115200, not '" +
                           *value + "'"};
    }
    return true;
}

// The returned opener holds its own copy of the path or address, so it may outlive `options`. Both
// lambdas ignore the port index they are passed, because the copy already says what to open.
PortOpener LineOpenerFor(const LinkOptions& options) {
    if (options.device) {
        return [path = *options.device](int, std::int32_t baud) {
            PortOpening opening = OpenSerialDeviceTransport(path, baud);
            opening.byPath = true;
            return opening;
        };
    }
    if (!options.remote) return OpenComLine;
    return [address = *options.remote](int, std::int32_t baud) {
        PortOpening opening = OpenRemoteTransport(address, baud);
        opening.remote.direct = true;
        return opening;
    };
}

std::string LineName(const LinkOptions& options) {
    if (options.remote) return options.remote->Text();
    if (options.device) return *options.device;
    return "COM" + std::to_string(options.portIndex + 1);
}

LinkOptions DefaultLinkOptions() {
    LinkOptions options;
    options.portIndex = DefaultPortIndex;
    options.baud = BaudRateForSpeedIndex(DefaultSpeedIndex);
    return options;
}

void ApplySavedChoices(LinkOptions& options) {
    // With both given there is nothing to fill in, so the settings are not loaded. With just
    // --baud 9600, the saved port is taken and 9600 stays.
    if (options.portGiven && options.baudGiven) return;
    // The same choices the window would open with, so both faces agree.
    const PortAndSpeed saved = LoadPortAndSpeedChoices();
    if (!options.portGiven) options.portIndex = saved.portIndex;
    if (!options.baudGiven) options.baud = BaudRateForSpeedIndex(saved.speedIndex);
}

std::chrono::milliseconds ReplyDeadlineFor(const LinkOptions& options) {
    return options.timeout.value_or(ReplyDeadlineDuration);
}

}  // namespace ks::cli
