/*
 * Plays the slave's side of Modbus RTU: a request frame goes in, and a reply frame or nothing
 * comes out. Answer drops frames that are too short, damaged or meant for another address and
 * hands the rest to one handler per function. A handler checks the frame's shape and its whole
 * address range before it changes anything, so a refused write leaves no trace. The moment of
 * arrival is passed down with the request, so clock reads, rate changes and clock writes all count
 * from it. The remaining methods reach the same clock, registers and channels directly, without a
 * frame.
 */
#include "SimInstrument.h"

#include "modbus/ModbusCrc.h"

namespace ks::sim {
namespace {

constexpr std::uint8_t ReadHoldingRegistersFunction = 0x03;
constexpr std::uint8_t WriteMultipleCoilsFunction = 0x0F;
constexpr std::uint8_t WriteMultipleRegistersFunction = 0x10;
constexpr std::uint8_t BroadcastAddress = 0;

// 125 registers make 250 data bytes, so the count fits its single byte, even with the 2 that
// ReadByteCountOff adds.
constexpr int MaxReadRegisters = 125;
constexpr int MaxWriteRegisters = 123;
constexpr int MaxWriteCoils = 0x7B0;
constexpr int ChannelRegisters = 8;
constexpr std::uint32_t ChannelRegisterEnd = ChannelRegisterBase + ChannelCount * ChannelRegisters;
constexpr double MillisecondsPerDay = 86'400'000.0;

// High byte first, as Modbus sends its words: 0E E0 gives 0x0EE0. The caller must have made sure
// that offset + 1 lies inside the frame.
std::uint16_t Word16(std::span<const std::uint8_t> frame, std::size_t offset) {
    return static_cast<std::uint16_t>(frame[offset] << 8 | frame[offset + 1]);
}

void PutWord16(Frame& frame, std::uint16_t value) {
    frame.push_back(static_cast<std::uint8_t>(value >> 8));
    frame.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

// The length is taken before the resize because the CRC covers only the bytes ahead of it; the two
// new bytes are the room it is written into.
Frame& WithCrc(Frame& frame) {
    const auto length = static_cast<int>(frame.size());
    frame.resize(frame.size() + 2);
    AppendCrc(frame.data(), length);
    return frame;
}

bool IsChannelRegister(std::uint32_t reg) {
    return reg >= ChannelRegisterBase && reg < ChannelRegisterEnd;
}

// Takes 32 bits so that a sum past 0xFFFF arrives unwrapped and is refused.
bool IsSensorBreakCoil(std::uint32_t coil) {
    return coil >= SensorBreakCoilBase && coil < SensorBreakCoilBase + ChannelCount;
}

}  // namespace

// Positive when the written time was ahead of its arrival: 12:00:05 in a frame that was in at
// 12:00:04.980 gives about +20. Empty when the word is no time.
std::optional<double> ClockWriteRecord::ErrorMs() const {
    const std::optional<TDateTime> written = DeviceWordTime(word);
    if (!written) return std::nullopt;
    return (*written - arrival) * MillisecondsPerDay;
}

Instrument::Instrument(const InstrumentOptions& options)
    : address_(options.address),
      misreply_(options.misreply),
      clock_(options.driftPpm, options.correctionRegister, options.ageDays, options.clockOffsetMs),
      channels_(options.noiseSeed) {
    // Set back by the same age for which the clock was given its gain, so the registers and the
    // clock's error tell one story.
    SetLastSettingWord(DeviceWordOf(LocalDateTimeNow() - options.ageDays));
}

std::optional<Frame> Instrument::Answer(std::span<const std::uint8_t> request) {
    return Answer(request, LocalDateTimeNow());
}

std::optional<Frame> Instrument::Answer(std::span<const std::uint8_t> request, TDateTime arrival) {
    // Address, function and CRC at the least.
    if (request.size() < 4) return std::nullopt;
    // Silence and not an exception, since in a damaged frame even the address may be wrong.
    if (!FrameCrcMatches(request.data(), static_cast<int>(request.size()))) return std::nullopt;
    const std::uint8_t address = request[0];
    if (address != BroadcastAddress && address != address_) return std::nullopt;

    Frame reply;
    switch (request[1]) {
        case ReadHoldingRegistersFunction:
            reply = ReadHoldingRegisters(request, arrival);
            break;
        case WriteMultipleCoilsFunction:
            reply = WriteMultipleCoils(request);
            break;
        case WriteMultipleRegistersFunction:
            reply = WriteMultipleRegisters(request, arrival);
            break;
        default:
            reply = ExceptionReply(request, IllegalFunction);
            break;
    }
    // A broadcast has been carried out by now but gets no reply, because all the slaves on the
    // line would answer at once.
    if (address == BroadcastAddress) return std::nullopt;
    return reply;
}

// The function comes back with its top bit set, so a refused 0x10 is answered as 0x90. The size
// tests keep this usable for a request of no bytes or one.
Frame Instrument::ExceptionReply(std::span<const std::uint8_t> request, std::uint8_t code) const {
    Frame reply{request.empty() ? address_ : request[0],
                static_cast<std::uint8_t>((request.size() > 1 ? request[1] : 0) | 0x80), code};
    return WithCrc(reply);
}

// Each register let through here needs its place in ReadRegister, which takes whatever it does not
// recognise for a channel register.
bool Instrument::IsReadableRegister(std::uint16_t reg) {
    return (reg >= ClockRegister && reg <= CorrectionRegister) ||
           (reg >= LastSettingRegister && reg <= LastSettingRegister + 1) || IsChannelRegister(reg);
}

bool Instrument::IsWritableRegister(std::uint16_t reg) {
    return (reg >= ClockRegister && reg <= CorrectionRegister) ||
           (reg >= LastSettingRegister && reg <= LastSettingRegister + 1);
}

// The register must have passed IsReadableRegister. The clock word and each channel block are
// fetched on first need and kept in the snapshot, so the registers of one channel in a reply all
// come from a single reading.
std::uint16_t Instrument::ReadRegister(std::uint16_t reg, ReadSnapshot& snapshot) {
    if (reg == ClockRegister || reg == ClockRegister + 1) {
        if (!snapshot.clock) {
            snapshot.clock = DeviceTimeBytesFromWord(clock_.WordAt(snapshot.arrival));
        }
        const std::size_t first = reg == ClockRegister ? 0 : 2;
        return static_cast<std::uint16_t>((*snapshot.clock)[first] << 8 |
                                          (*snapshot.clock)[first + 1]);
    }
    if (reg == CorrectionRegister) return clock_.CorrectionRegister();
    if (reg == LastSettingRegister || reg == LastSettingRegister + 1) {
        return lastSetting_[reg - LastSettingRegister];
    }
    // Register 11 past the base is channel 1, register 3 within it, and so bytes 6 and 7 of that
    // block.
    const int offset = reg - ChannelRegisterBase;
    const int channel = offset / ChannelRegisters;
    auto& block = snapshot.blocks[static_cast<std::size_t>(channel)];
    if (!block) block = ReadChannelBlock(channel);
    const auto first = static_cast<std::size_t>(2 * (offset % ChannelRegisters));
    return static_cast<std::uint16_t>((*block)[first] << 8 | (*block)[first + 1]);
}

Frame Instrument::ReadHoldingRegisters(std::span<const std::uint8_t> request, TDateTime arrival) {
    // Address, function, start, quantity and CRC: 1 + 1 + 2 + 2 + 2 bytes.
    if (request.size() != 8) return ExceptionReply(request, IllegalDataValue);
    const std::uint16_t start = Word16(request, 2);
    const std::uint16_t quantity = Word16(request, 4);
    if (quantity < 1 || quantity > MaxReadRegisters) {
        return ExceptionReply(request, IllegalDataValue);
    }
    // One register outside the map refuses the whole read. The counter is 32 bits wide because a
    // 16-bit one would wrap: start 0xFFFF with quantity 2 reaches 0x10000 and is refused.
    for (std::uint32_t reg = start; reg < std::uint32_t{start} + quantity; ++reg) {
        if (reg > 0xFFFF || !IsReadableRegister(static_cast<std::uint16_t>(reg))) {
            return ExceptionReply(request, IllegalDataAddress);
        }
    }
    // Only the announced count is off, while the data and the CRC stay right: three registers are
    // announced as 8 bytes and 6 follow.
    const int countOff = misreply_ == Misreply::ReadByteCountOff ? 2 : 0;
    Frame reply{request[0], request[1], static_cast<std::uint8_t>(2 * quantity + countOff)};
    ReadSnapshot snapshot;
    snapshot.arrival = arrival;
    for (std::uint32_t reg = start; reg < std::uint32_t{start} + quantity; ++reg) {
        PutWord16(reply, ReadRegister(static_cast<std::uint16_t>(reg), snapshot));
    }
    return WithCrc(reply);
}

Frame Instrument::WriteMultipleRegisters(std::span<const std::uint8_t> request, TDateTime arrival) {
    if (request.size() < 9) return ExceptionReply(request, IllegalDataValue);
    const std::uint16_t start = Word16(request, 2);
    const std::uint16_t quantity = Word16(request, 4);
    const std::size_t byteCount = request[6];
    // The byte count must agree with both the quantity and the frame's length, 4 and 13 bytes for
    // two registers. That is what lets the loop below read its values without bounds tests.
    if (quantity < 1 || quantity > MaxWriteRegisters || byteCount != 2u * quantity ||
        request.size() != 9 + byteCount) {
        return ExceptionReply(request, IllegalDataValue);
    }
    for (std::uint32_t reg = start; reg < std::uint32_t{start} + quantity; ++reg) {
        if (reg > 0xFFFF || !IsWritableRegister(static_cast<std::uint16_t>(reg))) {
            return ExceptionReply(request, IllegalDataAddress);
        }
    }

    // Placed after the checks and before the first change, so a bad request still gets its
    // exception and a good one is echoed wrongly without being carried out.
    if (MisrepliesToWrites()) return WriteEcho(request, start, quantity);
    // The clock word is taken whole, after the code, so it starts at the rate just written.
    DeviceTimeBytes clockBytes = DeviceTimeBytesFromWord(clock_.WordAt(arrival));
    bool clockWritten = false;
    for (std::uint16_t i = 0; i < quantity; ++i) {
        const auto reg = static_cast<std::uint16_t>(start + i);
        const std::uint16_t value = Word16(request, 7 + 2u * i);
        // The halves are laid over the word the clock showed at arrival, so writing just one
        // register keeps the other half. Setting the clock register by register would pass through
        // a mix of old and new.
        if (reg == ClockRegister || reg == ClockRegister + 1) {
            const std::size_t first = reg == ClockRegister ? 0 : 2;
            clockBytes[first] = static_cast<std::uint8_t>(value >> 8);
            clockBytes[first + 1] = static_cast<std::uint8_t>(value & 0xFF);
            clockWritten = true;
        } else {
            WriteRegister(reg, value, arrival);
        }
    }
    if (clockWritten) {
        const DeviceTimeWord word = DeviceTimeWordFromBytes(clockBytes.data());
        clock_.SetWordAt(word, arrival);
        // Recorded even when the word is no time; ErrorMs is then empty.
        lastClockWrite_ = ClockWriteRecord{arrival, word};
    }
    return WriteEcho(request, start, quantity);
}

// A write reply repeats the start and quantity but not the data. ReadByteCountOff changes nothing
// here, as it concerns reads.
Frame Instrument::WriteEcho(std::span<const std::uint8_t> request, std::uint16_t start,
                            std::uint16_t quantity) const {
    Frame reply{request[0], request[1]};
    const int shownStart = misreply_ == Misreply::EchoOtherRegister ? start + 1 : start;
    const int shownQuantity = misreply_ == Misreply::EchoOtherCount ? quantity - 1 : quantity;
    PutWord16(reply, static_cast<std::uint16_t>(shownStart));
    PutWord16(reply, static_cast<std::uint16_t>(shownQuantity));
    return WithCrc(reply);
}

// Clock registers have no branch because half a word cannot be set alone; WriteMultipleRegisters
// gathers them first.
void Instrument::WriteRegister(std::uint16_t reg, std::uint16_t value, TDateTime arrival) {
    if (reg == CorrectionRegister) {
        clock_.SetCorrectionRegisterAt(value, arrival);
    } else if (reg == LastSettingRegister || reg == LastSettingRegister + 1) {
        lastSetting_[reg - LastSettingRegister] = value;
    }
}

Frame Instrument::WriteMultipleCoils(std::span<const std::uint8_t> request) {
    if (request.size() < 9) return ExceptionReply(request, IllegalDataValue);
    const std::uint16_t start = Word16(request, 2);
    const std::uint16_t quantity = Word16(request, 4);
    const std::size_t byteCount = request[6];
    // Coils are packed eight to a byte and the count is rounded up, so 10 coils take 2 bytes.
    if (quantity < 1 || quantity > MaxWriteCoils || byteCount != (quantity + 7u) / 8u ||
        request.size() != 9 + byteCount) {
        return ExceptionReply(request, IllegalDataValue);
    }
    // The coils form one unbroken run, so testing the first and the last covers those between.
    if (!IsSensorBreakCoil(start) || !IsSensorBreakCoil(std::uint32_t{start} + quantity - 1)) {
        return ExceptionReply(request, IllegalDataAddress);
    }
    if (MisrepliesToWrites()) return WriteEcho(request, start, quantity);
    for (std::uint16_t i = 0; i < quantity; ++i) {
        // Lowest bit first: coil 9 of the request is bit 1 of the second data byte.
        const bool on = ((request[7 + i / 8u] >> (i % 8u)) & 1u) != 0;
        const int coil = start - SensorBreakCoilBase + i;
        const auto bit = static_cast<std::uint16_t>(1u << coil);
        coils_ = static_cast<std::uint16_t>(on ? coils_ | bit : coils_ & ~bit);
    }
    return WriteEcho(request, start, quantity);
}

DeviceTimeWord Instrument::ClockWord() const {
    return clock_.Word();
}

std::optional<TDateTime> Instrument::ClockTime() const {
    return clock_.Time();
}

std::optional<TDateTime> Instrument::ClockTimeAt(TDateTime hostTime) const {
    return clock_.TimeAt(hostTime);
}

// One reading of the computer's clock serves both sides; with two, the time between them would
// show up as offset.
std::optional<double> Instrument::ClockOffsetMs() const {
    const TDateTime now = LocalDateTimeNow();
    const std::optional<TDateTime> clock = clock_.TimeAt(now);
    if (!clock) return std::nullopt;
    return (*clock - now) * MillisecondsPerDay;
}

// Takes effect now and leaves lastClockWrite_ alone, unlike a write that comes in a frame.
void Instrument::SetClockWord(DeviceTimeWord word) {
    clock_.SetWord(word);
}

void Instrument::SetClockTime(TDateTime value) {
    clock_.SetTime(value);
}

DeviceTimeWord Instrument::LastSettingWord() const {
    const std::uint8_t bytes[4] = {
        static_cast<std::uint8_t>(lastSetting_[0] >> 8),
        static_cast<std::uint8_t>(lastSetting_[0] & 0xFF),
        static_cast<std::uint8_t>(lastSetting_[1] >> 8),
        static_cast<std::uint8_t>(lastSetting_[1] & 0xFF),
    };
    return DeviceTimeWordFromBytes(bytes);
}

void Instrument::SetLastSettingWord(DeviceTimeWord word) {
    const DeviceTimeBytes bytes = DeviceTimeBytesFromWord(word);
    lastSetting_[0] = static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
    lastSetting_[1] = static_cast<std::uint16_t>(bytes[2] << 8 | bytes[3]);
}

void Instrument::SetCorrectionRegisterValue(std::uint16_t value) {
    clock_.SetCorrectionRegister(value);
}

// Hands the channel's coil state to the reading, which is how a coil written over the line reaches
// the channel data.
ChannelBlock Instrument::ReadChannelBlock(int channel) {
    return channels_.Read(channel, Coil(channel));
}

void Instrument::SetChannelBlock(int channel, const ChannelBlock& block) {
    channels_.SetRaw(channel, block);
}

void Instrument::SetChannelValues(int channel, float value1, float value2, float value3) {
    channels_.SetValues(channel, value1, value2, value3);
}

void Instrument::SetChannelNotReady(int channel, bool notReady) {
    channels_.SetNotReady(channel, notReady);
}

void Instrument::SetChannelBadChecksum(int channel, bool bad) {
    channels_.SetBadChecksum(channel, bad);
}

void Instrument::SetChannelStatusBits(int channel, std::uint8_t bits) {
    channels_.SetStatusBits(channel, bits);
}

void Instrument::ResetChannel(int channel) {
    channels_.Reset(channel);
}

}  // namespace ks::sim
