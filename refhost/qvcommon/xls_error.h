#pragma once
// The one error the workbook reader throws: a kind the caller can test and a message
// that says what is wrong and where (sector, stream offset, record type).
#include "platform/rtl/sysutils.h"

class QV_API EXlsError : public EParseError {
public:
    enum Kind { NoSuchFile, NotWorkbook, Encrypted, Damaged, Unsupported, NoSuchSheet, BadQuery };
    EXlsError(Kind kind, String message) : EParseError(std::move(message)), kind_(kind) {}
    ~EXlsError() override;
    Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};
