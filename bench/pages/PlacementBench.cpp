// Reading and preparing photos for placement: the check, the one decode it needs, the
// thumbnail and the picture values with their data URL.
#include "pages/PlacementFile.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace brevant;

namespace {

// A photo-like picture (smooth gradients with some detail), written once per size.
QString photo(const QTemporaryDir& dir, int w, int h, const char* format)
{
    QImage image(w, h, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, w, h);
    gradient.setColorAt(0, QColor(30, 90, 160));
    gradient.setColorAt(1, QColor(220, 170, 60));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(QColor(250, 250, 250));
    for (int i = 0; i < 400; ++i)
        painter.drawLine((i * 97) % w, (i * 53) % h, (i * 31) % w, (i * 71) % h);
    painter.end();
    const QString path = dir.filePath(QStringLiteral("photo.") + QString::fromLatin1(format));
    QImageWriter writer(path, format);
    writer.write(image);
    return path;
}

void readAndPrepare(benchmark::State& state, const char* format)
{
    QTemporaryDir dir;
    const QString path = photo(dir, int(state.range(0)), int(state.range(1)), format);
    for (auto _ : state) {
        const PlacementFile file(path);
        PreparedPlacementImage prepared = file.prepared();
        benchmark::DoNotOptimize(prepared);
    }
    state.SetLabel(QString::number(QFile(path).size() / 1024).toStdString() + " KiB");
}

void BM_PlacementJpeg(benchmark::State& state) { readAndPrepare(state, "jpeg"); }
void BM_PlacementPng(benchmark::State& state) { readAndPrepare(state, "png"); }

} // namespace

BENCHMARK(BM_PlacementJpeg)->Args({4000, 3000})->Args({1200, 800})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlacementPng)->Args({4000, 3000})->Args({1200, 800})->Unit(benchmark::kMillisecond);
