#pragma once
// Colours, fonts and rectangles as the controls keep them.
#include <cstdint>

#include "platform/rtl/sysutils.h"

// A colour: 0x00BBGGRR, or a system colour (the high byte 0xFF, the low byte its index).
using TColor = int32_t;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000u);
constexpr TColor clWindow = clSystemColor | 5;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor clBtnFace = clSystemColor | 15;

// Character sets of a font.
constexpr uint8_t ANSI_CHARSET = 0;
constexpr uint8_t DEFAULT_CHARSET = 1;
constexpr uint8_t GB2312_CHARSET = 134;

// Height is the character height in pixels (12 pixels is 9 points at 96 dpi).
struct QV_API TFont {
    String Name = "Tahoma";
    int Height = 11;
    uint8_t Charset = DEFAULT_CHARSET;
    TColor Color = clWindowText;
    bool operator==(const TFont&) const = default;
};

struct QV_API TRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool operator==(const TRect&) const = default;
};
