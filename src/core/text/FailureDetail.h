#pragma once

// The second line under a failure on the command line: the window's dialogs keep their texts,
// and this says which device, what the system answered and, where there is one, the fix.

#include <string>
#include <vector>

#include "line/LineChoice.h"
#include "line/PortTable.h"
#include "modbus/ExchangeResult.h"
#include "platform/DeviceNodes.h"

namespace ks {

// What is known about a port that did not open.
struct PortFailureFacts {
    int comNumber = 1;
    StatusCode status = StatusOk;
    os::SystemReason reason = os::SystemReason::Other;
    std::string systemText;  // the system's own words for it; empty when it gave none
    std::string path;        // what COMn opened; may be empty
    os::DeviceNode node;
    std::vector<std::string> present;  // the serial devices there are
};

// One line: the COM name and the path it maps to, the system's reason and the fix.
std::string DescribePortFailure(const PortFailureFacts& facts);

// One line for a line through a serial device server that did not open: COMn and its address
// (the address alone for comNumber 0), the reason and the fix.
std::string DescribeRemoteFailure(int comNumber, const RemoteLineFacts& remote);

// The same for port i's record in a port table, asking the system about its path now.
std::string PortOpeningDetail(const PortRecord& record, int portIndex);

// One line on an exchange with the instrument on `line` (no reply, a reply too short, a bad
// CRC, an exception reply with its code named, ...), or nothing when it went through.
std::string ExchangeFailureDetail(const ExchangeResult& exchange, const LineChoice& line);

// A Modbus exception code's name: 2 is "illegal data address".
std::string ExceptionCodeName(int code);

}  // namespace ks
