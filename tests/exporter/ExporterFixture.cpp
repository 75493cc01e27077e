/*
 * Runs the exporter on a background thread and simulated instruments beside it, so that a test can
 * send real HTTP requests and read metrics out of the answers. Instruments are linked to COM
 * numbers, the exporter is started, and requests go to the port it was given. Stopping takes it
 * all down again in a fixed order.
 */
#include "ExporterFixture.h"

#include <chrono>
#include <sstream>

namespace ks::test {

void ExporterFixture::StartExporter(std::vector<std::string> allow) {
    server_ = std::make_unique<cli::exporter::ExporterServer>(
        cli::exporter::TargetAllowList(std::move(allow)));
    // Port 0 lets the system pick a free port, which Port() then reports to the client.
    ASSERT_TRUE(server_->Bind("127.0.0.1", 0));
    serving_ = std::thread([this] { server_->Serve(); });
    // Serving once a request is answered.
    for (int i = 0; i < 200 && Get("/").status != 200; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Stop comes before join so that Serve can return, and join before reset because the thread still
// uses server_. The checks let a test call this itself and TearDown call it again.
void ExporterFixture::StopExporter() {
    if (server_) server_->Stop();
    if (serving_.joinable()) serving_.join();
    server_.reset();
    for (auto& s : sims_) s->Stop();
    sims_.clear();
}

sim::SimServer& ExporterFixture::StartInstrument(int com, sim::InstrumentOptions instrument,
                                                 std::int32_t baud) {
    sim::ServerOptions options;
    options.instrument = instrument;
    options.baud = baud;
    sims_.push_back(std::make_unique<sim::SimServer>(options));
    // EXPECT rather than ASSERT, since ASSERT's bare return needs a void function.
    EXPECT_TRUE(sims_.back()->Start());
    EXPECT_EQ(sims_.back()->LinkAs(com), sim::LinkResult::Linked);
    // The reference stays valid while sims_ grows, because the vector holds pointers; it ends with
    // StopExporter.
    return *sims_.back();
}

sim::SimServer& ExporterFixture::StartBus(int com, const std::vector<std::uint8_t>& addresses,
                                          std::int32_t baud) {
    sim::ServerOptions options;
    options.bus = sim::SpreadOverAddresses({}, addresses);
    options.baud = baud;
    sims_.push_back(std::make_unique<sim::SimServer>(options));
    EXPECT_TRUE(sims_.back()->Start());
    EXPECT_EQ(sims_.back()->LinkAs(com), sim::LinkResult::Linked);
    return *sims_.back();
}

ExporterFixture::Answer ExporterFixture::Get(const std::string& path,
                                             double scrapeTimeoutSeconds) const {
    httplib::Client client("127.0.0.1", Port());
    client.set_read_timeout(std::chrono::seconds(60));
    const auto started = std::chrono::steady_clock::now();
    const auto result = client.Get(
        path, {{"X-Prometheus-Scrape-Timeout-Seconds", std::to_string(scrapeTimeoutSeconds)}});
    Answer answer;
    answer.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Without a response the status stays 0 and the body empty, but the elapsed time is already
    // set.
    if (!result) return answer;
    answer.status = result->status;
    answer.body = result->body;
    return answer;
}

std::optional<double> ExporterFixture::Metric(const std::string& body, const std::string& metric) {
    std::istringstream lines(body);
    for (std::string line; std::getline(lines, line);) {
        // The trailing space makes the whole name match, so a longer name or one followed by
        // labels is passed over unless the caller includes the labels.
        if (line.rfind(metric + ' ', 0) == 0) return std::stod(line.substr(metric.size() + 1));
    }
    return std::nullopt;
}

}  // namespace ks::test
