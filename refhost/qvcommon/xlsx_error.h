#pragma once
// What the .xlsx reader throws: an EXlsError whose message is already the user's
// (Chinese) reason, to be put after the name of the file. Messages quote the file's own
// texts, so they are made valid UTF-8 here, whatever the file held.
#include <string_view>

#include "refhost/qvcommon/xls_error.h"

// `s` with every byte that is no part of valid UTF-8 replaced by U+FFFD.
QV_API String MendUtf8(String s);
// At most `max` characters of `s` (whole UTF-8 sequences), "…" marking a cut.
QV_API String ClipText(std::string_view s, size_t max = 40);

class QV_API EXlsxError : public EXlsError {
public:
    EXlsxError(Kind kind, String message) : EXlsError(kind, MendUtf8(std::move(message))) {}
    // A fault at a place of the part `part`'s text (offset in its UTF-8 text).
    EXlsxError(Kind kind, String message, String part, size_t offset, int64_t line, int64_t column)
        : EXlsError(kind, MendUtf8(std::move(message)), MendUtf8(std::move(part)), offset, line, column) {}
    ~EXlsxError() override;
};
