#include "refhost/app/host_memory.h"

#include "hostapi/qvLib.h"
#include "refhost/book/pg_db.h"
#include "refhost/qvlib/settings_file.h"

namespace {
constexpr const char* kLeft = "WindowLeft";
constexpr const char* kTop = "WindowTop";
constexpr const char* kWidth = "WindowWidth";
constexpr const char* kHeight = "WindowHeight";
constexpr const char* kMaximized = "WindowMaximized";
constexpr const char* kBook = "Book";
}  // namespace

String BookWithoutPassword(const String& book) {
    if (!qvbook::IsPostgresUri(book)) return book;
    String uri = book;
    // scheme://user:password@host...: the user part ends at the first '@' before the path.
    const size_t start = uri.find("://") + 3;
    const size_t slash = uri.find('/', start);
    const size_t at = uri.rfind('@', slash == String::npos ? String::npos : slash);
    if (at != String::npos && at >= start) {
        const size_t colon = uri.find(':', start);
        if (colon != String::npos && colon < at) uri.erase(colon, at - colon);
    }
    // ...?password=...&...: the parameter goes with its separator.
    const size_t query = uri.find('?');
    if (query != String::npos) {
        String kept;
        size_t from = query + 1;
        while (from <= uri.size()) {
            size_t end = uri.find('&', from);
            if (end == String::npos) end = uri.size();
            const String param = uri.substr(from, end - from);
            if (param.rfind("password=", 0) != 0 && !param.empty()) kept += (kept.empty() ? "" : "&") + param;
            from = end + 1;
        }
        uri = uri.substr(0, query) + (kept.empty() ? "" : "?" + kept);
    }
    return uri;
}

std::optional<String> ReadLastBook(const String& file) {
    String book;
    if (!ReadIniValue(file, kHostIniSection, kBook, book) || book.empty()) return std::nullopt;
    return book;
}

void WriteLastBook(const String& file, const String& book) {
    WriteIniValue(file, kHostIniSection, kBook, Variant(BookWithoutPassword(book)));
}

std::optional<WindowPlacement> ReadWindowPlacement(const String& file) {
    WindowPlacement p;
    if (!ReadIniValue(file, kHostIniSection, kLeft, p.left) || !ReadIniValue(file, kHostIniSection, kTop, p.top) ||
        !ReadIniValue(file, kHostIniSection, kWidth, p.width) || !ReadIniValue(file, kHostIniSection, kHeight, p.height))
        return std::nullopt;
    if (p.width <= 0 || p.height <= 0) return std::nullopt;
    int maximized = 0;
    p.maximized = ReadIniValue(file, kHostIniSection, kMaximized, maximized) && maximized != 0;
    return p;
}

void WriteWindowPlacement(const String& file, const WindowPlacement& p) {
    WriteIniValue(file, kHostIniSection, kLeft, Variant(p.left));
    WriteIniValue(file, kHostIniSection, kTop, Variant(p.top));
    WriteIniValue(file, kHostIniSection, kWidth, Variant(p.width));
    WriteIniValue(file, kHostIniSection, kHeight, Variant(p.height));
    WriteIniValue(file, kHostIniSection, kMaximized, Variant(p.maximized ? 1 : 0));
}

AccountSetMemory::AccountSetMemory(String file) : TComponent(nullptr), file_(std::move(file)) {}

AccountSetMemory::~AccountSetMemory() {
    for (auto& [box, key] : seen_) box->RemoveFreeNotification(this);
}

String AccountSetMemory::KeyOf(const TqvComboBook& box) {
    const String view = box.Owner() ? box.Owner()->Name() : String();
    return (view.empty() ? String() : view + ".") + box.Name();
}

void AccountSetMemory::Restore(TComponent& root) { Visit(root); }

void AccountSetMemory::Visit(TComponent& c) {
    if (auto* box = dynamic_cast<TqvComboBook*>(&c); box && !box->Destroying() && !seen_.count(box)) {
        const String key = KeyOf(*box);
        seen_.emplace(box, key);
        box->FreeNotification(this);
        String saved;
        if (ReadIniValue(file_, kHostIniSection, key, saved)) {
            String known;
            for (const String& code : SplitCodeList(saved)) {
                if (box->IndexOfCode(code) < 0) continue;
                if (!box->MultiSelect() && !known.empty()) break;
                if (!known.empty()) known += ',';
                known += code;
            }
            box->SelectCodes(known);
        }
    }
    for (int i = 0; i < c.ComponentCount(); ++i) Visit(*c.Components(i));
}

void AccountSetMemory::Save() {
    for (const auto& [box, key] : seen_) WriteIniValue(file_, kHostIniSection, key, Variant(box->BookCodes()));
}

void AccountSetMemory::Notification(TComponent* c, TOperation op) {
    TComponent::Notification(c, op);
    if (op != opRemove) return;
    for (auto it = seen_.begin(); it != seen_.end(); ++it)
        if (it->first == c) {
            seen_.erase(it);
            break;
        }
}
