// The settings-file reader and writer over any file: reading never fails loudly, and a
// write either raises with the file byte for byte as it was, or sets the key so that
// it reads back as written while every other key reads as before.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz/fuzz_check.h"
#include "hostapi/qvLib.h"

// A file that cannot be read is reported in a message box: in the fuzz run it goes
// nowhere, since the reading's result is what is checked.
int qvMsgBox(const String&, const String&, int) { return 1; }

namespace {

struct Probe {
    const char* section;
    const char* key;
};
constexpr Probe kProbes[] = {
    {"SysInfo", "AccountDateStep"},
    {"qvZizivezidero", "qvAsComp_Zqdz"},
    {"qvZizivezidero", "qvAsComp_Tzsydz"},
    {"qvzizivezidero", "QVASCOMP_ZQDZ"},
    {"a", "b"},
    {"新", "键"},
};

struct Reading {
    bool found = false;
    String text;
    bool operator==(const Reading&) const = default;
};

Reading Read(const String& file, const Probe& p) {
    Reading r;
    r.found = ReadIniValue(file, p.section, p.key, r.text);
    int n = 12345;
    const bool number = ReadIniValue(file, p.section, p.key, n);
    FUZZ_CHECK(!number || r.found, "a number read where no text is");
    FUZZ_CHECK(number || n == 12345, "a failed number read changed the value");
    return r;
}

String g_folder;

// A folder of this process's own (in memory where there is one: every input is a write).
String Folder() {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    String dir = String(base) + "/qvfuzz-settings-XXXXXX";
    FUZZ_CHECK(mkdtemp(dir.data()) != nullptr, "no temporary folder");
    g_folder = dir;
    std::atexit([] { std::filesystem::remove_all(g_folder); });
    return dir;
}

String Slurp(const String& path) {
    std::ifstream f(path, std::ios::binary);
    return String(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void Put(const String& path, std::string_view bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const String file = Folder() + "/qvhost.ini";
    FuzzInput in(data, size);
    const uint8_t choice = in.Byte();
    const String value(in.TakeUntilNul().substr(0, 200));
    const std::string_view bytes = in.Rest();
    Put(file, bytes);

    constexpr size_t n = std::size(kProbes);
    Reading before[n];
    for (size_t i = 0; i < n; ++i) before[i] = Read(file, kProbes[i]);

    const size_t target = choice % n;
    try {
        WriteIniValue(file, kProbes[target].section, kProbes[target].key, Variant(value));
    } catch (const Exception&) {
        FUZZ_CHECK(Slurp(file) == bytes, "a refused write changed the file");
        return 0;
    }
    const Reading written = Read(file, kProbes[target]);
    FUZZ_CHECK(written.found && written.text == value, "wrote \"%s\", read back %s\"%s\"", value.c_str(),
               written.found ? "" : "nothing: ", written.text.c_str());
    for (size_t i = 0; i < n; ++i) {
        // A probe naming the same key in other letter case reads the new value.
        if (SameText(kProbes[i].section, kProbes[target].section) && SameText(kProbes[i].key, kProbes[target].key))
            continue;
        FUZZ_CHECK(Read(file, kProbes[i]) == before[i], "writing [%s] %s changed [%s] %s", kProbes[target].section,
                   kProbes[target].key, kProbes[i].section, kProbes[i].key);
    }
    return 0;
}
