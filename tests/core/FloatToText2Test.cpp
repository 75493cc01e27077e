#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "text/TwoDecimalText.h"

namespace ks {
namespace {

TEST(FloatToText2, Table) {
    struct Case {
        double value;
        int decimals;
        const char* text;
    } const cases[] = {
        {0, 2, "0.00"},
        {12.34, 2, "12.34"},
        {12.339999999999, 2, "12.34"},
        {4.43944, 2, "4.44"},
        {500, 2, "500.00"},
        {1234567.891, 2, "1234567.89"},  // no grouping
        {1e22, 2, "10000000000000000000000.00"},
        {0.5, 2, "0.50"},
        {0.07, 2, "0.07"},
        // halves, decided on the value as written, go away from zero
        {0.125, 2, "0.13"},
        {2.675, 2, "2.68"},
        {1.005, 2, "1.01"},
        {0.005, 2, "0.01"},
        {-0.125, 2, "-0.13"},
        {-2.675, 2, "-2.68"},
        {-0.005, 2, "-0.01"},
        {0.12499999999999999, 2, "0.12"},
        {2.67499999, 2, "2.67"},
        {0.1 + 0.2, 2, "0.30"},
        // past 2^50 the shortest text has fewer digits than the value: the exact value decides
        {1125899906842624.75, 2, "1125899906842624.75"},
        {-1125899906842624.75, 2, "-1125899906842624.75"},
        {1125899906842624.25, 1, "1125899906842624.3"},
        {4503599627370495.5, 0, "4503599627370496"},
        // shorter texts can also fall short of the value: 2^49 + 0.125 reads back from ".1"
        {562949953421312.125, 2, "562949953421312.13"},
        {-562949953421312.125, 2, "-562949953421312.13"},
        {187816950393429.90625, 2, "187816950393429.91"},
        {1e23, 0, "99999999999999991611392"},
        // and small values, whose exact expansions can run past 64 places
        {1e-5, 2, "0.00"},
        {-1e-5, 2, "-0.00"},
        {0.1, 3, "0.100"},
        {1e-20, 70, "0.0000000000000000000099999999999999994515327145420957165172950370278739"},
        // carries into new integer digits
        {0.995, 2, "1.00"},
        {9.995, 2, "10.00"},
        {99.999, 2, "100.00"},
        {-99.995, 2, "-100.00"},
        // every negative keeps its sign, also when it rounds to zero
        {-0.004, 2, "-0.00"},
        {-1e-300, 2, "-0.00"},
        {-12.34, 2, "-12.34"},
        {0.004, 2, "0.00"},
        {1e-7, 2, "0.00"},
        {-0.0, 2, "0.00"},  // negative zero is not below zero
        // other numbers of decimals
        {2.5, 0, "3"},
        {-2.5, 0, "-3"},
        {0.4, 0, "0"},
        {1.25, 1, "1.3"},
        {-1.25, 1, "-1.3"},
        {1.0 / 3.0, 5, "0.33333"},
        {2, 4, "2.0000"},
        {0.1, 20, "0.10000000000000000555"},  // past the shortest text, the value's own digits
        // what nothing in the system should ever pass, spelled as the run-time library does
        {std::numeric_limits<double>::quiet_NaN(), 2, "NAN"},
        {std::numeric_limits<double>::infinity(), 2, "INF"},
        {-std::numeric_limits<double>::infinity(), 2, "-INF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FloatToText2(c.value, static_cast<std::uint8_t>(c.decimals)), c.text)
            << c.value << " with " << c.decimals;
    }
}

// Rounding of `value` at `decimals` places, worked out with integers alone: where the shortest
// text that reads back as the value has more decimals, that text rounds half away from zero;
// otherwise the value itself does, as a 53-bit integer over a power of two. Good for magnitudes
// from about 2^-60 to 2^53 and up to 3 decimals, where everything fits 128 bits.
std::string ExactlyRounded(double value, int decimals) {
    __extension__ typedef unsigned __int128 Wide;
    const double magnitude = std::fabs(value);

    // The shortest text as printf rounds it: its significant digits and the decimal exponent
    // of the first one.
    int significant = 1;
    char text[40];
    for (;; ++significant) {
        std::snprintf(text, sizeof text, "%.*e", significant - 1, magnitude);
        if (std::strtod(text, nullptr) == magnitude) break;
    }
    const char* letter = std::strchr(text, 'e');
    Wide digits = 0;
    for (const char* p = text; p != letter; ++p) {
        if (std::isdigit(static_cast<unsigned char>(*p))) digits = digits * 10 + (*p - '0');
    }
    const int textDecimals = significant - 1 - std::atoi(letter + 1);

    Wide kept = 0;
    if (textDecimals > decimals) {
        Wide dropped = 1;
        for (int i = decimals; i < textDecimals; ++i) dropped *= 10;
        kept = digits / dropped;
        if (2 * (digits % dropped) >= dropped) ++kept;
    } else {
        int exponent = 0;
        const double fraction = std::frexp(magnitude, &exponent);
        Wide scaled = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
        for (int i = 0; i < decimals; ++i) scaled *= 10;
        const int shift = 53 - exponent;  // value = mantissa / 2^shift
        if (shift <= 0) {
            kept = scaled << -shift;
        } else {
            kept = scaled >> shift;
            const Wide rest = scaled - (kept << shift);
            if (2 * rest >= Wide{1} << shift) ++kept;
        }
    }

    std::string number;
    do {
        number.insert(number.begin(), static_cast<char>('0' + static_cast<int>(kept % 10)));
        kept /= 10;
    } while (kept != 0);
    const auto places = static_cast<std::size_t>(decimals);
    if (number.size() <= places) number.insert(0, places + 1 - number.size(), '0');
    if (places > 0) number.insert(number.size() - places, ".");
    return (value < 0 ? "-" : "") + number;
}

// Every binade up to 2^53, where doubles still have fraction bits and the shortest text may
// stop short of the value, against the integer rounding above.
TEST(FloatToText2, AgreesWithIntegerRoundingUpTo2To53) {
    std::vector<double> values = {
        std::ldexp(1, -8),
        std::nextafter(std::ldexp(1, -8), 1.0),
        1e-5,
        0.005,
        0.125,
        2.675,
        1.0 / 3.0,
        std::ldexp(1, 46) + std::ldexp(1, -6),
        std::nextafter(std::ldexp(1, 46), 0.0),
        std::ldexp(1, 47) + std::ldexp(3, -5),
        std::ldexp(1, 49) + 0.125,
        std::ldexp(1, 49) + 0.375,
        std::ldexp(1, 50) - 0.125,
        std::ldexp(1, 50) + 0.25,
        std::ldexp(1, 52) - 0.25,
        std::ldexp(1, 52) + 0.5,
        std::ldexp(1, 53) - 1,
        std::ldexp(1, 53) - 0.5,
        std::ldexp(1, 53),
    };
    // A few hundred per binade: random bits throughout, and as many again cut to at most
    // 8 fraction bits, where exact halves lie.
    std::mt19937_64 bits(20240611);
    for (int binade = -8; binade < 53; ++binade) {
        for (int i = 0; i < 150; ++i) {
            const double value =
                std::ldexp(1 + std::ldexp(static_cast<double>(bits() >> 12), -52), binade);
            values.push_back(value);
            const int fractionBits =
                std::uniform_int_distribution<int>(std::max(0, -binade), 8)(bits);
            values.push_back(
                std::ldexp(std::floor(std::ldexp(value, fractionBits)), -fractionBits));
        }
    }

    int checked = 0;
    int wrong = 0;
    for (const double value : values) {
        for (const double signedValue : {value, -value}) {
            for (const int decimals : {0, 2, 3}) {
                const std::string expected = ExactlyRounded(signedValue, decimals);
                const std::string text =
                    FloatToText2(signedValue, static_cast<std::uint8_t>(decimals));
                ++checked;
                if (text != expected && ++wrong <= 10) {
                    ADD_FAILURE() << std::setprecision(17) << signedValue << " with " << decimals
                                  << ": " << text << ", not " << expected;
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0) << "of " << checked;
}

// A locale whose decimal separator is a comma, built into a private folder when the machine
// has none installed.
class FloatToText2UnderCommaLocale : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"ru_RU.UTF-8", "de_DE.UTF-8"}) {
            if (std::setlocale(LC_NUMERIC, name) != nullptr) return;
        }
        folder_ =
            std::filesystem::temp_directory_path() / ("ks-locale-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        const std::string build = "localedef -i ru_RU -f UTF-8 '" +
                                  (folder_ / "ru_RU.UTF-8").string() + "' >/dev/null 2>&1";
        if (std::system(build.c_str()) == 0) {
            ::setenv("LOCPATH", folder_.c_str(), 1);
            if (std::setlocale(LC_NUMERIC, "ru_RU.UTF-8") != nullptr) return;
        }
        GTEST_SKIP() << "no locale with a decimal comma can be made here";
    }
    void TearDown() override {
        std::setlocale(LC_NUMERIC, "C");
        ::unsetenv("LOCPATH");
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }

  private:
    std::filesystem::path folder_;
};

TEST_F(FloatToText2UnderCommaLocale, KeepsThePoint) {
    char printed[32];
    std::snprintf(printed, sizeof printed, "%.2f", 12.5);
    ASSERT_STREQ(printed, "12,50");  // the locale is in force
    EXPECT_EQ(FloatToText2(12.5, 2), "12.50");
    EXPECT_EQ(FloatToText2(-1234.565, 2), "-1234.57");
}

}  // namespace
}  // namespace ks
