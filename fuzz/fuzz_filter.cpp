// The filter criteria parser over any text: EParseError naming a position inside the
// text, or criteria that bind to a recordset (or are refused with a position) and test
// every row without raising. Doubling a criterion with AND or OR changes no answer.
#include "fuzz/fuzz_check.h"
#include "platform/data/filter.h"

namespace {

_RecordsetPtr Rows() {
    _RecordsetPtr rs = TRecordset::Create({{"vc_name", ftString, true},
                                           {"en_cb_ce", ftFloat, true},
                                           {"l_count", ftInteger, true},
                                           {"b_flag", ftBoolean, true},
                                           {"d_day", ftDateTime, true},
                                           {"with blank", ftString, true},
                                           {"名称", ftString, true}});
    const Variant rows[][7] = {
        {"Alpha", 0.0, int64_t{0}, false, TDateTime(45000), "a b", "证券"},
        {"béta ÉTÉ", -1.5e300, int64_t{-9007199254740993}, true, TDateTime(-700000), "", "ＡＢＣ"},
        {"12.5", 1e-310, int64_t{42}, true, TDateTime(2958465.99999), "*%'", "小计"},
        {Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(),
         Variant()},
    };
    for (const auto& row : rows) {
        size_t r = rs->AppendRow();
        for (int c = 0; c < 7; ++c) rs->Set(r, c, row[c]);
    }
    return rs;
}

// Character count of UTF-8 text (continuation bytes not counted).
size_t Chars(std::string_view s) {
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

void CheckPosition(const EParseError& e, std::string_view text) {
    const String& m = e.Message();
    const size_t at = m.rfind(" at position ");
    FUZZ_CHECK(m.rfind("Filter: ", 0) == 0 && at != String::npos, "message without its position: %s", e.what());
    const long pos = std::strtol(m.c_str() + at + 13, nullptr, 10);
    FUZZ_CHECK(pos >= 1 && static_cast<size_t>(pos) <= Chars(text) + 1, "position outside the text: %s", e.what());
    FUZZ_CHECK(e.Source() == "Filter" && e.Offset() <= text.size() && e.Line() >= 1 && e.Column() >= 1 &&
                   e.Column() <= pos,
               "fields without the fault's place: %s", e.what());
}

// The answers for every row, or false (with the message) when the text does not parse or bind.
bool Answers(std::string_view text, const TRecordset& rs, std::vector<bool>& out, String& why) {
    out.clear();
    try {
        TFilterCriteria f = TFilterCriteria::Parse(text);
        f.Bind(rs);
        FUZZ_CHECK(f.Bound(), "bound without being bound");
        for (size_t r = 0; r < rs.RowCount(); ++r) out.push_back(f.Matches(rs.Row(r)));
        return true;
    } catch (const EParseError& e) {
        CheckPosition(e, text);
        why = e.Message();
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const _RecordsetPtr rs = Rows();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<bool> once, twice;
    String why;
    if (!Answers(text, *rs, once, why)) return 0;
    const String t(text);
    for (const char* join : {") AND (", ") or ("}) {
        const String doubled = "(" + t + join + t + ")";
        if (!Answers(doubled, *rs, twice, why)) {
            // The added parentheses may pass the nesting limit; nothing else may refuse it.
            FUZZ_CHECK(why.find("nested more than") != String::npos, "the doubled text is refused: %s", why.c_str());
            continue;
        }
        FUZZ_CHECK(twice == once, "doubling with %s changed an answer", join);
    }
    return 0;
}
