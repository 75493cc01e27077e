/*
 * Runs the client's half of a telnet COM Port Control dialogue and strips telnet's framing from
 * the incoming bytes. Start gives the opening requests, and Take runs each received byte through a
 * state machine. The server's DO for the option makes Command send the settings; each reply to
 * them passes through SubNegotiation to Answered, which confirms the setting or refuses the whole.
 * The outcome becomes Confirmed once the required settings are confirmed, with RTS and DTR free to
 * follow later or not at all.
 */
#include "line/ComPortNegotiation.h"

#include <algorithm>

namespace ks {
namespace {

// Telnet's command bytes. Will to Dont must stay contiguous, 251 to 254, because Take recognises
// the four verbs by that range.
constexpr std::uint8_t Iac = 255;
constexpr std::uint8_t Dont = 254;
constexpr std::uint8_t Do = 253;
constexpr std::uint8_t Wont = 252;
constexpr std::uint8_t Will = 251;
constexpr std::uint8_t Sb = 250;
constexpr std::uint8_t Se = 240;

constexpr std::uint8_t Binary = 0;
constexpr std::uint8_t SuppressGoAhead = 3;
constexpr std::uint8_t ComPortOption = 44;

// The client's COM Port Control commands; the server answers each with the command + 100.
constexpr std::uint8_t SetBaudRate = 1;
constexpr std::uint8_t SetDataSize = 2;
constexpr std::uint8_t SetParity = 3;
constexpr std::uint8_t SetStopSize = 4;
constexpr std::uint8_t SetControl = 5;
constexpr std::uint8_t ServerOffset = 100;

// The values sent with the commands above. The last three all travel under SetControl, so their
// answers are told apart by value and order, not by command.
constexpr std::uint8_t DataBits = 8;
constexpr std::uint8_t ParityNone = 1;
constexpr std::uint8_t TwoStopBits = 2;
constexpr std::uint8_t NoFlowControl = 1;
constexpr std::uint8_t DtrOn = 8;
constexpr std::uint8_t RtsOn = 11;

void Append(std::vector<std::uint8_t>& out, std::initializer_list<std::uint8_t> bytes) {
    out.insert(out.end(), bytes);
}

// Only the value is escaped: the framing's own 255 bytes must stay single to be read as commands.
// For 9600 the whole is 255 250 44 1, 0 0 37 128, 255 240.
void SubCommand(std::vector<std::uint8_t>& out, std::uint8_t command,
                std::span<const std::uint8_t> value) {
    Append(out, {Iac, Sb, ComPortOption, command});
    const std::vector<std::uint8_t> escaped = ComPortNegotiation::Escaped(value);
    out.insert(out.end(), escaped.begin(), escaped.end());
    Append(out, {Iac, Se});
}

std::string ControlName(std::uint8_t value) {
    switch (value) {
        case NoFlowControl:
            return "no flow control";
        case RtsOn:
            return "RTS raised";
        case DtrOn:
            return "DTR raised";
        default:
            return "control " + std::to_string(value);
    }
}

}  // namespace

// The bytes 01 FF 02 become 01 FF FF 02; a single FF would be taken by the server as the start of
// a command.
std::vector<std::uint8_t> ComPortNegotiation::Escaped(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> out;
    out.reserve(bytes.size() + 4);
    for (const std::uint8_t b : bytes) {
        out.push_back(b);
        if (b == Iac) out.push_back(Iac);
    }
    return out;
}

std::vector<std::uint8_t> ComPortNegotiation::Start() {
    std::vector<std::uint8_t> out;
    // Binary both ways, so that no carriage return of a frame gains a byte after it.
    Append(out, {Iac, Will, Binary, Iac, Do, Binary, Iac, Will, ComPortOption});
    return out;
}

void ComPortNegotiation::Settings(std::vector<std::uint8_t>& answer) {
    // A repeated DO must not get here twice: filling asked_ anew would lose the confirmations
    // already taken.
    if (settingsSent_) return;
    settingsSent_ = true;
    const auto baud = static_cast<std::uint32_t>(baud_);
    asked_ = {
        {SetBaudRate,
         {static_cast<std::uint8_t>(baud >> 24), static_cast<std::uint8_t>(baud >> 16),
          static_cast<std::uint8_t>(baud >> 8), static_cast<std::uint8_t>(baud)},
         "the speed " + std::to_string(baud_) + " bit/s",
         true},
        {SetDataSize, {DataBits}, "8 data bits", true},
        {SetParity, {ParityNone}, "no parity", true},
        {SetStopSize, {TwoStopBits}, "2 stop bits", true},
        // RTS before DTR, as a local port raises them. A server whose port has no modem lines
        // may leave them unanswered, as a local port without them counts as raised.
        {SetControl, {NoFlowControl}, ControlName(NoFlowControl), true},
        {SetControl, {RtsOn}, ControlName(RtsOn), false},
        {SetControl, {DtrOn}, ControlName(DtrOn), false},
    };
    for (const Asked& setting : asked_) SubCommand(answer, setting.command, setting.value);
}

// The first refusal is final and keeps its text. Confirmed is not final: a later DONT, or a wrong
// answer to RTS or DTR, still turns it into Refused.
void ComPortNegotiation::Refuse(std::string what) {
    if (state_ == State::Refused) return;
    state_ = State::Refused;
    refusal_ = std::move(what);
}

void ComPortNegotiation::Command(std::uint8_t verb, std::uint8_t option,
                                 std::vector<std::uint8_t>& answer) {
    if (option == ComPortOption) {
        if (verb == Do) {
            Settings(answer);
        } else if (verb == Dont) {
            Refuse("the server refused COM Port Control (RFC 2217)");
        }
        // WILL and WONT for this option change nothing; the settings wait for the server's DO.
        return;
    }
    const bool wanted = option == Binary || option == SuppressGoAhead;
    // An option the client asked for needs no answer; one it does not want is declined once,
    // so that two parties never loop over it.
    if (verb == Do || verb == Will) {
        // Start has already sent both WILL and DO for binary, so either verb here is taken as the
        // reply to it.
        if (wanted && option == Binary) return;
        // The verb is part of the key, so DO and WILL for one option are each answered once: DO 1
        // is 253 x 256 + 1 = 64769.
        const int asked = verb * 256 + option;
        if (std::find(answeredOptions_.begin(), answeredOptions_.end(), asked) !=
            answeredOptions_.end()) {
            return;
        }
        answeredOptions_.push_back(asked);
        if (wanted) {
            // The answer mirrors the verb: DO is met with WILL or WONT, WILL with DO or DONT.
            Append(answer, {Iac, verb == Do ? Will : Do, option});
        } else {
            Append(answer, {Iac, verb == Do ? Wont : Dont, option});
        }
    }
}

void ComPortNegotiation::SubNegotiation() {
    // The option and command bytes must both be there before they are read; the value after them
    // may be empty.
    if (sub_.size() < 2 || sub_[0] != ComPortOption) return;
    const std::uint8_t command = sub_[1];
    // Only 101..105 pass, the answers to the five commands used here; other notices from the
    // server are ignored.
    if (command < ServerOffset + SetBaudRate || command > ServerOffset + SetControl) return;
    Answered(static_cast<std::uint8_t>(command - ServerOffset),
             std::span<const std::uint8_t>(sub_.data() + 2, sub_.size() - 2));
}

// Each answer is matched to the first setting of its kind still unconfirmed: a repeat of one
// confirmation stands for nothing else, and a value other than the one asked is a refusal.
void ComPortNegotiation::Answered(std::uint8_t command, std::span<const std::uint8_t> value) {
    const auto setting = std::find_if(asked_.begin(), asked_.end(), [command](const Asked& a) {
        return a.command == command && !a.confirmed;
    });
    // Nothing is waiting for this answer: its settings are all confirmed, or none have been sent
    // yet.
    if (setting == asked_.end()) return;
    // Comparing both ranges to their ends makes a value of another length, an empty one included,
    // a mismatch too.
    if (!std::equal(value.begin(), value.end(), setting->value.begin(), setting->value.end())) {
        if (command == SetBaudRate) {
            std::uint32_t baud = 0;
            // Rebuilds the number from its bytes, highest first: 00 00 12 C0 reads as 4800.
            for (const std::uint8_t b : value) baud = (baud << 8) | b;
            Refuse("the server refused " + setting->name + " (it set " + std::to_string(baud) +
                   ")");
        } else {
            Refuse("the server refused " + setting->name);
        }
        return;
    }
    setting->confirmed = true;
    const bool allRequired = std::all_of(asked_.begin(), asked_.end(),
                                         [](const Asked& a) { return a.confirmed || !a.required; });
    // The test for Pending keeps a late confirmation from overwriting a refusal.
    if (state_ == State::Pending && allRequired) state_ = State::Confirmed;
}

// Also true while asked_ is still empty, so the answer means something only once the settings have
// been sent.
bool ComPortNegotiation::ModemLinesAnswered() const {
    return std::all_of(asked_.begin(), asked_.end(),
                       [](const Asked& a) { return a.confirmed || a.required; });
}

std::string ComPortNegotiation::Unconfirmed() const {
    if (!settingsSent_) return "COM Port Control (RFC 2217)";
    std::string list;
    for (const Asked& setting : asked_) {
        // RTS and DTR are left out, as their silence does not hold up the confirmation.
        if (setting.confirmed || !setting.required) continue;
        list += (list.empty() ? "" : ", ") + setting.name;
    }
    return list;
}

// Appends to `data` and `answer` without clearing them. The parse state, the verb and the
// collected sub-negotiation live in members, so a command split between two calls is picked up
// where it stopped.
void ComPortNegotiation::Take(std::span<const std::uint8_t> received,
                              std::vector<std::uint8_t>& data, std::vector<std::uint8_t>& answer) {
    for (const std::uint8_t b : received) {
        switch (parse_) {
            case Parse::Data:
                if (b == Iac) {
                    parse_ = Parse::Iac;
                } else {
                    data.push_back(b);
                }
                break;
            case Parse::Iac:
                if (b == Iac) {
                    // A doubled 255 is one data byte of that value, the reverse of Escaped.
                    data.push_back(Iac);
                    parse_ = Parse::Data;
                } else if (b == Sb) {
                    sub_.clear();
                    parse_ = Parse::Sub;
                } else if (b >= Will && b <= Dont) {
                    verb_ = b;
                    parse_ = Parse::Option;
                } else {
                    parse_ = Parse::Data;  // NOP, go-ahead and the like carry nothing here
                }
                break;
            case Parse::Option:
                Command(verb_, b, answer);
                parse_ = Parse::Data;
                break;
            case Parse::Sub:
                if (b == Iac) {
                    parse_ = Parse::SubIac;
                } else if (sub_.size() < 64) {
                    sub_.push_back(b);
                }
                break;
            case Parse::SubIac:
                if (b == Se) {
                    SubNegotiation();
                    parse_ = Parse::Data;
                } else {
                    // A doubled 255 inside the value is kept as one. Any other byte but SE is kept
                    // as well, and the sub-negotiation goes on.
                    if (sub_.size() < 64) sub_.push_back(b);
                    parse_ = Parse::Sub;
                }
                break;
        }
    }
}

std::string ComPortNegotiation::ConfirmedText() const {
    std::string confirmed;
    std::string unanswered;
    for (const Asked& setting : asked_) {
        if (setting.confirmed) {
            confirmed += (confirmed.empty() ? "" : ", ") + setting.name;
        } else if (!setting.required) {
            // The name up to its first space is enough: "RTS raised" gives "RTS", so two silent
            // lines read "RTS and DTR asked, not confirmed".
            unanswered += (unanswered.empty() ? "" : " and ") +
                          setting.name.substr(0, setting.name.find(' '));
        }
    }
    // The prefix is 10 characters long: "the speed 9600 bit/s" becomes "9600 bit/s".
    if (confirmed.rfind("the speed ", 0) == 0) confirmed.erase(0, 10);
    // Both raised reads as one phrase, as a local port's opening says it.
    const std::string both = ", RTS raised, DTR raised";
    // Found only when both are confirmed, since asked_ holds them side by side in this order.
    if (const auto at = confirmed.find(both); at != std::string::npos) {
        confirmed.replace(at, both.size(), ", RTS and DTR raised");
    }
    if (unanswered.empty()) return confirmed;
    return confirmed + "; " + unanswered + " asked, not confirmed";
}

}  // namespace ks
