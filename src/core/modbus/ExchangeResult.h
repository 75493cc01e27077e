#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include "line/StatusCode.h"

namespace ks {

// What went wrong in an exchange, beside its status code.
enum class ExchangeFault {
    None,
    RequestTooLong,  // refused before anything was sent
    WriteFailed,
    ReadFailed,
    LineHungUp,
    Aborted,
    NoReply,     // nothing at all before the deadline
    ShortReply,  // some bytes, not all, before the deadline
    LongReply,   // more bytes than the reply has, where nothing may follow it
    BadCrc,
    Exception,      // the instrument refused the request; the code is in the reply
    OtherAddress,   // a whole reply, but from another address than the one asked
    OtherFunction,  // a whole reply, but to another function than the one asked
    LineBusy,       // other bytes kept arriving: the line never fell quiet for the request
    // A whole reply to the function asked, yet not to this request: a write echoing another
    // first register, or another count (a write's quantity, a read's byte count). A write
    // answered so is not known to have been carried out.
    OtherRegister,
    OtherCount,
};

// One exchange's whole outcome: its status (0, 16, 18 or NoValidReply), what went wrong, and
// every byte that came back, in order.
struct ExchangeResult {
    StatusCode status = NoValidReply;
    ExchangeFault fault = ExchangeFault::None;
    std::vector<std::uint8_t> reply;
    int address = 0;   // the address asked
    int expected = 0;  // the bytes a whole reply has
    std::chrono::milliseconds deadline{0};
    // What was asked: the first register (or coil) and how many.
    std::uint16_t askedFirst = 0;
    std::uint16_t askedQuantity = 0;

    bool Ok() const { return status == StatusOk; }
    int Received() const { return static_cast<int>(reply.size()); }
    // The refusal's Modbus exception code, or 0.
    int ExceptionCode() const {
        return fault == ExchangeFault::Exception && reply.size() > 2 ? reply[2] : 0;
    }
    // The registers a read brought, high byte first: the reply after its byte count.
    std::span<const std::uint8_t> RegisterBytes() const {
        if (!Ok() || expected < 5) return {};
        return std::span<const std::uint8_t>(reply).subspan(3,
                                                            static_cast<std::size_t>(expected - 5));
    }
};

}  // namespace ks
