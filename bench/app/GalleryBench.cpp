// The document gallery at 50 and 2,000 entries in three sections: an update where one
// cover changed, a change of structure, painting a viewport of 24 three-sheet tiles and
// hit testing a point.
#include "app/DocumentGallery.h"

#include <QImage>
#include <QPainter>
#include <QScrollBar>

#include <benchmark/benchmark.h>

using namespace brevant;

namespace {

QImage sheet(int seed)
{
    QImage image(QSize(300, 424), QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor::fromHsv(seed * 37 % 360, 120, 230));
    QPainter painter(&image);
    painter.fillRect(QRect(30, 200, 240, 20), Qt::darkGray);
    return image;
}

// A few pictures shared by all tiles, as covers share nothing but memory matters here.
const QImage& pooled(int i)
{
    static const QList<QImage> pool = [] {
        QList<QImage> images;
        for (int k = 0; k < 8; ++k)
            images.append(sheet(k));
        return images;
    }();
    return pool.at(i % pool.size());
}

// `count` three-page documents split over three sections.
QList<GallerySection> content(int count)
{
    QList<GallerySection> sections;
    for (int s = 0; s < 3; ++s) {
        GallerySection section{QStringLiteral("Section %1").arg(s), {}};
        for (int i = s; i < count; i += 3) {
            section.items.append(GalleryEntry{QStringLiteral("doc-%1").arg(i),
                                              QStringLiteral("Document %1").arg(i),
                                              QStringLiteral("Mar 3, 2027"),
                                              {pooled(i), pooled(i + 1), pooled(i + 2)},
                                              3,
                                              std::nullopt});
        }
        sections.append(section);
    }
    return sections;
}

// Six columns and four rows of tiles on screen.
struct Shown {
    explicit Shown(int count) : sections(content(count))
    {
        gallery.resize(2 * DocumentGallery::kInsetSide + 6 * 204 - 24, 4 * 262 + 40);
        gallery.setSections(sections);
        gallery.show();
        // Scrolled past the first header, so that four full rows of the first section show.
        gallery.verticalScrollBar()->setValue(DocumentGallery::kHeaderHeight + DocumentGallery::kInsetTop - 20);
    }
    QList<GallerySection> sections;
    DocumentGallery gallery;
};

void BM_UpdateOneCover(benchmark::State& state)
{
    Shown shown(int(state.range(0)));
    QList<GallerySection> other = shown.sections;
    other[0].items[1].sheets[0] = sheet(999);
    const int before = shown.gallery.configurations();
    bool flip = false;
    for (auto _ : state) {
        shown.gallery.setSections(flip ? shown.sections : other);
        flip = !flip;
    }
    state.counters["tiles_configured"] =
        benchmark::Counter(double(shown.gallery.configurations() - before) / double(state.iterations()));
}

void BM_StructureChange(benchmark::State& state)
{
    Shown shown(int(state.range(0)));
    QList<GallerySection> other = shown.sections;
    other[2].items.removeLast();
    bool flip = false;
    for (auto _ : state) {
        shown.gallery.setSections(flip ? shown.sections : other);
        flip = !flip;
    }
}

// Every visible tile with new pictures, then the viewport painted: the stacks are drawn anew.
void BM_PaintViewport(benchmark::State& state)
{
    Shown shown(int(state.range(0)));
    QList<GallerySection> other = shown.sections;
    const QList<QImage> fresh{sheet(1), sheet(2), sheet(3)};
    for (GallerySection& section : other) {
        for (GalleryEntry& entry : section.items)
            entry.sheets = fresh;
    }
    QImage target(shown.gallery.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    bool flip = false;
    for (auto _ : state) {
        shown.gallery.setSections(flip ? shown.sections : other);
        flip = !flip;
        QPainter painter(&target);
        shown.gallery.viewport()->render(&painter);
    }
}

// The same viewport painted again with nothing changed.
void BM_RepaintViewport(benchmark::State& state)
{
    Shown shown(int(state.range(0)));
    QImage target(shown.gallery.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&target);
        shown.gallery.viewport()->render(&painter);
    }
}

void BM_HitTest(benchmark::State& state)
{
    Shown shown(int(state.range(0)));
    int x = 0;
    for (auto _ : state) {
        x = (x + 97) % shown.gallery.viewport()->width();
        benchmark::DoNotOptimize(shown.gallery.tileAt(QPoint(x, 500)));
    }
}

} // namespace

BENCHMARK(BM_UpdateOneCover)->Arg(50)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StructureChange)->Arg(50)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintViewport)->Arg(50)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintViewport)->Arg(50)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HitTest)->Arg(50)->Arg(2000)->Unit(benchmark::kNanosecond);
