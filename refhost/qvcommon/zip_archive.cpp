/*
 * Opens a ZIP package from memory or from a FILE through libzip and hands out its members' bytes,
 * whole through Read or piece by piece through Open and Pull. Both constructors end in OpenSource,
 * which either leaves an open archive or throws. Open checks a member's directory entry and
 * prepares its State; Pull then inflates with ISA-L or copies what libzip reads. Output is counted
 * against the limits before it is handed over, and a member read to its end adds its size to the
 * archive's total, from which the next Open starts. A member points back to its archive, so it
 * must not outlive it.
 */
#include "refhost/qvcommon/zip_archive.h"

#include <isa-l/igzip_lib.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <memory>

namespace {

// Whole multiples of 2^20 print as MB, others as an exact count: 536870912 gives "512 MB ",
// 1500000 gives "1500000 字节".
std::string MiB(uint64_t bytes) {
    return bytes % (1u << 20) == 0 ? std::to_string(bytes >> 20) + " MB " : std::to_string(bytes) + " 字节";
}

[[noreturn]] void Damaged(const std::string& why) {
    throw EXlsxError(EXlsError::Damaged, "文件已损坏：" + why);
}

// The most asked of libzip in one read, 256 KiB. It is also the size of the raw buffer, so a
// refill can't overrun it.
constexpr size_t kPiece = size_t{1} << 18;

// The text belongs to the error object, so it is copied out here; callers do this before
// zip_error_fini frees it.
std::string ErrorText(zip_error_t* e) {
    const char* s = zip_error_strerror(e);
    return s ? s : "unknown";
}

}  // namespace

ZipArchive::ZipArchive(std::span<const uint8_t> bytes, const XlsxLimits& limits) : limits_(limits) {
    zip_error_t err;
    zip_error_init(&err);
    // An empty buffer is still a source; libzip then says it is no archive.
    static const uint8_t kNothing = 0;
    // The 0 tells libzip not to free the buffer. It doesn't copy it either, so the caller's bytes
    // must stay alive and unchanged as long as the archive.
    zip_source_t* src = zip_source_buffer_create(bytes.empty() ? &kNothing : bytes.data(), bytes.size(), 0, &err);
    OpenSource(src, err);
}

ZipArchive::ZipArchive(std::FILE* file, const XlsxLimits& limits) : limits_(limits) {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_filep_create(file, 0, -1, &err);   // -1: to its end
    // A source that was created owns the file and closes it when freed. Without one nobody would,
    // and OpenSource is about to throw, so it is closed here: the caller gives the file up either
    // way.
    if (!src) std::fclose(file);
    OpenSource(src, err);
}

// Runs inside the constructors, where a throw means the destructor never runs, so each failing
// path releases the source and the error itself.
void ZipArchive::OpenSource(zip_source_t* src, zip_error_t& err) {
    if (!src) {
        const std::string why = ErrorText(&err);
        zip_error_fini(&err);
        throw EXlsxError(EXlsError::Damaged, "无法打开 ZIP 压缩包（" + why + "）");
    }
    zip_ = zip_open_from_source(src, ZIP_RDONLY, &err);
    if (!zip_) {
        const int code = zip_error_code_zip(&err);
        const std::string why = ErrorText(&err);
        // libzip takes over the source only when the open succeeds. The code and text are read
        // first, since the error is released just below.
        zip_source_free(src);
        zip_error_fini(&err);
        // A ZIP's directory stands at its end, so a file cut short typically loses it and shows up
        // under these codes.
        if (code == ZIP_ER_NOZIP || code == ZIP_ER_INCONS || code == ZIP_ER_EOF || code == ZIP_ER_READ ||
            code == ZIP_ER_SEEK)
            Damaged("ZIP 压缩包不完整或已损坏，可能在复制或下载时被截断（" + why + "）");
        Damaged("无法打开 ZIP 压缩包（" + why + "）");
    }
    zip_error_fini(&err);
}

ZipArchive::~ZipArchive() {
    // Closes without writing anything back, and frees the source with it.
    if (zip_) zip_discard(zip_);
}

long long ZipArchive::Find(std::string_view name) const {
    // libzip wants a terminated string, which a string_view doesn't promise. Case is ignored; a
    // missing name gives -1.
    const std::string n(name);
    return zip_name_locate(zip_, n.c_str(), ZIP_FL_NOCASE | ZIP_FL_ENC_GUESS);
}

bool ZipArchive::Has(std::string_view name) const { return Find(name) >= 0; }

std::vector<std::string> ZipArchive::Names() const {
    std::vector<std::string> out;
    const zip_int64_t n = zip_get_num_entries(zip_, 0);
    for (zip_int64_t i = 0; i < n; ++i)
        if (const char* s = zip_get_name(zip_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS)) out.emplace_back(s);
    return out;
}

// 0 stands for a missing member and an unrecorded size as well as for an empty member.
uint64_t ZipArchive::RecordedSize(std::string_view name) const {
    const long long index = Find(name);
    zip_stat_t st;
    zip_stat_init(&st);
    if (index < 0 || zip_stat_index(zip_, static_cast<zip_uint64_t>(index), 0, &st) != 0) return 0;
    return (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
}

uint64_t ZipArchive::StoredSize(std::string_view name) const {
    const long long index = Find(name);
    zip_stat_t st;
    zip_stat_init(&st);
    if (index < 0 || zip_stat_index(zip_, static_cast<zip_uint64_t>(index), 0, &st) != 0) return 0;
    return (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
}

// The least of the claimed size, the member cap and what the stored bytes could give at the
// permitted ratio. With a ratio of 100, a floor of 1 MiB and 1000 bytes stored, a claim of 4 GiB
// yields at most 1 MiB. Clipping the ratio to 2^20 keeps the product within 64 bits for stored
// sizes below 16 TiB.
uint64_t ZipArchive::SizeHint(std::string_view name) const {
    const uint64_t stored = StoredSize(name);
    return std::min<uint64_t>(
        {RecordedSize(name), limits_.memberBytes, std::max(limits_.ratioFloor, stored * std::min<uint64_t>(limits_.ratio, 1u << 20))});
}

ZipMember ZipArchive::Read(std::string_view name) {
    // Sized by the archive's claim, with room to see the stream end there; grown only
    // for a member whose claim was too small.
    const size_t recorded = static_cast<size_t>(SizeHint(name));
    const std::unique_ptr<Member> m = Open(name);
    ZipMember out(std::max<size_t>(recorded + 64, size_t{1} << 16));
    size_t used = 0;
    for (;;) {
        // Pull returns 0 for no room as well as at the end, so a full buffer must grow first or
        // the member would be cut short. A hint of 100 starts at 65536 bytes; a member of 70000
        // grows it once, to 131072.
        if (used == out.size()) {
            ZipMember bigger(out.size() * 2);
            std::memcpy(bigger.data(), out.data(), used);
            out = std::move(bigger);
        }
        const size_t n = m->Pull(out.data() + used, out.size() - used);
        if (n == 0) break;
        used += n;
    }
    out.Shrink(used);
    return out;
}

// Inflated by ISA-L from the stored bytes. The stream's own end decides where the member
// ends: writers that stream their packages may record an inflated size they got wrong,
// while the deflate stream, its end marker and the CRC-32 of what it gives are what the
// member is. So a recorded size is a hint for a buffer, never a bound; the caps and the
// check sum are.
struct ZipArchive::Member::State {
    ZipArchive* zip = nullptr;
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> f{nullptr, &zip_fclose};
    zip_stat_t st{};
    std::string label;
    bool deflated = false, ended = false;
    // Compressed size from the directory, the archive's total when this member was opened, bytes
    // put out so far, and compressed bytes not yet read from libzip.
    uint64_t stored = 0, before = 0, done = 0, rawLeft = 0;
    std::unique_ptr<char[]> raw;
    std::unique_ptr<inflate_state> inflate;

    // The caps hold the bytes as they come out, whatever the archive records.
    void Count(size_t made) {
        done += made;
        const XlsxLimits& l = zip->limits_;
        if (done > l.memberBytes)
            throw EXlsxError(EXlsError::Damaged, label + "解压后超过 " + MiB(l.memberBytes) + "的上限，文件可能是恶意构造的压缩包");
        if (before + done > l.totalBytes)
            throw EXlsxError(EXlsError::Damaged, "压缩包解压后的总大小超过 " + MiB(l.totalBytes) + "的上限，文件可能是恶意构造的压缩包");
        // The floor lets small members compress very well, and the max avoids dividing by zero.
        // With a ratio of 100 and 1000 bytes stored, 99999 bytes pass and 100000 fail, once above
        // the floor.
        if (done > l.ratioFloor && done / std::max<uint64_t>(stored, 1) >= l.ratio)
            throw EXlsxError(EXlsError::Damaged, label + "的压缩比超过 " + std::to_string(l.ratio) + ":1，文件可能是恶意构造的压缩包");
    }

    // Reached once per member, as Pull returns early when ended is set; otherwise its bytes would
    // enter the total twice.
    void End() {
        ended = true;
        zip->total_ += done;
    }

    size_t Copy(char* out, size_t room) {
        const zip_int64_t n = zip_fread(f.get(), out, std::min(room, kPiece));
        if (n < 0) Damaged(label + "的数据有误（" + ErrorText(zip_file_get_error(f.get())) + "）");
        if (n == 0) End();
        else Count(static_cast<size_t>(n));
        return static_cast<size_t>(n);
    }

    size_t Inflate(char* out, size_t room) {
        if (inflate->block_state == ISAL_BLOCK_FINISH) {
            End();
            return 0;
        }
        for (;;) {
            // Refilled only when the last piece is used up, since the read overwrites it.
            if (inflate->avail_in == 0 && rawLeft > 0) {
                const zip_int64_t got = zip_fread(f.get(), raw.get(), std::min<uint64_t>(kPiece, rawLeft));
                if (got <= 0) Damaged(label + "的压缩数据不完整（" + ErrorText(zip_file_get_error(f.get())) + "）");
                rawLeft -= static_cast<uint64_t>(got);
                inflate->next_in = reinterpret_cast<uint8_t*>(raw.get());
                inflate->avail_in = static_cast<uint32_t>(got);
            }
            inflate->next_out = reinterpret_cast<uint8_t*>(out);
            // avail_out has 32 bits, so a larger room is served 1 GiB at a time.
            inflate->avail_out = static_cast<uint32_t>(std::min<size_t>(room, uint32_t{1} << 30));
            const size_t offered = inflate->avail_out;
            // Only negative codes are faults; positive ones report that input or output space ran
            // out.
            if (isal_inflate(inflate.get()) < 0) Damaged(label + "的压缩数据有误（无法解压）");
            const size_t made = offered - inflate->avail_out;
            if (made) Count(made);
            if (inflate->block_state == ISAL_BLOCK_FINISH) {
                // The check comes before the last piece is returned, but a streaming caller
                // already holds the earlier ones and must be ready for a throw this late.
                if (!(st.valid & ZIP_STAT_CRC) || inflate->crc != st.crc) Damaged(label + "的压缩数据有误（校验和不符）");
                // With nothing made, the 0 returned already tells the caller it is the end, so no
                // further pull would do the counting.
                if (made == 0) End();
                return made;   // the next pull ends it
            }
            // Input can be used up without yielding output, as when a piece ends inside a block
            // header. Returning 0 then would look like the end, so the loop goes on to refill.
            if (made) return made;
            // Without this the loop would spin forever on a stream that stops before its final
            // block.
            if (inflate->avail_in == 0 && rawLeft == 0) Damaged(label + "的压缩数据不完整（数据流提前结束）");
        }
    }
};

ZipArchive::Member::Member(std::unique_ptr<State> s) : s_(std::move(s)) {}
ZipArchive::Member::~Member() = default;

size_t ZipArchive::Member::Pull(char* out, size_t room) {
    if (s_->ended || room == 0) return 0;
    return s_->deflated ? s_->Inflate(out, room) : s_->Copy(out, room);
}

std::unique_ptr<ZipArchive::Member> ZipArchive::Open(std::string_view name) {
    auto s = std::make_unique<Member::State>();
    s->zip = this;
    s->label = "部件“" + ClipText(name, 80) + "”";
    // Refers into the State on the heap, so it holds only until s is moved into the Member.
    const std::string& label = s->label;
    const long long index = Find(name);
    if (index < 0) Damaged("缺少" + label);
    zip_stat_init(&s->st);
    if (zip_stat_index(zip_, static_cast<zip_uint64_t>(index), 0, &s->st) != 0)
        Damaged(label + "的目录项无法读取（" + std::string(zip_strerror(zip_)) + "）");
    const zip_stat_t& st = s->st;
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
        throw EXlsxError(EXlsError::Encrypted, label + "在压缩包中被加密，无法读取");
    const uint16_t method = (st.valid & ZIP_STAT_COMP_METHOD) ? st.comp_method : ZIP_CM_STORE;
    // Workbooks are deflated or stored; Excel opens nothing else.
    if (method != ZIP_CM_DEFLATE && method != ZIP_CM_STORE)
        throw EXlsxError(EXlsError::Unsupported, label + "使用了不支持的压缩方法（" + std::to_string(method) + "）");
    s->stored = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
    s->before = total_;
    // A deflated member is read as it is stored; libzip checks a stored one's CRC.
    s->deflated = method == ZIP_CM_DEFLATE;
    // ZIP_FL_COMPRESSED makes libzip hand over the deflate bytes untouched, leaving inflating and
    // the CRC to Inflate.
    s->f.reset(zip_fopen_index(zip_, static_cast<zip_uint64_t>(index), s->deflated ? ZIP_FL_COMPRESSED : 0));
    if (!s->f) {
        zip_error_t* e = zip_get_error(zip_);
        if (zip_error_code_zip(e) == ZIP_ER_NOPASSWD || zip_error_code_zip(e) == ZIP_ER_WRONGPASSWD)
            throw EXlsxError(EXlsError::Encrypted, label + "在压缩包中被加密，无法读取");
        Damaged(label + "无法打开（" + ErrorText(e) + "）");
    }
    if (s->deflated) {
        s->raw.reset(new char[kPiece]);
        s->rawLeft = s->stored;
        s->inflate = std::make_unique<inflate_state>();
        // Must come before crc_flag is set, as it resets that field. It also leaves avail_in at 0,
        // so the first Inflate starts with a read.
        isal_inflate_init(s->inflate.get());
        s->inflate->crc_flag = ISAL_GZIP_NO_HDR;   // the CRC-32 of the output, as ZIP keeps it
    }
    return std::unique_ptr<Member>(new Member(std::move(s)));
}
