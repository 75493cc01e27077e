#pragma once

#include <gtest/gtest.h>

#include "time/DateTime.h"

namespace ks::test {

// A local time on the computer's clock; a date that is no date fails the test that wrote it.
inline TDateTime At(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
    TDateTime v = 0;
    EXPECT_TRUE(TryEncodeDateTime({y, mo, d, h, mi, s, ms}, v))
        << y << "-" << mo << "-" << d << " " << h << ":" << mi << ":" << s << "." << ms;
    return v;
}

}  // namespace ks::test
