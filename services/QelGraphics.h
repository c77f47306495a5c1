// The small graphic records that settings store: a 32-bit colour, a font
// (name, size, colour, styles), a point and a rectangle. Plain values,
// no toolkit behind them.
//
// Colours are 0x00BBGGRR, as the original toolkit stores them; values with
// the top byte 0xFF name system colours (their index in the low byte),
// clNone and clDefault are 0x1FFFFFFF and 0x20000000.
#pragma once

#include <cstdint>

#include "platform/QelSet.h"
#include "platform/QelTypes.h"

namespace qel {

using TColor = std::int32_t;

inline constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080,
                        clNavy = 0x800000, clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080,
                        clSilver = 0xC0C0C0, clRed = 0x0000FF, clLime = 0x00FF00, clYellow = 0x00FFFF,
                        clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00, clWhite = 0xFFFFFF,
                        clMoneyGreen = 0xC0DCC0, clSkyBlue = 0xF0CAA6, clCream = 0xF0FBFF, clMedGray = 0xA4A0A0,
                        clNone = 0x1FFFFFFF, clDefault = 0x20000000;
inline constexpr TColor clSystemColor = TColor(0xFF000000u);
inline constexpr TColor clWindowText = clSystemColor | 8;

enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TSet<TFontStyle>;

struct TQelFont {
  String Name = u"Sans Serif";
  int Size = 10;
  TColor Color = clWindowText;
  TFontStyles Style;
  bool operator==(const TQelFont&) const = default;
};

struct TPoint {
  std::int32_t X = 0, Y = 0;
  bool operator==(const TPoint&) const = default;
};

struct TRect {
  std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const TRect&) const = default;
};

}  // namespace qel
