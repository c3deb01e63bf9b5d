// Bad input end to end: `qvhost reconcile` run as a user runs it, on workbooks and books
// that are wrong in the ways users' files are. Each fault gives a clear message and
// exit status 1; the book's figures and the settings file stay as they were. The edge
// inputs that are valid (no records, 65,534 rows with cells beyond IU, a path with
// Chinese characters and blanks) reconcile with status 0.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/rtl/sysutils.h"
#include "tests/support/file_bytes.h"

namespace {

namespace fs = std::filesystem;

const String kHost = String(QV_BIN_DIR) + "/qvhost";
const char* const kSetpriv = "/usr/bin/setpriv";
const String kPython = "/usr/bin/python3";   // the interpreter the Debian packages serve

struct Ran {
    int status = -1;   // exit status, or -1 when the process did not exit by itself
    String out, err;
};

// Runs `args` with `env` added to the environment, optionally as the unprivileged user
// (setpriv), with stdout and stderr caught in files beside `scratch`.
Ran RunProcess(const std::vector<String>& args, const std::vector<String>& env, const String& scratch,
        bool unprivileged = false) {
    std::vector<String> argv;
    if (unprivileged)
        argv = {kSetpriv, "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    argv.insert(argv.end(), args.begin(), args.end());
    const String outPath = scratch + ".out", errPath = scratch + ".err";
    const pid_t pid = fork();
    if (pid == 0) {
        for (const String& e : env) putenv(const_cast<char*>(e.c_str()));
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> p;
        for (const String& a : argv) p.push_back(const_cast<char*>(a.c_str()));
        p.push_back(nullptr);
        execv(p[0], p.data());
        _exit(127);
    }
    Ran r;
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
    r.out = Slurp(outPath);
    r.err = Slurp(errPath);
    return r;
}

// The folder key the securities view writes when its file box gets `statement`.
String SettingsWith(const String& statement) {
    return "; 宿主设置\n[Window]\nLeft=10\n\n[qvZizivezidero]\nqvAsComp_Zqdz=" + ExtractFileDir(statement) +
           "\nqvAsComp_Tzsydz=/srv/损益\n";
}

struct Case {
    const char* name;
    String statement;                 // relative to the inputs folder
    int status;
    std::vector<String> says;         // fragments of what the user is shown
    enum Book { GoodBook, NotABook } book = GoodBook;
    bool unreadable = false;          // the statement cannot be read by the user running qvhost
    std::vector<String> extra = {};   // further arguments
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ReconcileFaults : public ::testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite() {
        char tmpl[] = "/tmp/qv-reconcile-faults-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        chmod(dir_.c_str(), 0777);   // the unprivileged run writes its output here
        in_ = dir_ + "/inputs";
        fs::create_directories(in_);
        Ran gen = RunProcess({kPython, String(QV_SOURCE_DIR) + "/tests/faults/reconcile/make_inputs.py", in_}, {},
                      dir_ + "/gen");
        ASSERT_EQ(gen.status, 0) << gen.err;
        const String fixtures = String(QV_SOURCE_DIR) + "/tests/fixtures/xls/";
        for (const char* f : {"truncated.xls", "png_renamed.xls", "empty.xls"})
            fs::copy_file(fixtures + f, in_ + "/" + f);
        const String xlsx = String(QV_SOURCE_DIR) + "/tests/fixtures/xlsx/";
        for (const char* f : {"truncated.xlsx", "binary.xlsb", "bomb.xlsx"}) fs::copy_file(xlsx + f, in_ + "/" + f);
        Put(in_ + "/unreadable.xls", Slurp(in_ + "/no-records.xls"));
        Put(in_ + "/한 对账单.xls", Slurp(in_ + "/no-records.xls"));
        chmod((in_ + "/unreadable.xls").c_str(), 0);
        Put(in_ + "/not-a-book.db", "这不是账簿 (not a book)\n");

        book_ = dir_ + "/book.db";
        for (const std::vector<String>& cmd :
             {std::vector<String>{kHost, "book", "init", "--book", book_},
              {kHost, "book", "import-accounts", "--book", book_, in_ + "/accounts.csv"},
              {kHost, "book", "import-securities", "--book", book_, in_ + "/securities.csv"},
              {kHost, "book", "set-date", "--book", book_, "2024-03-29"}}) {
            Ran r = RunProcess(cmd, {}, dir_ + "/book");
            ASSERT_EQ(r.status, 0) << cmd[2] << ": " << r.err;
        }
        chmod(book_.c_str(), 0666);
        for (const String& p : {in_, in_ + "/对账 单 2024"}) chmod(p.c_str(), 0777);
        if (geteuid() == 0) CopyHostForTheUnprivileged();
    }

    // The unprivileged user may not reach the build folder (a clone in root's home is
    // mode 700): it runs a copy of qvhost with the libraries and the module it loads
    // from beside itself, in a folder of the scratch tree it can reach.
    static void CopyHostForTheUnprivileged() {
        const String host = dir_ + "/host";
        fs::create_directories(host);
        chmod(host.c_str(), 0755);
        for (const fs::directory_entry& e : fs::directory_iterator(QV_BIN_DIR)) {
            const fs::path& from = e.path();
            if (!e.is_regular_file() || (from.filename() != "qvhost" && from.extension() != ".so")) continue;
            const fs::path to = fs::path(host) / from.filename();
            std::error_code linked;
            fs::create_hard_link(from, to, linked);
            if (linked) fs::copy_file(from, to);
            chmod(to.c_str(), 0755);
        }
        unprivilegedHost_ = host + "/qvhost";
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    static String BookFigures() {
        Ran r = RunProcess({kHost, "book", "list", "--book", book_}, {}, dir_ + "/list");
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }

    static String dir_, in_, book_, unprivilegedHost_;
};
String ReconcileFaults::dir_, ReconcileFaults::in_, ReconcileFaults::book_, ReconcileFaults::unprivilegedHost_;

TEST_P(ReconcileFaults, ClearMessageAndNothingChanged) {
    const Case& c = GetParam();
    if (c.unreadable && geteuid() == 0 && access(kSetpriv, X_OK) != 0)
        GTEST_SKIP() << "running as root without " << kSetpriv << " to drop the privilege: every file is readable";
    ASSERT_TRUE(fs::exists(kHost)) << kHost;

    const String statement = in_ + "/" + c.statement;
    const String bookPath = c.book == Case::NotABook ? in_ + "/not-a-book.db" : book_;
    // The settings already hold the folder the view will remember, so that any other
    // change shows as a difference.
    const String config = dir_ + "/config-" + c.name;
    fs::create_directories(config + "/qvhost");
    const String ini = config + "/qvhost/qvhost.ini";
    Put(ini, SettingsWith(statement));
    for (const String& p : {config, config + "/qvhost", ini}) chmod(p.c_str(), 0777);
    const String iniBefore = Slurp(ini);
    const String bookBytesBefore = Slurp(bookPath);
    const String figuresBefore = BookFigures();

    // As root every file is readable: the unreadable one is tried as the unprivileged user.
    const bool drop = c.unreadable && geteuid() == 0;
    std::vector<String> args = {drop ? unprivilegedHost_ : kHost, "reconcile", "securities", "--book", bookPath,
                                "--accounts", "A1", "--date", "2024-03-29", "--statement", statement};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const Ran r = RunProcess(args, {"XDG_CONFIG_HOME=" + config}, dir_ + "/" + c.name, drop);

    EXPECT_EQ(r.status, c.status) << "stdout:\n" << r.out << "\nstderr:\n" << r.err;
    for (const String& s : c.says) EXPECT_NE((r.err + r.out).find(s), String::npos) << "missing \"" << s << "\" in:\n" << r.err;
    if (c.status != 0) {
        EXPECT_FALSE(r.err.empty()) << "a failure without a message";
    }
    EXPECT_EQ(Slurp(ini), iniBefore) << "the settings file changed";
    if (c.book == Case::NotABook) {
        EXPECT_EQ(Slurp(bookPath), bookBytesBefore) << "the file that is not a book changed";
    } else {
        EXPECT_EQ(BookFigures(), figuresBefore) << "the book's figures changed";
    }
}

// The reader's failures come to the user under the caption of the reading step.
const Case kCases[] = {
    {"truncated", "truncated.xls", 1, {"导入数据", "truncated.xls", "文件已损坏"}},
    {"png_renamed", "png_renamed.xls", 1, {"导入数据", "png_renamed.xls", "这是 PNG 图片"}},
    {"truncated_xlsx", "truncated.xlsx", 1, {"导入数据", "不能读取对账单", "truncated.xlsx", "ZIP 压缩包不完整"}},
    {"xlsb", "binary.xlsb", 1, {"导入数据", "binary.xlsb", "(.xlsb)，暂不支持"}},
    {"zip_bomb", "bomb.xlsx", 1, {"导入数据", "bomb.xlsx", "恶意构造的压缩包"}},
    {"empty_file", "empty.xls", 1, {"导入数据", "empty.xls", "文件是空的"}},
    {"unreadable", "unreadable.xls", 1, {"导入数据", "unreadable.xls", "没有访问权限"}, Case::GoodBook, true},
    {"not_a_book", "no-records.xls", 1, {"not-a-book.db"}, Case::NotABook},
    // 한 has no place in GBK: the path cannot be handed to the reader in the host code page.
    {"path_outside_gbk", "한 对账单.xls", 1, {"한"}, Case::GoodBook, false, {"--code-page", "936"}},
    // Valid edge inputs.
    {"no_records", "no-records.xls", 0, {}},
    // Rows 3 to 65,535 are read (65,533 of 1.00 each against the book's 1,000.00); row
    // 65,536 and column IV are outside the query's range.
    {"rows_65534_beyond_iu", "65534-rows.xls", 0, {"65,533.00", "64,533.00"}, Case::GoodBook, false, {"--all-rows"}},
    {"chinese_path_with_blanks", "对账 单 2024/证券 对账单.xls", 0, {}},
};

INSTANTIATE_TEST_SUITE_P(, ReconcileFaults, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return String(i.param.name); });

}  // namespace
