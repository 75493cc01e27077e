/*
 * Tests several simulated instruments sharing one serial line. The first test checks how one set
 * of options is spread over a list of addresses. The others start a server on a pseudo-terminal,
 * send Modbus frames through a master and compare both the bytes that come back and the state
 * inside each instrument. Frames with an address of their own must change one instrument only,
 * while frames to address 0 must change them all and draw no reply.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "LocalTimes.h"
#include "Pty.h"
#include "SimInstrumentBus.h"
#include "SimServer.h"
#include "SimTestSupport.h"

namespace ks::sim {
namespace {

using namespace std::chrono_literals;
using ks::test::HexText;
using test::MasterLine;
using test::WithCrc;

using ks::test::At;

// The step goes by place in the list and not by address: 37 ms and 0.5 ppm for each place. Address
// 7 is third, so it gets -750 + 2 * 37 = -676 ms and -3.0 + 2 * 0.5 = -2.0 ppm.
TEST(SpreadOverAddressesTest, EachInstrumentsClockDiffersByItsPlace) {
    InstrumentOptions base = test::Aged(-3.0, 34, 2.0);
    base.clockOffsetMs = -750.0;
    const std::uint8_t addresses[] = {1, 2, 7};
    const std::vector<InstrumentOptions> bus = SpreadOverAddresses(base, addresses);
    ASSERT_EQ(bus.size(), 3u);
    struct Expected {
        std::uint8_t address;
        double clockOffsetMs;
        double driftPpm;
    } const expected[] = {{1, -750.0, -3.0}, {2, -713.0, -2.5}, {7, -676.0, -2.0}};
    for (std::size_t n = 0; n < bus.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(bus[n].address, expected[n].address);
        EXPECT_DOUBLE_EQ(bus[n].clockOffsetMs, expected[n].clockOffsetMs);
        EXPECT_DOUBLE_EQ(bus[n].driftPpm, expected[n].driftPpm);
        EXPECT_EQ(bus[n].correctionRegister, 34);
        EXPECT_EQ(bus[n].ageDays, 2.0);
    }
    // Everything else is copied from the base, but the seeds must differ between instruments.
    EXPECT_NE(bus[0].noiseSeed, bus[1].noiseSeed);
}

// Three instruments on one line, as ks7342-sim --address 1,2,7 serves them, with the computer's
// clock held still so that their clocks can be compared exactly.
class InstrumentBusOnTheLine : public ::testing::Test {
  protected:
    void SetUp() override {
        ServerOptions options = test::Unpaced();
        InstrumentOptions base;
        base.clockOffsetMs = 2345.0;
        options.bus = SpreadOverAddresses(base, Served);
        server = std::make_unique<SimServer>(options);
        ASSERT_TRUE(server->Start());
        line = std::make_unique<MasterLine>(server->SlavePath());
        ASSERT_TRUE(line->IsOpen());
    }

    // Runs the action inside WithBus and hands its result back by value, so no reference into the
    // bus outlives the call. The address must be one of those in Served.
    template <class Action>
    auto OnInstrument(std::uint8_t address, Action&& action) {
        return server->WithBus([&](InstrumentBus& bus) {
            Instrument* instrument = bus.At(address);
            EXPECT_NE(instrument, nullptr) << int{address};
            return action(*instrument);
        });
    }
    int Code(std::uint8_t address) {
        return OnInstrument(address, [](Instrument& i) { return i.CorrectionCode(); });
    }

    static constexpr std::uint8_t Served[] = {1, 2, 7};
    const TDateTime start = At(2021, 4, 27, 15, 30, 45);
    // Initialised from start, so it must be declared after it. It is also declared before the
    // server, and therefore outlives it.
    test::FixedNow now{start};
    test::ScopedConfigHome configHome;
    std::unique_ptr<SimServer> server;
    std::unique_ptr<MasterLine> line;
};

TEST_F(InstrumentBusOnTheLine, EachServedAddressAnswersForItselfAlone) {
    EXPECT_EQ(server->WithBus([](InstrumentBus& bus) { return bus.Addresses(); }),
              std::vector<std::uint8_t>(std::begin(Served), std::end(Served)));
    // The order matters, as the reads see what the writes above them left. Address 2 is never
    // written and must still read 0 after its neighbours took 0x21 and 7. Addresses 3 and FE are
    // not served, and function 04 brings exception 01, with the top bit set in the function byte.
    struct Case {
        const char* request;
        const char* reply;  // empty: none
    } const cases[] = {
        {"01 10 0E E2 00 01 02 00 21", "01 10 0E E2 00 01"},
        {"07 10 0E E2 00 01 02 00 07", "07 10 0E E2 00 01"},
        {"01 03 0E E2 00 01", "01 03 02 00 21"},
        {"02 03 0E E2 00 01", "02 03 02 00 00"},
        {"07 03 0E E2 00 01", "07 03 02 00 07"},
        {"03 10 0E E2 00 01 02 00 05", ""},
        {"03 03 0E E2 00 01", ""},
        {"FE 03 0E E2 00 01", ""},
        {"02 04 0E E2 00 01", "02 84 01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        const std::vector<std::uint8_t> expected =
            *c.reply == '\0' ? std::vector<std::uint8_t>{} : WithCrc(c.reply);
        // Asks for at least one byte even where no reply is due, so that a stray answer within 150
        // ms would show up.
        EXPECT_EQ(HexText(line->Exchange(WithCrc(c.request),
                                         std::max<std::size_t>(1, expected.size()), 150ms)),
                  HexText(expected));
    }
    EXPECT_EQ(Code(1), 0x21);
    EXPECT_EQ(Code(2), 0);
    EXPECT_EQ(Code(7), 0x07);
}

TEST_F(InstrumentBusOnTheLine, EveryInstrumentTakesABroadcastAndNoneAnswers) {
    // Their clocks start 37 ms apart, from 2345 ms ahead of the computer's.
    for (std::size_t n = 0; n < std::size(Served); ++n) {
        EXPECT_NEAR(*OnInstrument(Served[n], [](Instrument& i) { return i.ClockOffsetMs(); }),
                    2345.0 + 37.0 * static_cast<double>(n), 0.01);
    }

    // One hour behind the held clock, hence the error of -3,600,000 ms expected below.
    const TDateTime written = start - 3600.0 / 86400.0;
    const DeviceTimeBytes word = PackDeviceTime(written);
    line->Write(WithCrc("00 10 0E E0 00 02 04 " + HexText({word.begin(), word.end()})));
    line->Write(WithCrc("00 10 04 1A 00 02 04 " + HexText({word.begin(), word.end()})));
    line->Write(WithCrc("00 10 0E E2 00 01 02 00 2A"));
    // No reply marks the end of a broadcast, so the test waits until the server has counted three
    // frames before it looks at the instruments.
    ASSERT_TRUE(server->WaitForReceived(3, 1s));
    EXPECT_TRUE(line->Read(1, 150ms).bytes.empty());
    EXPECT_TRUE(server->SentFrames().empty());

    for (const std::uint8_t address : Served) {
        SCOPED_TRACE(int{address});
        const auto record = OnInstrument(address, [](Instrument& i) { return i.LastClockWrite(); });
        ASSERT_TRUE(record);
        // Exact equality is possible because the computer's clock stands still during the test.
        EXPECT_EQ(record->arrival, start);
        EXPECT_EQ(record->word, DeviceTimeWordFromBytes(word.data()));
        EXPECT_NEAR(*record->ErrorMs(), -3'600'000.0, 0.01);
        // The same for each address: the write has replaced the 37 ms steps between the clocks.
        EXPECT_NEAR(*OnInstrument(address, [](Instrument& i) { return i.ClockOffsetMs(); }),
                    -3'600'000.0, 0.01);
        EXPECT_EQ(OnInstrument(address, [](Instrument& i) { return i.LastSettingWord(); }),
                  DeviceTimeWordFromBytes(word.data()));
        EXPECT_EQ(Code(address), 0x2A);
    }
    // And each still answers for itself after it.
    EXPECT_EQ(HexText(line->Exchange(WithCrc("02 03 0E E2 00 01"), 7)),
              HexText(WithCrc("02 03 02 00 2A")));
}

}  // namespace
}  // namespace ks::sim
