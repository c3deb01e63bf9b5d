/*
 * Turns a filter text into a tree of comparisons, ties it to a recordset's columns and tests rows
 * against it. Parse runs a recursive-descent parser that puts the tree's nodes in one flat vector
 * and the comparisons in another, linked by index. Bind looks up each comparison's column and
 * settles whether it compares as text or as number. Matches then walks the tree from node 0 for
 * one row. The calls must come in that order, because Matches reads the column that Bind finds; a
 * Bind that throws leaves the criteria unbound.
 */
#include "platform/data/filter.h"

#include <charconv>
#include <cmath>

#include "platform/rtl/datetime.h"

enum class FilterOp : uint8_t { Lt, Gt, Le, Ge, Ne, Eq, Like };

// Children are indices into nodes_, not pointers, so they stay valid when the vector grows during
// parsing and when the criteria are moved.
struct TFilterCriteria::Node {
    enum Kind : uint8_t { And, Or, Leaf } kind;
    size_t a = 0, b = 0;   // children (And, Or) or the comparison's index (Leaf)
};

// One `field op value`. The parser fills the members above the Bound mark and Bind those below it;
// for a Text literal on a field that is not text, Bind also sets `number`.
struct TFilterCriteria::Comparison {
    enum Lit : uint8_t { Number, Text, Date, Null } lit = Number;
    FilterOp op = FilterOp::Eq;
    String field;          // as written
    size_t pos = 0;        // character position of the field in the text, for messages
    double number = 0;     // Number, Date; a Text bound to a numeric field
    String text;           // Text, as written
    String folded;         // Text, case-folded
    bool asciiText = true; // folded holds ASCII only: compare without folding the row value
    // Bound:
    int col = -1;
    TFieldType type = ftString;
    bool numericCompare = false;   // compare `number` with the value as a number
};

namespace {

// Counts the UTF-8 lead bytes before the offset and skips continuation bytes (10xxxxxx), starting
// from 1: after one three-byte character, offset 3 gives position 2.
size_t CharPos(std::string_view s, size_t byteOffset) {
    size_t n = 1;
    for (size_t i = 0; i < byteOffset && i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) ++n;
    return n;
}

// The message names a character position, while the exception also carries the byte offset, held
// within the text, and the line and column.
EParseError FilterError(std::string_view text, size_t at, const String& what) {
    const TTextPosition p = TextPositionAt(text, at);
    return EParseError("Filter: " + what + " at position " + IntToStr(static_cast<int64_t>(CharPos(text, at))), "Filter",
                       std::min(at, text.size()), p.line, p.column);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Three-way comparison of a row's text with an already folded literal.
int CompareFolded(std::string_view value, const TFilterCriteria::Comparison& c) {
    // With ASCII on both sides the row's bytes are lowered one by one, which spares a folded copy
    // of the value for each row tested.
    if (c.asciiText && IsAscii(value)) {
        const size_t n = std::min(value.size(), c.folded.size());
        for (size_t i = 0; i < n; ++i) {
            const unsigned char x = static_cast<unsigned char>(Lower(value[i]));
            const unsigned char y = static_cast<unsigned char>(c.folded[i]);
            if (x != y) return x < y ? -1 : 1;
        }
        // Equal up to the shorter length, so the shorter text sorts first: "ab" comes before
        // "abc".
        return value.size() < c.folded.size() ? -1 : value.size() > c.folded.size() ? 1 : 0;
    }
    const int r = FoldCase(value).compare(c.folded);
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

// * and % stand for any run of characters; the pattern is folded already.
bool Like(std::string_view s, std::string_view p) {
    // star is the latest wildcard in the pattern and mark the place in s where its run ends. On a
    // mismatch the run takes one more character and matching resumes after the wildcard. With s
    // "abcbd" and p "a*bd", the first "b" fails at "c", the run grows to "bc", and "bd" then
    // matches the end.
    size_t si = 0, pi = 0, star = std::string_view::npos, mark = 0;
    while (si < s.size()) {
        // The wildcard test comes before the equality test; otherwise a '*' in the row's text
        // would match the pattern's '*' as a plain character.
        if (pi < p.size() && (p[pi] == '*' || p[pi] == '%')) { star = pi++; mark = si; }
        else if (pi < p.size() && p[pi] == s[si]) { ++pi; ++si; }
        else if (star != std::string_view::npos) { pi = star + 1; si = ++mark; }
        else return false;
    }
    while (pi < p.size() && (p[pi] == '*' || p[pi] == '%')) ++pi;
    // The whole pattern must be used up, trailing wildcards aside: "ab" matches "ab*" but not
    // "abc".
    return pi == p.size();
}

bool Holds(FilterOp op, int cmp) {
    switch (op) {
        case FilterOp::Lt: return cmp < 0;
        case FilterOp::Gt: return cmp > 0;
        case FilterOp::Le: return cmp <= 0;
        case FilterOp::Ge: return cmp >= 0;
        case FilterOp::Ne: return cmp != 0;
        case FilterOp::Eq: return cmp == 0;
        // Eval handles LIKE by itself before it would get here, since a pattern match has no
        // three-way result.
        case FilterOp::Like: break;
    }
    return false;
}

// The value as a number for a numeric comparison, a text read as one; false when it has none.
bool ComparedNumber(const Variant& v, double& out) {
    switch (v.VarType()) {
        case TVarType::Double: out = v.DoubleRef(); return true;
        case TVarType::Integer: out = static_cast<double>(v.IntRef()); return true;
        case TVarType::Date: out = v.DateRef().Value; return true;
        case TVarType::Boolean: out = v.BoolRef() ? 1 : 0; return true;
        // A text that is no number gives false, and Eval then rejects the row whatever the
        // operator, <> included.
        case TVarType::String: return TryStrToFloat(v.StrRef(), out);
        default: return false;
    }
}

}  // namespace

// Expr, Term, Factor and Comparison call one another downwards and share i_, the byte offset of
// the next unread character. The first three return an index into nodes_, Comparison one into
// comparisons_. s_ is only a view, so the text must outlive the parser.
class FilterParser {
public:
    explicit FilterParser(std::string_view text, TFilterCriteria& out) : s_(text), out_(out) {}

    void Run() {
        // Children are added before their parent, so the root is known last, yet Eval starts at
        // index 0. For "a=1" the leaf lands at index 1 and is then copied to 0.
        out_.nodes_.push_back({});   // the root's place, filled below
        const size_t root = Expr();
        Blanks();
        if (i_ < s_.size()) Fail("AND or OR expected");
        out_.nodes_[0] = out_.nodes_[root];
    }

private:
    [[noreturn]] void Fail(const String& what) const { FailAt(i_, what); }
    [[noreturn]] void FailAt(size_t at, const String& what) const {
        throw FilterError(s_, at, what);
    }

    void Blanks() { while (i_ < s_.size() && IsBlank(s_[i_])) ++i_; }

    // A keyword (letter case ignored) that ends where a name would end.
    bool Keyword(std::string_view kw) {
        Blanks();
        if (s_.size() - i_ < kw.size() || !SameText(s_.substr(i_, kw.size()), kw)) return false;
        const size_t end = i_ + kw.size();
        // The keyword must end at a blank, a bracket, a quote or '#', so "and(b=2)" works while
        // the "or" in "a=1 orb=2" is not taken as OR. On failure only the blanks before it have
        // been consumed.
        if (end < s_.size() && !IsBlank(s_[end]) && s_[end] != '(' && s_[end] != ')' && s_[end] != '\'' && s_[end] != '#' && s_[end] != '[') return false;
        i_ = end;
        return true;
    }

    size_t Add(TFilterCriteria::Node n) { out_.nodes_.push_back(n); return out_.nodes_.size() - 1; }

    // Term takes in its ANDs before it returns, which makes AND bind tighter: "a=1 or b=2 and c=3"
    // becomes Or(a, And(b, c)). The loop makes chains left-deep, which Eval relies on.
    size_t Expr() {
        size_t left = Term();
        while (Keyword("or")) left = Add({TFilterCriteria::Node::Or, left, Term()});
        return left;
    }

    size_t Term() {
        size_t left = Factor();
        while (Keyword("and")) left = Add({TFilterCriteria::Node::And, left, Factor()});
        return left;
    }

    size_t Factor() {
        Blanks();
        if (i_ >= s_.size()) Fail("a comparison expected");
        if (s_[i_] == '(') {
            const size_t open = i_++;
            // Each level costs the parser and Eval stack; no real filter nests this deep.
            if (++depth_ > kMaxNesting) FailAt(open, "parentheses nested more than " + IntToStr(kMaxNesting) + " deep");
            const size_t inner = Expr();
            // Only open parentheses count: "(a=1) and (b=2)" reaches depth 1 twice, never 2. A
            // failed parse throws, so the count need not be restored there.
            --depth_;
            Blanks();
            if (i_ >= s_.size() || s_[i_] != ')') {
                // If the text has ended, the error points at the opening parenthesis; otherwise at
                // the character found in place of the closing one.
                if (i_ >= s_.size()) FailAt(open, "unclosed parenthesis");
                Fail("')' expected");
            }
            ++i_;
            return inner;
        }
        return Add({TFilterCriteria::Node::Leaf, Comparison(), 0});
    }

    // Factor has skipped the blanks and checked that text is left, so s_[i_] may be read at once.
    size_t Comparison() {
        TFilterCriteria::Comparison c;
        c.pos = i_;
        if (s_[i_] == '[') {
            // In brackets everything up to the first ']' belongs to the name, blanks and operator
            // characters included.
            const size_t close = s_.find(']', i_ + 1);
            if (close == std::string_view::npos) FailAt(s_.size(), "']' expected after the field name");
            c.field = String(s_.substr(i_ + 1, close - i_ - 1));
            i_ = close + 1;
        } else {
            // A bare name stops at a blank, operator, bracket or quote, so "price>=5" needs no
            // blanks.
            const size_t start = i_;
            while (i_ < s_.size() && !IsBlank(s_[i_]) && std::string_view("<>=()'#[]").find(s_[i_]) == std::string_view::npos) ++i_;
            c.field = String(s_.substr(start, i_ - start));
            if (c.field.empty()) Fail("a field name expected");
        }
        // Refuses "[]" and "[ ]". The trimmed copy is only for this test; the name itself is kept
        // as written.
        if (Trim(c.field).empty()) FailAt(c.pos, "a field name expected");

        Blanks();
        const size_t opAt = i_;
        auto two = [&](std::string_view t) { return s_.substr(i_, 2) == t; };
        // The two-character operators are tried first; otherwise "<=5" would be read as '<'
        // followed by the value "=5".
        if (two("<=")) { c.op = FilterOp::Le; i_ += 2; }
        else if (two(">=")) { c.op = FilterOp::Ge; i_ += 2; }
        else if (two("<>")) { c.op = FilterOp::Ne; i_ += 2; }
        else if (i_ < s_.size() && s_[i_] == '<') { c.op = FilterOp::Lt; ++i_; }
        else if (i_ < s_.size() && s_[i_] == '>') { c.op = FilterOp::Gt; ++i_; }
        else if (i_ < s_.size() && s_[i_] == '=') { c.op = FilterOp::Eq; ++i_; }
        else if (Keyword("like")) c.op = FilterOp::Like;
        else Fail("a comparison operator (< > <= >= <> = LIKE) expected");

        Blanks();
        const size_t valueAt = i_;
        if (i_ >= s_.size()) Fail("a value expected");
        const char ch = s_[i_];
        if (ch == '\'') {
            ++i_;
            String text;
            for (;;) {
                if (i_ >= s_.size()) FailAt(valueAt, "unterminated text");
                if (s_[i_] == '\'') {
                    // A doubled quote is one quote in the text: 'it''s' gives it's. A single one
                    // ends the literal.
                    if (i_ + 1 < s_.size() && s_[i_ + 1] == '\'') { text += '\''; i_ += 2; continue; }
                    ++i_;
                    break;
                }
                text += s_[i_++];
            }
            c.lit = TFilterCriteria::Comparison::Text;
            // Folded once here, so that testing a row has to fold only the row's value.
            c.folded = FoldCase(text);
            c.asciiText = IsAscii(c.folded);
            c.text = std::move(text);
        } else if (ch == '#') {
            const size_t close = s_.find('#', i_ + 1);
            if (close == std::string_view::npos) Fail("'#' expected after the date");
            const std::string_view body = s_.substr(i_ + 1, close - i_ - 1);
            TDateTime d;
            if (!ParseDate(Trim(body), d)) FailAt(valueAt, "'" + String(body) + "' is not a date");
            c.lit = TFilterCriteria::Comparison::Date;
            c.number = d.Value;
            i_ = close + 1;
        } else if (Keyword("null")) {
            c.lit = TFilterCriteria::Comparison::Null;
            if (c.op != FilterOp::Eq && c.op != FilterOp::Ne) FailAt(valueAt, "NULL can only be compared with = or <>");
        } else {
            const size_t start = i_;
            while (i_ < s_.size() && !IsBlank(s_[i_]) && s_[i_] != '(' && s_[i_] != ')') ++i_;
            std::string_view num = s_.substr(start, i_ - start);
            // A '$' is dropped only at the start or right after a sign: "$5" gives 5 and "-$5"
            // gives -5. Elsewhere it stays in and makes the number invalid, as in "5$".
            String digits;
            for (size_t k = 0; k < num.size(); ++k)
                if (!(num[k] == '$' && (k == 0 || (k == 1 && (num[0] == '-' || num[0] == '+'))))) digits += num[k];
            // from_chars accepts no plus sign.
            if (!digits.empty() && digits[0] == '+') digits.erase(0, 1);
            double v = 0;
            const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v, std::chars_format::general);
            // The first character after a minus sign must be a digit or a point, so "-.5" passes
            // while the words from_chars knows, such as inf and nan, do not. The test below also
            // refuses leftovers ("12abc") and overflow ("1e999").
            const char first = digits.empty() ? 0 : (digits[0] == '-' && digits.size() > 1 ? digits[1] : digits[0]);
            if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size() || !std::isfinite(v) ||
                !((first >= '0' && first <= '9') || first == '.'))
                FailAt(valueAt, num.empty() ? String("a value expected") : "'" + String(num) + "' is not a number, a 'text' or a #date#");
            c.lit = TFilterCriteria::Comparison::Number;
            c.number = v;
        }
        if (c.op == FilterOp::Like && c.lit != TFilterCriteria::Comparison::Text) FailAt(opAt, "LIKE needs a 'text' pattern");
        out_.comparisons_.push_back(std::move(c));
        return out_.comparisons_.size() - 1;
    }

    // Reads at most maxDigits digits and leaves i after them. Surplus digits stay unread, so the
    // caller's next check, for a separator or the end, fails on them.
    static bool Num(std::string_view s, size_t& i, int& out, size_t minDigits, size_t maxDigits) {
        const size_t start = i;
        out = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < maxDigits) out = out * 10 + (s[i++] - '0');
        return i - start >= minDigits;
    }

    // yyyy-mm-dd, yyyy/mm/dd or m/d/yyyy, then optionally hh:mm[:ss].
    static bool ParseDate(std::string_view s, TDateTime& out) {
        size_t i = 0;
        int a, b, c;
        if (!Num(s, i, a, 1, 4)) return false;
        // Reading began at 0, so i is the number of digits in the first part.
        const size_t firstLen = i;
        if (i >= s.size() || (s[i] != '-' && s[i] != '/')) return false;
        const char sep = s[i++];
        if (!Num(s, i, b, 1, 2) || i >= s.size() || s[i++] != sep || !Num(s, i, c, 1, 4)) return false;
        int y, m, d;
        // Four leading digits mean the year comes first, with either separator. Otherwise only '/'
        // is accepted, with the month first: "3/5/2024" is 5 March, while "3-5-2024" is refused.
        if (firstLen == 4) { y = a; m = b; d = c; }
        else if (sep == '/') { m = a; d = b; y = c; }
        else return false;
        TDateTime date;
        if (!TryEncodeDate(y, m, d, date)) return false;
        double frac = 0;
        if (i < s.size()) {
            if (s[i] != ' ' && s[i] != 'T') return false;
            while (i < s.size() && (s[i] == ' ' || s[i] == 'T')) ++i;
            int h, mi, sec = 0;
            if (!Num(s, i, h, 1, 2) || i >= s.size() || s[i++] != ':' || !Num(s, i, mi, 2, 2)) return false;
            if (i < s.size() && s[i] == ':') { ++i; if (!Num(s, i, sec, 2, 2)) return false; }
            // Anything after the time makes the whole date invalid, as does an hour, minute or
            // second out of range.
            if (i != s.size() || h > 23 || mi > 59 || sec > 59) return false;
            // The time as a part of a day: 18:00 is 64800 / 86400 = 0.75.
            frac = (h * 3600.0 + mi * 60.0 + sec) / 86400.0;
        }
        // In a TDateTime before day zero the fraction still counts forward within the day, so it
        // is added away from zero: day -2 at 18:00 is -2.75, not -1.25.
        out = TDateTime(date.Value >= 0 ? date.Value + frac : date.Value - frac);
        return true;
    }

    static constexpr int kMaxNesting = 100;
    std::string_view s_;
    size_t i_ = 0;
    int depth_ = 0;
    TFilterCriteria& out_;
};

// These are defined here because the header only declares Node and Comparison, and the vectors
// need the complete types to destroy their elements.
TFilterCriteria::TFilterCriteria() = default;
TFilterCriteria::TFilterCriteria(TFilterCriteria&&) noexcept = default;
TFilterCriteria& TFilterCriteria::operator=(TFilterCriteria&&) noexcept = default;
TFilterCriteria::~TFilterCriteria() = default;

TFilterCriteria TFilterCriteria::Parse(std::string_view text) {
    TFilterCriteria f;
    // The copy is made before parsing because the parser views it, and Bind later needs it to work
    // out the positions in its messages.
    f.text_ = String(text);
    FilterParser(f.text_, f).Run();
    return f;
}

void TFilterCriteria::Bind(const TRecordset& rs) {
    // Cleared first, so an exception halfway through leaves the criteria marked unbound.
    bound_ = false;
    for (Comparison& c : comparisons_) {
        auto fail = [&](const String& what) {
            throw FilterError(text_, c.pos, what);
        };
        c.col = rs.FieldIndex(c.field);
        if (c.col < 0) fail("field '" + c.field + "' not found");
        c.type = rs.FieldDefs()[static_cast<size_t>(c.col)].DataType;
        c.numericCompare = false;
        // NULL tests and LIKE need only the column; LIKE works on the value's text whatever the
        // field's type.
        if (c.lit == Comparison::Null || c.op == FilterOp::Like) continue;
        if (c.type == ftString) {
            if (c.lit == Comparison::Date) fail("a date cannot be compared with the text field '" + c.field + "'");
            // A number against a text field compares as numbers: the text "10" is greater than 9,
            // though as text it would sort before "9".
            c.numericCompare = c.lit == Comparison::Number;
            continue;
        }
        c.numericCompare = true;
        if (c.lit == Comparison::Text) {
            // A quoted value must become a number here: true or false for a boolean field, a date
            // for a date field, otherwise a plain number such as '12.5'. If none of these fits,
            // Bind fails at the comparison's position.
            const String t = Trim(c.text);
            TDateTime d;
            if (c.type == ftBoolean && (SameText(t, "true") || SameText(t, "false"))) c.number = SameText(t, "true") ? 1 : 0;
            else if (c.type == ftDateTime && TryParseYMD(t, d)) c.number = d.Value;
            else if (!TryStrToFloat(c.text, c.number)) fail("'" + c.text + "' is not a value of the field '" + c.field + "'");
        }
        // Any nonzero literal means true. Eval reduces the row's value in the same way, so `flag =
        // -1` finds the rows that hold true.
        if (c.type == ftBoolean) c.number = c.number != 0 ? 1 : 0;
    }
    bound_ = true;
}

bool TFilterCriteria::Matches(std::span<const Variant> row) const { return Eval(0, row); }

bool TFilterCriteria::Eval(size_t n, std::span<const Variant> row) const {
    // A chain "a OR b OR c" is left-deep ((a OR b) OR c): walking down its left side in
    // a loop keeps a long chain off the stack; only parentheses nest (bounded by the
    // parser). Comparisons have no effects, so testing the right operands first gives
    // the same answer.
    while (nodes_[n].kind != Node::Leaf) {
        const Node& node = nodes_[n];
        const bool stopOn = node.kind == Node::Or;   // OR stops at a true operand, AND at a false one
        if (Eval(node.b, row) == stopOn) return stopOn;
        // When the right operand does not settle the result, the result is that of the left
        // operand alone, so the loop can go on there with nothing to remember.
        n = node.a;
    }
    const Node& node = nodes_[n];
    const Comparison& c = comparisons_[node.a];
    const Variant& v = row[static_cast<size_t>(c.col)];
    // `= NULL` holds for a null value and `<> NULL` for any other. It must come before the next
    // test, which rejects nulls.
    if (c.lit == Comparison::Null) return v.IsEmptyOrNull() == (c.op == FilterOp::Eq);
    if (v.IsEmptyOrNull()) return false;   // null compared with a value: not true
    if (c.numericCompare) {
        double x;
        if (v.VarType() == TVarType::Double) x = v.DoubleRef();
        else if (!ComparedNumber(v, x)) return false;
        if (c.type == ftBoolean) x = x != 0 ? 1 : 0;
        return Holds(c.op, x < c.number ? -1 : x > c.number ? 1 : 0);
    }
    // A stored text is viewed in place; other types are turned into text first. That text is a
    // named local because s may point into it until the comparison is done.
    const String text = v.VarType() == TVarType::String ? String() : v.AsString();
    const std::string_view s = v.VarType() == TVarType::String ? std::string_view(v.StrRef()) : std::string_view(text);
    if (c.op == FilterOp::Like) return Like(FoldCase(s), c.folded);
    return Holds(c.op, CompareFolded(s, c));
}
