#pragma once

#include "render/Drawing.h"

#include <QBuffer>
#include <QImage>
#include <QProcess>
#include <QStringList>

#include <hb.h>

namespace brevant::testing {

// Text shaped by HarfBuzz as the text engine shapes it: positions on the baseline from
// `origin` (y down) and each glyph's cluster as an index into `text`.
inline GlyphRun shaped(const QByteArray& font, const QString& text, double size, QPointF origin)
{
    GlyphRun run;
    run.face.data = font;
    run.size = size;
    run.text = text;
    run.textStart = 0;
    run.textLength = text.size();
    hb_blob_t* blob =
        hb_blob_create(font.constData(), unsigned(font.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, 0);
    hb_font_t* hbFont = hb_font_create(face);
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text.utf16()), int(text.size()), 0, -1);
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(hbFont, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    const double k = size / hb_face_get_upem(face);
    double x = origin.x();
    for (unsigned i = 0; i < count; ++i) {
        run.glyphs.append(info[i].codepoint);
        run.clusters.append(int(info[i].cluster));
        run.positions.append(QPointF(x + pos[i].x_offset * k, origin.y() - pos[i].y_offset * k));
        x += pos[i].x_advance * k;
    }
    hb_buffer_destroy(buffer);
    hb_font_destroy(hbFont);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    return run;
}

// A plain picture of `size` pixels as an inline "data:image/png" source.
inline QString pngDataUrl(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

// A checking tool (qpdf, pdftoppm, Ghostscript, pdffonts …): its exit code and output.
struct ToolRun {
    int code = -1;
    QByteArray output;
};

inline ToolRun tool(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(120000))
        return {};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput()};
}

} // namespace brevant::testing
