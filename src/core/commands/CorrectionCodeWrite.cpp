/*
 * Sends the code to the selected instrument in a single exchange and returns that exchange's
 * result.
 */
#include "commands/CorrectionCodeWrite.h"

#include "instrument/ClockRegisters.h"
#include "modbus/ModbusExchange.h"

namespace ks {

ExchangeResult WriteCorrectionCode(Link& link, const LineChoice& line, int code) {
    return Exchange(link, line.deviceNumber, CorrectionCodeWriteRequest(code));
}

}  // namespace ks
