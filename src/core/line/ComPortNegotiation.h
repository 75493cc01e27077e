#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ks {

// Telnet with the COM Port Control option (RFC 2217), from the client's side: asks the server
// to set its serial port to the instrument's fixed line settings at a speed, checks what the
// server confirms, and from then on parts the line's bytes from telnet's commands. Pure: it sees
// bytes and gives bytes, the transport moves them.
class ComPortNegotiation {
  public:
    enum class State { Pending, Confirmed, Refused };

    explicit ComPortNegotiation(std::int32_t baud) : baud_(baud) {}

    // What the client sends first: binary mode both ways and the COM Port Control option.
    std::vector<std::uint8_t> Start();

    // Takes bytes from the server: the line's own bytes go to `data`, answers the server is owed
    // (option replies, the port's settings once the option is agreed) to `answer`.
    void Take(std::span<const std::uint8_t> received, std::vector<std::uint8_t>& data,
              std::vector<std::uint8_t>& answer);

    State Outcome() const { return state_; }
    // Whether the server has answered RTS and DTR, which it may leave unanswered.
    bool ModemLinesAnswered() const;
    // What the server refused, as the operator's detail line says it; empty unless Refused.
    const std::string& Refusal() const { return refusal_; }
    // What the server has not confirmed yet, as the detail line says it: the option itself
    // until the server agrees to it, then each setting still unconfirmed.
    std::string Unconfirmed() const;
    // The settings the server confirmed, and RTS and DTR as asked where it left them unanswered,
    // for the trace.
    std::string ConfirmedText() const;

    // The line's bytes as telnet carries them: every 0xFF doubled.
    static std::vector<std::uint8_t> Escaped(std::span<const std::uint8_t> bytes);

  private:
    enum class Parse { Data, Iac, Option, Sub, SubIac };
    // One setting asked of the server, and whether it has confirmed that very value.
    struct Asked {
        std::uint8_t command;
        std::vector<std::uint8_t> value;
        std::string name;
        bool required;  // RTS and DTR may go unanswered; nothing else may
        bool confirmed = false;
    };
    void Answered(std::uint8_t command, std::span<const std::uint8_t> value);
    void Command(std::uint8_t verb, std::uint8_t option, std::vector<std::uint8_t>& answer);
    void SubNegotiation();
    void Settings(std::vector<std::uint8_t>& answer);
    void Refuse(std::string what);

    std::int32_t baud_;
    State state_ = State::Pending;
    std::string refusal_;
    Parse parse_ = Parse::Data;
    std::uint8_t verb_ = 0;
    std::vector<std::uint8_t> sub_;
    bool settingsSent_ = false;
    std::vector<Asked> asked_;          // in the order sent; SET-CONTROL answers come back in it
    std::vector<int> answeredOptions_;  // verb * 256 + option of each request answered once
};

}  // namespace ks
