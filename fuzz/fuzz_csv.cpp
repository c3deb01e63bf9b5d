// The CSV loader of the book over any text: EParseError "<source>: ..." or records
// that, written back with quotes, read again to the same fields. Loading the text as
// account sets, securities or profit and loss either loads all of it or changes
// nothing of the book.
#include <memory>

#include "fuzz/fuzz_check.h"
#include "refhost/book/book.h"
#include "refhost/book/csv_reader.h"

using qvbook::CsvRecord;

namespace {

constexpr const char* kSource = "fuzz.csv";

String Quoted(const std::vector<CsvRecord>& records) {
    String out;
    for (const CsvRecord& rec : records) {
        for (size_t k = 0; k < rec.fields.size(); ++k) {
            if (k) out += ',';
            out += '"';
            for (char c : rec.fields[k]) out += c == '"' ? String("\"\"") : String(1, c);
            out += '"';
        }
        out += "\r\n";
    }
    return out;
}

std::unique_ptr<Book> FreshBook() {
    auto book = std::make_unique<Book>(":memory:");
    book->ImportAccounts("code,name,ledger_name\nA1,甲,甲 EAS\nA2,乙,乙 EAS\n", "seed");
    return book;
}

void CheckMessage(const EParseError& e) {
    FUZZ_CHECK(e.Message().rfind(String(kSource) + " ", 0) == 0, "message without its source: %s", e.what());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::unique_ptr<Book> book = FreshBook();
    FuzzInput in(data, size);
    const uint8_t choice = in.Byte();
    const std::string_view text = in.Rest();

    try {
        const std::vector<CsvRecord> records = qvbook::ParseCsv(text, kSource);
        int line = 0;
        for (const CsvRecord& rec : records) {
            FUZZ_CHECK(rec.line > line, "record lines not increasing (%d after %d)", rec.line, line);
            FUZZ_CHECK(!rec.fields.empty(), "a record without fields");
            line = rec.line;
        }
        const String again = Quoted(records);
        const std::vector<CsvRecord> back = qvbook::ParseCsv(again, kSource);
        FUZZ_CHECK(back.size() == records.size(), "%zu records became %zu", records.size(), back.size());
        for (size_t r = 0; r < back.size(); ++r)
            FUZZ_CHECK(back[r].fields == records[r].fields, "record %zu changed when written back", r);
    } catch (const EParseError& e) {
        CheckMessage(e);
    }

    const String before = book->List();
    try {
        switch (choice % 3) {
            case 0: book->ImportAccounts(text, kSource); break;
            case 1: book->ImportSecurities(text, kSource); break;
            default: book->ImportPnl(text, kSource); break;
        }
    } catch (const EParseError& e) {
        CheckMessage(e);
        FUZZ_CHECK(book->List() == before, "a refused file changed the book");
        return 0;
    }
    book = FreshBook();   // keep the book small for the next input
    return 0;
}
