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
#include <vector>

#include "hostapi/qvLib.h"
#include "refhost/qvlib/settings_file.h"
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

// A writer killed after making its new file and before renaming it: the next writer
// removes what it left, and its own value is the one read back.
TEST_F(SettingsKill, TheNextWriterRemovesWhatAKilledWriterLeft) {
    Put(file_, FileWith("/data/证券"));
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        static int signal = -1;
        signal = ready[1];
        // Stops for good where the new file is complete and not yet in place.
        SetSettingsRenameStep([](const char*, const char*) -> int {
            (void)!::write(signal, "x", 1);
            for (;;) ::pause();
        });
        try {
            WriteIniValue(file_, "qvZizivezidero", "qvAsComp_Zqdz", Variant(String("/data/被杀死的")));
        } catch (...) {
        }
        _exit(3);
    }
    char x = 0;
    ASSERT_EQ(read(ready[0], &x, 1), 1) << "the writer never reached its rename";
    ASSERT_EQ(kill(writer, SIGKILL), 0);
    ASSERT_EQ(waitpid(writer, nullptr, 0), writer);
    close(ready[0]);
    close(ready[1]);
    auto temps = [&] {
        std::vector<String> names;
        for (const auto& e : fs::directory_iterator(dir_)) {
            const String name = e.path().filename().string();
            if (name.rfind(".qvhost.ini.", 0) == 0 && name != ".qvhost.ini.lock") names.push_back(name);
        }
        return names;
    };
    ASSERT_EQ(temps().size(), 1u) << "the killed writer left no file to clean up";
    EXPECT_EQ(Slurp(file_), FileWith("/data/证券"));

    // The lock died with the writer: the next write neither waits nor fails.
    WriteIniValue(file_, "qvZizivezidero", "qvAsComp_Zqdz", Variant(String("/data/下一个")));
    EXPECT_EQ(temps(), std::vector<String>{});
    EXPECT_EQ(Slurp(file_), FileWith("/data/下一个"));
}

// Writers in several processes at once, each adding keys of its own: every key of every
// writer is in the file afterwards.
TEST_F(SettingsKill, ConcurrentWritersLoseNoKey) {
    constexpr int kWriters = 8, kKeys = 50;
    Put(file_, FileWith("/data/证券"));
    std::vector<pid_t> writers;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            try {
                for (int k = 0; k < kKeys; ++k)
                    WriteIniValue(file_, "writers", "w" + std::to_string(w) + "k" + std::to_string(k),
                                  Variant(String("值") + std::to_string(w * 1000 + k)));
            } catch (...) {
                _exit(3);
            }
            _exit(0);
        }
        writers.push_back(pid);
    }
    for (pid_t pid : writers) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed, status " << status;
    }
    int missing = 0;
    for (int w = 0; w < kWriters; ++w)
        for (int k = 0; k < kKeys; ++k) {
            String value;
            const String key = "w" + std::to_string(w) + "k" + std::to_string(k);
            if (!ReadIniValue(file_, "writers", key, value)) ++missing;
            else EXPECT_EQ(value, String("值") + std::to_string(w * 1000 + k)) << key;
        }
    EXPECT_EQ(missing, 0) << "keys lost of " << kWriters * kKeys;
    String folder;
    EXPECT_TRUE(ReadIniValue(file_, "qvZizivezidero", "qvAsComp_Zqdz", folder) && folder == "/data/证券");
}

}  // namespace
