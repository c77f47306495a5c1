/*
 * Paints the builder window's icons in code the first time they are asked for: small painting
 * helpers draw a document page, brackets, dots, an operator disc and two corner badges into a
 * 16-unit space, and lambdas stack them into whole pictures. TreeImage and GlyphIcon each keep a
 * function-local static table, so every icon is drawn once and the returned references stay valid
 * for the whole run. TreeImage gives an empty icon for an index outside its table. GlyphIcon uses
 * the enum's value directly as the index.
 */
#include "ui/QelRVEIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <array>
#include <functional>

namespace qel {

namespace {

constexpr int kSize = 16;
const QColor kInk(0x1f, 0x3a, 0x6e);
const QColor kOperator(0x2e, 0x7d, 0x32);
const QColor kNot(0xc6, 0x28, 0x28);

// The pixmap is cleared to transparent so that only the painted strokes show. Antialiasing is on
// because the helpers draw at half-pixel coordinates.
QIcon Draw(const std::function<void(QPainter&)>& Paint) {
  QPixmap pm(kSize, kSize);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  Paint(p);
  return QIcon(pm);
}

void Word(QPainter& p) {
  p.setPen(QPen(QColor(0x60, 0x60, 0x60), 1));
  p.setBrush(Qt::white);
  // The half-pixel origin (2.5, 1.5) puts the 1-pixel outline on pixel centres, so the page border
  // stays sharp.
  p.drawRoundedRect(QRectF(2.5, 1.5, 10, 13), 1.5, 1.5);
  p.setPen(QPen(kInk, 1.4));
  // Three text lines are drawn at y 5, 8 and 11. The last one stops at x 8 instead of 10.5, so it
  // reads as a short closing line.
  for (double y : {5.0, 8.0, 11.0}) p.drawLine(QPointF(4.5, y), QPointF(y == 11.0 ? 8.0 : 10.5, y));
}

void Brackets(QPainter& p, double Left, double Right) {
  p.setPen(QPen(kInk, 1.6, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  // Arc angles are in sixteenths of a degree. The left arc runs from 100° to 260° and opens to the
  // right. The right arc runs from -80° to 80°, and its box starts at Right - 6 so that its outer
  // edge lies at Right.
  p.drawArc(QRectF(Left, 1.5, 6, 13), 100 * 16, 160 * 16);
  p.drawArc(QRectF(Right - 6, 1.5, 6, 13), -80 * 16, 160 * 16);
}

void Dots(QPainter& p, std::initializer_list<double> Xs) {
  p.setPen(Qt::NoPen);
  p.setBrush(kInk);
  // The dots sit at y 8, the icon's vertical middle, with a radius of 1.6.
  for (double x : Xs) p.drawEllipse(QPointF(x, 8), 1.6, 1.6);
}

void Group(QPainter& p) {
  Brackets(p, 1.5, 14.5);
  Dots(p, {6, 10});
}

// A filled disc with two branches meeting in one: two operands joined.
void Operator(QPainter& p) {
  p.setPen(Qt::NoPen);
  p.setBrush(kOperator);
  p.drawEllipse(QRectF(1, 1, 14, 14));
  p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPolyline(QPolygonF({QPointF(4.5, 4.5), QPointF(8, 8), QPointF(11.5, 4.5)}));
  p.drawLine(QPointF(8, 8), QPointF(8, 12));
}

// A small "no" sign in the lower right corner.
void NotBadge(QPainter& p) {
  // The badge is centred at (11.5, 11.5) in the lower right. Its white fill covers whatever was
  // painted beneath it, and the slash runs from lower left to upper right.
  const QPointF c(11.5, 11.5);
  p.setPen(QPen(kNot, 1.5));
  p.setBrush(Qt::white);
  p.drawEllipse(c, 3.6, 3.6);
  p.drawLine(c + QPointF(-2.4, 2.4), c + QPointF(2.4, -2.4));
}

void PlusBadge(QPainter& p) {
  const QPointF c(11.5, 11.5);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x1e, 0x88, 0xe5));
  p.drawEllipse(c, 4.2, 4.2);
  p.setPen(QPen(Qt::white, 1.6));
  p.drawLine(c + QPointF(-2.4, 0), c + QPointF(2.4, 0));
  p.drawLine(c + QPointF(0, -2.4), c + QPointF(0, 2.4));
}

}  // namespace

const QIcon& TreeImage(int Index) {
  // The entries follow TQelNodeKind's values (0 group, 1 word, 2 operator) and then their NOT
  // variants, so ImageIndex selects an entry directly. Any other index returns the static empty
  // icon instead of reading past the table.
  static const std::array<QIcon, kTreeImageCount> images = {
      Draw(Group),
      Draw(Word),
      Draw(Operator),
      Draw([](QPainter& p) {
        Word(p);
        NotBadge(p);
      }),
      Draw([](QPainter& p) {
        Operator(p);
        NotBadge(p);
      }),
  };
  static const QIcon none;
  return Index >= 0 && Index < kTreeImageCount ? images[std::size_t(Index)] : none;
}

const QIcon& GlyphIcon(TQelRVEGlyph Glyph) {
  // The entries must stay in the order of TQelRVEGlyph's enumerators, because the glyph's value is
  // the index.
  static const std::array<QIcon, 5> glyphs = {
      Draw([](QPainter& p) {
        Word(p);
        PlusBadge(p);
      }),
      Draw([](QPainter& p) {
        Operator(p);
        PlusBadge(p);
      }),
      Draw([](QPainter& p) {
        p.setPen(QPen(kNot, 2.4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
        p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
      }),
      Draw(Group),
      // The operands stepping out of their brackets.
      Draw([](QPainter& p) {
        // The brackets are narrowed to 4.5 through 11.5 and the dots move outside them to x 2 and
        // 14.
        Brackets(p, 4.5, 11.5);
        Dots(p, {2, 14});
      }),
  };
  return glyphs[std::size_t(Glyph)];
}

}  // namespace qel
