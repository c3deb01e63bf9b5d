#pragma once
// The workbook stream as records: their types, a cursor that checks
// each record lies inside the stream, and the errors that name a record by its offset.
// Shared by the workbook reader and the record dump; not part of the reader's interface.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "refhost/qvcommon/cfb.h"
#include "refhost/qvcommon/xls_reader.h"
#include "refhost/qvcommon/xls_text.h"

namespace xls {

// Record types of the workbook stream ([MS-XLS] 2.3).
enum : uint16_t {
    rtFormula = 0x0006, rtEof = 0x000A, rtDateMode = 0x0022, rtFilePass = 0x002F, rtContinue = 0x003C,
    rtCodePage = 0x0042, rtBoundSheet = 0x0085, rtMulRk = 0x00BD, rtMulBlank = 0x00BE, rtRString = 0x00D6,
    rtXf = 0x00E0, rtSst = 0x00FC, rtLabelSst = 0x00FD, rtBlank = 0x0201, rtNumber = 0x0203,
    rtLabel = 0x0204, rtBoolErr = 0x0205, rtString = 0x0207, rtRk = 0x027E, rtFormat = 0x041E,
    rtBof = 0x0809, rtBof2 = 0x0009, rtBof3 = 0x0209, rtBof4 = 0x0409, rtShrFmla = 0x04BC,
    rtArray = 0x0221, rtTable = 0x0236, rtDimensions = 0x0200, rtRow = 0x0208, rtIndex = 0x020B,
};

inline String Hex4(uint16_t v) {
    char b[8];
    std::snprintf(b, sizeof b, "0x%04X", v);
    return b;
}

inline String Num(uint64_t v) { return std::to_string(v); }

inline constexpr const char* kWorkbookStream = "workbook stream";

[[noreturn]] inline void Damaged(const String& what, size_t offset = EParseError::npos) {
    throw EXlsError(EXlsError::Damaged, "文件已损坏：" + what, kWorkbookStream, offset);
}

struct Record {
    uint16_t type;
    uint16_t len;
    uint64_t offset;   // of the header
    const uint8_t* data;
};

inline String RecordLabel(const Record& r) {
    String name = XlsRecordName(r.type);
    if (name[0] != '0') name += "（" + Hex4(r.type) + "）";
    return "工作簿流偏移 " + Num(r.offset) + " 处的记录 " + name;
}

// A faulty record: the message starts with its label, the place is its header.
[[noreturn]] inline void Damaged(const Record& r, const String& what) { Damaged(RecordLabel(r) + what, r.offset); }

[[noreturn]] inline void TooShort(const Record& r) {
    Damaged(r, " 太短（" + Num(r.len) + " 字节）");
}

// The workbook stream seen through a window: a record's bytes are copied into it from
// the stream when they are not there yet, so a large workbook is never held whole.
// Bytes in memory (the record dump) are seen in place.
class StreamWindow {
public:
    static constexpr size_t kCapacity = size_t{256} << 10;   // stays in the cache; far above a record
    explicit StreamWindow(const CfbStream& s, size_t capacity = kCapacity)
        : stream_(&s), size_(s.Size()), buf_(std::max<size_t>(capacity, 4 + 0xFFFF)) {}
    explicit StreamWindow(std::span<const uint8_t> memory) : memory_(memory), size_(memory.size()) {}
    uint64_t Size() const { return size_; }
    // The bytes [pos, pos + n) when they are in memory already (then within Size()), or
    // null.
    const uint8_t* Held(uint64_t pos, size_t n) const {
        if (!stream_) return pos + n <= size_ ? memory_.data() + pos : nullptr;
        return pos >= base_ && pos + n <= base_ + filled_ ? buf_.data() + (pos - base_) : nullptr;
    }
    // The bytes [pos, pos + n), which must lie within Size(); they stay valid until the
    // next call.
    const uint8_t* At(uint64_t pos, size_t n) {
        if (!stream_) return memory_.data() + pos;
        if (pos < base_ || pos + n > base_ + filled_) {
            base_ = pos;
            filled_ = static_cast<size_t>(std::min<uint64_t>(buf_.size(), size_ - pos));
            stream_->Read(pos, filled_, buf_.data());
        }
        return buf_.data() + (pos - base_);
    }

private:
    const CfbStream* stream_ = nullptr;
    std::span<const uint8_t> memory_;
    uint64_t size_ = 0;
    std::vector<uint8_t> buf_;
    uint64_t base_ = 0;
    size_t filled_ = 0;
};

// The cursor's faults, kept out of its loop.
[[noreturn, gnu::cold, gnu::noinline]] QV_API void HeaderPastEnd(uint64_t pos);
[[noreturn, gnu::cold, gnu::noinline]] QV_API void RecordPastEnd(const Record& r, uint64_t streamSize);

// Walks the records of the workbook stream, checking that each lies inside it. A
// record's data stays valid until the next call of Next or PeekType.
class RecordCursor {
public:
    explicit RecordCursor(StreamWindow& w, uint64_t pos = 0) : w_(w), pos_(pos) {}
    bool AtEnd() const { return pos_ >= w_.Size(); }
    uint64_t Pos() const { return pos_; }
    Record Next() {
        // Most records lie in the window already: then two tests stand for all below.
        if (const uint8_t* h = w_.Held(pos_, 4)) {
            const uint16_t len = U16(h + 2);
            if (w_.Held(pos_, 4 + size_t{len})) {
                Record r{U16(h), len, pos_, h + 4};
                pos_ += 4 + uint64_t{len};
                return r;
            }
        }
        return NextAcross();
    }
    // The type of the next record, or 0 at the end.
    uint16_t PeekType() { return pos_ + 4 <= w_.Size() ? U16(w_.At(pos_, 4)) : 0; }

private:
    // A record that the window does not hold whole, or one past the end.
    [[gnu::noinline]] Record NextAcross() {
        if (pos_ + 4 > w_.Size()) HeaderPastEnd(pos_);
        const uint8_t* h = w_.At(pos_, 4);
        Record r{U16(h), U16(h + 2), pos_, nullptr};
        if (pos_ + 4 + r.len > w_.Size()) RecordPastEnd(r, w_.Size());
        r.data = w_.At(pos_, 4 + size_t{r.len}) + 4;
        pos_ += 4 + uint64_t{r.len};
        return r;
    }

    StreamWindow& w_;
    uint64_t pos_;
};

// Says what bytes that are no compound file look like: NotWorkbook (a zip file, a
// picture, a page, ...) or Unsupported (a workbook of the formats before it).
[[noreturn]] QV_API void NotAWorkbook(std::span<const uint8_t> bytes);

}  // namespace xls
