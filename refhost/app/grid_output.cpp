#include "refhost/app/grid_output.h"

#include "platform/grid/db_grid_eh.h"
#include "refhost/app/json_out.h"
#include "refhost/app/text_table.h"

namespace {
CellAlign ToCellAlign(TAlignment a) {
    switch (a) {
        case taRightJustify: return CellAlign::Right;
        case taCenter: return CellAlign::Center;
        default: return CellAlign::Left;
    }
}
}  // namespace

void PrintGrid(std::FILE* out, const TGridSnapshot& snapshot, bool colour) {
    TextTable table;
    const auto& columns = snapshot.Columns();
    if (columns.empty()) {
        std::fprintf(out, "(the grid shows no columns)\n");
        return;
    }
    for (const auto& c : columns) table.align.push_back(ToCellAlign(c.Alignment));
    for (const auto& line : snapshot.HeaderRows()) {
        std::vector<TextTable::HeaderCell> cells;
        for (const auto& h : line) cells.push_back({h.Text, h.Column, h.ColSpan});
        table.header.push_back(std::move(cells));
    }
    // Two passes over the snapshot's rows, the first for the column widths: no row is
    // kept beyond its own line.
    std::vector<String> texts;
    auto textsOf = [&](const TGridRow& row) -> const std::vector<String>& {
        texts.resize(row.Cells.size());
        for (size_t c = 0; c < row.Cells.size(); ++c) texts[c] = row.Cells[c].Text;
        return texts;
    };
    snapshot.ReadRows(0, snapshot.RowCount(), [&](const TGridRow& row) {
        table.Measure(textsOf(row));
        return true;
    });
    table.PrintHeader(out);
    size_t printed = 0;
    snapshot.ReadRows(0, snapshot.RowCount(), [&](const TGridRow& row) {
        table.PrintRow(out, textsOf(row), row.AnyHighlighted(), colour);
        ++printed;
        return true;
    });
    std::fprintf(out, "(%zu row%s)\n", printed, printed == 1 ? "" : "s");
}

void WriteGridJson(std::FILE* out, const TGridSnapshot& snapshot, const std::vector<BatchUiBackend::Shown>& messages,
                   const String& error) {
    const auto& columns = snapshot.Columns();
    String text = "{\"columns\": [";
    std::vector<String> keys;
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i) text += ", ";
        text += "{\"field\": " + JsonString(columns[i].FieldName) + ", \"title\": " + JsonString(columns[i].Caption) + "}";
        keys.push_back(JsonString(columns[i].FieldName) + ": ");
    }
    text += "],\n \"rows\": [";
    std::fputs(text.c_str(), out);
    bool first = true;
    // Rows go out in pieces of about this size: one write per row would be a system
    // call per 4 KB of a grid of megabytes.
    constexpr size_t kPiece = 256 << 10;
    String line, values, shown;
    line.reserve(kPiece + 4096);
    char wire[kFloatWireMax];
    // The columns' fields, looked up at the first row (the dataset is open from then on):
    // the text of a number is its field's DisplayText, made here together with the
    // value's own text instead of by the snapshot.
    std::vector<const TField*> fields;
    bool resolved = false;
    snapshot.ReadValues(0, snapshot.RowCount(), [&](const TGridRowValues& row) {
        if (!resolved) {
            const TADODataSet* ds = snapshot.Grid()->DataSet();
            for (const TGridColumnInfo& c : columns)
                fields.push_back(c.FieldName.empty() ? nullptr : ds->FindField(c.FieldName));
            resolved = true;
        }
        line += first ? "\n  " : ",\n  ";
        first = false;
        line += "{\"texts\": {";
        values.clear();
        for (size_t c = 0; c < row.Values.size() && c < columns.size(); ++c) {
            if (c) {
                line += ", ";
                values += ", ";
            }
            line += keys[c];
            values += keys[c];
            const Variant& v = *row.Values[c];
            const TField* f = fields[c];
            const TVarType t = v.VarType();
            if (t == TVarType::Double && f->IsNumeric() && !f->DisplayFormat().empty()) {
                values.append(wire, FormatFloatAndWire(f->DisplayFormat(), v.DoubleRef(), shown, wire));
                AppendJsonString(line, shown);
                continue;
            }
            if (t == TVarType::Double || t == TVarType::Integer) AppendJsonString(line, f->DisplayTextOf(v));
            else AppendJsonString(line, row.Texts[c]);
            AppendJsonValue(values, v);
        }
        line += "}, \"values\": {";
        line += values;
        line += row.Highlighted ? "}, \"highlighted\": true}" : "}, \"highlighted\": false}";
        if (line.size() >= kPiece) {
            std::fwrite(line.data(), 1, line.size(), out);
            line.clear();
        }
        return true;
    });
    std::fwrite(line.data(), 1, line.size(), out);
    text = "],\n \"messages\": [";
    for (size_t i = 0; i < messages.size(); ++i) {
        if (i) text += ", ";
        text += "{\"caption\": " + JsonString(messages[i].caption) + ", \"text\": " + JsonString(messages[i].text) + "}";
    }
    text += "]";
    if (!error.empty()) text += ",\n \"error\": " + JsonString(error);
    text += "}\n";
    std::fputs(text.c_str(), out);
}
