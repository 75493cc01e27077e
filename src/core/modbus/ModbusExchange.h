#pragma once

#include "line/Link.h"
#include "modbus/ReplyGather.h"

namespace ks {

// The Modbus broadcast address: every instrument on the line applies the request and none
// answers it.
inline constexpr int BroadcastAddress = 0;

// One Modbus RTU transaction on the link's ActivePort. The caller has put the request's function
// code and data into ExchangeBuffer bytes 1..N-1; the address byte and the CRC are added here.
// Gathers the reply until E bytes are in or the deadline passes, copies E gathered bytes back
// into ExchangeBuffer and checks their CRC. Returns 0, 16 (write failed), 18 (read failed) or
// NoValidReply; `received` is how many bytes came.
StatusCode ModBus(Link& link, int requestLength, int replyLength, int& received);
StatusCode ModBus(Link& link, int requestLength, int replyLength);

// The same request to every instrument: framed after the broadcast address and sent; no reply is
// awaited, for none may come. 0, 16 (write failed) or NoValidReply (a request beyond the buffer).
StatusCode ModBusBroadcast(Link& link, int requestLength);

}  // namespace ks
