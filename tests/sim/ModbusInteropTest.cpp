/*
 * Drives the simulator with libmodbus as the master, so that framing, CRC, register order and
 * exceptions are judged by an implementation other than the project's own. For each test the
 * fixture starts a server and connects a libmodbus context to its terminal. The tests then make
 * plain libmodbus calls and compare the values or the errno they give.
 */
#include <gtest/gtest.h>
#include <modbus.h>

#include <cerrno>

#include "LocalTimes.h"
#include "SimServer.h"
#include "SimTestSupport.h"

namespace ks::sim {
namespace {

using ks::test::At;

// libmodbus, an independent Modbus RTU master, against the simulator over its terminal.
class ModbusInterop : public ::testing::Test {
  protected:
    // Both ends at one speed: the simulator does not answer a request sent at another.
    static constexpr std::int32_t Baud = 9600;

    // The server has to start first, as the context is made from the path of its terminal.
    void SetUp() override {
        ASSERT_TRUE(server.Start());
        ctx = modbus_new_rtu(server.SlavePath().c_str(), Baud, 'N', 8, 2);
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(modbus_set_slave(ctx, 1), 0);
        ASSERT_EQ(modbus_connect(ctx), 0) << modbus_strerror(errno);
    }
    // GoogleTest runs this even when an assertion in SetUp failed, so the context may still be
    // null. Closing comes before freeing, since modbus_free does not close the connection.
    void TearDown() override {
        if (ctx != nullptr) {
            modbus_close(ctx);
            modbus_free(ctx);
        }
    }

    // 27.04.2021 15:30:45 packs to AD F7 F4 54.
    test::FixedNow now{At(2021, 4, 27, 15, 30, 45)};
    // Members are built in the order declared, so the time is already held when the instrument
    // gets its age, and stays held until the server is gone.
    SimServer server{[] {
        ServerOptions options;
        options.baud = Baud;
        options.instrument = test::Aged(0.0, 0, 1.0);
        return options;
    }()};
    modbus_t* ctx = nullptr;
};

TEST_F(ModbusInterop, ClockAndLastSettingRegisters) {
    const std::uint16_t word[2] = {0xADF7, 0xF454};
    ASSERT_EQ(modbus_write_registers(ctx, 0x0EE0, 2, word), 2) << modbus_strerror(errno);
    std::uint16_t clock[3] = {};
    ASSERT_EQ(modbus_read_registers(ctx, 0x0EE0, 3, clock), 3) << modbus_strerror(errno);
    EXPECT_EQ(clock[0], 0xADF7);
    EXPECT_EQ(clock[1], 0xF454);
    EXPECT_EQ(clock[2], 0x0000);

    // A day ago: 26.04.2021 15:30:45.
    const DeviceTimeBytes dayAgo = PackDeviceTime(now.Get() - 1.0);
    std::uint16_t setting[2] = {};
    ASSERT_EQ(modbus_read_registers(ctx, 0x041A, 2, setting), 2) << modbus_strerror(errno);
    // Each register carries two bytes of the packed time, the first one in its high half.
    EXPECT_EQ(setting[0], dayAgo[0] << 8 | dayAgo[1]);
    EXPECT_EQ(setting[1], dayAgo[2] << 8 | dayAgo[3]);
}

TEST_F(ModbusInterop, SwitchesAndChannelBlocks) {
    std::uint8_t on[16];
    std::fill(std::begin(on), std::end(on), 1);
    ASSERT_EQ(modbus_write_bits(ctx, 0x0960, 16, on), 16) << modbus_strerror(errno);
    EXPECT_EQ(server.WithInstrument([](Instrument& i) { return i.Coils(); }), 0xFFFF);

    std::uint16_t block[8] = {};
    // Eight registers make up a channel, so this is 0x7F18, the block of channel 3 counted from 0.
    ASSERT_EQ(modbus_read_registers(ctx, 0x7F00 + 8 * 3, 8, block), 8) << modbus_strerror(errno);
    ChannelBlock bytes{};
    for (std::size_t i = 0; i < 8; ++i) {
        // libmodbus hands over register values, so they are split back, high byte first, into the
        // order in which the checksum counts them.
        bytes[2 * i] = static_cast<std::uint8_t>(block[i] >> 8);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(block[i] & 0xFF);
    }
    EXPECT_EQ(bytes[0] & ChannelNotReadyFlag, 0);
    EXPECT_EQ(bytes[1] & SensorBreakStatusBit, SensorBreakStatusBit);
    EXPECT_EQ(bytes[14], ChannelChecksum(bytes));
}

// libmodbus reports an exception reply as -1 with the code in errno. The last call fails although
// 0x0EE2 can be written, because modbus_write_register sends function 06 and the simulator takes
// register writes only as function 0x10.
TEST_F(ModbusInterop, ExceptionsReachTheMaster) {
    std::uint16_t value = 0;
    EXPECT_EQ(modbus_read_registers(ctx, 0x0000, 1, &value), -1);
    EXPECT_EQ(errno, EMBXILADD);
    EXPECT_EQ(modbus_read_input_registers(ctx, 0x0EE0, 1, &value), -1);
    EXPECT_EQ(errno, EMBXILFUN);
    EXPECT_EQ(modbus_write_register(ctx, 0x0EE2, 5), -1);
    EXPECT_EQ(errno, EMBXILFUN);
}

}  // namespace
}  // namespace ks::sim
