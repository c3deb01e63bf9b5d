#pragma once
// TImageList: pictures of one size, kept as PNG bytes (a peer decodes them).
#include <cstdint>
#include <span>
#include <vector>

#include "platform/vcl/classes.h"

class QV_API TImageList : public TComponent {
public:
    explicit TImageList(TComponent* owner);   // 16 x 16
    ~TImageList() override;

    int Width() const { return width_; }
    int Height() const { return height_; }
    // Only while empty: the size of every picture.
    void SetSize(int width, int height);

    // Adds one PNG picture and answers its index. EParseError when the bytes are not a
    // PNG or the picture is not Width x Height.
    int AddPng(std::span<const uint8_t> png);
    int Count() const { return static_cast<int>(images_.size()); }
    const std::vector<uint8_t>& Png(int i) const;   // Exception when out of range
    void Clear() { images_.clear(); }

private:
    int width_ = 16, height_ = 16;
    std::vector<std::vector<uint8_t>> images_;
};
