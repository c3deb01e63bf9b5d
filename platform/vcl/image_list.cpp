/*
 * Stores PNG files as raw bytes after reading just enough of the header to confirm signature and
 * size. SetSize fixes the dimensions while the list is empty, and AddPng then holds each picture
 * to them, so the whole list shares one size.
 */
#include "platform/vcl/image_list.h"

namespace {
// The bytes 00 00 00 10 give 16. Widening before the shift keeps a high first byte out of the sign
// bit.
uint32_t BigEndian32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
}  // namespace

TImageList::TImageList(TComponent* owner) : TComponent(owner) {}

TImageList::~TImageList() = default;

void TImageList::SetSize(int width, int height) {
    if (!images_.empty()) throw Exception("TImageList: the size cannot change while it holds pictures");
    if (width <= 0 || height <= 0) throw Exception("TImageList: the size must be positive");
    width_ = width;
    height_ = height;
}

int TImageList::AddPng(std::span<const uint8_t> png) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Signature, then the IHDR chunk: length, type, width, height.
    if (png.size() < 8 + 8 + 8 || !std::equal(kSignature, kSignature + 8, png.begin()))
        throw EParseError("TImageList: picture " + IntToStr(Count()) + " is not a PNG (bad signature at byte 0)");
    // The length test above covers signature, chunk length and type, width and height, 24 bytes in
    // all, so the reads below stay inside the buffer.
    const uint8_t* ihdr = png.data() + 8;
    if (std::string_view(reinterpret_cast<const char*>(ihdr + 4), 4) != "IHDR")
        throw EParseError("TImageList: picture " + IntToStr(Count()) + " has no IHDR chunk at byte 8");
    uint32_t w = BigEndian32(ihdr + 8), h = BigEndian32(ihdr + 12);
    if (w != static_cast<uint32_t>(width_) || h != static_cast<uint32_t>(height_))
        throw EParseError("TImageList: picture " + IntToStr(Count()) + " is " + IntToStr(w) + " x " + IntToStr(h) +
                          ", the list holds " + IntToStr(width_) + " x " + IntToStr(height_));
    // Copies the bytes, so the caller's buffer may go away afterwards.
    images_.emplace_back(png.begin(), png.end());
    return Count() - 1;
}

// The reference lasts until the list is cleared or grows, since AddPng may move the stored
// vectors.
const std::vector<uint8_t>& TImageList::Png(int i) const {
    if (i < 0 || i >= Count()) throw Exception("TImageList: list index out of bounds (" + IntToStr(i) + ")");
    return images_[static_cast<size_t>(i)];
}
