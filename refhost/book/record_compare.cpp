/*
 * Pairs the rows of two reconciliation grids, reports how their difference columns moved, and
 * renders records and comparisons as Chinese text. CompareRecords picks key and difference columns
 * by field name, indexes both grids by key and turn, and files rows as changed, appeared or gone.
 * ComparisonText prints that result, while RecordFacts works from a single record. Only the
 * decoded grid and matches are read, so a record that still carries just encodedGrid or
 * encodedMatches looks empty here.
 */
#include "refhost/book/record_compare.h"

#include <map>

namespace {

bool StartsWith(const String& s, std::string_view head) {
    return s.size() >= head.size() && SameText(s.substr(0, head.size()), String(head));
}
bool EndsWith(const String& s, std::string_view tail) {
    // The size test must come first: for a text shorter than the tail the subtraction would wrap
    // round to a huge position.
    return s.size() >= tail.size() && SameText(s.substr(s.size() - tail.size()), String(tail));
}

// No value equals only no value, so null against 0 counts as a change. Numbers are compared
// exactly, without tolerance: 0.1 + 0.2 against 0.3 differs.
bool SameValue(const Variant& a, const Variant& b) {
    const bool an = a.IsEmptyOrNull(), bn = b.IsEmptyOrNull();
    if (an || bn) return an == bn;
    return a.AsDouble() == b.AsDouble();
}

using Key = std::vector<String>;

// Each row under its key and the turn of that key (the first, second, ... row with it).
std::map<std::pair<Key, int>, const RecordRow*> Keyed(const RecordGrid& g, const std::vector<size_t>& keyCols,
                                                      std::vector<std::pair<Key, int>>& order) {
    // The map holds pointers into g.rows, so the grid must outlive it and stay unmodified. The map
    // sorts by key; `order` keeps the grid's own row order for the report.
    std::map<std::pair<Key, int>, const RecordRow*> out;
    std::map<Key, int> turns;
    for (const RecordRow& r : g.rows) {
        Key k;
        for (size_t c : keyCols) k.push_back(r.cells[c].text);
        // Turns count from 0: rows keyed A, B, A become (A,0), (B,0), (A,1). If the other grid has
        // a single A, it pairs with (A,0) and (A,1) is left over, whichever of the two really
        // went.
        const int turn = turns[k]++;
        out[{k, turn}] = &r;
        order.emplace_back(k, turn);
    }
    return out;
}

}  // namespace

// Any view other than "pnl" gets the securities title.
String RecordViewTitle(const String& view) { return view == "pnl" ? "损益对账" : "证券对账"; }

std::vector<size_t> RecordKeyColumns(const RecordGrid& grid) {
    std::vector<size_t> out;
    for (size_t i = 0; i < grid.columns.size(); ++i)
        if (StartsWith(grid.columns[i].field, "vc_")) out.push_back(i);
    return out;
}

std::vector<size_t> RecordDifferenceColumns(const RecordGrid& grid) {
    std::vector<size_t> out;
    for (size_t i = 0; i < grid.columns.size(); ++i)
        if (EndsWith(grid.columns[i].field, "_ce")) out.push_back(i);
    return out;
}

RecordComparison CompareRecords(const ReconciliationRecord& before, const ReconciliationRecord& after) {
    if (before.view != after.view)
        throw ERecordRefused("第 " + std::to_string(before.id) + " 号和第 " + std::to_string(after.id) +
                             " 号对账记录不是同一种对账，无法比较");
    RecordComparison out;
    out.before = before.id;
    out.after = after.id;
    out.statementChanged = before.statementSha256 != after.statementSha256;
    out.figuresChanged = before.loadSerial != after.loadSerial;
    // Keys are compared text by text in column order, so rows pair up only when both grids have
    // the same key columns in the same order. Difference columns are matched by field instead and
    // may move.
    const std::vector<size_t> keyA = RecordKeyColumns(before.grid), keyB = RecordKeyColumns(after.grid);
    const std::vector<size_t> diffA = RecordDifferenceColumns(before.grid), diffB = RecordDifferenceColumns(after.grid);
    for (size_t c : keyB) out.keyTitles.push_back(after.grid.columns[c].title);
    std::vector<std::pair<Key, int>> orderA, orderB;
    const auto rowsA = Keyed(before.grid, keyA, orderA);
    const auto rowsB = Keyed(after.grid, keyB, orderB);
    // The measures by field, so that a column moved between the two still pairs up.
    auto measure = [](const RecordGrid& g, const RecordRow* r, const String& field) -> const RecordCell* {
        // A null row stands for the side that lacks it; its cells then read as no value and empty
        // text.
        if (!r) return nullptr;
        for (size_t i = 0; i < g.columns.size(); ++i)
            if (SameText(g.columns[i].field, field)) return &r->cells[i];
        return nullptr;
    };
    // Lists the difference columns of the later grid when it has the row, otherwise those of the
    // earlier one. With `all` set, unchanged and empty measures are listed too.
    auto changes = [&](const RecordRow* a, const RecordRow* b, bool all) {
        std::vector<RecordMeasureChange> list;
        const RecordGrid& g = b ? after.grid : before.grid;
        for (size_t c : b ? diffB : diffA) {
            const String& field = g.columns[c].field;
            const RecordCell* x = measure(before.grid, a, field);
            const RecordCell* y = measure(after.grid, b, field);
            const Variant none;
            // A column missing from one grid counts as no value, so it equals a null cell in the
            // other.
            if (!all && SameValue(x ? x->value : none, y ? y->value : none)) continue;
            list.push_back(RecordMeasureChange{field, g.columns[c].title, x ? x->value : none, y ? y->value : none,
                                               x ? x->text : String(), y ? y->text : String()});
        }
        return list;
    };
    // Walking orderB reports changed and appeared rows in the later grid's order; gone rows follow
    // the earlier grid's.
    for (const auto& k : orderB) {
        const RecordRow* b = rowsB.at(k);
        const auto a = rowsA.find(k);
        if (a == rowsA.end()) {
            out.appeared.push_back(RecordRowChange{k.first, changes(nullptr, b, true)});
        } else if (auto list = changes(a->second, b, false); !list.empty()) {
            // A row found in both grids with equal differences is left out, even if its other
            // measures moved.
            out.changed.push_back(RecordRowChange{k.first, std::move(list)});
        }
    }
    for (const auto& k : orderA)
        if (!rowsB.count(k)) out.gone.push_back(RecordRowChange{k.first, changes(rowsA.at(k), nullptr, true)});
    return out;
}

namespace {
String Codes(const std::vector<String>& codes) {
    String out;
    for (size_t i = 0; i < codes.size(); ++i) out += (i ? "," : "") + codes[i];
    return out;
}
// The texts of a key, blanks between, empty ones and repeats (an account set's own name
// beside its ledger name, when they are one) left out.
String KeyText(const std::vector<String>& key) {
    String out, last;
    for (const String& k : key) {
        // Only neighbouring repeats are dropped, looking past empty texts: A, "", A gives "A", but
        // A, B, A stays "A B A".
        if (k.empty() || k == last) continue;
        last = k;
        String one = k;
        // Tabs and line breaks become blanks so that each row's key stays on one line of the
        // report.
        for (char& c : one)
            if (c == '\t' || c == '\n' || c == '\r') c = ' ';
        out += (out.empty() ? "" : " ") + one;
    }
    return out;
}
// A title of several lines ("成本|差额") on one.
String OneLineTitle(String title) {
    for (char& c : title)
        if (c == '|') c = ' ';
    return title;
}
}  // namespace

std::vector<std::pair<String, String>> RecordFacts(const ReconciliationRecord& r) {
    std::vector<std::pair<String, String>> f;
    f.emplace_back("对账记录", std::to_string(r.id));
    f.emplace_back("视图", RecordViewTitle(r.view));
    f.emplace_back("账套", Codes(r.accounts));
    // One date is shown when both ends are equal, as for securities; otherwise the range.
    f.emplace_back("日期", r.dateFrom == r.dateTo ? r.dateFrom : r.dateFrom + " ~ " + r.dateTo);
    f.emplace_back("对账单", r.statementPath);
    f.emplace_back("对账单大小", std::to_string(r.statementSize) + " 字节，修改于 " + r.statementMtime);
    f.emplace_back("对账单SHA-256", r.statementSha256);
    f.emplace_back("账簿装载序号", std::to_string(r.loadSerial));
    f.emplace_back("对账人", r.login + (r.role.empty() ? String() : "（数据库角色 " + r.role + "）") + "，" + r.machine);
    f.emplace_back("开始", r.started);
    f.emplace_back("结束", r.finished);
    f.emplace_back("程序", r.hostVersion + (r.hostCommit.empty() ? String() : " (" + r.hostCommit + ")"));
    f.emplace_back("行数", std::to_string(r.rowCount) + "，有差异 " + std::to_string(r.diffCount));
    for (const RecordSum& s : r.sums) f.emplace_back("差额合计 " + s.title, qvbook::FormatUnits(s.sum));
    for (const LikelyMatch& m : r.matches) {
        String names;
        for (size_t i = 0; i < m.ledgerNames.size(); ++i) names += (i ? "、" : "") + m.ledgerNames[i];
        f.emplace_back("未匹配 " + m.statementName, names.empty() ? String("（没有相近的账套）") : "可能是 " + names);
    }
    if (r.signoff)
        f.emplace_back("签核", r.signoff->signer + "，" + r.signoff->signedAt + "，" + r.signoff->machine +
                                   (r.signoff->note.empty() ? String() : "：" + r.signoff->note));
    else
        f.emplace_back("签核", "未签核");
    return f;
}

String ComparisonText(const RecordComparison& c) {
    String out = "第 " + std::to_string(c.after) + " 号对账记录与第 " + std::to_string(c.before) + " 号相比：\n";
    out += String("对账单：") + (c.statementChanged ? "不同" : "相同") + "\n";
    out += String("账簿数据：") + (c.figuresChanged ? "不同" : "相同") + "\n";
    auto section = [&](const char* title, const std::vector<RecordRowChange>& rows, bool both) {
        out += String(title) + "：" + std::to_string(rows.size()) + "\n";
        for (const RecordRowChange& r : rows) {
            out += "  " + KeyText(r.key) + "\n";
            // Changed rows show both texts. An appeared row has only an after text and a gone row
            // only a before text, so the one that isn't empty is printed.
            for (const RecordMeasureChange& m : r.measures)
                out += "    " + OneLineTitle(m.title) + "：" +
                       (both ? m.beforeText + " -> " + m.afterText : (m.afterText.empty() ? m.beforeText : m.afterText)) +
                       "\n";
        }
    };
    section("差额有变化的行", c.changed, true);
    section("新出现的行", c.appeared, false);
    section("不再出现的行", c.gone, false);
    return out;
}
