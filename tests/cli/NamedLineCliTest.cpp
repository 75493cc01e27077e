#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "CliFixture.h"
#include "Ser2net.h"

namespace ks {
namespace {

using test::CliFixture;

// Every command that talks to an instrument, with each form a line can be named in, against an
// instrument that is not on COM6 (the default port), while another instrument waits on COM6: the
// frames must reach the named one and never the other.
class NamedLineCliTest : public CliFixture {
  protected:
    void SetUp() override {
        CliFixture::SetUp();
        ASSERT_EQ(::access(test::Ser2netPath, X_OK), 0)
            << "scripts/install-deps.sh installs ser2net";
    }
    void TearDown() override {
        if (ser2net_) ser2net_->Stop();
        CliFixture::TearDown();
    }

    std::unique_ptr<test::Ser2net> ser2net_;
};

TEST_F(NamedLineCliTest, EveryCommandTalksOnTheLineNamedInEveryForm) {
    sim::SimServer& named = StartInstrument(3, {}, 9600);
    sim::SimServer& other = StartInstrument(6, {}, 9600);
    ser2net_ = std::make_unique<test::Ser2net>(home_, named.SlavePath(), 9600);
    ASSERT_TRUE(ser2net_->Started());
    ASSERT_EQ(Cli({"ports", "--link", "COM7", ser2net_->Telnet()}).exitCode, 0);

    const std::vector<std::string> forms = {"COM3", "COM7", named.SlavePath(), ser2net_->Raw(),
                                            ser2net_->Telnet()};
    struct Command {
        std::vector<std::string> args;
        int exitCode;
    };
    // The calibration runs first, on a clock never set, so that it ends at its first reading;
    // the setting after it lets the others read the clock.
    const std::vector<Command> commands = {
        {{"calibrate", "--no", "--for", "5s", "--every", "5s"}, 1},
        {{"settime", "--yes", "--no-align"}, 0},
        {{"clock", "--quick"}, 0},
        {{"correcttime", "--no"}, 0},
        {{"adc", "--passes", "1"}, 0},
        {{"scan", "--from", "1", "--to", "1", "--timeout", "100"}, 0},
    };
    for (const std::string& form : forms) {
        named.WithInstrument([](sim::Instrument& i) { i.SetClockWord(DeviceTimeNotSet); });
        for (const Command& command : commands) {
            SCOPED_TRACE(form + " " + command.args.front());
            ser2net_->AwaitDeviceFree();
            named.ClearLog();
            std::vector<std::string> args = command.args;
            args.insert(args.end(), {"--port", form, "--baud", "9600"});
            const test::ProgramResult r = Cli(args);
            EXPECT_EQ(r.exitCode, command.exitCode) << r.err;
            EXPECT_FALSE(named.ReceivedFrames().empty());
            EXPECT_TRUE(other.ReceivedFrames().empty());
        }
    }
}

}  // namespace
}  // namespace ks
