// Font files as the PDF writer meets them in documents: any bytes as a face, its first
// glyphs drawn as a run (as text when the face can be embedded, else as outlines with
// invisible text) on two pages, then the file finished, which subsets the face. Writing
// never crashes, and the file ends in a cross-reference table whose every entry points
// at its object.
#include "pdf/PdfDrawing.h"

#include <QBuffer>
#include <QGuiApplication>

#include <cstdint>
#include <cstdlib>

using namespace brevant;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Kept to the end of the process, as libFuzzer leaves through exit().
    new QGuiApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    GlyphRun run;
    run.face.data = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
    run.size = 12;
    run.text = QStringLiteral("Fuzz\u0627\u0644 text");
    run.textLength = run.text.size();
    for (int i = 0; i < 10; ++i) {
        run.glyphs.append(quint32(size > 2 * std::size_t(i) + 1 ? data[2 * i] | (data[2 * i + 1] << 8) : i));
        run.positions.append(QPointF(10 + 7 * i, 40));
        run.clusters.append(i % 4 == 3 ? i - 1 : i);
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        PdfDocument document(&buffer, QStringLiteral("Fuzz"), QStringLiteral("Brevant"));
        for (int page = 0; page < 2; ++page) {
            PdfDrawing d(document, QSizeF(200, 100));
            d.drawGlyphs(run, Paint::solid(Qt::black));
        }
        document.finish();
    }
    const QByteArray pdf = buffer.data();
    const qsizetype start = pdf.lastIndexOf("startxref\n");
    if (start < 0)
        std::abort();
    const qsizetype xref = pdf.mid(start + 10).split('\n').value(0).toLongLong();
    const QList<QByteArray> lines = pdf.mid(xref).split('\n');
    if (lines.value(0) != "xref")
        std::abort();
    const int count = lines.value(1).split(' ').value(1).toInt();
    for (int n = 1; n < count; ++n)
        if (!pdf.mid(lines.value(2 + n).left(10).toLongLong()).startsWith(QByteArray::number(n) + " 0 obj\n"))
            std::abort();
    return 0;
}
