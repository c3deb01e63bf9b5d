/*
 * Checks how library names are turned into files of one configurable folder and how entries are
 * looked up in them. The base fixture points the folder at prebuilt probe libraries and resets it
 * afterwards; a derived fixture uses a fresh temporary folder, so tests can place files there
 * themselves. Each probe's entry returns its own number, which shows which library was really
 * loaded.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "hostapi/qvfaLib.h"
#include "refhost/qvfalib/host_libraries.h"

namespace fs = std::filesystem;

namespace {

class HostLibraries : public ::testing::Test {
protected:
    void SetUp() override { SetHostLibraryDir(QVFALIB_PROBE_DIR); }
    void TearDown() override { SetHostLibraryDir(""); }
    // Calls through the pointer unchecked, so callers must first rule out null.
    static int CallProbe(void* entry) { return reinterpret_cast<int (*)()>(entry)(); }
};

TEST_F(HostLibraries, DefaultFolderIsTheExecutables) {
    SetHostLibraryDir("");
    EXPECT_EQ(HostLibraryDir(), ExtractFileDir(ExeFileName()));
    EXPECT_EQ(HostLibraryPath("qvCommon.dll"), ExtractFileDir(ExeFileName()) + "/qvCommon.so");
}

TEST_F(HostLibraries, NamesMapToFilesOfTheFolder) {
    struct Case { const char* name; int probe; };   // 0: no entry found
    // 1 comes from qvCommon and 2 from other; the name with a folder part must give null even
    // though it ends in a name that is found alone.
    const Case cases[] = {
        {"qvCommon.dll", 1}, {"QVCOMMON.DLL", 1}, {"QvCommon.Dll", 1}, {"other.dll", 2}, {"other.DLL", 2},
        {"other.so", 2},     {"absent.dll", 0},   {"", 0},             {"../qvfalib-probes/other.dll", 0},
        {".", 0},
    };
    for (const Case& c : cases) {
        void* entry = GetLibProcAddress(c.name, "Probe");
        if (c.probe == 0) {
            EXPECT_EQ(entry, nullptr) << c.name;
        } else {
            // ASSERT rather than EXPECT, because going on would call a null pointer.
            ASSERT_NE(entry, nullptr) << c.name;
            EXPECT_EQ(CallProbe(entry), c.probe) << c.name;
        }
    }
}

TEST_F(HostLibraries, MissingEntryAnswersNull) {
    EXPECT_EQ(GetLibProcAddress("qvCommon.dll", "GetDatabaseDate"), nullptr);
    EXPECT_EQ(GetLibProcAddress("qvCommon.dll", ""), nullptr);
    EXPECT_EQ(GetLibProcAddress("qvCommon.dll", nullptr), nullptr);
}

class HostLibrariesInTempDir : public HostLibraries {
protected:
    void SetUp() override {
        String tmpl = (fs::temp_directory_path() / "qvfalib-libs-XXXXXX").string();
        // mkdtemp replaces the X characters in place, hence the writable buffer; dir is taken from
        // it only afterwards.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        SetHostLibraryDir(dir);
    }
    void TearDown() override {
        HostLibraries::TearDown();
        // With an error code, a failed removal does not throw out of the teardown.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    String dir;
};

TEST_F(HostLibrariesInTempDir, AFileThatIsNoLibraryAnswersNull) {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // lookup.
    std::ofstream(dir + "/qvCommon.so") << "not a shared object";
    EXPECT_EQ(GetLibProcAddress("qvCommon.dll", "Probe"), nullptr);
}

// A library missing at one call is found once it is put in place.
TEST_F(HostLibrariesInTempDir, ALibraryPutInPlaceLaterIsFound) {
    EXPECT_EQ(GetLibProcAddress("qvCommon.dll", "Probe"), nullptr);
    fs::copy_file(String(QVFALIB_PROBE_DIR) + "/other.so", dir + "/qvCommon.so");
    void* entry = GetLibProcAddress("qvCommon.dll", "Probe");
    ASSERT_NE(entry, nullptr);
    // 2 is the number of other.so, here answering under the qvCommon name.
    EXPECT_EQ(CallProbe(entry), 2);
}

}  // namespace
