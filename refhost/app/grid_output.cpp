#include "refhost/app/grid_output.h"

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
    snapshot.ReadRows(0, snapshot.RowCount(), [&](const TGridRow& row) {
        TextTable::Row r;
        for (const auto& cell : row.Cells) r.cells.push_back(cell.Text);
        r.marked = row.AnyHighlighted();
        table.rows.push_back(std::move(r));
        return true;
    });
    table.Print(out, colour);
    std::fprintf(out, "(%zu row%s)\n", table.rows.size(), table.rows.size() == 1 ? "" : "s");
}

String GridJson(const TGridSnapshot& snapshot, const std::vector<BatchUiBackend::Shown>& messages,
                const String& error) {
    const auto& columns = snapshot.Columns();
    String out = "{\"columns\": [";
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i) out += ", ";
        out += "{\"field\": " + JsonString(columns[i].FieldName) + ", \"title\": " + JsonString(columns[i].Caption) + "}";
    }
    out += "],\n \"rows\": [";
    bool first = true;
    snapshot.ReadRows(0, snapshot.RowCount(), [&](const TGridRow& row) {
        out += first ? "\n  " : ",\n  ";
        first = false;
        String texts, values;
        for (size_t c = 0; c < row.Cells.size() && c < columns.size(); ++c) {
            const String key = JsonString(columns[c].FieldName) + ": ";
            texts += (c ? ", " : "") + key + JsonString(row.Cells[c].Text);
            values += (c ? ", " : "") + key + JsonValue(row.Cells[c].Value);
        }
        out += "{\"texts\": {" + texts + "}, \"values\": {" + values +
               "}, \"highlighted\": " + (row.AnyHighlighted() ? "true" : "false") + "}";
        return true;
    });
    out += "],\n \"messages\": [";
    for (size_t i = 0; i < messages.size(); ++i) {
        if (i) out += ", ";
        out += "{\"caption\": " + JsonString(messages[i].caption) + ", \"text\": " + JsonString(messages[i].text) + "}";
    }
    out += "]";
    if (!error.empty()) out += ",\n \"error\": " + JsonString(error);
    out += "}\n";
    return out;
}
