#pragma once
// Small builders shared by the book's tests: a book on either engine (SQLite in memory
// or in a file, PostgreSQL in a scratch database of the tests' server) with a few account
// sets, the five handlers by name, and answers read back as recordsets.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "platform/data/adoxml.h"
#include "refhost/book/book.h"
#include "refhost/book/business_methods.h"
#include "tests/refhost/book/pg_test_support.h"

enum class Engine { Sqlite, Postgres };

inline std::string EngineName(const ::testing::TestParamInfo<Engine>& info) {
    return info.param == Engine::Sqlite ? "Sqlite" : "Postgres";
}

#define QV_ON_BOTH_ENGINES(Suite) \
    INSTANTIATE_TEST_SUITE_P(Engines, Suite, ::testing::Values(Engine::Sqlite, Engine::Postgres), EngineName)

// Where one test's book lives. `shared`: a place that several Book objects (sessions)
// open, an SQLite file rather than memory; a PostgreSQL database always is one.
class BookPlace {
public:
    explicit BookPlace(Engine engine, bool shared = false) : engine_(engine) {
        if (engine == Engine::Postgres) {
            db_ = std::make_unique<pgtest::ScratchDatabase>();
            path_ = db_->AdminUri();
        } else if (shared) {
            dir_ = std::filesystem::temp_directory_path() / pgtest::UniqueName("qvbook-test");
            std::filesystem::create_directories(dir_);
            path_ = (dir_ / "book.db").string();
        } else {
            path_ = ":memory:";
        }
    }
    ~BookPlace() {
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    BookPlace(const BookPlace&) = delete;
    BookPlace& operator=(const BookPlace&) = delete;

    Engine GetEngine() const { return engine_; }
    const String& Path() const { return path_; }
    const pgtest::ScratchDatabase* Database() const { return db_.get(); }

private:
    Engine engine_;
    std::unique_ptr<pgtest::ScratchDatabase> db_;
    std::filesystem::path dir_;
    String path_;
};

struct CallResult {
    int rc = 0;
    Variant answer;
    String error;
};

class BookMethodsFixture : public ::testing::TestWithParam<Engine> {
protected:
    BookPlace place{GetParam()};
    Book book{place.Path()};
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
