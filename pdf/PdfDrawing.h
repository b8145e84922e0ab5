#pragma once

#include "pdf/PdfDocument.h"
#include "render/Drawing.h"

#include <QRectF>
#include <QVariantMap>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace brevant {

// The PDF backend of the drawing interface: draws one page of a PdfDocument. User space
// starts at the page's top-left corner, y down, one unit a point, as PainterDrawing's
// starts at an image's top-left. Saves are q/Q, transparency layers transparency group
// forms, gradients shadings, images image objects in the file's sRGB space; glyph runs
// are filled as outlines.
class PdfDrawing final : public Drawing {
public:
    // Begins a page of `size` points in the document, which must outlive this.
    PdfDrawing(PdfDocument& document, const QSizeF& size);
    ~PdfDrawing() override;
    PdfDrawing(const PdfDrawing&) = delete;
    PdfDrawing& operator=(const PdfDrawing&) = delete;

    void save() override;
    void restore() override;
    QTransform transform() const override;
    void setTransform(const QTransform& transform) override;
    void clip(const QPainterPath& path, FillRule rule) override;
    void fill(const QPainterPath& path, FillRule rule, const Paint& paint) override;
    void stroke(const QPainterPath& path, const StrokePen& style, const Paint& paint) override;
    void drawImage(const QImage& image, const QRectF& target, bool smooth = true) override;
    void drawGlyphs(const GlyphRun& run, const Paint& paint) override;
    // Draws the face's own bitmaps where it has them, with the run's text invisible on top.
    void drawColourGlyphs(const GlyphRun& run, const QList<QImage>& images, const QList<QRectF>& targets) override;
    void beginLayer(double opacity, BlendMode mode) override;
    void endLayer() override;
    void maskLayer(const QPainterPath& path, FillRule rule, bool outside) override;

    // A marked-content span (BMC, or BDC with the properties written as an inline
    // dictionary of names, numbers, Booleans and text strings). Spans nest; everything
    // drawn inside one, an image or a layer's form too, belongs to it. A span still open
    // when the save or layer it began in ends is closed there.
    void beginMarkedContent(const QByteArray& tag, const QVariantMap& properties = {});
    void endMarkedContent();

    // Closes what is still open and writes the page; nothing is drawn afterwards.
    void finish();

private:
    // What the current content stream has set, so that unchanged values are not written
    // again; empty until set in this stream.
    struct Known {
        std::optional<QByteArray> fillSpace, strokeSpace, fill, stroke, alpha, width, cap, join, miter, dash;
        bool overprint = false; // as a content stream begins
    };
    // A clip not yet written: it is written before the first drawing it can change, so
    // that a clip which changes nothing drawn, or the shape that a fill of its box paints,
    // costs nothing.
    struct PendingClip {
        QPainterPath path; // in the user space it was given in, which is the current one
        FillRule rule;
        std::optional<QRectF> rectangle; // the path, when it is an upright rectangle
    };
    struct State {
        QTransform user; // user space → page (y down)
        QRectF clip; // bounds of the clip on the page
        bool dead = false; // draws nothing until restored
        Known known;
        bool layerBase = false; // the state a layer began with
        std::vector<PendingClip> pending;
    };
    // What a content stream has open, in order, so that it can be closed and opened
    // again when a mask turns what it holds so far into a group.
    struct Open {
        enum Kind { save, span, op };
        Kind kind;
        QByteArray bytes;
    };
    struct Scope {
        QByteArray content;
        std::map<QByteArray, std::map<QByteArray, int>> resources; // category → name → object
        std::vector<Open> open;
        QRectF bbox; // in the space the scope began in
        QTransform base; // that space → the PDF page (y up)
        double opacity = 1;
        BlendMode mode = BlendMode::normal;
        bool dead = false;
        bool painted = false; // anything drawn into it
        bool overprints = false; // anything overprinted in it
        // Where the stream selects the sRGB space for its fills and strokes, once it uses
        // it: before anything else it draws, so that saves inside it need not select it again.
        qsizetype spaceAt = 0;
        bool spaceSelected = false;
    };

    State& state() { return m_states.back(); }
    const State& state() const { return m_states.back(); }
    Scope& scope() { return m_scopes.back(); }
    QTransform pdfTransform() const; // user space → the PDF page
    void use(const QByteArray& category, const QByteArray& name, int object);
    void writePath(const QPainterPath& path);
    void setAlpha(int alpha);
    void setColour(const QColor& colour, bool stroking);
    // The paint's colour, or its spot ink in the ink's Separation space.
    void setPaint(const Paint& paint, bool stroking);
    // Selects the colour space (`space`, written with cs or CS; empty for an operator
    // that selects its own) and the colour (`colour`, the operands and operator), each
    // only when it changed.
    void setColourOp(const QByteArray& space, QByteArray colour, bool stroking);
    // Selects the sRGB space at the start of the current stream (black, as a space
    // begins), for every state that has not selected a space of its own since.
    void selectSpaceAtStart();
    // Writes the pending clips, but those that are rectangles holding `inside` (user
    // space), where that is given.
    void writeClips(const std::optional<QRectF>& inside = std::nullopt);
    void setOverprint(bool on);
    // The name of the graphics state that turns overprint on or off, in the scope's resources.
    QByteArray overprintState(Scope& scope, bool on);
    void setLine(const StrokePen& style);
    void fillShaded(const QPainterPath& path, FillRule rule, const Gradient& gradient);
    // The gradient painted inside `clip` (which writes a clip) over `area` (user space), in
    // its own q … Q; `solid` paints instead when the gradient has no direction.
    void shade(const Gradient& gradient, const QRectF& area, const std::function<void()>& clip,
               const std::function<void(const QColor&)>& solid);
    int imageObject(const QImage& image, bool smooth);
    // The run as a text object in the font: filled, invisible (render mode 3) or adding
    // to the clip (render mode 7). `missingWidths` (ems, by glyph) size the codes of
    // characters the font lacks.
    enum class TextMode { fill, invisible, clip };
    void writeText(int font, const GlyphRun& run, TextMode mode, const QList<double>& missingWidths = {});
    static const FontFace& interfaceFace();
    qsizetype drawableGlyphs(const GlyphRun& run) const;
    // Glyph `glyph` of a bitmap face from its largest strike, and where it went; nothing
    // when the face has none.
    std::optional<QRectF> drawStrike(const GlyphRun& run, qsizetype glyph);
    // The run's text written invisibly so that it can be found and copied: in the face
    // (`face`, a font of the file) when it can be embedded, else in the interface font, a
    // glyph for each character at its cluster's place. `pictures` are where glyphs were
    // drawn as pictures (empty for none): the run's last glyph takes its picture's room.
    void writeHiddenText(const GlyphRun& run, int face, const QList<QRectF>& pictures = {});
    // Writes the scope's content as a transparency group form.
    int writeGroup(Scope& scope);
    QByteArray resourceDictionary(const Scope& scope) const;
    void closeOpen(Scope& scope);
    void forgetKnown();

    PdfDocument& m_document;
    QSizeF m_size;
    std::vector<State> m_states;
    std::vector<Scope> m_scopes;
    bool m_finished = false;
};

} // namespace brevant
