#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "line/Link.h"
#include "line/RemoteAddress.h"

namespace ks::cli {

// A usage error: one line that says what is wrong.
struct UsageError {
    std::string message;
};

// `text` on one line: a line break, a tab or another control character in an option's value
// shows as its C escape (\n, \r, \t, \xNN), so that a usage error stays the one line scripts
// read.
std::string OneLineText(const std::string& text);

// The options every command takes.
struct LinkOptions {
    int portIndex = 0;  // 0 is COM1
    // --port tcp://HOST:PORT or rfc2217://HOST:PORT: the line by its address, not a COM name.
    std::optional<RemoteAddress> remote;
    // --port with a device's own path (/dev/ttyUSB0; COM33 and above on Windows): that device.
    std::optional<std::string> device;
    std::int32_t baud = 2400;  // one of the speed list's rates
    bool trace = false;        // --trace: every frame on standard error
    // Given on the command line: the saved choice does not replace it.
    bool portGiven = false;
    bool baudGiven = false;
    // Every address --address named, in its order: more than one only for a list.
    std::vector<int> addresses{1};
    // 0..254: the only address, or the first of a list.
    int Address() const { return addresses.front(); }
    bool addressGiven = false;
    // --timeout: the longest wait for a reply, when the command's own is not to hold.
    std::optional<std::chrono::milliseconds> timeout;
};

// How the command's link opens its line: by the COM name, or the address or device --port gave.
PortOpener LineOpenerFor(const LinkOptions& options);
// The line's name for the operator: COMn, or the address or device path --port gave.
std::string LineName(const LinkOptions& options);

// Reads "--name value" and "--name=value" pairs and bare flags from a command's arguments.
class ArgReader {
  public:
    explicit ArgReader(std::vector<std::string> args) : args_(std::move(args)) {}

    bool AtEnd() const { return next_ >= args_.size(); }
    // The option name of the next argument ("--port"), and its inline value after "=" if any.
    std::string NextName();
    // The value of the option just read: inline, or the following argument.
    std::optional<std::string> TakeValue();
    bool HadInlineValue() const { return inlineValue_.has_value(); }

  private:
    std::vector<std::string> args_;
    std::size_t next_ = 0;
    std::optional<std::string> inlineValue_;
};

// COM1..COM32 in any case -> 0..31.
std::optional<int> ParsePortName(const std::string& text);
// One of the seven speeds of the speed list.
std::optional<std::int32_t> ParseBaud(const std::string& text);

// The window's own defaults, COM6 at 2400. The operator's saved choices come in through
// ApplySavedChoices once the command line has been read.
LinkOptions DefaultLinkOptions();

// Puts the operator's saved port and speed (where they are valid) into what the command line
// left open. Only a command that is going to run reads them: help and usage errors must not
// pay for, or trip over, the settings file.
void ApplySavedChoices(LinkOptions& options);

// The longest --timeout takes: the instrument's own reply deadline.
inline constexpr long LongestTimeoutMs = ReplyDeadlineDuration.count();

// How long the link waits for each reply: --timeout when given, else the instrument's deadline.
std::chrono::milliseconds ReplyDeadlineFor(const LinkOptions& options);

// Takes --port, --address, --baud, --timeout or --trace when `name` is one of them. Returns false
// when `name` is another option; sets `error` when the value is missing or bad.
bool ReadLinkOption(const std::string& name, ArgReader& reader, LinkOptions& options,
                    std::optional<UsageError>& error);

}  // namespace ks::cli
