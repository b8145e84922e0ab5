#pragma once

#include <QByteArray>
#include <QList>

namespace brevant::FontSubset {

// Whether the face's licence forbids embedding it (OS/2 restricted licence, or bitmap
// embedding only).
bool restricted(const QByteArray& bytes, int index);

// A subset of one face of a font file for a PDF: exactly `glyphs` (with .notdef and the
// components they draw), without layout tables, character map or names and without
// hinting; `keepGlyphIds` keeps every glyph at its id (a CIDFontType0 needs them).
// `newGlyphs` holds each asked glyph's id in the subset (0 when it was dropped). An empty
// font when the subsetter refuses the face.
struct Glyphs {
    QByteArray font;
    QList<quint32> newGlyphs;
};
Glyphs forPdf(const QByteArray& bytes, int index, const QList<quint32>& glyphs, bool keepGlyphIds);

// A subset that a reader shapes text with itself: the glyphs of `characters` with their
// character map, every name and the layout tables, without hinting. Empty when refused.
QByteArray forCharacters(const QByteArray& bytes, int index, const QList<char32_t>& characters);

} // namespace brevant::FontSubset
