#include "refhost/qvcommon/zip_archive.h"

#include <zip.h>
#ifdef QV_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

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

ZipMember ZipArchive::Read(std::string_view name, const std::function<void(const ZipMember&, size_t)>& progress) {
    const std::string label = "部件“" + ClipText(name, 80) + "”";
    const long long index = Find(name);
    if (index < 0) Damaged("缺少" + label);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip_, static_cast<zip_uint64_t>(index), 0, &st) != 0)
        Damaged(label + "的目录项无法读取（" + std::string(zip_strerror(zip_)) + "）");
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
        throw EXlsxError(EXlsError::Encrypted, label + "在压缩包中被加密，无法读取");
    if ((st.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(st.comp_method, 0))
        throw EXlsxError(EXlsError::Unsupported,
                         label + "使用了不支持的压缩方法（" + std::to_string(st.comp_method) + "）");
    const uint64_t stored = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
    const uint64_t declared = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    auto tooLarge = [&](uint64_t produced) {
        if (produced > limits_.memberBytes)
            throw EXlsxError(EXlsError::Damaged, label + "解压后超过 " + MiB(limits_.memberBytes) +
                                                     "的上限，文件可能是恶意构造的压缩包");
        if (total_ + produced > limits_.totalBytes)
            throw EXlsxError(EXlsError::Damaged, "压缩包解压后的总大小超过 " + MiB(limits_.totalBytes) +
                                                     "的上限，文件可能是恶意构造的压缩包");
        if (produced > limits_.ratioFloor && produced / std::max<uint64_t>(stored, 1) >= limits_.ratio)
            throw EXlsxError(EXlsError::Damaged, label + "的压缩比超过 " + std::to_string(limits_.ratio) +
                                                     ":1，文件可能是恶意构造的压缩包");
    };
    tooLarge(declared);

    auto open = [&](zip_flags_t flags) {
        std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> f(
            zip_fopen_index(zip_, static_cast<zip_uint64_t>(index), flags), &zip_fclose);
        if (!f) {
            zip_error_t* e = zip_get_error(zip_);
            if (zip_error_code_zip(e) == ZIP_ER_NOPASSWD || zip_error_code_zip(e) == ZIP_ER_WRONGPASSWD)
                throw EXlsxError(EXlsError::Encrypted, label + "在压缩包中被加密，无法读取");
            Damaged(label + "无法打开（" + ErrorText(e) + "）");
        }
        return f;
    };
    ZipMember out;
#ifdef QV_HAVE_ISAL
    // Deflated members with a known size are inflated from their stored bytes into
    // exactly the size the archive gives (checked against the caps above), a step at a
    // time so that the caller can start on what is there: a stream that would inflate
    // to more stops there, and the check sum is ours to test.
    const bool known = (st.valid & ZIP_STAT_SIZE) && (st.valid & ZIP_STAT_COMP_SIZE) && (st.valid & ZIP_STAT_CRC);
    if (known && (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_DEFLATE) {
        auto f = open(ZIP_FL_COMPRESSED);
        ZipMember raw(static_cast<size_t>(stored));
        const zip_int64_t got = stored ? zip_fread(f.get(), raw.data(), stored) : 0;
        if (got < 0 || static_cast<uint64_t>(got) != stored)
            Damaged(label + "的压缩数据不完整（" + ErrorText(zip_file_get_error(f.get())) + "）");
        out = ZipMember(static_cast<size_t>(declared));
        auto state = std::make_unique<inflate_state>();
        isal_inflate_init(state.get());
        state->crc_flag = ISAL_GZIP_NO_HDR;   // the CRC-32 of the output, as ZIP keeps it
        state->next_in = reinterpret_cast<uint8_t*>(raw.data());
        state->avail_in = static_cast<uint32_t>(raw.size());
        constexpr size_t kStep = size_t{1} << 20;
        size_t done = 0;
        for (;;) {
            uint8_t spare = 0;
            const size_t room = std::min(kStep, out.size() - done);
            // With the whole size filled, one byte more would mean the archive's size is wrong.
            state->next_out = room ? reinterpret_cast<uint8_t*>(out.data()) + done : &spare;
            state->avail_out = room ? static_cast<uint32_t>(room) : 1;
            if (isal_inflate(state.get()) < 0) Damaged(label + "的压缩数据有误（无法解压）");
            const size_t made = (room ? room : 1) - state->avail_out;
            if (!room && made) Damaged(label + "解压后比压缩包记录的大小更大");
            done += made;
            if (state->block_state == ISAL_BLOCK_FINISH) break;
            if (made == 0 && state->avail_in == 0) Damaged(label + "的压缩数据不完整（数据流提前结束）");
            if (made == 0 && room == 0) Damaged(label + "的压缩数据有误（无法解压）");
            if (progress && made) progress(out, done);
        }
        if (done != out.size()) Damaged(label + "解压后比压缩包记录的大小更小");
        if (state->crc != st.crc) Damaged(label + "的压缩数据有误（校验和不符）");
        total_ += out.size();
        if (progress) progress(out, done);
        return out;
    }
#endif
    auto f = open(0);
    // The archive's size claim is only a hint: never trust it beyond what the stored
    // bytes could honestly inflate to.
    size_t capacity = static_cast<size_t>(std::min<uint64_t>(declared, std::max<uint64_t>(stored, 1) * 64 + 65536));
    constexpr size_t kChunk = size_t{1} << 18;
    out = ZipMember(std::max(capacity, kChunk));
    size_t used = 0;
    for (;;) {
        if (out.size() - used < kChunk) {
            ZipMember bigger(std::max(out.size() * 2, used + kChunk));
            std::memcpy(bigger.data(), out.data(), used);
            out = std::move(bigger);
        }
        const zip_int64_t n = zip_fread(f.get(), out.data() + used, out.size() - used);
        if (n < 0) Damaged(label + "的压缩数据有误（" + ErrorText(zip_file_get_error(f.get())) + "）");
        used += static_cast<size_t>(n);
        if (n == 0) break;
        tooLarge(used);
    }
    out.Shrink(used);
    total_ += out.size();
    if (progress) progress(out, used);
    return out;
}
