#include "refhost/qvcommon/zip_archive.h"

#include <isa-l/igzip_lib.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <memory>

namespace {

std::string MiB(uint64_t bytes) {
    return bytes % (1u << 20) == 0 ? std::to_string(bytes >> 20) + " MB " : std::to_string(bytes) + " 字节";
}

[[noreturn]] void Damaged(const std::string& why) {
    throw EXlsxError(EXlsError::Damaged, "文件已损坏：" + why);
}

constexpr size_t kPiece = size_t{1} << 18;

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
    zip_source_t* src = zip_source_buffer_create(bytes.empty() ? &kNothing : bytes.data(), bytes.size(), 0, &err);
    if (!src) {
        const std::string why = ErrorText(&err);
        zip_error_fini(&err);
        throw EXlsxError(EXlsError::Damaged, "无法打开 ZIP 压缩包（" + why + "）");
    }
    zip_ = zip_open_from_source(src, ZIP_RDONLY, &err);
    if (!zip_) {
        const int code = zip_error_code_zip(&err);
        const std::string why = ErrorText(&err);
        zip_source_free(src);
        zip_error_fini(&err);
        if (code == ZIP_ER_NOZIP || code == ZIP_ER_INCONS || code == ZIP_ER_EOF || code == ZIP_ER_READ ||
            code == ZIP_ER_SEEK)
            Damaged("ZIP 压缩包不完整或已损坏，可能在复制或下载时被截断（" + why + "）");
        Damaged("无法打开 ZIP 压缩包（" + why + "）");
    }
    zip_error_fini(&err);
}

ZipArchive::~ZipArchive() {
    if (zip_) zip_discard(zip_);
}

long long ZipArchive::Find(std::string_view name) const {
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

ZipMember ZipArchive::Read(std::string_view name) {
    // Sized by the archive's claim, as far as the caps could let it pass, with room to
    // see the stream end there; grown only for a member whose claim was too small.
    struct Whole final : Output {
        ZipMember out;
        size_t used = 0, recorded = 0;
        std::span<char> Room() override {
            if (!out.data()) out = ZipMember(std::max<size_t>(recorded + 64, size_t{1} << 16));
            if (used == out.size()) {
                ZipMember bigger(out.size() * 2);
                std::memcpy(bigger.data(), out.data(), used);
                out = std::move(bigger);
            }
            return {out.data() + used, out.size() - used};
        }
        void Filled(size_t n) override { used += n; }
    } whole;
    const uint64_t stored = StoredSize(name);
    whole.recorded = static_cast<size_t>(std::min<uint64_t>(
        {RecordedSize(name), limits_.memberBytes, std::max(limits_.ratioFloor, stored * std::min<uint64_t>(limits_.ratio, 1u << 20))}));
    Stream(name, whole);
    if (!whole.out.data()) return ZipMember(0);
    whole.out.Shrink(whole.used);
    return std::move(whole.out);
}

namespace {

template <class Cap>
uint64_t Copy(zip_file_t* f, const std::string& label, ZipArchive::Output& sink, const Cap& tooLarge) {
    uint64_t done = 0;
    for (;;) {
        const std::span<char> room = sink.Room();
        const zip_int64_t n = zip_fread(f, room.data(), std::min(room.size(), kPiece));
        if (n < 0) Damaged(label + "的数据有误（" + ErrorText(zip_file_get_error(f)) + "）");
        if (n == 0) return done;
        done += static_cast<uint64_t>(n);
        tooLarge(done);
        sink.Filled(static_cast<size_t>(n));
    }
}

// Inflated by ISA-L from the stored bytes. The stream's own end decides where the member
// ends: writers that stream their packages may record an inflated size they got wrong,
// while the deflate stream, its end marker and the CRC-32 of what it gives are what the
// member is. So a recorded size is a hint for the buffer, never a bound; the caps and the
// check sum are.
template <class Cap>
uint64_t Inflate(zip_file_t* f, const zip_stat_t& st, const std::string& label, ZipArchive::Output& sink,
                 const Cap& tooLarge) {
    std::unique_ptr<char[]> raw(new char[kPiece]);
    uint64_t rawLeft = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
    auto state = std::make_unique<inflate_state>();
    isal_inflate_init(state.get());
    state->crc_flag = ISAL_GZIP_NO_HDR;   // the CRC-32 of the output, as ZIP keeps it
    uint64_t done = 0;
    for (;;) {
        if (state->avail_in == 0 && rawLeft > 0) {
            const zip_int64_t got = zip_fread(f, raw.get(), std::min<uint64_t>(kPiece, rawLeft));
            if (got <= 0) Damaged(label + "的压缩数据不完整（" + ErrorText(zip_file_get_error(f)) + "）");
            rawLeft -= static_cast<uint64_t>(got);
            state->next_in = reinterpret_cast<uint8_t*>(raw.get());
            state->avail_in = static_cast<uint32_t>(got);
        }
        const std::span<char> room = sink.Room();
        state->next_out = reinterpret_cast<uint8_t*>(room.data());
        state->avail_out = static_cast<uint32_t>(std::min<size_t>(room.size(), uint32_t{1} << 30));
        const size_t offered = state->avail_out;
        if (isal_inflate(state.get()) < 0) Damaged(label + "的压缩数据有误（无法解压）");
        const size_t made = offered - state->avail_out;
        if (made) {
            done += made;
            tooLarge(done);
            sink.Filled(made);
        }
        if (state->block_state == ISAL_BLOCK_FINISH) break;
        if (made == 0 && state->avail_in == 0 && rawLeft == 0)
            Damaged(label + "的压缩数据不完整（数据流提前结束）");
    }
    if (!(st.valid & ZIP_STAT_CRC) || state->crc != st.crc) Damaged(label + "的压缩数据有误（校验和不符）");
    return done;
}

}  // namespace

void ZipArchive::Stream(std::string_view name, Output& sink) {
    const std::string label = "部件“" + ClipText(name, 80) + "”";
    const long long index = Find(name);
    if (index < 0) Damaged("缺少" + label);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip_, static_cast<zip_uint64_t>(index), 0, &st) != 0)
        Damaged(label + "的目录项无法读取（" + std::string(zip_strerror(zip_)) + "）");
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
        throw EXlsxError(EXlsError::Encrypted, label + "在压缩包中被加密，无法读取");
    const uint16_t method = (st.valid & ZIP_STAT_COMP_METHOD) ? st.comp_method : ZIP_CM_STORE;
    // Workbooks are deflated or stored; Excel opens nothing else.
    if (method != ZIP_CM_DEFLATE && method != ZIP_CM_STORE)
        throw EXlsxError(EXlsError::Unsupported, label + "使用了不支持的压缩方法（" + std::to_string(method) + "）");
    const uint64_t stored = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
    const uint64_t before = total_;
    // The caps hold the bytes as they come out, whatever the archive records.
    auto tooLarge = [&](uint64_t produced) {
        if (produced > limits_.memberBytes)
            throw EXlsxError(EXlsError::Damaged, label + "解压后超过 " + MiB(limits_.memberBytes) +
                                                     "的上限，文件可能是恶意构造的压缩包");
        if (before + produced > limits_.totalBytes)
            throw EXlsxError(EXlsError::Damaged, "压缩包解压后的总大小超过 " + MiB(limits_.totalBytes) +
                                                     "的上限，文件可能是恶意构造的压缩包");
        if (produced > limits_.ratioFloor && produced / std::max<uint64_t>(stored, 1) >= limits_.ratio)
            throw EXlsxError(EXlsError::Damaged, label + "的压缩比超过 " + std::to_string(limits_.ratio) +
                                                     ":1，文件可能是恶意构造的压缩包");
    };
    // A deflated member is read as it is stored; libzip checks a stored one's CRC.
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> f(
        zip_fopen_index(zip_, static_cast<zip_uint64_t>(index), method == ZIP_CM_DEFLATE ? ZIP_FL_COMPRESSED : 0),
        &zip_fclose);
    if (!f) {
        zip_error_t* e = zip_get_error(zip_);
        if (zip_error_code_zip(e) == ZIP_ER_NOPASSWD || zip_error_code_zip(e) == ZIP_ER_WRONGPASSWD)
            throw EXlsxError(EXlsError::Encrypted, label + "在压缩包中被加密，无法读取");
        Damaged(label + "无法打开（" + ErrorText(e) + "）");
    }
    const uint64_t done = method == ZIP_CM_DEFLATE ? Inflate(f.get(), st, label, sink, tooLarge)
                                                   : Copy(f.get(), label, sink, tooLarge);
    total_ += done;
}

