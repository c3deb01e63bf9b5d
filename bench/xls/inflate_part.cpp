// The floor of any sequential .xlsx reader: one worksheet part inflated, nothing more,
// by ISA-L (the reader's inflater) or by zlib, from the part's stored bytes.
//   Usage: xlsbench_inflate FILE.xlsx MEMBER isal|zlib
#include <isa-l/igzip_lib.h>
#include <zip.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    int err = 0;
    zip_t* za = zip_open(argv[1], ZIP_RDONLY, &err);
    if (!za) return 1;
    zip_stat_t st;
    if (zip_stat(za, argv[2], 0, &st) != 0 || st.comp_method != ZIP_CM_DEFLATE) return 1;
    std::vector<uint8_t> raw(st.comp_size);
    zip_file_t* f = zip_fopen(za, argv[2], ZIP_FL_COMPRESSED);
    if (!f || zip_fread(f, raw.data(), raw.size()) != static_cast<zip_int64_t>(raw.size())) return 1;
    zip_fclose(f);
    // Into a buffer of the recorded size, not zero-filled first, as the reader does.
    std::unique_ptr<uint8_t[]> out(new uint8_t[st.size + 64]);
    size_t made = 0;
    if (std::strcmp(argv[3], "isal") == 0) {
        auto s = std::make_unique<inflate_state>();
        isal_inflate_init(s.get());
        s->crc_flag = ISAL_GZIP_NO_HDR;
        s->next_in = raw.data();
        s->avail_in = static_cast<uint32_t>(raw.size());
        s->next_out = out.get();
        s->avail_out = static_cast<uint32_t>(st.size + 64);
        if (isal_inflate(s.get()) < 0 || s->block_state != ISAL_BLOCK_FINISH || s->crc != st.crc) return 1;
        made = st.size + 64 - s->avail_out;
    } else {
        z_stream z{};
        if (inflateInit2(&z, -15) != Z_OK) return 1;
        z.next_in = raw.data();
        z.avail_in = static_cast<uInt>(raw.size());
        z.next_out = out.get();
        z.avail_out = static_cast<uInt>(st.size + 64);
        if (inflate(&z, Z_FINISH) != Z_STREAM_END) return 1;
        made = z.total_out;
        if (crc32(0, out.get(), static_cast<uInt>(made)) != st.crc) return 1;
        inflateEnd(&z);
    }
    zip_close(za);
    std::printf("inflated %zu bytes\n", made);
    return made == st.size ? 0 : 1;
}
