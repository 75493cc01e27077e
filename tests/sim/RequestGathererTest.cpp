/*
 * Checks how a stream of received bytes is cut into Modbus requests. RequestLength tells the
 * length as soon as the bytes so far settle it, and RequestGatherer uses complete, valid frames of
 * that kind for TakeComplete. Whatever cannot be recognised is left for TakeAll, to be taken when
 * the line falls quiet.
 */
#include <gtest/gtest.h>

#include "Pty.h"
#include "SimRequestGatherer.h"
#include "SimTestSupport.h"

namespace ks::sim {
namespace {

using ks::test::Hex;
using ks::test::HexText;
using test::WithCrc;

TEST(RequestLengthTest, KnownFromFunctionAndByteCount) {
    struct Case {
        const char* start;
        std::optional<std::size_t> length;
    } const cases[] = {
        {"", std::nullopt},
        {"01", std::nullopt},
        {"01 03", 8},
        {"01 10 0E E0 00 02", std::nullopt},
        {"01 10 0E E0 00 02 04", 13},
        {"01 0F 09 60 00 10 02", 11},
        {"01 04 0E E0 00 01", std::nullopt},
    };
    // A write's length is known only once its byte count is in: 7 bytes up to the count, 4 of data
    // and 2 of CRC make 13. Function 04 gives no length, however many bytes have come.
    for (const Case& c : cases) EXPECT_EQ(RequestLength(Hex(c.start)), c.length) << c.start;
}

TEST(RequestGathererTest, TakesFramesByLengthAndLeavesTheRestForTheGap) {
    RequestGatherer gatherer;
    const auto read = WithCrc("01 03 0E E0 00 03");
    const auto write = WithCrc("01 10 0E E2 00 01 02 00 05");

    // A frame in pieces, followed at once by the start of the next.
    std::vector<std::uint8_t> bytes = read;
    bytes.insert(bytes.end(), write.begin(), write.end());
    gatherer.Add(bytes.data(), 3);
    EXPECT_FALSE(gatherer.TakeComplete());
    // The read has 8 bytes and the write 11. After 3 and then 14 of these 19 bytes, the read is
    // whole and the write has 9.
    gatherer.Add(bytes.data() + 3, bytes.size() - 3 - 2);
    EXPECT_EQ(HexText(gatherer.TakeComplete().value_or(std::vector<std::uint8_t>{})),
              HexText(read));
    EXPECT_FALSE(gatherer.TakeComplete()) << "the write is two bytes short";
    gatherer.Add(bytes.data() + bytes.size() - 2, 2);
    EXPECT_EQ(HexText(gatherer.TakeComplete().value_or(std::vector<std::uint8_t>{})),
              HexText(write));
    EXPECT_TRUE(gatherer.Empty());

    // Bytes that do not check out stay until the gap, then go as one piece.
    const auto garbage = Hex("01 03 0E E0 00 03 00 00 01 03");
    // The first eight bytes have the length of a read, but their CRC is wrong. None of the ten may
    // be lost or split off.
    gatherer.Add(garbage.data(), garbage.size());
    EXPECT_FALSE(gatherer.TakeComplete());
    EXPECT_EQ(HexText(gatherer.TakeAll()), HexText(garbage));
    EXPECT_TRUE(gatherer.Empty());
}

}  // namespace
}  // namespace ks::sim
