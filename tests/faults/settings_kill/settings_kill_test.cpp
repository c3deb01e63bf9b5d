// A settings write killed at any moment leaves the file as it was or as it was to be:
// a writer process rewrites one key with two alternating values until SIGKILL hits it,
// and after every kill the file must hold one of the two complete texts.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include "hostapi/qvLib.h"
#include "tests/support/file_bytes.h"

namespace {

namespace fs = std::filesystem;

// The whole file with the folder key set to `folder`, everything else as the user wrote it.
String FileWith(const String& folder) {
    return "; 用户的设置\n[SysInfo]\nAccountDateStep=-1\n\n[qvZizivezidero]\nqvAsComp_Zqdz=" + folder +
           "\nqvAsComp_Tzsydz=/data/损益\n";
}

class SettingsKill : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qv-settings-kill-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        file_ = dir_ + "/qvhost.ini";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Forks a writer that alternates the two values for ever, starting with `first`.
    pid_t StartWriter(const String& first, const String& second) {
        const pid_t pid = fork();
        if (pid == 0) {
            for (unsigned i = 0;; ++i) {
                try {
                    WriteIniValue(file_, "qvZizivezidero", "qvAsComp_Zqdz", Variant(i % 2 ? second : first));
                } catch (...) {
                    _exit(3);   // a write that fails is a fault of its own; the parent sees the status
                }
            }
        }
        return pid;
    }

    String dir_, file_;
};

TEST_F(SettingsKill, EveryKillLeavesTheOldOrTheNewText) {
    // Values long enough that a write takes several system calls' worth of bytes.
    const String a = "/home/用户/对账单 A/" + String(3000, 'a');
    const String b = "/home/用户/对账单 B/" + String(5000, 'b');
    const String textA = FileWith(a), textB = FileWith(b);
    Put(file_, textA);

    std::mt19937 rng(20240329);
    std::uniform_int_distribution<int> delay(0, 3000);   // microseconds before the kill
    int sawA = 0, sawB = 0;
    constexpr int kKills = 300;
    for (int k = 0; k < kKills; ++k) {
        // Start from whatever the last kill left, so that either value may be "old".
        const String now = Slurp(file_);
        const pid_t writer = now == textA ? StartWriter(b, a) : StartWriter(a, b);
        ASSERT_GT(writer, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
        ASSERT_EQ(kill(writer, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(writer, &status, 0), writer);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the writer stopped by itself (status " << status << ") before kill " << k;

        const String after = Slurp(file_);
        ASSERT_TRUE(after == textA || after == textB)
            << "kill " << k << " left " << after.size() << " bytes that are neither text";
        (after == textA ? sawA : sawB)++;
        // What was read is what the reader finds.
        String value;
        ASSERT_TRUE(ReadIniValue(file_, "qvZizivezidero", "qvAsComp_Zqdz", value));
        EXPECT_EQ(value, after == textA ? a : b);
    }
    // The kills fell at different points of the loop, not all before the first rename.
    EXPECT_GT(sawA, 0);
    EXPECT_GT(sawB, 0);

    // A killed writer may leave its unfinished temporary file beside the settings; the
    // settings file itself is never one of them.
    for (const auto& e : fs::directory_iterator(dir_)) {
        const String name = e.path().filename().string();
        EXPECT_TRUE(name == "qvhost.ini" || name.rfind(".qvhost.ini.", 0) == 0) << e.path();
    }
}

}  // namespace
