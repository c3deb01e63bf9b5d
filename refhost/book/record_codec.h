#pragma once
// How a record's grid, sums and likely matches are kept in one text column each: lines
// of tab-separated fields, with backslash escapes for tab, line break and backslash. A
// grid's rows are packed (an amount is its cents in a few digits); grids stored before
// rows were packed are read as well.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "refhost/book/record_types.h"

QV_API String EncodeRecordGrid(const RecordGrid& grid);
// The same in pieces, for a grid written as it is read: the columns and header, then each
// row (RecordRowWriter: its cells in column order; a numeric column's number may come
// without its text). The columns come first: they open the packed form.
QV_API void AppendRecordColumns(String& out, const RecordGrid& grid);
QV_API void AppendRecordCell(String& out, std::string_view text, const Variant& value);

namespace record_codec_detail {
inline constexpr char kCentsDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz+/";
// v's packed cells at `p` (room for 9) and their length; 0 when v is no whole number of
// cents below 10^13 in size, or is -0, which the digits cannot tell from 0. The cents are
// the one integer c with c / 100 == v (rounding v * 100 either way finds it), the sign in
// the lowest bit, in base 64, lowest digit first.
inline int WriteCentsDigits(char* p, double v) {
    if (!(v > -1e13 && v < 1e13) || (v == 0 && std::signbit(v))) return 0;
    const double scaled = v * 100;
    const auto c = static_cast<int64_t>(scaled + (scaled < 0 ? -0.5 : 0.5));
    if (static_cast<double>(c) / 100 != v) return 0;
    uint64_t z = (static_cast<uint64_t>(c) << 1) ^ static_cast<uint64_t>(c >> 63);
    int n = 0;
    do {
        p[n++] = kCentsDigits[z & 63];
        z >>= 6;
    } while (z != 0);
    return n;
}
}  // namespace record_codec_detail

// Per column: for a measure's difference ("x_ce", after its "x_eas" and "x_fa"), the
// columns of its statement and its own value; -1 for every other column. A difference
// that is exactly the one computed from them is kept as "-" (most of a profit-and-loss
// grid's differences are).
struct RecordDifferenceSource {
    int statement = -1, own = -1;
};
QV_API std::vector<RecordDifferenceSource> RecordDifferenceSources(const std::vector<RecordColumn>& columns);

// One packed row: "R0" or "R1", then each cell as AppendRecordCell writes it, except
// that an amount without its text is written in place (a grid of tens of thousands of
// rows is millions of them) and a cell equal to the one before it (the same text and
// value, a number to its last bit) is written as "^". The texts given stay until End.
class RecordRowWriter {
public:
    RecordRowWriter(String& out, bool highlighted) : out_(out) {
        buf_[0] = 'R';
        buf_[1] = highlighted ? '1' : '0';
        n_ = 2;
    }
    void Cell(std::string_view text, const Variant& value) {
        if (text.empty() && value.VarType() == TVarType::Double) {
            Number(value.DoubleRef());
            return;
        }
        const bool plainText = value.VarType() == TVarType::String && value.StrRef() == text;
        if (plainText && prevIsText_ && prevText_ == text && n_ + 2 <= sizeof buf_) {
            buf_[n_++] = '\t';
            buf_[n_++] = '^';
            return;
        }
        prevIsNumber_ = false;
        prevIsText_ = plainText;
        prevText_ = text;
        Flush();
        AppendRecordCell(out_, text, value);
    }
    // The same as Number(statement - own), for a difference column (RecordDifferenceSources)
    // whose statement and own value were numbers: "-" when v is that difference to its
    // last bit.
    void Difference(double v, double statement, double own) {
        const double computed = statement - own;
        uint64_t bits, computedBits;
        std::memcpy(&bits, &v, sizeof bits);
        std::memcpy(&computedBits, &computed, sizeof computedBits);
        if (bits != computedBits || n_ + 2 > sizeof buf_) {
            Number(v);
            return;
        }
        buf_[n_++] = '\t';
        buf_[n_++] = '-';
        prevIsNumber_ = true;
        prevBits_ = bits;
        prevIsText_ = false;
    }
    // The same as Cell("", Variant(v)). Inlined: a grid's packing is millions of these.
    [[gnu::always_inline]] void Number(double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        if (prevIsNumber_ && bits == prevBits_ && n_ + 2 <= sizeof buf_) {
            buf_[n_++] = '\t';
            buf_[n_++] = '^';
            return;
        }
        prevIsNumber_ = true;
        prevBits_ = bits;
        prevIsText_ = false;
        if (n_ + 10 <= sizeof buf_) {
            buf_[n_] = '\t';
            if (const int k = record_codec_detail::WriteCentsDigits(buf_ + n_ + 1, v)) {
                n_ += 1 + static_cast<size_t>(k);
                return;
            }
        }
        NumberCell(v);
    }
    void End() {
        if (n_ == sizeof buf_) Flush();
        buf_[n_++] = '\n';
        Flush();
    }

private:
    void Flush() {
        out_.append(buf_, n_);
        n_ = 0;
    }
    // A number that is no whole number of cents, or a full row buffer: the rare way, kept
    // apart so that the packing of millions of amounts is inlined where it is called.
    [[gnu::noinline]] void NumberCell(double v) {
        Flush();
        AppendRecordCell(out_, String(), Variant(v));
    }
    String& out_;
    char buf_[512];
    size_t n_;
    bool prevIsNumber_ = false;
    uint64_t prevBits_ = 0;
    bool prevIsText_ = false;   // the cell before is a text that is its own value: prevText_
    std::string_view prevText_;
};
// The form a grid's text (EncodeRecordGrid, or written piece by piece) is kept in: a
// packed grid deflated, in base64, behind "GZ", its length and its CRC-32 (tens of
// thousands of rows are megabytes of text, a tenth of that deflated, and the column is
// text on both engines); a grid that would not get smaller stays as it is.
// DecodeRecordGrid reads both.
QV_API String StoredRecordGrid(String text);
// The same of a text made in pieces (each piece's rows packed on a thread of its own),
// as of the pieces one after the other.
QV_API String StoredRecordGrid(std::vector<String> pieces);
// A double's shortest round-trip text, exactly as std::to_chars writes it (amounts of whole
// cents take a shorter way there).
QV_API void AppendRecordNumber(String& out, double v);
QV_API RecordGrid DecodeRecordGrid(std::string_view text);   // EParseError on a text it did not write
QV_API String EncodeRecordSums(const std::vector<RecordSum>& sums);
QV_API std::vector<RecordSum> DecodeRecordSums(std::string_view text);
QV_API String EncodeLikelyMatches(const std::vector<LikelyMatch>& matches);
// One more line of that text: the matches of one statement name.
QV_API void AppendLikelyMatch(String& out, std::string_view statementName, const std::vector<String>& ledgerNames);
QV_API std::vector<LikelyMatch> DecodeLikelyMatches(std::string_view text);

// Names compared as people read them: ASCII letter case, full-width forms (U+FF01..FF5E,
// U+3000) as their half-width ones, and blanks left out.
QV_API String FoldName(std::string_view name);
// Levenshtein distance between two texts in code points.
QV_API size_t EditDistance(std::string_view a, std::string_view b);
// The names of `candidates` whose folded form is nearest to `name`'s (at most
// `maxDistance` edits), in the candidates' order; none when none is that near.
QV_API std::vector<String> ClosestNames(std::string_view name, const std::vector<String>& candidates,
                                        size_t maxDistance = 2);

// ClosestNames of many names against one list of candidates (a statement's names against
// a book's ledger names): each candidate is folded once and filed under every form left
// by deleting up to `maxDistance` of its code points. Two texts within that many edits
// share such a form, so a name is measured only against the candidates filed with one
// of its own; a statement of thousands of new names against thousands of ledger names
// then costs thousands of comparisons, not millions. Keeps a copy of the candidates.
class QV_API ClosestNameIndex {
public:
    explicit ClosestNameIndex(std::vector<String> candidates, size_t maxDistance = 2);
    std::vector<String> Find(std::string_view name) const;

private:
    std::vector<String> candidates_;
    size_t maxDistance_;
    std::vector<std::u32string> folded_;   // the candidates' folded code points
    // (hash of a form << 32) | candidate, filed by the hash's top bits: the forms whose
    // hash starts with b lie from bucket_[b] to bucket_[b + 1].
    std::vector<uint64_t> forms_;
    std::vector<uint32_t> bucket_;
    int shift_ = 32;
};
