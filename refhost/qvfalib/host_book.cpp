/*
 * Keeps the process-wide pointer to the host's book, and answers account sets from entries held in
 * memory.
 */
#include "refhost/qvfalib/host_book.h"

#include <algorithm>
#include <atomic>

namespace {
std::atomic<IHostBook*> g_book{nullptr};
}

IHostBook::~IHostBook() = default;

IHostBook* HostBook() { return g_book.load(); }

void SetHostBook(IHostBook* book) { g_book.store(book); }

std::vector<AccountSetInfo> MemoryHostBook::AccountSets(const String& kind) {
    std::vector<AccountSetInfo> out;
    for (const Entry& e : entries)
        if (e.kind == kind) out.push_back(e.info);
    // Gives the code order IHostBook promises; equal codes stay as ordered in entries.
    std::stable_sort(out.begin(), out.end(),
                     [](const AccountSetInfo& a, const AccountSetInfo& b) { return a.Code < b.Code; });
    return out;
}
