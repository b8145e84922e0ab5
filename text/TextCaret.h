#pragma once

#include "text/TextLayout.h"

#include <QPointF>
#include <QRectF>
#include <QString>

#include <vector>

namespace brevant {

// Boundaries of text for carets and deletion, from ICU's character and word rules.
namespace TextBoundaries {

bool isGraphemeBoundary(const QString& text, qsizetype offset);
qsizetype nextGrapheme(const QString& text, qsizetype offset);
qsizetype previousGrapheme(const QString& text, qsizetype offset);
// The nearest grapheme boundary at or after the offset.
qsizetype snap(const QString& text, qsizetype offset);
// The end of the word at or after the offset, the start of the word at or before it.
qsizetype nextWordEnd(const QString& text, qsizetype offset);
qsizetype previousWordStart(const QString& text, qsizetype offset);
// The word (or the stretch between words) holding the offset.
std::pair<qsizetype, qsizetype> wordAt(const QString& text, qsizetype offset);
// Where Backspace at the offset deletes from: one code point, but an emoji sequence, a
// flag or a keycap whole.
qsizetype backspaceStart(const QString& text, qsizetype offset);

} // namespace TextBoundaries

// Carets and selections over a layout. Positions are in the coordinates of the
// container the line is in (its top-left is the origin).
namespace TextCaret {

struct Stop {
    qsizetype offset = 0;
    double x = 0;
};
// The caret positions of a line from left to right: every grapheme boundary of the
// line once, ligatures split by graphemes. At a direction boundary the position goes to
// the run nearer the paragraph's own direction.
std::vector<Stop> stops(const TextLayoutData& data, int line);

// The last offset a line shows (before its paragraph separator; before the line's
// last unit at a wrap, whose end is the next line's start).
qsizetype lineEnd(const TextLayoutData& data, int line);

// The line that shows an offset: at a wrap the start of the next line; -1 without lines.
int lineOf(const TextLayoutData& data, qsizetype offset);

struct Position {
    int line = -1;
    int container = -1;
    double x = 0;
    QRectF rect; // the caret, one unit wide, the line's height
};
Position position(const TextLayoutData& data, qsizetype offset);

// The offset nearest a point of a container (the nearest line, then the nearest stop).
qsizetype hit(const TextLayoutData& data, int container, QPointF point);
// The offset nearest an x on a line.
qsizetype hitLine(const TextLayoutData& data, int line, double x);

// One visual step left (-1) or right (+1); past a line's edge to the neighbouring line
// in reading order. Unchanged at the ends of the text.
qsizetype visualStep(const TextLayoutData& data, qsizetype offset, int direction);

struct Highlight {
    int container = 0;
    QRectF rect;
};
// The selection [start, end) as one rectangle per line and visual segment.
std::vector<Highlight> selection(const TextLayoutData& data, qsizetype start, qsizetype end);

} // namespace TextCaret
} // namespace brevant
