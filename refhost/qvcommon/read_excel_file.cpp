// "ReadExcelFile": the statement reader's entry point, called by the module through a
// pointer looked up by name. Nothing may leave it: every failure becomes answer 0 and
// an error text.
#include <algorithm>
#include <exception>
#include <new>

#include "hostapi/qvfaLib.h"
#include "platform/data/recordset.h"
#include "platform/rtl/bstr.h"
#include "platform/rtl/codepage.h"
#include "refhost/qvcommon/xlsx_reader.h"

namespace {

String FromAnsi(const char* text, const char* what) {
    if (!text) return String();
    try {
        return FromHostCodePage(text);
    } catch (const EEncodingError& e) {
        throw EEncodingError(String(what) + "不是主机代码页 " + std::to_string(HostCodePage()) + " 的有效文字：" +
                             e.Message());
    }
}

// The records' texts, a Variant each, written straight into the recordset's rows. Each
// text goes straight from where it is made or kept into its value.
RefPtr<TRecordset> ToRecordset(const XlsTableQuery& q, const XlsWorkbook& wb) {
    std::vector<TFieldDef> defs;
    defs.reserve(q.Headings().size());
    for (const auto& h : q.Headings()) defs.push_back(TFieldDef{h, ftString, true});
    RefPtr<TRecordset> rs = TRecordset::Create(std::move(defs));
    const Variant blank = Variant::FromText({});
    const size_t records = q.RecordCount();
    rs->Reserve(records);   // the rows in one block
    XlsTextScratch scratch;
    for (size_t r = 0; r < records; ++r) {
        const std::span<Variant> row = rs->Row(rs->AppendRow());
        std::fill(row.begin(), row.end(), blank);
        q.ForEachCell(r, [&](size_t field, const XlsCell& c) {
            // Each view's bytes lie in a string or in scratch.chars: 14 can be read.
            const std::string_view t = wb.CellTextView(c, scratch);
            if (t.size() <= Variant::kShortText) row[field].SetShortText(t.data(), t.size());
            else row[field] = Variant::FromText(t);
        });
    }
    return rs;
}

void Fail(BSTR* error, const String& message) {
    if (!error) return;
    try {
        *error = BstrFromUtf8(message);
    } catch (...) {
        *error = nullptr;
    }
}

}  // namespace

extern "C" QV_API uint8_t QV_STDCALL ReadExcelFile(const char* query, const char* fileName, uint8_t option,
                                                   TRecordset** recordset, BSTR* error) {
    String name;
    try {
        if (!recordset) {
            Fail(error, "读取对账单时没有给出存放记录集的位置");
            return 0;
        }
        const String q = FromAnsi(query, "查询文本");
        name = FromAnsi(fileName, "文件名");
        if (name.empty()) {
            Fail(error, "没有指定对账单文件（文件名为空）");
            return 0;
        }
        if (q.empty()) {
            Fail(error, "没有给出读取对账单“" + name + "”的查询");
            return 0;
        }
        // The statement the user reconciles is no place for an export.
        ProtectFromExport(name, "正在对账的对账单");
        // Any yes (non-zero) means the table has no heading row. A range's table is
        // made as its sheet is read; a whole sheet's from the sheet read whole.
        const bool noHeadingRow = option != 0;
        const std::unique_ptr<XlsTableBuilder> builder = XlsTableBuilder::For(q, noHeadingRow);
        // The format is told by the content, whatever the file's name says.
        XlsWorkbook wb = OpenWorkbookFile(name, {}, builder.get());
        RefPtr<TRecordset> rs;
        if (builder && builder->Begun()) {
            rs = builder->Finish(wb);
        } else {
            const XlsTableQuery table(wb, q, noHeadingRow);
            rs = ToRecordset(table, wb);
        }
        *recordset = rs.detach();
        return 1;
    } catch (const EXlsxError& e) {
        Fail(error, "不能读取对账单“" + name + "”：" + e.Message());
    } catch (const EEncodingError& e) {
        Fail(error, "不能读取对账单：" + e.Message());
    } catch (const std::bad_alloc&) {
        Fail(error, "不能读取对账单“" + name + "”：内存不足");
    } catch (const std::exception& e) {
        Fail(error, "不能读取对账单“" + name + "”：" + e.what());
    } catch (...) {
        Fail(error, "不能读取对账单“" + name + "”：意外的错误");
    }
    return 0;
}
