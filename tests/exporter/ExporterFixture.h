#pragma once

#include <httplib.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ConfigHome.h"
#include "SimServer.h"
#include "exporter/ExporterServer.h"

namespace ks::test {

// The exporter served in-process on a loopback port of its own, with simulated instruments
// linked where the test puts them, and a client to ask it.
class ExporterFixture : public ::testing::Test {
  protected:
    void TearDown() override { StopExporter(); }

    void StartExporter(std::vector<std::string> allow = {});
    void StopExporter();

    sim::SimServer& StartInstrument(int com, sim::InstrumentOptions instrument, std::int32_t baud);
    sim::SimServer& StartBus(int com, const std::vector<std::uint8_t>& addresses,
                             std::int32_t baud);

    struct Answer {
        int status = 0;
        std::string body;
        double seconds = 0;
    };
    // GET `path`, with the scrape timeout Prometheus would send.
    Answer Get(const std::string& path, double scrapeTimeoutSeconds = 10.0) const;

    // The value of `metric` (a line "metric value") in a body, if there.
    static std::optional<double> Metric(const std::string& body, const std::string& metric);

    int Port() const { return server_ ? server_->Port() : 0; }

    ScopedConfigHome home_;
    std::vector<std::unique_ptr<sim::SimServer>> sims_;
    std::unique_ptr<cli::exporter::ExporterServer> server_;
    std::thread serving_;
};

}  // namespace ks::test
