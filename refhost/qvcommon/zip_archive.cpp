#include "refhost/qvcommon/zip_archive.h"

#include <zip.h>

#include <algorithm>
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

std::string ZipArchive::Read(std::string_view name) {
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

    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> f(zip_fopen_index(zip_, static_cast<zip_uint64_t>(index), 0),
                                                        &zip_fclose);
    if (!f) {
        zip_error_t* e = zip_get_error(zip_);
        if (zip_error_code_zip(e) == ZIP_ER_NOPASSWD || zip_error_code_zip(e) == ZIP_ER_WRONGPASSWD)
            throw EXlsxError(EXlsError::Encrypted, label + "在压缩包中被加密，无法读取");
        Damaged(label + "无法打开（" + ErrorText(e) + "）");
    }
    std::string out;
    // The archive's size claim is only a hint: never trust it beyond what the stored
    // bytes could honestly inflate to.
    out.reserve(static_cast<size_t>(std::min<uint64_t>(declared, std::max<uint64_t>(stored, 1) * 64 + 65536)));
    constexpr size_t kChunk = size_t{1} << 18;
    for (;;) {
        const size_t at = out.size();
        if (out.capacity() - at < kChunk) out.reserve(std::max(out.capacity() * 2, at + kChunk));
        out.resize(out.capacity());
        const zip_int64_t n = zip_fread(f.get(), out.data() + at, out.size() - at);
        if (n < 0) {
            out.resize(at);
            Damaged(label + "的压缩数据有误（" + ErrorText(zip_file_get_error(f.get())) + "）");
        }
        out.resize(at + static_cast<size_t>(n));
        if (n == 0) break;
        tooLarge(out.size());
    }
    total_ += out.size();
    return out;
}
