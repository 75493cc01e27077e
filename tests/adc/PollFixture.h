#pragma once

#include <array>
#include <charconv>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ConfigHome.h"
#include "Pty.h"
#include "SimServer.h"
#include "commands/ChannelPoll.h"
#include "line/AbortEvent.h"
#include "line/Link.h"
#include "line/PortTable.h"
#include "text/ChannelGridText.h"

namespace ks::test {

// The poll's view as plain data: the grid's texts as the window words the readings, its colour
// and visibility, what LBufLen showed, the whole passes handed over, and a buffer-size field that
// reads and clamps its text as the window's spin edit does. Stops the poll at the end of pass
// `stopAfterPasses` the way the close button would.
class RecordingPollView : public ChannelPollView {
  public:
    using Row = GridRowCells;

    void ClearReadings() override {
        for (int row = 1; row < GridRowCount; ++row) SetRowCells(row, Row{});
    }
    void ChannelRead(int channel, const ChannelReading& reading) override {
        SetRowCells(channel + 1, GridRowTexts(reading, separator));
    }
    void SetCellColour(CellColour c) override { colour = c; }
    void SetGridVisible(bool visible) override {
        if (visibility.empty() || visibility.back() != visible) visibility.push_back(visible);
        gridVisible = visible;
    }
    void SetBufLen(std::int32_t bufLen) override { bufLenTexts.push_back(std::to_string(bufLen)); }
    int BufferSizeValue() override {
        int value = 0;
        const char* first = bufferSizeText.data();
        const char* last = first + bufferSizeText.size();
        if (first != last && *first == '+') ++first;
        const auto [end, error] = std::from_chars(first, last, value);
        return error == std::errc{} && end == last ? value : MinBufSize;
    }
    void SetBufferSizeValue(int value) override {
        bufferSizeText = std::to_string(std::clamp(value, MinBufSize, MaxBufSize));
    }
    int SelectedStatistic() override { return statistic; }
    bool CutEnabled() override { return cut; }
    void PassRead(const PassReading& pass) override { passReadings.push_back(pass); }
    void PassEnded() override {
        ++passes;
        if (onPassEnd) onPassEnd(passes);
        if (passes >= stopAfterPasses && link != nullptr) link->Abort();
    }
    void ProcessMessages() override {
        ++messageTurns;
        if (onProcessMessages) onProcessMessages();
    }

    const Row& ChannelRow(int channel) const { return cells.at(channel + 1); }

    // Every cell but the row's title, as the window writes them.
    void SetRowCells(int row, const Row& texts) {
        for (int column = ReadyColumn; column < GridColumnCount; ++column) {
            cells.at(row).at(column) = texts[column];
            ++cellWrites;
        }
    }

    std::array<Row, GridRowCount> cells{};
    CellColour colour = CellColour::Window;
    bool gridVisible = true;
    std::vector<bool> visibility;  // each change
    std::vector<std::string> bufLenTexts;
    std::vector<PassReading> passReadings;
    std::string bufferSizeText = "50";
    int statistic = StatisticCurrent;
    bool cut = false;
    std::string separator = ".";
    int cellWrites = 0;
    int messageTurns = 0;
    int passes = 0;
    int stopAfterPasses = 1;
    Link* link = nullptr;  // the poll's, for the stop
    std::function<void(int pass)> onPassEnd;
    std::function<void()> onProcessMessages;
};

// The simulated instrument behind COM6 in a ports folder of the test's own, the port open as a
// command would have it, and fresh poll state.
class PollFixture : public ::testing::Test {
  protected:
    static constexpr int Com = 6;

    void SetUp() override {
        link.SetBaudRate(115200);
        sim::ServerOptions options;
        options.baud = link.BaudRate();
        options.pacing = false;
        sim = std::make_unique<sim::SimServer>(options);
        ASSERT_TRUE(sim->Start());
        ASSERT_EQ(sim->LinkAs(Com), sim::LinkResult::Linked);
        ASSERT_TRUE(link.OpenPort(Com - 1, link.BaudRate()));
        abortEvent = std::make_unique<AbortEventScope>(link);
    }

    void TearDown() override {
        abortEvent.reset();
        link.ClosePorts();
        if (sim) sim->Stop();
        sim.reset();
    }

    void Poll(int passes) {
        view.stopAfterPasses = passes;
        view.link = &link;
        RunChannelPoll(link, state, 1, view);
    }

    void SetBlock(int channel, const sim::ChannelBlock& block) {
        sim->WithInstrument([&](sim::Instrument& i) { i.SetChannelBlock(channel, block); });
    }
    void SetValues(int channel, float v1, float v2, float v3) {
        sim->WithInstrument([&](sim::Instrument& i) { i.SetChannelValues(channel, v1, v2, v3); });
    }
    // Every channel answers the same fixed readings.
    void SetAllValues(float v1, float v2, float v3) {
        for (int c = 0; c < ChannelCount; ++c) SetValues(c, v1, v2, v3);
    }

    std::vector<std::string> ReceivedHex() const {
        std::vector<std::string> frames;
        for (const auto& f : sim->ReceivedFrames()) frames.push_back(HexText(f));
        return frames;
    }

    ScopedConfigHome configHome_;
    Link link;
    ChannelPollState state;
    RecordingPollView view;
    std::unique_ptr<sim::SimServer> sim;
    std::unique_ptr<AbortEventScope> abortEvent;
};

}  // namespace ks::test
