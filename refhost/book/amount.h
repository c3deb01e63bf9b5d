#pragma once
// Exact amounts of the book: integer units of 0.00001, parsed from decimal text
// without ever passing through a double.
#include <cstdint>
#include <string_view>

#include "platform/rtl/sysutils.h"

namespace qvbook {

using Units = int64_t;
constexpr int kAmountDecimals = 5;
constexpr Units kUnitsPerOne = 100000;

// Plain decimal as the book's CSV files hold it: optional sign, digits, optional '.'
// and digits. Beyond five decimals only zeros. No blanks, separators or exponent.
// On failure `why` says what is wrong.
QV_API bool ParsePlainAmount(std::string_view text, Units& out, String& why);

// A statement's amount: blanks anywhere and ',' thousands separators are ignored, an
// exponent is accepted (the text a reader gives a number cell), more than five
// decimals round half away from zero; an empty text is 0.
QV_API bool ParseLenientAmount(std::string_view text, Units& out, String& why);

// The nearest double to the exact decimal value.
QV_API double UnitsToDouble(Units u);
// Exact decimal text: "-1234.5", "0", "0.00001".
QV_API String FormatUnits(Units u);
// a + b, false on overflow.
QV_API bool AddUnits(Units a, Units b, Units& out);

}  // namespace qvbook
