// PDF text: a 10-page story of about 20,000 glyphs in the three interface faces, and the
// same with 3,000 CJK glyphs in Droid Sans Fallback, written through PdfDrawing (embedded
// subsets, ToUnicode) into memory. The peer is cairo's PDF surface with pango showing the
// same lines in the same faces. Shaping is done before the clock starts on both sides
// (our runs are shaped by HarfBuzz beforehand, pango's layouts are measured first). The
// counters give both times, the time of finishing (subsetting every face), both sizes
// and the ratios.
#include "pdf/PdfDrawing.h"

#include "AgainstCairo.h"

#include "core/Resource.h"
#include "pdf/PdfSupport.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>

#include <benchmark/benchmark.h>

#include <cairo-pdf.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <random>

using namespace brevant;

namespace {

constexpr double kPageW = 595, kPageH = 842, kSize = 10, kLeading = 14;
constexpr int kPages = 10;

struct Line {
    int face = 0;
    QString text;
    GlyphRun run;
    int page = 0;
    double y = 0;
};

struct Face {
    QString path;
    QByteArray bytes;
    const char* family;
};

QList<Face>& faces()
{
    static QList<Face> all = [] {
        QList<Face> out = {
            {Resource::path(QStringLiteral("assets/dm-sans.ttf")), {}, "DM Sans"},
            {Resource::path(QStringLiteral("assets/manrope-bold.ttf")), {}, "Manrope"},
            {Resource::path(QStringLiteral("assets/source-serif-bold.ttf")), {}, "Source Serif 4"},
            {QStringLiteral("/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf"), {}, "Droid Sans Fallback"},
        };
        for (Face& f : out) {
            QFile file(f.path);
            if (file.open(QIODevice::ReadOnly))
                f.bytes = file.readAll();
            FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(f.path.toLocal8Bit().constData()));
        }
        return out;
    }();
    return all;
}

// Lines of pseudo-words, 80 characters each, the faces taking turns; with `cjk`, a CJK
// line after every eighth.
const QList<Line>& story(bool cjk)
{
    static std::map<bool, QList<Line>> made;
    if (auto it = made.find(cjk); it != made.end())
        return it->second;
    std::mt19937 random(11);
    QList<Line> lines;
    int glyphs = 0, cjkGlyphs = 0, n = 0;
    while (glyphs < 20000 || (cjk && cjkGlyphs < 3000)) {
        Line line;
        const bool ideographs = cjk && n % 8 == 7 && cjkGlyphs < 3000;
        line.face = ideographs ? 3 : n % 3;
        QString text;
        while (text.size() < (ideographs ? 40 : 80)) {
            if (ideographs) {
                text += QChar(char16_t(0x4E00 + random() % 3000));
            } else {
                const int length = 2 + int(random() % 8);
                for (int i = 0; i < length; ++i)
                    text += QChar(char16_t('a' + random() % 26));
                text += u' ';
            }
        }
        line.text = text;
        line.page = int(lines.size()) % kPages;
        line.y = 60 + (int(lines.size()) / kPages) * kLeading;
        line.run = brevant::testing::shaped(faces()[line.face].bytes, text, kSize, QPointF(40, line.y));
        (ideographs ? cjkGlyphs : glyphs) += int(line.run.glyphs.size());
        lines.append(line);
        ++n;
    }
    return made.emplace(cjk, lines).first->second;
}

using bench::Result;

Result ours(const QList<Line>& lines)
{
    QElapsedTimer timer;
    timer.start();
    QByteArray file;
    QBuffer buffer(&file);
    buffer.open(QIODevice::WriteOnly);
    PdfDocument document(&buffer, QStringLiteral("Story"), QStringLiteral("Brevant"));
    for (int page = 0; page < kPages; ++page) {
        PdfDrawing d(document, QSizeF(kPageW, kPageH));
        for (const Line& line : lines)
            if (line.page == page)
                d.drawGlyphs(line.run, Paint::solid(QColor(20, 20, 30)));
    }
    QElapsedTimer finishing;
    finishing.start();
    document.finish();
    return {timer.nsecsElapsed() / 1e9, finishing.nsecsElapsed() / 1e9, qint64(file.size())};
}

Result cairoPango(const QList<Line>& lines)
{
    qint64 bytes = 0;
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(bench::countBytes, &bytes, kPageW, kPageH);
    cairo_t* cr = cairo_create(surface);
    // The layouts, shaped before the clock starts.
    QList<PangoLayout*> layouts;
    for (const Line& line : lines) {
        PangoLayout* layout = pango_cairo_create_layout(cr);
        PangoFontDescription* font = pango_font_description_from_string(faces()[line.face].family);
        pango_font_description_set_absolute_size(font, kSize * PANGO_SCALE);
        pango_layout_set_font_description(layout, font);
        pango_font_description_free(font);
        const QByteArray utf8 = line.text.toUtf8();
        pango_layout_set_text(layout, utf8.constData(), int(utf8.size()));
        int w = 0, h = 0;
        pango_layout_get_size(layout, &w, &h);
        layouts.append(layout);
    }
    QElapsedTimer timer;
    timer.start();
    for (int page = 0; page < kPages; ++page) {
        cairo_set_source_rgb(cr, 20 / 255.0, 20 / 255.0, 30 / 255.0);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines[i].page != page)
                continue;
            cairo_move_to(cr, 40, lines[i].y - kSize);
            pango_cairo_show_layout(cr, layouts[i]);
        }
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    const double seconds = timer.nsecsElapsed() / 1e9;
    cairo_surface_destroy(surface);
    for (PangoLayout* layout : layouts)
        g_object_unref(layout);
    return {seconds, 0, bytes};
}

// Argument: 1 adds the CJK lines. The iteration time is ours.
void BM_PdfTextAgainstCairo(benchmark::State& state)
{
    const QList<Line>& lines = story(state.range(0) != 0);
    bench::againstCairo(
        state, [&] { return ours(lines); }, [&] { return cairoPango(lines); });
}
BENCHMARK(BM_PdfTextAgainstCairo)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime();

// Subsetting one face: the lines of one face of the story (argument: 0 to 2 the interface
// faces, 3 Droid Sans Fallback with the CJK lines) drawn, then only the finishing timed.
void BM_SubsetOneFace(benchmark::State& state)
{
    const int face = int(state.range(0));
    QList<Line> lines;
    for (const Line& line : story(true))
        if (line.face == face)
            lines.append(line);
    qint64 glyphs = 0;
    for (const Line& line : lines)
        glyphs += line.run.glyphs.size();
    for (auto _ : state) {
        QByteArray file;
        QBuffer buffer(&file);
        buffer.open(QIODevice::WriteOnly);
        PdfDocument document(&buffer, QStringLiteral("Story"), QStringLiteral("Brevant"));
        {
            PdfDrawing d(document, QSizeF(kPageW, kPageH));
            for (const Line& line : lines)
                d.drawGlyphs(line.run, Paint::solid(Qt::black));
        }
        QElapsedTimer timer;
        timer.start();
        document.finish();
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    }
    state.counters["glyphs"] = double(glyphs);
}
BENCHMARK(BM_SubsetOneFace)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
