/*
 * Opens and closes COM ports by bit mask and words status codes for the operator. RequestedPorts
 * says which ports are wanted and OpenedPorts which are open, bit i standing for PortTable[i].
 * OpenRequestedPorts stores each new handle and sets its bit; CloseOpenedPorts goes by those bits
 * to release the handles.
 */
#include "MoreCOM.h"

#include <array>
#include <utility>

namespace ks {

// The index is not checked and must lie in 0..PortCount - 1; index 0 gives mask 1.
std::uint32_t PortMask(int portIndex) {
    static constexpr auto Masks = [] {
        std::array<std::uint32_t, PortCount> masks{};
        for (int i = 0; i < PortCount; ++i) masks[i] = 1u << i;
        return masks;
    }();
    return Masks[static_cast<std::size_t>(portIndex)];
}

PortOpening OpenComPort(Link& link, int portIndex) {
    // The opener counts ports from 1, the table from 0.
    return link.openPort(portIndex + 1, link.BaudRate);
}

bool OpenRequestedPorts(Link& link) {
    for (int i = 0; i < PortCount; ++i) {
        const std::uint32_t bit = PortMask(i);
        if ((link.RequestedPorts & bit) == 0 || (link.OpenedPorts & bit) != 0) continue;
        PortOpening result = OpenComPort(link, i);
        PortRecord& record = link.PortTable[i];
        // Stored before the check below, so the caller can read from the table why a port did not
        // open.
        record.status = result.status;
        record.systemError = result.systemError;
        record.path = std::move(result.path);
        record.handle = std::move(result.port);
        // Ports opened earlier in the loop keep their bits, so CloseOpenedPorts still finds them.
        if (result.status != StatusOk) return false;
        link.OpenedPorts |= bit;
    }
    return true;
}

void CloseOpenedPorts(Link& link) {
    for (int i = 0; i < PortCount; ++i) {
        const std::uint32_t bit = PortMask(i);
        if ((link.OpenedPorts & bit) == 0) continue;
        PortRecord& record = link.PortTable[i];
        // Must come before the reset, or ActivePort would be left pointing at a released port.
        if (link.ActivePort == record.handle.get()) link.ActivePort = nullptr;
        record.handle.reset();
        link.OpenedPorts &= ~bit;
    }
}

std::string StatusText(StatusCode code) {
    static constexpr std::pair<StatusCode, const char*> Texts[] = {
        {0, "Усё нормально, ШЕФ !!!"},
        {5, "Нельзя открыть   COM-порт"},
        {6, "Ошибка установок COM-порта"},
        {7, "Неправильный ответ"},
        {8, "Ошибка записи в EEPROM"},
        {9, "Нет ответа"},
        {10, "Неизвестный  прибор"},
        {15, "Ошибочная длина строки"},
        {16, "Невозможно записать в COM-порт"},
        {17, "Досрочное завершение операции"},
        {18, "Невозможно считать из COM-порта"},
        {19, "Ошибочный входной параметр"},
        {20, "Ошибка чтения из EEPROM"},
        {21, "COM-порт не существует"},
        {30, "Ошибка памяти данных"},
        {31, "Прибор KS7358 не обнаружен"},
        {32, "Данные были считаны из другого прибора"},
        {35, "Неправильно заданы точки для калибровки"},
        {36, "Ошибка контрольной суммы"},
        {38, "Невозможно создать GUID"},
    };
    for (const auto& [value, text] : Texts) {
        if (value == code) return text;
    }
    // A code without an entry, such as 11, is shown by its number.
    return "Неизвестная ошибка  " + std::to_string(code);
}

}  // namespace ks
