#pragma once
// The profit-and-loss measure columns written into the engines' statements from
// kPnlMeasureCodes, so that the schema, the loads and the sums name the same columns in
// the same order.
#include <string_view>

#include "refhost/book/book_types.h"

namespace qvbook {

// `pattern` once per measure, every '@' in it replaced by the measure's code and every
// '#' by its parameter number (`firstParameter`, then one more per measure), joined by
// `separator`.
inline String PnlColumns(std::string_view pattern, std::string_view separator = ", ", int firstParameter = 1) {
    String out;
    for (size_t m = 0; m < kPnlMeasureCodes.size(); ++m) {
        if (m) out += separator;
        for (char c : pattern) {
            if (c == '@') out += kPnlMeasureCodes[m];
            else if (c == '#') out += std::to_string(firstParameter + static_cast<int>(m));
            else out += c;
        }
    }
    return out;
}

}  // namespace qvbook
