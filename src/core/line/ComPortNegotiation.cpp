#include "line/ComPortNegotiation.h"

#include <algorithm>

namespace ks {
namespace {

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

constexpr std::uint8_t DataBits = 8;
constexpr std::uint8_t ParityNone = 1;
constexpr std::uint8_t TwoStopBits = 2;
constexpr std::uint8_t NoFlowControl = 1;
constexpr std::uint8_t DtrOn = 8;
constexpr std::uint8_t RtsOn = 11;

void Append(std::vector<std::uint8_t>& out, std::initializer_list<std::uint8_t> bytes) {
    out.insert(out.end(), bytes);
}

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
    if (settingsSent_) return;
    settingsSent_ = true;
    const auto baud = static_cast<std::uint32_t>(baud_);
    const std::uint8_t speed[] = {
        static_cast<std::uint8_t>(baud >> 24), static_cast<std::uint8_t>(baud >> 16),
        static_cast<std::uint8_t>(baud >> 8), static_cast<std::uint8_t>(baud)};
    SubCommand(answer, SetBaudRate, speed);
    SubCommand(answer, SetDataSize, std::span<const std::uint8_t>(&DataBits, 1));
    SubCommand(answer, SetParity, std::span<const std::uint8_t>(&ParityNone, 1));
    SubCommand(answer, SetStopSize, std::span<const std::uint8_t>(&TwoStopBits, 1));
    // RTS before DTR, as a local port raises them.
    for (const std::uint8_t control : {NoFlowControl, RtsOn, DtrOn}) {
        SubCommand(answer, SetControl, std::span<const std::uint8_t>(&control, 1));
        controlsAwaited_.push_back(control);
    }
    // Speed, data bits, parity, stop bits and flow control; a server whose port has no modem
    // lines may leave RTS and DTR unanswered, as a local port without them counts as raised.
    confirmationsAwaited_ = 5;
}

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
        return;
    }
    const bool wanted = option == Binary || option == SuppressGoAhead;
    // An option the client asked for needs no answer; one it does not want is declined once,
    // so that two parties never loop over it.
    if (verb == Do || verb == Will) {
        if (wanted && option == Binary) return;
        const int asked = verb * 256 + option;
        if (std::find(answeredOptions_.begin(), answeredOptions_.end(), asked) !=
            answeredOptions_.end()) {
            return;
        }
        answeredOptions_.push_back(asked);
        if (wanted) {
            Append(answer, {Iac, verb == Do ? Will : Do, option});
        } else {
            Append(answer, {Iac, verb == Do ? Wont : Dont, option});
        }
    }
}

void ComPortNegotiation::SubNegotiation() {
    if (sub_.size() < 2 || sub_[0] != ComPortOption) return;
    const std::uint8_t command = sub_[1];
    const std::span<const std::uint8_t> value(sub_.data() + 2, sub_.size() - 2);
    if (command < ServerOffset + SetBaudRate || command > ServerOffset + SetControl) return;
    const bool modemLine = command == ServerOffset + SetControl && !controlsAwaited_.empty() &&
                           controlsAwaited_.front() != NoFlowControl;
    if (confirmationsAwaited_ > 0 && !modemLine) --confirmationsAwaited_;
    switch (command - ServerOffset) {
        case SetBaudRate: {
            std::uint32_t baud = 0;
            for (const std::uint8_t b : value) baud = (baud << 8) | b;
            if (value.size() != 4 || baud != static_cast<std::uint32_t>(baud_)) {
                Refuse("the server refused the speed " + std::to_string(baud_) + " bit/s (it set " +
                       std::to_string(baud) + ")");
            }
            break;
        }
        case SetDataSize:
            if (value.size() != 1 || value[0] != DataBits) {
                Refuse("the server refused 8 data bits");
            }
            break;
        case SetParity:
            if (value.size() != 1 || value[0] != ParityNone) Refuse("the server refused no parity");
            break;
        case SetStopSize:
            if (value.size() != 1 || value[0] != TwoStopBits) {
                Refuse("the server refused 2 stop bits");
            }
            break;
        case SetControl: {
            if (controlsAwaited_.empty()) break;
            const std::uint8_t asked = controlsAwaited_.front();
            controlsAwaited_.pop_front();
            if (value.size() != 1 || value[0] != asked) {
                Refuse("the server refused " + ControlName(asked));
            }
            break;
        }
        default:
            break;
    }
    if (state_ == State::Pending && settingsSent_ && confirmationsAwaited_ == 0) {
        state_ = State::Confirmed;
    }
}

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
                    if (sub_.size() < 64) sub_.push_back(b);
                    parse_ = Parse::Sub;
                }
                break;
        }
    }
}

std::string ComPortNegotiation::ConfirmedText() const {
    return std::to_string(baud_) +
           " bit/s, 8 data bits, no parity, 2 stop bits, no flow control, RTS and DTR raised";
}

}  // namespace ks
