/*
 * Runs the set-time command against a slave served by libmodbus, so that the frames are judged by
 * code that shares nothing with the command. Two pseudo-terminals are joined by a pump thread, the
 * command opens one end and the slave serves the other from a second thread. The tests then read
 * the slave's registers directly. Both helper threads poll a stop flag, and each is joined before
 * the objects it uses are released.
 */
#include <modbus.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "CommandFixture.h"
#include "LocalNow.h"
#include "commands/SetTimeCommand.h"
#include "line/WireTime.h"

namespace ks {
namespace {

// The cable's speed, as both ends have it.
constexpr std::int32_t LineBaud = 115200;

// Joins two pseudo-terminals into one line, so that two programs can each open a serial port
// and hear each other, as over a null-modem cable: bytes take their time on it.
class NullModem {
  public:
    NullModem() {
        pump_ = std::thread([this] { Pump(); });
    }
    // Joined here, before the members are destroyed, because the pump still reads both masters.
    ~NullModem() {
        stop_ = true;
        pump_.join();
    }
    test::PtyMaster& A() { return a_; }
    test::PtyMaster& B() { return b_; }

  private:
    void Pump() {
        pollfd fds[2] = {{a_.Fd(), POLLIN, 0}, {b_.Fd(), POLLIN, 0}};
        while (!stop_) {
            // The 20 ms limit lets the loop notice the stop flag on a silent line.
            if (::poll(fds, 2, 20) <= 0) continue;
            for (int i = 0; i < 2; ++i) {
                if ((fds[i].revents & POLLIN) == 0) continue;
                std::uint8_t buf[256];
                const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
                if (n <= 0) continue;
                // One thread carries both directions, so a chunk on its way holds up the other
                // side; request and reply take turns, so this does no harm.
                std::this_thread::sleep_for(WireTime(static_cast<int>(n), LineBaud));
                (i == 0 ? b_ : a_).Write({buf, buf + n});
            }
        }
    }

    test::PtyMaster a_;
    test::PtyMaster b_;
    std::atomic<bool> stop_{false};
    std::thread pump_;
};

constexpr int FirstRegister = 0x041A;
// Covers 0x041A up to and including 0x0EE2, which is 2761 registers.
constexpr int RegisterCount = 0x0EE3 - FirstRegister;

// libmodbus, an independent Modbus implementation, as the instrument.
class LibmodbusSlave {
  public:
    LibmodbusSlave(const std::string& device, int address) {
        ctx_ = modbus_new_rtu(device.c_str(), LineBaud, 'N', 8, 2);
        map_ = modbus_mapping_new_start_address(0, 0, 0, 0, FirstRegister, RegisterCount, 0, 0);
        modbus_set_slave(ctx_, address);
        // Makes modbus_receive give up after 100 ms without a request, so that Serve can see the
        // stop flag.
        modbus_set_indication_timeout(ctx_, 0, 100'000);
        connected_ = modbus_connect(ctx_) == 0;
        if (connected_) serve_ = std::thread([this] { Serve(); });
    }
    ~LibmodbusSlave() {
        stop_ = true;
        // The thread uses the context and the mapping, so it must end before they are freed.
        if (serve_.joinable()) serve_.join();
        modbus_close(ctx_);
        modbus_mapping_free(map_);
        modbus_free(ctx_);
    }
    bool Connected() const { return connected_; }
    std::uint16_t Register(int address) const {
        // The table starts at FirstRegister: 0x0EE0 is element 0x0AC6. The address must lie within
        // the mapped range.
        return map_->tab_registers[address - FirstRegister];
    }
    int Requests() const { return requests_; }

  private:
    void Serve() {
        std::uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
        while (!stop_) {
            // Gives 0 for a frame meant for another address and -1 on a timeout, so neither is
            // counted or answered.
            const int n = modbus_receive(ctx_, query);
            if (n > 0) {
                // Counted before the reply leaves, so a command that has its reply finds the count
                // up to date.
                ++requests_;
                modbus_reply(ctx_, query, n, map_);
            }
        }
    }

    modbus_t* ctx_ = nullptr;
    modbus_mapping_t* map_ = nullptr;
    bool connected_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::thread serve_;
};

class SetTimeInteropTest : public test::CommandFixture {};

TEST_F(SetTimeInteropTest, AnIndependentModbusSlaveReceivesBothWrites) {
    NullModem line;
    line.A().LinkAs(Com);
    LibmodbusSlave slave(line.B().SlavePath(), 17);
    ASSERT_TRUE(slave.Connected());
    TDateTime t = 0;
    ASSERT_TRUE(TryEncodeDateTime({2021, 4, 27, 15, 30, 44, 900}, t));
    test::SetLocalNowSource([t] { return t; });
    host.deviceNumber = 17;

    const SetTimeOutcome outcome = RunSetTime(link, host);

    EXPECT_TRUE(outcome.completed);
    EXPECT_TRUE(host.Errors().empty());
    EXPECT_EQ(slave.Requests(), 2);
    // The word goes least significant byte first: register 0x0EE0 carries AD F7.
    EXPECT_EQ(slave.Register(0x0EE0), 0xADF7);
    // Together the word is 0x54F4F7AD. Its low six bits are 45, the whole second that follows the
    // 44.900 of the held clock.
    EXPECT_EQ(slave.Register(0x0EE1), 0xF454);
    EXPECT_EQ(slave.Register(0x041A), 0xADF7);
    EXPECT_EQ(slave.Register(0x041B), 0xF454);
    EXPECT_EQ(slave.Register(0x0EE2), 0);
}

TEST_F(SetTimeInteropTest, ASlaveAtAnotherAddressStaysSilentAndTheClockWriteFails) {
    NullModem line;
    line.A().LinkAs(Com);
    LibmodbusSlave slave(line.B().SlavePath(), 18);
    ASSERT_TRUE(slave.Connected());
    host.deviceNumber = 17;
    // Silence is the point, not how long it is waited for, nor the wait for the second.
    link.ReplyDeadline() = std::chrono::milliseconds{300};
    TDateTime t = 0;
    ASSERT_TRUE(TryEncodeDateTime({2021, 4, 27, 15, 30, 44, 900}, t));
    test::SetLocalNowSource([t] { return t; });
    EXPECT_FALSE(RunSetTime(link, host).completed);
    EXPECT_EQ(host.Errors(), std::vector<std::string>{"Ошибка записи даты."});
    // The mapping starts out zeroed, so 0 means that nothing was written.
    EXPECT_EQ(slave.Register(0x0EE0), 0);
}

}  // namespace
}  // namespace ks
