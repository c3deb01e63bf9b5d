#pragma once
// Members of a ZIP archive held in memory or in a file (libzip), read whole or piece by piece with caps on what they
// inflate to: each member, all members together, and the ratio of inflated to stored
// bytes, counted as the bytes come out rather than taken from the archive's own claims.
// Every failure throws EXlsxError with a Chinese message naming the member.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "refhost/qvcommon/xlsx_error.h"

struct XlsxLimits {
    uint64_t memberBytes = uint64_t{256} << 20;   // one member, inflated
    uint64_t totalBytes = uint64_t{512} << 20;    // every member read, inflated
    uint64_t ratio = 500;                         // inflated : stored, for members past ratioFloor
    uint64_t ratioFloor = uint64_t{4} << 20;      // small members may compress better than that
    size_t scanWindow = size_t{256} << 10;        // a large part's text held at once while it is read
};

// A member's inflated bytes, not zero-filled first, with a NUL after the last.
class ZipMember {
public:
    ZipMember() = default;
    explicit ZipMember(size_t size) : data_(new char[size + 1]), size_(size) { data_[size] = 0; }
    char* data() { return data_.get(); }
    const char* data() const { return data_.get(); }
    size_t size() const { return size_; }
    void Shrink(size_t size) {
        size_ = size;
        data_[size] = 0;
    }
    std::string_view View() const { return data_ ? std::string_view(data_.get(), size_) : std::string_view(); }

private:
    std::unique_ptr<char[]> data_;
    size_t size_ = 0;
};

class QV_API ZipArchive {
public:
    ZipArchive(std::span<const uint8_t> bytes, const XlsxLimits& limits);
    // Read from an open file as it is needed, never held whole; takes the file over.
    ZipArchive(std::FILE* file, const XlsxLimits& limits);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // Member names are matched ignoring letter case, as package part names are.
    bool Has(std::string_view name) const;
    // The inflated size the archive records for a member (0 when unknown): a claim
    // some writers get wrong, so only a hint; the deflate stream's end and its check sum
    // say where the member ends.
    uint64_t RecordedSize(std::string_view name) const;
    uint64_t StoredSize(std::string_view name) const;   // its compressed size
    // The recorded size as far as the caps could let it pass: what to size buffers by.
    uint64_t SizeHint(std::string_view name) const;
    // The member's inflated bytes; throws when it is missing, damaged, encrypted or
    // inflates past a cap.
    ZipMember Read(std::string_view name);
    // A member's inflated bytes pulled as they come, with the same checks as Read: the
    // caps on the bytes produced so far, the check sum when the end is reached.
    class QV_API Member {
    public:
        ~Member();
        Member(const Member&) = delete;
        Member& operator=(const Member&) = delete;
        // Up to `room` (> 0) more bytes into `out`; 0 once the member has ended.
        size_t Pull(char* out, size_t room);

    private:
        friend class ZipArchive;
        struct State;
        explicit Member(std::unique_ptr<State> s);
        std::unique_ptr<State> s_;
    };
    // Throws as Read does when the member is missing, encrypted or of an unknown method.
    std::unique_ptr<Member> Open(std::string_view name);
    std::vector<std::string> Names() const;

private:
    void OpenSource(struct zip_source* src, struct zip_error& err);
    long long Find(std::string_view name) const;
    struct zip* zip_ = nullptr;
    XlsxLimits limits_;
    uint64_t total_ = 0;
};
