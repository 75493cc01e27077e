#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "ConfigHome.h"
#include "RunProgram.h"
#include "SimServer.h"
#include "platform/ConfigPaths.h"

namespace ks::test {

// `ks7342` run as a program, in a configuration folder of the test's own, with simulated
// instruments linked where the test puts them.
class CliFixture : public ::testing::Test {
  protected:
    // Tests that want a fresh folder per case run TearDown(); SetUp(); between cases.
    void SetUp() override {
        configHome_.emplace();
        home_ = configHome_->Path();
    }
    void TearDown() override {
        for (auto& s : sims_) s->Stop();
        sims_.clear();
        configHome_.reset();
    }

    sim::SimServer& StartInstrument(int com, sim::InstrumentOptions instrument = {},
                                    std::int32_t baud = 2400) {
        sim::ServerOptions options;
        options.instrument = instrument;
        return StartServer(com, options, baud);
    }

    // An instrument at each of `addresses` on one line, their clocks spread apart as the
    // simulator spreads them.
    sim::SimServer& StartBus(int com, const std::vector<std::uint8_t>& addresses,
                             std::int32_t baud = 2400, const sim::InstrumentOptions& base = {}) {
        sim::ServerOptions options;
        options.bus = sim::SpreadOverAddresses(base, addresses);
        return StartServer(com, options, baud);
    }

    sim::SimServer& StartServer(int com, sim::ServerOptions options, std::int32_t baud) {
        options.baud = baud;
        sims_.push_back(std::make_unique<sim::SimServer>(options));
        EXPECT_TRUE(sims_.back()->Start());
        EXPECT_EQ(sims_.back()->LinkAs(com), sim::LinkResult::Linked);
        return *sims_.back();
    }

    // COMn names a device that is not there.
    void LinkNothingAs(int com) const {
        std::filesystem::create_directories(os::PortsFolder());
        std::filesystem::create_symlink(home_ + "/missing",
                                        os::PortsFolder() + "/COM" + std::to_string(com));
    }

    // The saved window choices, as the program writes them.
    void SaveChoices(const std::string& values) {
        std::filesystem::create_directories(home_ + "/Norvik");
        std::ofstream(os::SettingsFilePath())
            << "Windows Registry Editor Version 5.00\n\n"
               "[HKEY_CURRENT_USER\\Software\\Norvik\\Kadrix7342]\n"
            << values;
    }

    ProgramResult Cli(const std::vector<std::string>& args, const std::string& input = "") {
        return RunProgram(KS7342_PATH, args, input);
    }

    std::optional<ScopedConfigHome> configHome_;
    std::string home_;
    std::vector<std::unique_ptr<sim::SimServer>> sims_;
};

}  // namespace ks::test
