// Replays the inputs the fuzz targets found faults with (tests/faults/regressions/<name>/)
// and their seed corpora (fuzz/corpus/<name>/) through the same target code, built into
// the ordinary test build: every saved input must keep every property of its target.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> Inputs(const fs::path& dir) {
    std::vector<fs::path> out;
    if (fs::is_directory(dir))
        for (const auto& e : fs::directory_iterator(dir))
            if (e.is_regular_file()) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

void Replay(const fs::path& dir, bool required) {
    const std::vector<fs::path> inputs = Inputs(dir);
    if (required) {
        ASSERT_FALSE(inputs.empty()) << "no inputs in " << dir;
    }
    for (const fs::path& p : inputs) {
        std::ifstream f(p, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        try {
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        } catch (const FuzzPropertyBroken& e) {
            ADD_FAILURE() << p << "\n" << e.what();
        }
    }
}

TEST(FuzzReplay, SeedCorpusKeepsEveryProperty) {
    Replay(fs::path(QV_SOURCE_DIR) / "fuzz" / "corpus" / QV_FUZZ_NAME, true);
}

TEST(FuzzReplay, FoundFaultsStayFixed) {
    Replay(fs::path(QV_SOURCE_DIR) / "tests" / "faults" / "regressions" / QV_FUZZ_NAME, false);
}

}  // namespace
