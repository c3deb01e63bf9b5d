// What the host remembers between runs: the window's placement and each view's account sets.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "hostapi/qvLib.h"
#include "platform/vcl/application.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/ui_backend.h"
#include "refhost/app/host_memory.h"
#include "refhost/qvfalib/host_book.h"

namespace {

namespace fs = std::filesystem;

class HostMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetUiBackend(&ui);
        dir = fs::temp_directory_path() / ("qv_memory_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        ini = (dir / "qvhost.ini").string();
        for (auto [code, name] : {std::pair{"001", "基金一号"}, {"002", "基金二号"}, {"003", "基金三号"}})
            book.entries.push_back({"基金账套", {code, name}});
        SetHostBook(&book);
    }
    void TearDown() override {
        Application().DestroyComponents();
        SetHostBook(nullptr);
        SetUiBackend(nullptr);
        fs::remove_all(dir);
    }
    // A view as the module makes it: a frame with its selector, in one window.
    TqvComboBook* MakeView(TComponent* window, const char* viewName, bool multi = true) {
        auto* frame = new TFrame(window);
        frame->SetName(viewName);
        auto* box = new TqvComboBook(frame);
        box->SetName("cbZT");
        box->SetMultiSelect(multi);
        box->SetBookType("基金账套");
        box->OnChange = [this](TObject*) { ++changes; };
        return box;
    }
    void WriteIni(const String& text) { std::ofstream(ini) << text; }

    RecordingUiBackend ui;
    MemoryHostBook book;
    fs::path dir;
    String ini;
    int changes = 0;
};

TEST_F(HostMemoryTest, EachViewGetsItsLastAccountSetsThroughItsSelector) {
    {
        auto* window = new TForm(&Application());
        TqvComboBook* zq = MakeView(window, "AsCompZqFrm");
        AccountSetMemory memory(ini);
        memory.Restore(*window);
        EXPECT_EQ(zq->BookCodes(), "") << "nothing remembered yet";
        zq->SelectCodes("001,003");
        TqvComboBook* tzsy = MakeView(window, "AsCompTzsyFrm");   // a view opened later
        memory.Restore(*window);
        tzsy->SelectCodes("002");
        memory.Save();
        window->Free();
        memory.Save();   // the freed selectors are forgotten, not read
    }
    // The book lost account set 003, and gained 004, before the next run.
    book.entries.erase(book.entries.begin() + 2);
    book.entries.push_back({"基金账套", {"004", "基金四号"}});
    auto* window = new TForm(&Application());
    TqvComboBook* zq = MakeView(window, "AsCompZqFrm");
    AccountSetMemory memory(ini);
    changes = 0;
    memory.Restore(*window);
    EXPECT_EQ(zq->BookCodes(), "001") << "a code the book no longer has is dropped";
    EXPECT_EQ(changes, 1) << "set as a user's choice, with OnChange";
    zq->SelectCodes("002");
    memory.Restore(*window);
    EXPECT_EQ(zq->BookCodes(), "002") << "a selector is restored once, not over the user's later choice";
    TqvComboBook* tzsy = MakeView(window, "AsCompTzsyFrm");
    memory.Restore(*window);
    EXPECT_EQ(tzsy->BookCodes(), "002");
}

TEST_F(HostMemoryTest, RememberedCodesAreCleanedToWhatTheSelectorTakes) {
    struct Case {
        const char* saved;
        bool multi;
        const char* restored;
    } cases[] = {
        {" 003 , ,001,", true, "001,003"},   // blanks and empty items; the selector's own order
        {"009,002", true, "002"},
        {"009", true, ""},
        {"", true, ""},
        {"003,001", false, "003"},            // one selector: the first code it lists
        {"009,002,001", false, "002"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saved);
        WriteIni(String("[qvhost]\nAsCompZqFrm.cbZT=") + c.saved + "\n");
        auto* window = new TForm(&Application());
        TqvComboBook* box = MakeView(window, "AsCompZqFrm", c.multi);
        if (c.multi) box->SelectAll();
        else box->SetChecked(1, true);   // what was checked before is replaced
        AccountSetMemory memory(ini);
        memory.Restore(*window);
        EXPECT_EQ(box->BookCodes(), c.restored);
        window->Free();
    }
}

TEST_F(HostMemoryTest, WindowPlacementRoundTripsAndOddValuesAreRefused) {
    EXPECT_FALSE(ReadWindowPlacement(ini).has_value()) << "no file";
    WriteWindowPlacement(ini, {-20, 35, 1200, 700, true});
    const auto p = ReadWindowPlacement(ini);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->left, -20);
    EXPECT_EQ(p->top, 35);
    EXPECT_EQ(p->width, 1200);
    EXPECT_EQ(p->height, 700);
    EXPECT_TRUE(p->maximized);

    struct Case {
        const char* text;
        bool read;
    } cases[] = {
        {"WindowLeft=1\nWindowTop=2\nWindowWidth=900\nWindowHeight=600\n", true},   // maximised state missing: not maximised
        {"WindowLeft=1\nWindowTop=2\nWindowWidth=900\n", false},
        {"WindowLeft=1\nWindowTop=2\nWindowWidth=0\nWindowHeight=600\n", false},
        {"WindowLeft=1\nWindowTop=2\nWindowWidth=-900\nWindowHeight=600\n", false},
        {"WindowLeft=x\nWindowTop=2\nWindowWidth=900\nWindowHeight=600\n", false},
    };
    for (const Case& c : cases) {
        WriteIni(String("[qvhost]\n") + c.text);
        const auto q = ReadWindowPlacement(ini);
        EXPECT_EQ(q.has_value(), c.read) << c.text;
        if (q) {
            EXPECT_FALSE(q->maximized);
        }
    }
}

TEST_F(HostMemoryTest, TheBookLastOpenedIsKeptWithoutAPassword) {
    EXPECT_FALSE(ReadLastBook(ini)) << "nothing kept yet";
    WriteIni("[qvhost]\nBook=\n");
    EXPECT_FALSE(ReadLastBook(ini)) << "an empty entry is none";
    struct Case {
        const char* opened;
        const char* kept;
    } cases[] = {
        {"/home/caiwu/账簿.db", "/home/caiwu/账簿.db"},
        {"/home/caiwu/my:book@2024.db", "/home/caiwu/my:book@2024.db"},   // a file name is never cut
        {"postgresql://caiwu@db.local:5432/books", "postgresql://caiwu@db.local:5432/books"},
        {"postgresql://caiwu:s3cret@db.local:5432/books", "postgresql://caiwu@db.local:5432/books"},
        {"postgres://caiwu:p%40ss@db.local/books?sslmode=require&password=x&connect_timeout=5",
         "postgres://caiwu@db.local/books?sslmode=require&connect_timeout=5"},
        {"postgresql:///books?password=x", "postgresql:///books"},
        {"postgresql://%2Frun%2Fpostgresql/books", "postgresql://%2Frun%2Fpostgresql/books"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opened);
        WriteLastBook(ini, c.opened);
        const std::optional<String> kept = ReadLastBook(ini);
        ASSERT_TRUE(kept);
        EXPECT_EQ(*kept, c.kept);
    }
    // Beside what else the section keeps.
    WriteWindowPlacement(ini, {10, 20, 900, 600, false});
    WriteLastBook(ini, "/srv/a.db");
    EXPECT_EQ(*ReadLastBook(ini), "/srv/a.db");
    EXPECT_EQ(ReadWindowPlacement(ini)->width, 900);
}

}  // namespace
