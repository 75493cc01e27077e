// A soak of the exchanges the tool relies on (the clock write of SetTime, the clock read, a
// channel read and the correction-code write) on two bad lines: the simulated instrument behind
// a pseudo-terminal at 115200 bit/s with noise 0.001 per byte both ways, and an in-memory line
// that drops whole replies now and then and delivers others after their deadline. Every outcome
// is counted; the one figure that must be zero is wrong data taken as right. The success rate
// is printed beside the rate the noise leaves to expect. Run by hand, not by ctest.
#include <dirent.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "InMemoryLine.h"
#include "SimInstrumentBus.h"
#include "SimServer.h"
#include "instrument/ChannelBlock.h"
#include "instrument/ClockRegisters.h"
#include "instrument/RegisterMap.h"
#include "line/Link.h"
#include "modbus/ModbusExchange.h"
#include "modbus/ModbusRequest.h"
#include "time/DeviceTimeWord.h"
#include "time/WallTime.h"

namespace ks {
namespace {

using namespace std::chrono_literals;

// Soak takes the four kinds in turn, so each gets 2,500 of these exchanges on each line. Report
// divides by this same number, so the loop and the rates must keep sharing it.
constexpr int Exchanges = 10'000;
constexpr double NoiseRate = 0.001;
constexpr double DropRate = 0.01;  // whole replies lost on the in-memory line
constexpr double LateRate = 0.01;  // replies that arrive after their deadline
// The in-memory line sends its late replies 3 ms after this, at 33 ms, and its prompt ones at 1
// ms.
constexpr std::chrono::milliseconds Deadline{30};
// The server is linked under this number, while OpenPort takes an index one lower: 6 here opens
// port 5.
constexpr int Com = 6;

enum class Kind { ClockWrite, ClockRead, ChannelRead, CodeWrite };
// Soak indexes this list with i % 4, so a kind added here is not exercised until that 4 grows too.
constexpr Kind Kinds[] = {Kind::ClockWrite, Kind::ClockRead, Kind::ChannelRead, Kind::CodeWrite};

const char* KindName(Kind kind) {
    switch (kind) {
        case Kind::ClockWrite:
            return "clock write";
        case Kind::ClockRead:
            return "clock read";
        case Kind::ChannelRead:
            return "channel read";
        case Kind::CodeWrite:
            return "code write";
    }
    // Reached only by a value outside the enum. With no default in the switch, a compiler can warn
    // when a new kind has no name.
    return "?";
}

const char* FaultName(ExchangeFault fault) {
    switch (fault) {
        case ExchangeFault::None:
            return "none";
        case ExchangeFault::RequestTooLong:
            return "request too long";
        case ExchangeFault::WriteFailed:
            return "write failed";
        case ExchangeFault::ReadFailed:
            return "read failed";
        case ExchangeFault::LineHungUp:
            return "line hung up";
        case ExchangeFault::Aborted:
            return "aborted";
        case ExchangeFault::NoReply:
            return "no reply";
        case ExchangeFault::ShortReply:
            return "short reply";
        case ExchangeFault::LongReply:
            return "long reply";
        case ExchangeFault::BadCrc:
            return "bad CRC";
        case ExchangeFault::Exception:
            return "exception";
        case ExchangeFault::OtherAddress:
            return "other address";
        case ExchangeFault::OtherFunction:
            return "other function";
        case ExchangeFault::LineBusy:
            return "line busy";
        case ExchangeFault::OtherRegister:
            return "other register";
        case ExchangeFault::OtherCount:
            return "other count";
    }
    return "?";
}

// Counts directory entries, not descriptors alone: "." and ".." and the descriptor opendir itself
// holds are in the figure. With only 0, 1 and 2 open it gives 6. The extras are the same at each
// call, so only the difference between two calls means something.
int OpenDescriptors() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir) != nullptr) ++count;
        closedir(dir);
    }
    return count;
}

// ReadChannelBlock wants a pump to call; the soak has no messages to process, so this one does
// nothing.
class NoPump final : public MessagePump {
  public:
    void ProcessMessages() override {}
};

// Access to the instrument, whichever line it is behind.
using WithBus = std::function<void(const std::function<void(sim::InstrumentBus&)>&)>;

// A failed exchange is neither right nor wrong: it shows only in outcomes, so right + wrong falls
// short of Exchanges by the number of failures.
struct Tally {
    std::map<std::string, int> outcomes;  // "clock read: no reply" -> count
    int right = 0;
    int wrong = 0;
    double expectedRight = 0;  // the sum over exchanges of the chance each had to come through
};

// Each exchange's chance to pass the noise untouched: every byte of its request and its reply.
double CleanChance(double rate, int bytes) {
    // At 0.001 per byte, 16 bytes come through with 0.999^16, about 0.984. A rate of 0 gives
    // exactly 1, which takes noise out of the sum for the in-memory line.
    return std::pow(1.0 - rate, bytes);
}

// The 4 are the address, the function code and the two CRC bytes that a Modbus RTU frame puts
// around its data.
int FrameBytes(const ModbusRequest& request) {
    return static_cast<int>(request.data.size()) + 4;
}

// Runs the same mix on either line and judges each accepted result against the instrument's own
// state, reached through withBus and not over the line, so the line's faults cannot touch the
// yardstick. The seed is fixed and each value is drawn before its exchange, whatever the outcome,
// so both lines are asked for the same sequence of times, channels and codes.
void Soak(Link& link, const WithBus& withBus, double noise, double lossRate, Tally& tally) {
    std::mt19937_64 random(7);
    std::uniform_int_distribution<int> codes(0, 63);
    std::uniform_int_distribution<int> channels(0, ChannelCount - 1);
    std::uniform_real_distribution<double> days(DateTime2000 + 400, DateTime2000 + 20'000);
    NoPump pump;
    // Fixed readings, so that a block read twice is the same block.
    withBus([](sim::InstrumentBus& bus) {
        for (int c = 0; c < ChannelCount; ++c) {
            // The first value differs by channel (1.5 for channel 0, 3.5 for channel 2), so a
            // block from another channel does not pass for the one asked.
            bus.Front().SetChannelValues(c, 1.5f + static_cast<float>(c), -2.25f, 0.125f);
        }
    });
    for (int i = 0; i < Exchanges; ++i) {
        const Kind kind = Kinds[i % 4];
        ExchangeResult result;
        bool right = false;
        int bytes = 0;
        switch (kind) {
            case Kind::ClockWrite: {
                // A whole day plus one half: the second the clock may run on before the check does
                // not reach the next day.
                const DeviceTimeBytes word = PackDeviceTime(std::floor(days(random)) + 0.5);
                const ModbusRequest request = ClockWriteRequest(word);
                // Set before the exchange, so that a failed one still adds its chance to the
                // expected sum.
                bytes = FrameBytes(request) + request.replyLength;
                result = Exchange(link, 1, request);
                // This break leaves the switch, not the loop: right stays false and the outcome is
                // still counted below.
                if (!result.Ok()) break;
                // The clock runs on from the word written: it holds that second or the next.
                withBus([&](sim::InstrumentBus& bus) {
                    const DeviceTimeWord held = bus.Front().ClockWord();
                    const DeviceTimeWord sent = DeviceTimeWordFromBytes(word.data());
                    right = held == sent || held == sent + 1;
                });
                break;
            }
            case Kind::ClockRead: {
                // The clock runs during the exchange, so no single value can be expected. The
                // reading must lie between one taken before and one taken after, both ends
                // included.
                DeviceTimeWord before = 0;
                withBus([&](sim::InstrumentBus& bus) { before = bus.Front().ClockWord(); });
                DeviceTimeBytes word{};
                // Outside the 0 to 63 that this soak writes, so a code left unfilled does not
                // match a written one.
                int code = -1;
                bytes = ClockReadRequestBytes + ClockReadReplyBytes;
                result = ReadClockAndCode(link, 1, word, code);
                if (!result.Ok()) break;
                withBus([&](sim::InstrumentBus& bus) {
                    const DeviceTimeWord after = bus.Front().ClockWord();
                    const DeviceTimeWord read = DeviceTimeWordFromBytes(word.data());
                    // The code is compared with what the register holds now, not with the last
                    // code sent: a write whose reply was lost may still have changed it.
                    right = read >= before && read <= after &&
                            code == bus.Front().CorrectionRegisterValue();
                });
                break;
            }
            case Kind::ChannelRead: {
                const auto channel = static_cast<std::uint8_t>(channels(random));
                bytes = 8 + ChannelReplyLength;
                result = ReadChannelBlock(link, 1, channel, pump);
                if (!result.Ok()) break;
                withBus([&](sim::InstrumentBus& bus) {
                    const sim::ChannelBlock block = bus.Front().ReadChannelBlock(channel);
                    const auto data = result.RegisterBytes();
                    // The sizes are compared first because std::equal with three iterators reads
                    // as many bytes from block as data has.
                    right = data.size() == block.size() &&
                            std::equal(data.begin(), data.end(), block.begin());
                });
                break;
            }
            case Kind::CodeWrite: {
                const int code = codes(random);
                const ModbusRequest request = CorrectionCodeWriteRequest(code);
                bytes = FrameBytes(request) + request.replyLength;
                result = Exchange(link, 1, request);
                if (!result.Ok()) break;
                withBus([&](sim::InstrumentBus& bus) {
                    right = bus.Front().CorrectionRegisterValue() == code;
                });
                break;
            }
        }
        // The two chances multiply. The noisy line passes no loss and the in-memory line no noise,
        // so there each exchange adds 1 × 0.98 and 10,000 of them make 9,800.
        tally.expectedRight += CleanChance(noise, bytes) * (1.0 - lossRate);
        std::string outcome = std::string(KindName(kind)) + ": ";
        // The fault must be tested first: right is false for a failed exchange too, and it would
        // otherwise count as wrong data.
        if (!result.Ok()) {
            outcome += FaultName(result.fault);
        } else if (right) {
            outcome += "right";
            ++tally.right;
        } else {
            outcome += "WRONG DATA TAKEN AS RIGHT";
            ++tally.wrong;
        }
        ++tally.outcomes[outcome];
    }
}

void Report(const char* line, const Tally& tally, double seconds) {
    std::printf("\n%s: %d exchanges in %.1f s\n", line, Exchanges, seconds);
    for (const auto& [outcome, count] : tally.outcomes) {
        std::printf("  %-40s %6d\n", outcome.c_str(), count);
    }
    // With 9,700 right and 9,800 expected, this prints 0.9700 beside 0.9800 and a ratio of 0.990.
    // A ratio well below 1 means more is lost than the line's faults explain.
    const double rate = static_cast<double>(tally.right) / Exchanges;
    const double expected = tally.expectedRight / Exchanges;
    std::printf("  success %.4f beside %.4f expected from the line's faults (ratio %.3f)\n", rate,
                expected, rate / expected);
    std::printf("  wrong data taken as right: %d (limit 0)\n", tally.wrong);
}

// The simulator behind a pseudo-terminal, noise both ways.
bool NoisySimulator(Tally& tally, double& seconds) {
    // A writable array, because mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/ks-soak-XXXXXX";
    const std::string home = mkdtemp(pattern);
    // Set before the server and the link exist, so that what they look up under this variable
    // falls in the temporary folder.
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    sim::ServerOptions options;
    options.baud = 115200;
    options.pacing = false;
    options.noiseRate = NoiseRate;
    options.noiseSeed = 2024;
    // Stays false if the server does not start, the link name is not made or the port does not
    // open; the cleanup below runs in those cases too.
    bool ok = false;
    {
        // The block ends the server's life before its folder is removed.
        sim::SimServer server(options);
        if (server.Start() && server.LinkAs(Com) == sim::LinkResult::Linked) {
            Link link;
            link.SetReplyDeadline(Deadline);
            if (link.OpenPort(Com - 1, options.baud)) {
                // Timed around Soak alone, so starting the server and opening the port are not in
                // the seconds.
                const auto start = std::chrono::steady_clock::now();
                Soak(
                    link,
                    [&server](const std::function<void(sim::InstrumentBus&)>& action) {
                        server.WithBus(action);
                    },
                    NoiseRate, 0.0, tally);
                seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                ok = true;
            }
            link.ClosePorts();
        }
        server.Stop();
    }
    std::filesystem::remove_all(home);
    return ok;
}

// The instrument on the in-memory line, which loses whole replies and delays others past their
// deadline: a late one is on the line when the next request goes.
bool LossyMemoryLine(Tally& tally, double& seconds) {
    sim::InstrumentBus bus(std::vector<sim::InstrumentOptions>{{}});
    // A generator apart from the one in Soak, so deciding the fate of replies does not shift the
    // values Soak draws.
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    test::InMemoryLine line;
    line.respond = [&](std::span<const std::uint8_t> request) {
        std::vector<test::InMemoryLine::Piece> pieces;
        // The instrument answers before the dice are thrown, so a write whose reply is then
        // dropped has still reached it.
        std::optional<sim::Frame> reply = bus.Answer(request, LocalDateTimeNow());
        if (!reply) return pieces;
        const double roll = chance(random);
        if (roll < DropRate) return pieces;
        // One roll decides all three cases: 0.005 loses the reply, 0.015 delays it to 33 ms and
        // 0.5 delivers it after 1 ms.
        const auto after = roll < DropRate + LateRate ? Deadline + 3ms : 1ms;
        pieces.push_back({after, std::move(*reply)});
        return pieces;
    };
    Link link;
    // Attached before the port is opened, so that the opening already goes to the in-memory line.
    line.Attach(link);
    link.SetReplyDeadline(Deadline);
    if (!link.OpenPort(Com - 1, 115200)) return false;
    const auto start = std::chrono::steady_clock::now();
    Soak(
        link, [&bus](const std::function<void(sim::InstrumentBus&)>& action) { action(bus); }, 0.0,
        DropRate + LateRate, tally);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    link.ClosePorts();
    link.SetMonotonicClock(SteadyMonotonicClock());
    return true;
}

}  // namespace
}  // namespace ks

int main() {
    // Taken before either line exists, and compared after both functions have returned and their
    // links and server are gone.
    const int descriptorsBefore = ks::OpenDescriptors();
    ks::Tally noisy;
    ks::Tally lossy;
    double noisySeconds = 0;
    double lossySeconds = 0;
    if (!ks::NoisySimulator(noisy, noisySeconds)) {
        std::fputs("the simulated instrument did not start\n", stderr);
        return 1;
    }
    ks::Report("simulator, noise 0.001 per byte at 115200 bit/s", noisy, noisySeconds);
    if (!ks::LossyMemoryLine(lossy, lossySeconds)) {
        std::fputs("the in-memory line did not open\n", stderr);
        return 1;
    }
    ks::Report("in-memory line, 1 % of replies lost and 1 % late", lossy, lossySeconds);
    const int leaked = ks::OpenDescriptors() - descriptorsBefore;
    std::printf("\ndescriptors left open: %d (limit 0)\n", leaked);
    // The success rates do not affect the exit status. Any difference in descriptors fails the
    // run, a negative one included.
    return noisy.wrong == 0 && lossy.wrong == 0 && leaked == 0 ? 0 : 1;
}
