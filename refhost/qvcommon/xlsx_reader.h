#pragma once
// The statement reader for Office Open XML workbooks (.xlsx, .xlsm; transitional or
// Strict, which differ only in their namespace names), and the entry that
// tells the two workbook formats apart by their first bytes. An .xlsx is read into the
// same XlsWorkbook as an .xls, so that the table query and every cell text (numbers,
// dates by the cell's number format, booleans, errors) come from the one place.
// Failures throw EXlsxError with a Chinese message (the reason; the caller names the file).
#include <cstdint>
#include <span>

#include "refhost/qvcommon/xls_reader.h"
#include "refhost/qvcommon/xlsx_error.h"
#include "refhost/qvcommon/zip_archive.h"

QV_API bool HasZipSignature(std::span<const uint8_t> bytes);

// Worksheets in workbook order (chart, dialog and macro sheets left out); cells past row
// 65,536 or column IV are dropped, as no query reaches them. With a `table`, the cells
// of the sheet it is on go into it as they are read and no sheet keeps its cells (the
// workbook holds the rest: names, texts, XFs, for table->Finish).
QV_API XlsWorkbook OpenXlsx(std::span<const uint8_t> bytes, const XlsxLimits& limits = {},
                            XlsTableBuilder* table = nullptr);

// A ZIP archive is read as .xlsx, anything else by the .xls reader (a `table` the same
// way); an encrypted workbook of either kind answers EXlsxError (Encrypted).
QV_API XlsWorkbook OpenWorkbook(std::span<const uint8_t> bytes, const XlsxLimits& limits = {},
                                XlsTableBuilder* table = nullptr);
QV_API XlsWorkbook OpenWorkbookFile(const String& path, const XlsxLimits& limits = {},
                                    XlsTableBuilder* table = nullptr);
