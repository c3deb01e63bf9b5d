#pragma once
// The tests' PostgreSQL server (started by the ctest fixture, see scripts/pg-test-server):
// URIs for the administrator, and databases and roles of a test's own that are dropped
// when it ends, so that test programs running at once never meet.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

#include "refhost/book/pg_db.h"

namespace pgtest {

inline String StateFile(const char* name) {
    const char* state = std::getenv("QV_PG_TEST_STATE");
    if (!state) throw Exception("QV_PG_TEST_STATE is not set: run the tests through ctest, or start "
                                "scripts/pg-test-server and point QV_PG_TEST_STATE at its state folder");
    std::ifstream in(String(state) + "/" + name);
    String value;
    if (!(in >> value)) throw Exception(String("no PostgreSQL test server: ") + state + "/" + name + " is missing");
    return value;
}

inline String SocketDir() { return StateFile("host"); }
inline String Port() { return StateFile("port"); }

// A URI for `user` on `db` over the server's socket; `extra` adds "&key=value" options.
inline String Uri(const String& user, const String& db, const String& extra = "") {
    return "postgresql://" + user + "@/" + db + "?host=" + SocketDir() + "&port=" + Port() + extra;
}

inline String AdminUri(const String& db = "postgres") { return Uri("qvadmin", db); }

// A name no other test program uses at the same time.
inline String UniqueName(const char* prefix) {
    static std::atomic<int> n{0};
    return String(prefix) + "_" + std::to_string(getpid()) + "_" + std::to_string(n++);
}

// A fresh empty database, dropped with the object (its sessions ended first). It sorts
// text as a Chinese site's server would (ICU zh-CN), not by bytes.
class ScratchDatabase {
public:
    ScratchDatabase() : name_(UniqueName("qvt")) {
        qvbook::PgConn admin(pgtest::AdminUri());
        admin.Exec(("CREATE DATABASE " + name_ +
                    " TEMPLATE template0 LOCALE_PROVIDER icu ICU_LOCALE 'zh-CN' LOCALE 'C.UTF-8'")
                       .c_str());
    }
    ~ScratchDatabase() {
        try {
            qvbook::PgConn admin(pgtest::AdminUri());
            admin.Exec(("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)").c_str());
        } catch (const std::exception& e) {
            ADD_FAILURE() << "dropping " << name_ << ": " << e.what();
        }
    }
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;

    const String& Name() const { return name_; }
    String AdminUri() const { return pgtest::AdminUri(name_); }

private:
    String name_;
};

// A login role with a password, dropped with the object.
class ScratchRole {
public:
    explicit ScratchRole(const char* prefix, const String& password = "s3cret-Pw")
        : name_(UniqueName(prefix)), password_(password) {
        qvbook::PgConn admin(pgtest::AdminUri());
        admin.Exec(("CREATE ROLE " + name_ + " LOGIN PASSWORD '" + password_ + "'").c_str());
    }
    // Declare it before the databases it has rights in: they go first, and their grants with them.
    ~ScratchRole() {
        try {
            qvbook::PgConn admin(pgtest::AdminUri());
            admin.Exec(("DROP ROLE IF EXISTS " + name_).c_str());
        } catch (const std::exception& e) {
            ADD_FAILURE() << "dropping role " << name_ << ": " << e.what();
        }
    }
    ScratchRole(const ScratchRole&) = delete;
    ScratchRole& operator=(const ScratchRole&) = delete;
    const String& Name() const { return name_; }
    const String& Password() const { return password_; }

private:
    String name_, password_;
};

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const String& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<String> old_;
};

}  // namespace pgtest
