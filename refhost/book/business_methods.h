#pragma once
// The reference host's business methods over its book, as the gateway registers them:
// "Rpt_lqxtcwdzzq", "Delete_lqxtcwdzzqeas", "Insert_lqxtcwdzzqeas", "Compare_lqxtcwdz"
// and "Query_lqxtcwdztzsyfa". Parameter texts are read as XML; every failure answers a
// negative result and an error text that says what is wrong. The handlers share the
// remembered securities query (for the comparison) and never throw.
#include <utility>
#include <vector>

#include "refhost/book/book.h"
#include "refhost/qvfalib/gateway.h"

// Handlers by method name; `book` must outlive them.
QV_API std::vector<std::pair<String, BusinessMethodHandler>> BookBusinessMethods(Book& book);

// Registers every handler of BookBusinessMethods(book) in the gateway.
QV_API void RegisterBookBusinessMethods(Book& book);
