#pragma once

#include "pdf/PdfDocument.h"
#include "render/Drawing.h"

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QStringView>

#include <memory>
#include <vector>

namespace brevant {

// The embedded fonts of one file: one Type0 font (Identity-H, two-byte codes) per face,
// shared by every page. Codes are given out as glyphs are first drawn, so pages are
// written before the subset exists; finish() subsets each face once with every glyph the
// file used and writes the font with its widths, its code-to-glyph map and a ToUnicode map.
class PdfFonts final : public PdfFilePart {
public:
    explicit PdfFonts(PdfDocument& document);
    ~PdfFonts() override;
    PdfFonts(const PdfFonts&) = delete;
    PdfFonts& operator=(const PdfFonts&) = delete;

    // The font of a face, or −1 when it cannot be embedded: neither TrueType outlines nor name-keyed CFF ones, or a
    // licence that forbids embedding.
    int font(const FontFace& face);
    int object(int font) const;
    // The glyph's code, given out on first use. `text` is what the glyph stands for; the
    // answer's flag is false when the code already stands for other text (or for none).
    struct Code {
        quint16 code = 0;
        bool sameText = true;
    };
    // A glyph the font lacks (text drawn in a stand-in font) gets a code of its own for each
    // text, `missingWidth` ems wide.
    Code code(int font, quint32 glyph, QStringView text, double missingWidth = 0);
    // How far a code moves the pen, in ems.
    double width(int font, quint16 code) const;
    // The font's glyph for a character (0 when it has none).
    quint32 glyphForCharacter(int font, char32_t character) const;
    // The glyph's advance in ems.
    double advance(int font, quint32 glyph) const;

    // A glyph of a bitmap face (colour emoji) as an image from its largest strike, with its
    // box in ems from the glyph's origin (y down); a null image when the face has no
    // bitmap for it. The same glyph gives the same image, so it is written once.
    struct Bitmap {
        QImage image;
        QRectF box;
    };
    Bitmap bitmap(const FontFace& face, quint32 glyph);

    // Subsets and writes every font.
    void finish() override;

private:
    struct Face;
    void write(Face& face);

    PdfDocument& m_document;
    std::vector<std::unique_ptr<Face>> m_faces;
    struct BitmapFace;
    std::vector<std::unique_ptr<BitmapFace>> m_bitmapFaces;
};

} // namespace brevant
