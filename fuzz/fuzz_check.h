#pragma once
// What every fuzz target shares: a property check that stops the run with the input
// saved (abort is what libFuzzer records as a crash), and a reader of the input's
// leading bytes as choices.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <stdexcept>
#include <string>

// Under the fuzzer a broken property aborts (libFuzzer saves the input); replayed in a
// unit test it throws, so that the test names the input and goes on to the next.
struct FuzzPropertyBroken : std::logic_error {
    using std::logic_error::logic_error;
};

[[noreturn]] inline void FuzzFail(const std::string& what) {
#ifdef QV_FUZZ_REPLAY
    throw FuzzPropertyBroken(what);
#else
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
#endif
}

#define FUZZ_CHECK(cond, ...)                                                                   \
    do {                                                                                        \
        if (!(cond)) {                                                                          \
            char fuzz_detail_[2048];                                                            \
            std::snprintf(fuzz_detail_, sizeof fuzz_detail_, __VA_ARGS__);                      \
            FuzzFail(std::string("property broken at ") + __FILE__ + ":" + std::to_string(__LINE__) + \
                     ": " #cond "\n" + fuzz_detail_);                                          \
        }                                                                                       \
    } while (0)

// Takes leading bytes off the input as small numbers; zero once the input runs out.
class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : p_(reinterpret_cast<const char*>(data)), n_(size) {}
    uint8_t Byte() {
        if (n_ == 0) return 0;
        --n_;
        return static_cast<uint8_t>(*p_++);
    }
    // The next `len` bytes (fewer when the input ends).
    std::string_view Take(size_t len) {
        if (len > n_) len = n_;
        std::string_view s(p_, len);
        p_ += len;
        n_ -= len;
        return s;
    }
    // Up to the next NUL (which is consumed), or the rest.
    std::string_view TakeUntilNul() {
        const void* z = std::memchr(p_, 0, n_);
        if (!z) return Rest();
        size_t len = static_cast<size_t>(static_cast<const char*>(z) - p_);
        std::string_view s(p_, len);
        p_ += len + 1;
        n_ -= len + 1;
        return s;
    }
    std::string_view Rest() { return Take(n_); }
    size_t Left() const { return n_; }

private:
    const char* p_;
    size_t n_;
};
