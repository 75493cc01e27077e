/*
 * Checks the two steps that turn a raw query string into a probe request. SplitQuery undoes the
 * percent escapes and gives nothing when the text is malformed; ReadProbeQuery then checks names,
 * repeats and ranges, and returns either a query or an error. Each row of the table goes through
 * both and names the result it expects.
 */
#include <gtest/gtest.h>

#include "exporter/ProbeQuery.h"

namespace ks::cli::exporter {
namespace {

// A query is read strictly: anything odd is a 400, never a guess.
TEST(ProbeQueryTest, TakesTargetAddressAndBaudAndRefusesTheRest) {
    // Rows that leave out address or baud expect the defaults, 1 and 2400.
    struct Case {
        const char* raw;
        bool ok;
        const char* target;
        int address;
        int baud;
        // A fragment the message must contain, not its full text; empty for accepted rows.
        const char* error;
    } const cases[] = {
        {"target=COM5", true, "COM5", 1, 2400, ""},
        {"target=COM5&address=7&baud=9600", true, "COM5", 7, 9600, ""},
        {"baud=115200&target=%2Fdev%2FttyUSB0", true, "/dev/ttyUSB0", 1, 115200, ""},
        {"target=tcp%3A%2F%2Fgw1%3A4001", true, "tcp://gw1:4001", 1, 2400, ""},
        {"", false, "", 0, 0, "target is missing"},
        {"address=2", false, "", 0, 0, "target is missing"},
        {"target=COM5&target=COM6", false, "", 0, 0, "'target' is given twice"},
        {"target=COM5&address=0", false, "", 0, 0, "address takes 1..254"},
        {"target=COM5&address=255", false, "", 0, 0, "address takes 1..254"},
        {"target=COM5&address=1x", false, "", 0, 0, "address takes 1..254"},
        {"target=COM5&baud=1200", false, "", 0, 0, "baud takes 2400"},
        {"target=COM5&module=x", false, "", 0, 0, "unknown parameter"},
        {"target=", false, "", 0, 0, "needs a value"},
        {"target=COM5%0A", false, "", 0, 0, "printable"},
        {"target=COM5%00", false, "", 0, 0, "printable"},
        {"target", false, "", 0, 0, "malformed"},
        {"target=COM5%2", false, "", 0, 0, "malformed"},
        {"target=COM5%zz", false, "", 0, 0, "malformed"},
    };
    for (const Case& c : cases) {
        const auto params = SplitQuery(c.raw);
        // Only rows expecting "malformed" may stop here. An escaped newline or NUL must split
        // cleanly and be refused in the next step, as "printable".
        if (!params) {
            EXPECT_STREQ(c.error, "malformed") << c.raw;
            continue;
        }
        const ProbeQueryResult r = ReadProbeQuery(*params);
        // ASSERT, because the lines below dereference the query.
        ASSERT_EQ(r.query.has_value(), c.ok) << c.raw << ": " << r.error;
        if (c.ok) {
            EXPECT_EQ(r.query->target, c.target) << c.raw;
            EXPECT_EQ(r.query->address, c.address) << c.raw;
            EXPECT_EQ(r.query->baud, c.baud) << c.raw;
        } else {
            EXPECT_NE(r.error.find(c.error), std::string::npos) << c.raw << ": " << r.error;
        }
    }
    // The "/dev/" prefix takes the target five characters past LongestTarget.
    const std::string longTarget = "target=/dev/" + std::string(LongestTarget, 'x');
    EXPECT_FALSE(ReadProbeQuery(*SplitQuery(longTarget)).query.has_value());
}

}  // namespace
}  // namespace ks::cli::exporter
