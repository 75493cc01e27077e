#include "MoreCOM.h"

#include <array>
#include <utility>

namespace ks {

std::uint32_t PortMask(int portIndex) {
    static constexpr auto Masks = [] {
        std::array<std::uint32_t, PortCount> masks{};
        for (int i = 0; i < PortCount; ++i) masks[i] = 1u << i;
        return masks;
    }();
    return Masks[static_cast<std::size_t>(portIndex)];
}

os::PortOpenResult OpenComPort(int portIndex) {
    return os::OpenSerialPort(portIndex + 1, BaudRate);
}

bool OpenRequestedPorts() {
    for (int i = 0; i < PortCount; ++i) {
        const std::uint32_t bit = PortMask(i);
        if ((RequestedPorts & bit) == 0 || (OpenedPorts & bit) != 0) continue;
        const os::PortOpenResult result = OpenComPort(i);
        PortTable[i].status = result.status;
        PortTable[i].handle = result.handle;
        if (result.status != StatusOk) return false;
        OpenedPorts |= bit;
    }
    return true;
}

void CloseOpenedPorts() {
    for (int i = 0; i < PortCount; ++i) {
        const std::uint32_t bit = PortMask(i);
        if ((OpenedPorts & bit) == 0) continue;
        os::CloseSerialPort(PortTable[i].handle);
        OpenedPorts &= ~bit;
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
    return "Неизвестная ошибка  " + std::to_string(code);
}

}  // namespace ks
