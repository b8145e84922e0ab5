/*
 * Checks the PDF writer by the bytes it produces. The small formatters for numbers, names and
 * strings are tested directly. A three-page document is then written to a memory buffer, looked at
 * after each page, and searched as a whole once finished. Its cross-reference table is followed
 * back to the objects it lists. The last test uses a device that refuses writes and expects the
 * error from finish().
 */
#include "pdf/PdfDocument.h"
#include "pdf/PdfDrawing.h"

#include "core/BrevantError.h"

#include <QBuffer>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace brevant;

TEST(PdfDocument, NumbersNamesAndTextStrings)
{
    // The second value is the largest number of decimals; trailing zeros are cut, so 0.50196
    // becomes 0.5020 and then 0.502. Tiny negatives lose their sign, large values get no exponent,
    // and NaN and infinity become 0.
    const std::tuple<double, int, const char*> numbers[] = {
        {0, 4, "0"},       {1, 4, "1"},         {-0.00001, 4, "0"},     {0.50196, 4, "0.502"},
        {12.5, 4, "12.5"}, {-3.25, 2, "-3.25"}, {1e9, 4, "1000000000"}, {qQNaN(), 4, "0"},
        {qInf(), 4, "0"},
    };
    for (auto [value, decimals, text] : numbers)
        EXPECT_EQ(pdfNumber(value, decimals), QByteArray(text)) << value;
    EXPECT_EQ(pdfName("Spot 1/(a)#"), QByteArray("/Spot#201#2F#28a#29#23"));
    EXPECT_EQ(pdfTextString(QStringLiteral("A (b) \\")), QByteArray("(A \\(b\\) \\\\)"));
    // Text outside ASCII is written as UTF-16 in hex after the mark FEFF. The space in the
    // expected value is only for the source and is removed before comparing.
    EXPECT_EQ(pdfTextString(QStringLiteral("Café")), QByteArray("<FEFF004300610066 00E9>").replace(' ', ""));
    EXPECT_EQ(pdfTextString(QStringLiteral("\U0001F600")), QByteArray("<FEFFD83DDE00>"));
}

namespace {

// Checks the cross-reference table against the file: every entry points at its object.
void expectSoundTable(const QByteArray& pdf)
{
    const qsizetype start = pdf.lastIndexOf("startxref\n");
    ASSERT_GT(start, 0);
    // Skips the ten bytes of "startxref" and its newline to reach the offset of the table.
    const qsizetype xref = pdf.mid(start + 10).split('\n').value(0).toLongLong();
    ASSERT_EQ(pdf.mid(xref, 5), QByteArray("xref\n"));
    const QList<QByteArray> lines = pdf.mid(xref).split('\n');
    const int count = lines[1].split(' ').value(1).toInt();
    ASSERT_GT(count, 1);
    EXPECT_EQ(lines[2], QByteArray("0000000000 65535 f "));
    for (int n = 1; n < count; ++n) {
        const QByteArray entry = lines[2 + n];
        // Ten digits of offset, five of generation, the letter and three spaces make 19.
        ASSERT_EQ(entry.size(), 19) << n; // 20 bytes with the newline
        const qsizetype offset = entry.left(10).toLongLong();
        EXPECT_TRUE(pdf.mid(offset).startsWith(QByteArray::number(n) + " 0 obj\n")) << n;
    }
    EXPECT_TRUE(pdf.contains("trailer\n<< /Size " + QByteArray::number(count) + " /Root 1 0 R"));
    EXPECT_TRUE(pdf.endsWith("%%EOF\n"));
}

} // namespace

TEST(PdfDocument, PagesAreWrittenAsTheyFinish)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    PdfDocument document(&buffer, QStringLiteral("Poster – draft"), QStringLiteral("Brevant"));
    for (int i = 0; i < 3; ++i) {
        PdfDrawing page(document, QSizeF(100 + i, 200));
        QPainterPath square;
        square.addRect(1, 1, 5, 5);
        page.fill(square, FillRule::nonZero, Paint::solid(Qt::red));
        // Has to come before the checks below, as they expect this page's objects on the device
        // already.
        page.finish();
        // The page is on the device before the next one begins.
        EXPECT_EQ(buffer.data().count("/Type /Page /Parent"), i + 1);
        EXPECT_TRUE(buffer.data().contains("/MediaBox [0 0 " + QByteArray::number(100 + i) + " 200]"));
    }
    document.finish();
    const QByteArray pdf = buffer.data();
    EXPECT_TRUE(pdf.startsWith("%PDF-1.7\n"));
    EXPECT_TRUE(pdf.contains("/Type /Pages /Kids ["));
    EXPECT_TRUE(pdf.contains("/Count 3 >>"));
    // The dash in the title forces the hex form, while the plain creator stays a literal string.
    EXPECT_TRUE(pdf.contains("/Title <FEFF"));
    EXPECT_TRUE(pdf.contains("/Creator (Brevant)"));
    for (const char* never : {"/ObjStm", "/XRef", "/Encrypt", "/ID", "/CreationDate", "/Prev"})
        EXPECT_FALSE(pdf.contains(never)) << never;
    EXPECT_EQ(pdf.count("startxref"), 1);
    expectSoundTable(pdf);
}

TEST(PdfDocument, AFailedWriteIsReported)
{
    QBuffer buffer; // never opened: every write fails
    PdfDocument document(&buffer, QStringLiteral("T"), QStringLiteral("C"));
    {
        // Made and destroyed outside the try block, so an exception thrown this early would fail
        // the test: the failed writes are to surface in finish().
        PdfDrawing page(document, QSizeF(10, 10));
    }
    try {
        document.finish();
        FAIL() << "finish succeeded";
    } catch (const BrevantError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("The PDF could not be written."));
    }
}
