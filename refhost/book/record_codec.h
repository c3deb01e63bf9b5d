#pragma once
// How a record's grid, sums and likely matches are kept in one text column each: lines
// of tab-separated fields, with backslash escapes for tab, line break and backslash. A
// grid's rows are packed (an amount is its cents in a few digits); grids stored before
// rows were packed are read as well.
#include "refhost/book/record_types.h"

QV_API String EncodeRecordGrid(const RecordGrid& grid);
// The same in pieces, for a grid written as it is read: the columns and header, then each
// row (its cells in column order; a numeric column's number may come without its text).
// The columns come first: they open the packed form.
QV_API void AppendRecordColumns(String& out, const RecordGrid& grid);
QV_API void AppendRecordRowStart(String& out, bool highlighted);
QV_API void AppendRecordCell(String& out, const String& text, const Variant& value);
inline void AppendRecordRowEnd(String& out) { out += '\n'; }
// A double's shortest round-trip text, exactly as std::to_chars writes it (amounts of whole
// cents take a shorter way there).
QV_API void AppendRecordNumber(String& out, double v);
QV_API RecordGrid DecodeRecordGrid(std::string_view text);   // EParseError on a text it did not write
QV_API String EncodeRecordSums(const std::vector<RecordSum>& sums);
QV_API std::vector<RecordSum> DecodeRecordSums(std::string_view text);
QV_API String EncodeLikelyMatches(const std::vector<LikelyMatch>& matches);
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
