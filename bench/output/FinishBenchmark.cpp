// PDF finishing of the writer's files against qpdf rewriting the same file.
#include "InTurns.h"

#include "pdf/PdfDocument.h"
#include "pdf/PdfDrawing.h"
#include "output/PrintExport.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>

using namespace brevant;

namespace {

const QColor kInkColours[] = {QColor(200, 160, 0), QColor(0, 120, 200), QColor(220, 0, 120), QColor(30, 160, 60),
                              QColor(90, 90, 90)};

// `pages` A4 pages, each with a shape and an image of noise that Flate cannot shrink
// (about 200 kB a page); with `inks`, five more shapes, each in a spot ink (the last
// overprinting).
const QByteArray& file(int pages, bool inks = false)
{
    static std::map<std::pair<int, bool>, QByteArray> made;
    if (auto it = made.find({pages, inks}); it != made.end())
        return it->second;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    PdfDocument document(&buffer, QStringLiteral("Benchmark"), QStringLiteral("Vesk"));
    QRandomGenerator random(5);
    for (int p = 0; p < pages; ++p) {
        PdfDrawing page(document, QSizeF(595.28, 841.89));
        QPainterPath square;
        square.addRect(40, 40, 200, 200);
        page.fill(square, FillRule::nonZero, Paint::solid(QColor(200, 30, 60)));
        QImage noise(256, 256, QImage::Format_RGB32);
        for (int y = 0; y < noise.height(); ++y) {
            auto* row = reinterpret_cast<quint32*>(noise.scanLine(y));
            for (int x = 0; x < noise.width(); ++x)
                row[x] = random.generate() | 0xff000000u;
        }
        page.drawImage(noise, QRectF(100, 300, 300, 300));
        for (int i = 0; inks && i < 5; ++i) {
            QPainterPath shape;
            shape.addEllipse(40 + i * 100, 650, 80, 80);
            const QColor cmyk = kInkColours[i].toCmyk();
            page.fill(shape, FillRule::nonZero, Paint::of(SpotInk{QStringLiteral("Ink %1").arg(i), cmyk, 1, i == 4}));
        }
    }
    document.finish();
    return made.emplace(std::pair{pages, inks}, std::move(bytes)).first->second;
}

QByteArray cmykProfile()
{
    QFile profile(QStringLiteral("/usr/share/color/icc/ghostscript/default_cmyk.icc"));
    return profile.open(QIODevice::ReadOnly) ? profile.readAll() : QByteArray();
}

double finishOnce(const QByteArray& pdf, int pages, bool press)
{
    ExportOptions options;
    options.press = press;
    options.cropMarks = press;
    if (press)
        options.profile = cmykProfile();
    const QList<double> bleeds(pages, 8.5);
    QElapsedTimer timer;
    timer.start();
    benchmark::DoNotOptimize(PDFDelivery::finalize(pdf, QStringLiteral("Benchmark"), options, bleeds));
    return timer.nsecsElapsed() / 1e9;
}

double qpdfOnce(const QString& in, const QString& out)
{
    QElapsedTimer timer;
    timer.start();
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"), {in, out});
    qpdf.waitForFinished(-1);
    return timer.nsecsElapsed() / 1e9;
}

// Argument: pages. Ours (Base64 both ways included) against qpdf rewriting the file.
void BM_FinishAgainstQpdf(benchmark::State& state)
{
    const int pages = int(state.range(0));
    const QByteArray& pdf = file(pages);
    QTemporaryDir folder;
    const QString in = folder.filePath(QStringLiteral("in.pdf")), out = folder.filePath(QStringLiteral("out.pdf"));
    QFile source(in);
    source.open(QIODevice::WriteOnly);
    source.write(pdf);
    source.close();
    bench::inTurns(
        state, "qpdf", [&] { return finishOnce(pdf, pages, false); }, [&] { return qpdfOnce(in, out); });
    state.counters["mb"] = double(pdf.size()) / 1e6;
}
BENCHMARK(BM_FinishAgainstQpdf)->Arg(10)->Arg(200)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// Press output with marks, bleed and the output intent on 10 pages.
void BM_FinishPress(benchmark::State& state)
{
    const QByteArray& pdf = file(10);
    for (auto _ : state)
        state.SetIterationTime(finishOnce(pdf, 10, true));
}
BENCHMARK(BM_FinishPress)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// Press output as above with five spot inks, one shape each on every page, one overprinting.
void BM_FinishPressWithInks(benchmark::State& state)
{
    const QByteArray& pdf = file(10, true);
    for (auto _ : state)
        state.SetIterationTime(finishOnce(pdf, 10, true));
}
BENCHMARK(BM_FinishPressWithInks)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace
