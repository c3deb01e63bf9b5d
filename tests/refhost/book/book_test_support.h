#pragma once
// Small builders shared by the book's tests: a book in memory with a few account sets,
// the five handlers by name, and answers read back as recordsets.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "platform/data/adoxml.h"
#include "refhost/book/book.h"
#include "refhost/book/business_methods.h"

struct CallResult {
    int rc = 0;
    Variant answer;
    String error;
};

class BookMethodsFixture : public ::testing::Test {
protected:
    Book book{":memory:"};
    std::map<String, BusinessMethodHandler> methods;

    void SetUp() override {
        for (auto& [name, handler] : BookBusinessMethods(book)) methods[name] = handler;
        book.ImportAccounts("code,name,ledger_name\n"
                            "A1,甲稳健基金,甲稳健\n"
                            "A2,乙成长基金,乙成长\n"
                            "B9,丙货币基金,丙货币\n",
                            "accounts");
    }

    CallResult Call(const String& name, const String& params) {
        CallResult r;
        r.rc = methods.at(name)(params, r.answer, r.error);
        return r;
    }

    // The answer of a successful call as a recordset.
    _RecordsetPtr Answer(const String& name, const String& params) {
        CallResult r = Call(name, params);
        EXPECT_GE(r.rc, 0) << r.error;
        if (r.rc < 0) return TRecordset::Create({});
        return ReadAdoXml(r.answer.AsString());
    }

    static std::optional<double> Num(const TRecordset& rs, size_t row, const char* field) {
        const Variant& v = rs.Get(row, rs.FieldIndex(field));
        if (v.IsEmptyOrNull()) return std::nullopt;
        return v.AsDouble();
    }
    static String Text(const TRecordset& rs, size_t row, const char* field) {
        return rs.Get(row, rs.FieldIndex(field)).AsString();
    }
};
