// The placed-PDF import: A4 pages of text and vectors, each imaged at 300 ppi with its
// PNG and rebuilt by the installed converter, beside poppler's pdftoppm making the same
// 300 ppi PNGs; and the converter's "paths" request on operator text of two lengths.
#include "output/PlacedPdf.h"

#include "core/BrevantError.h"
#include "output/SmallPdf.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace brevant;

namespace {

// One A4 page's content: a grid of filled and stroked shapes, a few curves and forty
// lines of text.
QByteArray a4Content(int seed)
{
    QByteArray out;
    // The grid stays on the 595 by 842 page and above the text: the last column starts at 40 + 7 *
    // 65 = 495 and is 50 wide, the last row starts at 420 + 11 * 32 = 772 and is 22 high.
    for (int row = 0; row < 12; ++row)
        for (int column = 0; column < 8; ++column) {
            const int x = 40 + column * 65, y = 420 + row * 32;
            // The remainder keeps the red component between 0 and 0.9, inside the range rg takes:
            // seed 0, row 1 and column 3 give 11 % 10 / 10.0 = 0.1. Another seed shifts the
            // colours.
            out += QByteArray::number((row * 8 + column + seed) % 10 / 10.0) + " 0.4 0.7 rg " + QByteArray::number(x)
                   + " " + QByteArray::number(y) + " 50 22 re f 0 G 0.5 w " + QByteArray::number(x) + " "
                   + QByteArray::number(y) + " m " + QByteArray::number(x + 20) + " " + QByteArray::number(y + 40) + " "
                   + QByteArray::number(x + 40) + " " + QByteArray::number(y - 20) + " " + QByteArray::number(x + 50)
                   + " " + QByteArray::number(y + 22) + " c S\n";
        }
    // Black is set again because the last rg would otherwise colour the text. At 12 points of
    // leading the thirtieth line lands on 400 - 29 * 12 = 52, still above the foot of the page.
    out += "0 g BT /F1 10 Tf 12 TL 40 400 Td\n";
    for (int line = 0; line < 30; ++line)
        out += "(Line " + QByteArray::number(line + seed)
               + " of the placed page: the quick brown fox jumps over the lazy dog.) Tj T*\n";
    out += "ET\n";
    return out;
}

QByteArray a4Pdf(int pages)
{
    QList<testing::SmallPage> list;
    // The pages name the font by the number extraNumber gives for index 0 at this page count, so
    // the font dictionary has to stay first in the list of extra objects handed to smallPdf.
    const QByteArray entries = "/MediaBox [0 0 595.28 841.89] /Resources << /Font << /F1 "
                               + QByteArray::number(testing::extraNumber(pages, 0)) + " 0 R >> >>";
    // The page number is the seed, so the streams differ from page to page; the filter entry must
    // match the deflated content.
    for (int n = 0; n < pages; ++n)
        list.append({testing::deflated(a4Content(n)), entries, "/Filter /FlateDecode"});
    return testing::smallPdf(list,
                             {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"});
}

void BM_PlacedPdfImport(benchmark::State& state)
{
    const QByteArray pdf = a4Pdf(int(state.range(0)));
    for (auto _ : state) {
        const InterchangeImport imported = AdobeInterchange::placedPDF(pdf, QStringLiteral("pages.pdf"));
        benchmark::DoNotOptimize(imported.document.size());
    }
    state.counters["pages"] = double(state.range(0));
    // Pages times iterations over elapsed time, then inverted, gives seconds per page: 20 pages in
    // 4 s are 5 pages a second, shown as 0.2 s.
    state.counters["per_page"] = benchmark::Counter(
        double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlacedPdfImport)->Arg(2)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The peer: poppler's 300 ppi PNGs of every page of the same file.
void BM_PdftoppmPages(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("pages.pdf"));
    {
        // The block ends the file's life before the loop, which flushes and closes it; pdftoppm
        // could otherwise read a cut-off PDF.
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(a4Pdf(int(state.range(0))));
    }
    for (auto _ : state) {
        QProcess process;
        process.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-png"),
                                                   path, folder.filePath(QStringLiteral("page"))});
        if (!process.waitForFinished(600000) || process.exitCode() != 0)
            state.SkipWithError("pdftoppm failed");
    }
    state.counters["per_page"] = benchmark::Counter(
        double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PdftoppmPages)->Arg(2)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// "paths" on operator text of about `bytes` bytes: shapes and text in turn.
void BM_PathsRequest(benchmark::State& state)
{
    QByteArray content;
    int i = 0;
    while (content.size() < state.range(0)) {
        content += QByteArray::number(i % 500) + " " + QByteArray::number(i % 700)
                   + " 20 10 re f 0.2 0.4 0.6 RG 2 w 10 10 m 40 40 80 0 120 30 c S BT /F1 9 Tf "
                   + QByteArray::number(i % 400) + " 300 Td <48656C6C6F> Tj ET ";
        ++i;
    }
    // The font key F1 has to match the /F1 in the operators. The matrix flips the y axis, since
    // PDF content counts upwards from the bottom: y 300 becomes 842 - 300 = 542.
    const QJsonObject request{
        {QStringLiteral("operation"), QStringLiteral("paths")},
        {QStringLiteral("page"), QStringLiteral("pdf_1")},
        {QStringLiteral("fonts"), QJsonObject{{QStringLiteral("F1"), QStringLiteral("Helvetica")}}},
        {QStringLiteral("encodings"), QJsonObject{}},
        {QStringLiteral("matrix"), QJsonArray{1, 0, 0, -1, 0, 842}},
        {QStringLiteral("size"), QJsonArray{595, 842}},
        {QStringLiteral("content"), QString::fromLatin1(content)}};
    for (auto _ : state) {
        // A reply without layers is reported as an error, so that a quick failure does not pass
        // for a quick conversion.
        const QJsonObject reply = AdobeInterchange::call(request, AdobeInterchange::kImportTimeLimit);
        if (reply.value(QStringLiteral("layers")).toArray().isEmpty())
            state.SkipWithError("no layers");
    }
    state.SetBytesProcessed(state.iterations() * content.size());
}
BENCHMARK(BM_PathsRequest)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
