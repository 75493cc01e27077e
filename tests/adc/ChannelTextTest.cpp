#include <gtest/gtest.h>

#include "text/ChannelGridText.h"

namespace ks {
namespace {

TEST(ChannelText, NumberText) {
    struct Case {
        double value;
        const char* separator;
        const char* expected;
    } const cases[] = {
        {0.0, ".", "0.0000000"},
        {0.5, ",", "0,5000000"},
        {-3.1415927410125732, ".", "-3.1415927"},
        // Halves go up, away from zero: 2^-8 is 0.00390625 exactly.
        {0.00390625, ".", "0.0039063"},
        {-0.00390625, ".", "-0.0039063"},
        // The carry runs through every digit.
        {0.99999996, ".", "1.0000000"},
        {-9.99999996, ".", "-10.0000000"},
        // The double nearest 5e-8 lies just below the half.
        {5e-8, ".", "0.0000000"},
        {6e-8, ".", "0.0000001"},
        // What rounds to zero carries no sign.
        {-1e-8, ".", "0.0000000"},
        // Rounded to 18 significant digits before the 7 decimals.
        {123456789.12345678, ".", "123456789.1234568"},
        {1e17, ".", "100000000000000000.0000000"},
        // Past 18 integer digits: the general form, trailing zeros dropped.
        {1e18, ".", "1E18"},
        {8.507059173023462e37, ",", "8,50705917302346159E37"},
        {-1.7014117331926443e38, ".", "-1.7014117331926443E38"},
        // A separator of more than one byte.
        {1.25, "٫", "1٫2500000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChannelNumberText(c.value, c.separator), c.expected) << c.value;
    }
}

TEST(ChannelText, ValueCellWithSignBlanksAndMarker) {
    struct Case {
        double value;
        bool withMarker;
        const char* expected;
    } const cases[] = {
        {0.05000000074505806, true, "   0.0500000   (!!!)"},
        {-0.05000000074505806, true, "  -0.0500000   (!!!)"},
        {0.5, true, "   0.5000000"},
        {9.999999747378752e-06, true, "   0.0000100"},
        {0.0, true, "   0.0000000"},
        {-1e-8, true, "  0.0000000"},
        // Both bounds are excluded.
        {0.1, true, "   0.1000000"},
        {0.09999999403953552, true, "   0.1000000   (!!!)"},
        {-0.09999999403953552, true, "  -0.1000000   (!!!)"},
        {0.00009, true, "   0.0000900"},
        {0.00009000000001, true, "   0.0000900   (!!!)"},
        {8.993793016998097e-05, true, "   0.0000899"},
        // Means and spreads are never marked.
        {0.05, false, "   0.0500000"},
        {-0.05, false, "  -0.0500000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChannelValueText(c.value, c.withMarker, "."), c.expected) << c.value;
    }
}

TEST(ChannelText, StatusBitsMostSignificantFirst) {
    struct Case {
        std::uint8_t status;
        const char* expected;
    } const cases[] = {
        {0xA5, "  10100101"}, {0x80, "  10000000"}, {0x01, "  00000001"},
        {0x00, "  00000000"}, {0xFF, "  11111111"},
    };
    for (const Case& c : cases) EXPECT_EQ(StatusBitsText(c.status), c.expected);
}

TEST(ChannelText, GridTitles) {
    EXPECT_EQ(ChannelRowTitle(0), "  Канал 1");
    EXPECT_EQ(ChannelRowTitle(15), "  Канал 16");
    const std::array<std::string, GridColumnCount> expected = {
        "", "RDY", "  KS", "     Статус", "  Напряжение 1", "  Напряжение 2", "  Напряжение 3"};
    for (int column = 0; column < GridColumnCount; ++column) {
        EXPECT_EQ(GridColumnTitles[column], expected[column]);
    }
}

}  // namespace
}  // namespace ks
