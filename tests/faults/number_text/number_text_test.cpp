// Number texts whatever the stack held before: the decimal exponent was once read with
// atoi from a buffer that to_chars does not terminate, so digits left on the stack by
// earlier calls joined it ("6.4E2574" for 6.4E257).
#include <gtest/gtest.h>

#include <cstring>

#include "platform/rtl/sysutils.h"

namespace {

// Leaves digits on the stack below the caller, where the next calls' frames will lie.
[[gnu::noinline]] void LitterStack(char digit) {
    volatile char junk[8192];
    for (size_t i = 0; i < sizeof junk; ++i) junk[i] = digit;
}

TEST(NumberText, ExponentIgnoresWhatTheStackHeld) {
    struct Row {
        double value;
        int precision;
        const char* general;   // FloatToStrGeneral
        const char* picture;   // FormatFloat("0.00")
    };
    const Row rows[] = {
        {6.444099148736516e+257, 2, "6.4E257", nullptr},
        {1.5e300, 3, "1.5E300", nullptr},
        {-1.25e-300, 15, "-1.25E-300", "0.00"},   // rounds away with its sign
        {1234.5, 15, "1234.5", "1234.50"},
        {0.0000123, 15, "0.0000123", "0.00"},
        {0.00000123, 15, "1.23E-6", "0.00"},
        {98765.4321, 2, "9.9E4", "98765.43"},
    };
    TFormatSettings plain;
    plain.ThousandSeparator = 0;
    for (char digit : {'0', '4', '9'}) {
        for (const Row& r : rows) {
            LitterStack(digit);
            EXPECT_EQ(FloatToStrGeneral(r.value, r.precision, plain), r.general) << r.value << " after " << digit;
            if (r.picture) {
                LitterStack(digit);
                EXPECT_EQ(FormatFloat("0.00", r.value, plain), r.picture) << r.value << " after " << digit;
            }
        }
    }
}

}  // namespace
