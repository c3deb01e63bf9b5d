// The module inside a host process, driven through its own window as qvhost drives it:
// repeated reconciliations of both views leave the heap as the first one left it, and
// a business method that answers something other than an ADO XML text ends in a
// message, not a crash or a comparison.
#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/rtl/datetime.h"
#include "platform/vcl/ui_backend.h"
#include "refhost/app/host_session.h"
#include "refhost/app/reconcile_driver.h"
#include "refhost/book/book.h"
#include "refhost/qvfalib/gateway.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's run time answers this (its header does not come with every compiler).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

namespace fs = std::filesystem;

// Bytes in use on the heap now: the sanitizer's exact count under ASan, else malloc's,
// which counts chunks (a request may take up to 31 bytes more, by how a free chunk
// splits) and, unless GLIBC_TUNABLES sets glibc.malloc.tcache_count=0, counts the
// per-thread cache's free chunks as in use.
size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}
#if defined(__SANITIZE_ADDRESS__)
constexpr long long kRounding = 0;
#else
// Below one chunk of the smallest size (32 bytes) lost per cycle over 99 cycles.
constexpr long long kRounding = 1024;
#endif

// Shows nothing and keeps nothing, so that the host's own record of messages does not
// grow with the cycles; counts what the module showed.
class QuietUi : public IUiBackend {
public:
    int boxes = 0;
    int MessageBox(const String&, const String&, int) override { return ++boxes, 1; }
    void ShowWait(const String&) override {}
    void CloseWait() override {}
    void CursorChanged(int) override {}
};

const String kDemo = String(QV_SOURCE_DIR) + "/demo/";

class ModuleFaults : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qv-module-faults-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // The module remembers statement folders in the host's settings: keep them here.
        setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
        book_ = dir_ + "/book.db";
        Book b(book_);
        b.ImportAccountsFile(kDemo + "accounts.csv");
        b.ImportSecuritiesFile(kDemo + "securities.csv");
        b.ImportPnlFile(kDemo + "pnl.csv");
        b.SetBusinessDate("2024-03-29");
    }
    void TearDown() override { fs::remove_all(dir_); }

    static ReconcileRequest Securities() {
        ReconcileRequest r;
        r.kind = ReconcileKind::Securities;
        r.accounts = "all";
        r.date = EncodeDate(2024, 3, 29);
        r.statement = kDemo + "securities-statement.xls";
        return r;
    }
    static ReconcileRequest Pnl() {
        ReconcileRequest r;
        r.kind = ReconcileKind::Pnl;
        r.accounts = "all";
        r.from = EncodeDate(2024, 3, 1);
        r.to = EncodeDate(2024, 3, 29);
        r.statement = kDemo + "pnl-statement.xls";
        return r;
    }

    String dir_, book_;
};

TEST_F(ModuleFaults, HundredCyclesOfBothViewsLeaveTheHeapAsTheFirst) {
    HostSession session(book_, DefaultModulePath());
    QuietUi quiet;
    SetUiBackend(&quiet);
    size_t afterFirst = 0;
    constexpr int kCycles = 100;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        for (const ReconcileRequest& req : {Securities(), Pnl()}) {
            const ReconcileOutcome out = RunReconciliation(session, req);
            ASSERT_TRUE(out.comparisonShown) << "cycle " << cycle << ": " << out.stopped;
        }
        if (cycle == 0) afterFirst = HeapInUse();
    }
    EXPECT_EQ(quiet.boxes, 0);
    const long long grew = static_cast<long long>(HeapInUse()) - static_cast<long long>(afterFirst);
    EXPECT_LE(grew, kRounding) << "the heap grew by " << grew << " bytes over " << kCycles - 1 << " cycles"
                               << (std::getenv("GLIBC_TUNABLES") ? "" : " (run with GLIBC_TUNABLES=glibc.malloc.tcache_count=0)");
    SetUiBackend(&session.Ui());
}

struct Garbage {
    const char* name;
    ReconcileKind kind;
    const char* method;   // answers `answer` with success
    String answer;
};

class GarbageAnswers : public ModuleFaults, public ::testing::WithParamInterface<Garbage> {};

TEST_P(GarbageAnswers, EndInAMessageAndNoComparison) {
    const Garbage& g = GetParam();
    HostSession session(book_, DefaultModulePath());
    const String answer = g.answer;
    RegisterBusinessMethod(g.method, [answer](const String&, Variant& a, String&) {
        a = Variant(answer);
        return 0;
    });
    const ReconcileOutcome out = RunReconciliation(session, g.kind == ReconcileKind::Securities ? Securities() : Pnl());
    EXPECT_FALSE(out.comparisonShown);
    ASSERT_FALSE(session.Ui().MessageBoxes().empty()) << "nothing was shown";
    const String& text = session.Ui().MessageBoxes().back().text;
    EXPECT_NE(text.find("ADO XML"), String::npos) << "the message does not say the answer is no recordset: " << text;
    EXPECT_FALSE(session.Ui().WaitOpen()) << "the wait window stayed open";
}

INSTANTIATE_TEST_SUITE_P(
    , GarbageAnswers,
    ::testing::Values(Garbage{"QueryAnswersText", ReconcileKind::Securities, "Rpt_lqxtcwdzzq", "这不是 XML"},
                      Garbage{"QueryAnswersNothing", ReconcileKind::Pnl, "Query_lqxtcwdztzsyfa", ""},
                      Garbage{"CompareAnswersBrokenXml", ReconcileKind::Securities, "Compare_lqxtcwdz",
                              "<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882'><s:Schema>"}),
    [](const ::testing::TestParamInfo<Garbage>& i) { return String(i.param.name); });

}  // namespace
