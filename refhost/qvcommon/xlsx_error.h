#pragma once
// What the .xlsx reader throws: an EXlsError whose message is already the user's
// (Chinese) reason, to be put after the name of the file.
#include "refhost/qvcommon/xls_error.h"

class QV_API EXlsxError : public EXlsError {
public:
    using EXlsError::EXlsError;
    ~EXlsxError() override;
};
