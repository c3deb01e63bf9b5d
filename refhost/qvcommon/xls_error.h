#pragma once
// The one error the workbook reader throws: a kind the caller can test and a message
// that says what is wrong and where (sector, stream offset, record type).
#include "platform/rtl/sysutils.h"

class QV_API EXlsError : public EParseError {
public:
    enum Kind { NoSuchFile, NotWorkbook, Encrypted, Damaged, Unsupported, NoSuchSheet, BadQuery, TooLarge };
    // Source() is "compound file" or "workbook stream" (an .xlsx part's name for the
    // .xlsx reader); Offset() is the byte offset in it (of the record's header for a
    // faulty record) when the fault has a place; Line() and Column() only in a text part.
    EXlsError(Kind kind, String message, String source = {}, size_t offset = npos, int64_t line = 0,
              int64_t column = 0)
        : EParseError(std::move(message), std::move(source), offset, line, column), kind_(kind) {}
    ~EXlsError() override;
    Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};
