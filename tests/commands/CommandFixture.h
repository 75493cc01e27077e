#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "ConfigHome.h"
#include "FixedHostClock.h"
#include "LocalNow.h"
#include "LocalTimes.h"
#include "MemoryInstrument.h"
#include "Pty.h"
#include "RecordingHost.h"
#include "SimServer.h"
#include "line/Link.h"
#include "line/PortTable.h"
#include "time/DateTime.h"

namespace ks::test {

// A simulated instrument behind COM6 in a ports folder of the test's own, a clean port table and
// shared exchange state, and a host that records what a command does with the window.
class CommandFixture : public ::testing::Test {
  protected:
    static constexpr int Com = 6;

    void SetUp() override {
        hostClock_.emplace();
        ResetHost();
        descriptorsBefore_ = OpenDescriptorCount();
    }

    // A fresh host on COM6 at `baud`, watching the fixture's link.
    void ResetHost(std::int32_t baud = 115200) {
        host = {};
        host.portIndex = Com - 1;
        host.baud = baud;
        host.link = &link;
    }

    // Holds the computer's clock at `t` until the test ends.
    static void FixClock(TDateTime t) {
        test::SetLocalNowSource([t] { return t; });
    }

    void TearDown() override {
        memory.reset();
        if (sim) sim->Stop();
        sim.reset();
        test::SetLocalNowSource({});
        hostClock_.reset();
    }

    // Starts the simulated instrument at `address`, linked as COM6.
    void StartInstrument(int address = 1) {
        sim::ServerOptions options;
        options.instrument.address = static_cast<std::uint8_t>(address);
        StartServer(options);
    }

    // Starts an instrument at each of `addresses`, all on one line linked as COM6.
    void StartBus(std::vector<std::uint8_t> addresses) {
        sim::ServerOptions options;
        options.bus = sim::SpreadOverAddresses({}, addresses);
        StartServer(options);
    }

    void StartServer(sim::ServerOptions options) {
        options.baud = host.baud;
        sim = std::make_unique<sim::SimServer>(options);
        ASSERT_TRUE(sim->Start());
        ASSERT_EQ(sim->LinkAs(Com), sim::LinkResult::Linked);
        descriptorsBefore_ = OpenDescriptorCount();
    }

    // The simulated instrument behind the in-memory line instead, for the cases that would
    // otherwise wait out real deadlines.
    void StartMemoryInstrument(int address = 1) {
        sim::InstrumentOptions options;
        options.address = static_cast<std::uint8_t>(address);
        memory.reset();  // gives the link back before the next one takes it
        memory = std::make_unique<MemoryInstrument>(link, options);
    }

    // An instrument at each of `addresses` behind the in-memory line, spread as StartBus spreads
    // them.
    void StartMemoryBus(const std::vector<std::uint8_t>& addresses) {
        memory.reset();
        memory = std::make_unique<MemoryInstrument>(link, sim::SpreadOverAddresses({}, addresses));
    }

    std::vector<std::string> ReceivedHex() const {
        std::vector<std::string> frames;
        const auto received = memory ? memory->ReceivedFrames() : sim->ReceivedFrames();
        for (const auto& f : received) frames.push_back(HexText(f));
        return frames;
    }

    // Whatever way a command ended: the port is closed, the I/O context released, no handle
    // left behind.
    void ExpectResourcesReleased() const {
        EXPECT_EQ(link.Ports().Opened(), 0u);
        EXPECT_EQ(link.AbortEvent(), os::InvalidEvent);
        EXPECT_EQ(OpenDescriptorCount(), descriptorsBefore_);
    }

    ScopedConfigHome configHome_;
    const std::string& home_ = configHome_.Path();
    Link link;
    RecordingHost host;
    std::unique_ptr<sim::SimServer> sim;
    std::unique_ptr<MemoryInstrument> memory;
    int descriptorsBefore_ = 0;
    // The computer's clock as a time service keeps it, unless a test says otherwise.
    std::optional<FixedHostClock> hostClock_;
};

}  // namespace ks::test
