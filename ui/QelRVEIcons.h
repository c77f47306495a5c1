// The builder window's pictures, drawn in code so that no image files ship
// with the program: the five tree images (index = node kind, plus 2 with the
// NOT flag: group, word, operator, word with NOT, operator with NOT) and the
// glyphs of the extended page's five buttons.
#pragma once

#include <QIcon>

namespace qel {

inline constexpr int kTreeImageCount = 5;

enum class TQelRVEGlyph { AddWord, AddOperator, Delete, Group, Ungroup };

// An empty icon for an index outside 0..4.
const QIcon& TreeImage(int Index);
const QIcon& GlyphIcon(TQelRVEGlyph Glyph);

}  // namespace qel
