#pragma once
// What the host's controls read from the host's book: the account sets of a kind
// (the account-set selector) and the business date ("GetDatabaseDate").
#include <optional>
#include <vector>

#include "platform/rtl/datetime.h"

struct QV_API AccountSetInfo {
    String Code;
    String Name;
};

class QV_API IHostBook {
public:
    virtual ~IHostBook();
    virtual std::vector<AccountSetInfo> AccountSets(const String& kind) = 0;   // in code order
    virtual std::optional<TDateTime> BusinessDate() = 0;                       // none when unset
};

// The book of the running host (not owned); nullptr when the host has none.
QV_API IHostBook* HostBook();
QV_API void SetHostBook(IHostBook* book);

// For tests: account sets and a date held in memory.
class QV_API MemoryHostBook : public IHostBook {
public:
    struct Entry { String kind; AccountSetInfo info; };
    std::vector<Entry> entries;
    std::optional<TDateTime> date;
    std::vector<AccountSetInfo> AccountSets(const String& kind) override;
    std::optional<TDateTime> BusinessDate() override { return date; }
};
