#include <gtest/gtest.h>

#include <stdlib.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>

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
        {0.1, 20, "0.10000000000000000000"},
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
