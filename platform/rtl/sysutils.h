#pragma once
// Strings, the platform's exception hierarchy, number formatting and parsing.
// Text is UTF-8 everywhere inside the process (String); conversions to the host's
// ANSI code page happen only at the statement reader's boundary (codepage.h).
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/export.h"

using String = std::string;

// Base of every error the platform raises; what() is the UTF-8 message.
class QV_API Exception : public std::exception {
public:
    explicit Exception(String message) : message_(std::move(message)) {}
    ~Exception() override;
    const char* what() const noexcept override { return message_.c_str(); }
    const String& Message() const noexcept { return message_; }

private:
    String message_;
};

class QV_API EConvertError : public Exception { using Exception::Exception; public: ~EConvertError() override; };
// A dataset misused, or a database engine that failed. Code() is the engine's own word
// for the failure: SQLite's result code in decimal ("5"), PostgreSQL's five-character
// SQLSTATE ("40001"); empty when no engine answered (a dataset misused, a value refused).
class QV_API EDatabaseError : public Exception {
public:
    explicit EDatabaseError(String message, String code = {}) : Exception(std::move(message)), code_(std::move(code)) {}
    ~EDatabaseError() override;
    const String& Code() const noexcept { return code_; }

private:
    String code_;
};
// A parser of outside input refused its text. The message says what and where for the
// user; the fields say where for a caller: what was read (a file's path, or the kind of
// text: "Filter", "ADO XML", ...), the byte offset of the fault in it, and its line and
// column (1-based, the column in characters). A position not known is npos / 0.
class QV_API EParseError : public Exception {
public:
    static constexpr size_t npos = static_cast<size_t>(-1);
    explicit EParseError(String message) : Exception(std::move(message)) {}
    EParseError(String message, String source, size_t offset = npos, int64_t line = 0, int64_t column = 0)
        : Exception(std::move(message)), source_(std::move(source)), offset_(offset), line_(line), column_(column) {}
    ~EParseError() override;
    const String& Source() const noexcept { return source_; }
    size_t Offset() const noexcept { return offset_; }
    int64_t Line() const noexcept { return line_; }
    int64_t Column() const noexcept { return column_; }

private:
    String source_;
    size_t offset_ = npos;
    int64_t line_ = 0;
    int64_t column_ = 0;
};
// Line and column (1-based; the column counts characters, not UTF-8 continuation bytes)
// of byte `offset` of `text`; an offset past the end is the end.
struct TTextPosition {
    int64_t line = 1;
    int64_t column = 1;
};
QV_API TTextPosition TextPositionAt(std::string_view text, size_t offset);
// A text that the host code page cannot hold.
class QV_API EEncodingError : public Exception { using Exception::Exception; public: ~EEncodingError() override; };
class QV_API EOSError : public Exception { using Exception::Exception; public: ~EOSError() override; };

// Decimal and thousands separators used by every conversion of the platform.
// Defaults "." and ","; never read from the C library's locale. A zero
// ThousandSeparator prints no grouping.
struct QV_API TFormatSettings {
    char DecimalSeparator = '.';
    char ThousandSeparator = ',';
};
QV_API TFormatSettings& FormatSettings();

// Removes leading and trailing characters with a code of 32 or less.
QV_API String Trim(std::string_view s);
// The part of `s` that Trim keeps, without a copy; inline, as the imports call it for
// every cell.
inline std::string_view TrimmedView(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
    return s.substr(b, e - b);
}
// The codes of a comma-separated list ("A1, A2,,A3"), each trimmed as Trim does; empty
// ones are left out, order and repeats are kept.
QV_API std::vector<String> SplitCodeList(std::string_view list);
// Plain decimal: blanks (#32 only) around, optional sign, digits, the decimal
// separator, optional exponent. Anything else (thousands separators, currency,
// inf/nan, hex, embedded blanks) fails.
QV_API bool TryStrToFloat(std::string_view s, double& value, const TFormatSettings& fs = FormatSettings());
QV_API double StrToFloatDef(std::string_view s, double def, const TFormatSettings& fs = FormatSettings());
QV_API double StrToFloat(std::string_view s, const TFormatSettings& fs = FormatSettings());  // EConvertError
// Delphi-style format engine: '0', '#', ',', '.', sections ';', quoted literals.
QV_API String FormatFloat(std::string_view format, double value, const TFormatSettings& fs = FormatSettings());
enum TFloatFormat { ffGeneral };
// ffGeneral: `precision` significant digits (2..18) of the exact binary value, rounded
// half away from zero; trailing zeros and a trailing separator dropped; no sign on
// zero. Fixed notation while the integer part has at most `precision` digits and the
// value is at least 0.00001 (both after rounding), otherwise "1.5E20" / "1.5E-7" with
// at least `digits` (0..4) exponent digits. "NAN", "INF", "-INF".
QV_API String FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                          const TFormatSettings& fs = FormatSettings());
// The same into `out`, reusing its storage: a reader making a text per cell.
QV_API void FloatToStrFInto(String& out, double value, TFloatFormat format, int precision, int digits,
                            const TFormatSettings& fs = FormatSettings());
// The same text of a short value (an amount: plain notation, few decimals) written to
// `out`, which holds 48 bytes, answering its length; 0 when only the two above write it.
QV_API size_t FloatToStrFChars(char* out, double value, int precision, const TFormatSettings& fs = FormatSettings());
QV_API String FloatToStrGeneral(double value, int precision, const TFormatSettings& fs = FormatSettings());
QV_API String FloatToStr(double value, const TFormatSettings& fs = FormatSettings());   // precision 15
// Shortest text that reads back to the same double, '.' as separator (for wire formats).
QV_API String FloatToWire(double value);
// The same text written to `out`, which holds kFloatWireMax bytes (the longest plain
// form, the smallest subnormal, takes about 330), answering its length.
inline constexpr size_t kFloatWireMax = 512;
QV_API size_t FloatToWireChars(double value, char* out);
// FormatFloat(format, value, fs) written to `text` (64 bytes) and FloatToWireChars(value)
// to `wire`, their lengths answered: for a writer that gives many amounts' shown texts
// beside their values, the digits made once for both. False, with nothing written, when
// only those two calls make them (a picture with literals or exponents, a value with
// more decimals than the picture shows or beyond 15 digits, NaN and infinities).
QV_API bool FormatFloatAndWireChars(std::string_view format, double value, char* text, size_t& textLen, char* wire,
                                    size_t& wireLen, const TFormatSettings& fs = FormatSettings());
QV_API String IntToStr(int64_t v);
// The cause of a failed system call, as the user reads it (Chinese): "文件夹或文件不存在"
// for ENOENT, "磁盘已满" for ENOSPC, ...; an errno without its own text is named by number.
QV_API String OSErrorText(int err);

// Letter case folding for comparisons that ignore case (ASCII, Latin-1, Latin
// Extended-A, Greek, Cyrillic, fullwidth Latin); other code points unchanged.
QV_API String FoldCase(std::string_view s);
// The same into `out`, reusing its storage (`s` must not view `out`).
QV_API void FoldCaseInto(std::string_view s, String& out);
// Whether FoldCase(s) == s, without making the folded text.
QV_API bool IsCaseFolded(std::string_view s);
QV_API bool SameText(std::string_view a, std::string_view b);

// Files and paths.
QV_API bool FileExists(const String& path);          // a regular file (or a link to one)
QV_API String ExtractFileDir(const String& path);     // folder part without trailing separator; "" when none
QV_API String ChangeFileExt(const String& path, const String& ext);
QV_API String ExeFileName();                          // full path of the running executable
QV_API bool IsValidUtf8(std::string_view s);
// Offset of the first byte that begins no valid UTF-8 sequence; npos for valid text.
QV_API size_t InvalidUtf8At(std::string_view s);
