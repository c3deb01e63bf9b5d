#include "refhost/app/grid_output.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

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

namespace {
// Output made in place: room is asked for before a write and the written end committed
// after it, without the zero fill of a string's resize. A row of 34 cells is some 70
// small writes: each one a checked append would cost more than the cell's digits.
class OutPiece {
public:
    size_t Size() const { return size_; }
    std::string_view View() const { return {data_.get(), size_}; }
    void Clear() { size_ = 0; }
    char* Room(size_t n) {
        if (n > cap_ - size_) Grow(size_ + n);
        return data_.get() + size_;
    }
    void Commit(const char* end) { size_ = static_cast<size_t>(end - data_.get()); }
    void Put(std::string_view s) {
        std::memcpy(Room(s.size()), s.data(), s.size());
        size_ += s.size();
    }
    // A text of at most kFixed bytes kept in a buffer of kFixed: one copy of fixed
    // length, which costs less than the call a copy of varying length is.
    static constexpr size_t kFixed = 32;
    void PutFixed(const char* padded, size_t n) {
        char* o = Room(kFixed);
        std::memcpy(o, padded, kFixed);
        size_ += n;
    }

private:
    void Grow(size_t need) {
        const size_t cap = std::max(need, cap_ * 2);
        auto data = std::make_unique<char[]>(cap);
        if (size_) std::memcpy(data.get(), data_.get(), size_);
        data_ = std::move(data);
        cap_ = cap;
    }
    std::unique_ptr<char[]> data_;
    size_t size_ = 0, cap_ = 0;
};

// The settings' separators need no escape in a JSON text: an amount's shown text, made of
// digits, a sign and those, can then be written as it is made.
bool PlainSeparators(const TFormatSettings& fs) {
    auto plain = [](char c) { return c == 0 || (c >= 0x20 && c < 0x7f && c != '"' && c != '\\'); };
    return plain(fs.DecimalSeparator) && plain(fs.ThousandSeparator);
}
}  // namespace

void WriteGridJson(std::FILE* out, const TGridSnapshot& snapshot, const std::vector<BatchUiBackend::Shown>& messages,
                   const String& error) {
    const auto& columns = snapshot.Columns();
    String text = "{\"columns\": [";
    // Each cell's key, after the comma that separates it from the one before; a short one
    // also padded to a fixed copy's length (a row writes each key twice).
    struct Key {
        String text;
        char padded[OutPiece::kFixed] = {};
        bool fixed = false;
    };
    std::vector<Key> keys(columns.size());
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i) text += ", ";
        text += "{\"field\": " + JsonString(columns[i].FieldName) + ", \"title\": " + JsonString(columns[i].Caption) + "}";
        Key& k = keys[i];
        k.text = (i ? ", " : "") + JsonString(columns[i].FieldName) + ": ";
        k.fixed = k.text.size() <= OutPiece::kFixed;
        if (k.fixed) std::memcpy(k.padded, k.text.data(), k.text.size());
    }
    auto putKey = [](OutPiece& out, const Key& k) {
        if (k.fixed) out.PutFixed(k.padded, k.text.size());
        else out.Put(k.text);
    };
    text += "],\n \"rows\": [";
    std::fputs(text.c_str(), out);
    bool first = true;
    // Rows go out in pieces of about this size: one write per row would be a system
    // call per 4 KB of a grid of megabytes.
    constexpr size_t kPiece = 256 << 10;
    OutPiece line, values;
    line.Room(kPiece + 4096);
    String scratch;
    const TFormatSettings& fs = FormatSettings();
    const bool plainSeparators = PlainSeparators(fs);
    // The columns' fields, looked up at the first row (the dataset is open from then on):
    // the text of a number is its field's DisplayText, made here together with the
    // value's own text instead of by the snapshot.
    std::vector<const TField*> fields;
    bool resolved = false;
    // The texts of the amount each column wrote last, when short: amounts repeat down a
    // column (a difference is mostly zero) and across the columns of one picture (an
    // amount and the one it is compared with mostly agree), and a repeat then costs two
    // fixed copies. samePicture[c]: column c shows its amounts as column c - 1 does.
    struct LastAmount {
        uint64_t bits = 0;
        bool kept = false;
        size_t shownLen = 0, wireLen = 0;
        char shown[OutPiece::kFixed];   // quoted
        char wire[OutPiece::kFixed];
    };
    std::vector<LastAmount> last(columns.size());
    std::vector<bool> samePicture(columns.size());
    snapshot.ReadValues(0, snapshot.RowCount(), [&](const TGridRowValues& row) {
        if (!resolved) {
            const TADODataSet* ds = snapshot.Grid()->DataSet();
            for (const TGridColumnInfo& c : columns)
                fields.push_back(c.FieldName.empty() ? nullptr : ds->FindField(c.FieldName));
            auto amount = [&](size_t c) { return fields[c] && fields[c]->IsNumeric() && !fields[c]->DisplayFormat().empty(); };
            for (size_t c = 1; c < fields.size(); ++c)
                samePicture[c] = amount(c) && amount(c - 1) && fields[c]->DisplayFormat() == fields[c - 1]->DisplayFormat();
            resolved = true;
        }
        line.Put(first ? "\n  {\"texts\": {" : ",\n  {\"texts\": {");
        first = false;
        values.Clear();
        for (size_t c = 0; c < row.Values.size() && c < columns.size(); ++c) {
            putKey(line, keys[c]);
            putKey(values, keys[c]);
            const Variant& v = *row.Values[c];
            const TField* f = fields[c];
            const TVarType t = v.VarType();
            if (t == TVarType::Double && plainSeparators && f->IsNumeric() && !f->DisplayFormat().empty()) {
                const double d = v.DoubleRef();
                uint64_t bits;
                std::memcpy(&bits, &d, sizeof bits);
                LastAmount& a = last[c];
                const LastAmount* kept = a.kept && a.bits == bits ? &a : nullptr;
                if (!kept && samePicture[c] && last[c - 1].kept && last[c - 1].bits == bits) kept = &last[c - 1];
                if (kept) {
                    line.PutFixed(kept->shown, kept->shownLen);
                    values.PutFixed(kept->wire, kept->wireLen);
                    continue;
                }
                // Room past the texts for the fixed copies that keep them.
                char* shown = line.Room(std::max<size_t>(66, OutPiece::kFixed));
                char* wire = values.Room(std::max(kFloatWireMax, OutPiece::kFixed));
                size_t shownLen, wireLen;
                if (FormatFloatAndWireChars(f->DisplayFormat(), d, shown + 1, shownLen, wire, wireLen, fs)) {
                    shown[0] = '"';
                    shown[shownLen + 1] = '"';
                    a.kept = shownLen + 2 <= OutPiece::kFixed && wireLen <= OutPiece::kFixed;
                    if (a.kept) {
                        a.bits = bits;
                        a.shownLen = shownLen + 2;
                        a.wireLen = wireLen;
                        std::memcpy(a.shown, shown, OutPiece::kFixed);
                        std::memcpy(a.wire, wire, OutPiece::kFixed);
                    }
                    line.Commit(shown + shownLen + 2);
                    values.Commit(wire + wireLen);
                    continue;
                }
            }
            scratch.clear();
            if (t == TVarType::Double || t == TVarType::Integer) AppendJsonString(scratch, f->DisplayTextOf(v));
            else AppendJsonString(scratch, row.Texts[c]);
            line.Put(scratch);
            scratch.clear();
            AppendJsonValue(scratch, v);
            values.Put(scratch);
        }
        line.Put("}, \"values\": {");
        line.Put(values.View());
        line.Put(row.Highlighted ? "}, \"highlighted\": true}" : "}, \"highlighted\": false}");
        if (line.Size() >= kPiece) {
            std::fwrite(line.View().data(), 1, line.Size(), out);
            line.Clear();
        }
        return true;
    });
    std::fwrite(line.View().data(), 1, line.Size(), out);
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
