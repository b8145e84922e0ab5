#include "pdf/PdfDrawing.h"

#include "output/DocumentPrint.h"
#include "output/PrintExport.h"

#include "render/PainterDrawing.h"

#include "core/Resource.h"

#include "pdf/PdfSupport.h"
#include "output/PrintSupport.h"
#include "render/FontCollection.h"
#include "text/RendererServices.h"
#include "text/TextLayout.h"

#include <QBuffer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPainterPathStroker>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brevant;
using brevant::testing::shaped;
using brevant::testing::tool;
using brevant::testing::ToolRun;
using namespace Qt::StringLiterals;

namespace {

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray interfaceFont() { return fileBytes(Resource::path(QStringLiteral("assets/dm-sans.ttf"))); }

// The face with its licence set to restricted: OS/2 fsType 2.
QByteArray restricted(QByteArray font)
{
    const auto be16 = [&](qsizetype at) { return (quint8(font[at]) << 8) | quint8(font[at + 1]); };
    const auto be32 = [&](qsizetype at) { return quint32(be16(at)) << 16 | quint32(be16(at + 2)); };
    const int tables = be16(4);
    for (int i = 0; i < tables; ++i) {
        const qsizetype entry = 12 + 16 * i;
        if (font.mid(entry, 4) == "OS/2") {
            const qsizetype os2 = be32(entry + 8);
            font[os2 + 8] = 0;
            font[os2 + 9] = 2;
        }
    }
    return font;
}

struct TextCase {
    const char* name;
    QString fontPath; // empty: the interface font
    QString text;
    bool restrictedFace = false;
    // Outlines handed over with the run, as for synthetic bold or a variable instance.
    bool outlines = false;
    bool actualText = false; // expected
    bool gradient = false; // filled with a gradient instead of a colour
};

const QList<TextCase>& textCases()
{
    static const QList<TextCase> all = {
        {"kerning and a ligature", {}, QStringLiteral("AVATAR office")},
        {"combining marks", QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"),
         QStringLiteral("e\u0301te\u0301 n\u0303")},
        // A mark the face has no precomposed letter for: a glyph of its own, raised, without
        // text of its own.
        {"stacked marks", QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"),
         QStringLiteral("Aq\u0303\u0323x"), false, false, true},
        {"arabic", QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"),
         QStringLiteral("\u0633\u0644\u0627\u0645 \u0639\u0644\u064A\u0643\u0645")},
        {"cjk", QStringLiteral("/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf"),
         QStringLiteral("\u6587\u5B57\u3092\u7D44\u3080")},
        {"restricted face", {}, QStringLiteral("Licensed"), true},
        {"synthetic bold", {}, QStringLiteral("Bold claim"), false, true},
        {"emoji", QStringLiteral("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf"),
         QStringLiteral("\U0001F600\U0001F680")},
        {"gradient fill", {}, QStringLiteral("Shaded words"), false, false, false, true},
        {"cff outlines", QStringLiteral("/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf"),
         QStringLiteral("Quartz fjord")},
        {"restricted arabic", QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"),
         QStringLiteral("\u0645\u0631\u062D\u0628\u0627"), true},
    };
    return all;
}

void drawRun(Drawing& d, const TextCase& c, double y)
{
    QByteArray font = c.fontPath.isEmpty() ? interfaceFont() : fileBytes(c.fontPath);
    if (c.restrictedFace)
        font = restricted(font);
    GlyphRun run = shaped(font, c.text, 18, QPointF(10, y));
    if (c.outlines) {
        // Emboldened by a stroke of the outline, as a synthetic bold face would be.
        QPainterPathStroker widen;
        widen.setWidth(0.8);
        for (quint32 g : run.glyphs) {
            const QPainterPath outline = glyphOutline(run.face, g, run.size);
            run.outlines.append((outline + widen.createStroke(outline)).simplified());
        }
    }
    Gradient g;
    g.start = QPointF(10, y);
    g.end = QPointF(130, y);
    g.stops = {{0, QColor(200, 30, 30)}, {1, QColor(30, 30, 200)}};
    d.drawGlyphs(run, c.gradient ? Paint::of(g) : Paint::solid(QColor(30, 30, 90)));
}

QString writePdf(const QString& path, int pages, const std::function<void(PdfDrawing&, int)>& draw)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    PdfDocument document(&file, QStringLiteral("Text"), QStringLiteral("Brevant"));
    for (int i = 0; i < pages; ++i) {
        PdfDrawing page(document, QSizeF(300, 400));
        draw(page, i);
    }
    document.finish();
    return path;
}

} // namespace

// Each run on a page of its own: the text comes back exactly, in logical order, and the
// page renders as the raster backend draws the same glyphs.
TEST(PdfText, RunsStayTextAndReadBackInLogicalOrder)
{
    QTemporaryDir folder;
    for (const TextCase& c : textCases()) {
        SCOPED_TRACE(c.name);
        if (!c.fontPath.isEmpty() && !QFile::exists(c.fontPath))
            GTEST_SKIP() << "missing " << c.fontPath.toStdString() << " (scripts/setup installs it)";
        const QString pdf =
            writePdf(folder.filePath(QStringLiteral("text.pdf")), 1, [&](PdfDrawing& d, int) { drawRun(d, c, 40); });
        const ToolRun check = tool(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf});
        EXPECT_EQ(check.code, 0) << check.output.constData();
        const ToolRun text = tool(QStringLiteral("pdftotext"),
                                  {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
        ASSERT_EQ(text.code, 0);
        {
            // pdftotext marks right-to-left text with embedding controls of its own.
            const QString read = QString::fromUtf8(text.output).remove(QChar(0x202B)).remove(QChar(0x202C)).trimmed();
            EXPECT_EQ(read.normalized(QString::NormalizationForm_C), c.text.normalized(QString::NormalizationForm_C));
        }
        // The codes say the text themselves unless a glyph stands for different text in
        // different places or has none of its own.
        const QString open = folder.filePath(QStringLiteral("open.pdf"));
        ASSERT_EQ(tool(QStringLiteral("qpdf"), {QStringLiteral("--qdf"), pdf, open}).code, 0);
        EXPECT_EQ(fileBytes(open).contains("/ActualText"), c.actualText);
        const ToolRun fonts = tool(QStringLiteral("pdffonts"), {pdf});
        const QList<QByteArray> rows = fonts.output.split('\n').mid(2);
        if (c.fontPath.contains(QLatin1String("Emoji"))) {
            // Drawn from the face's bitmaps: one picture for each of the two glyphs.
            const ToolRun images = tool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
            int pictures = 0;
            for (const QByteArray& line : images.output.split('\n').mid(2))
                pictures += line.simplified().split(' ').value(2) == "image";
            EXPECT_EQ(pictures, 2) << images.output.constData();
        }
        if (c.restrictedFace || c.fontPath.contains(QLatin1String("Emoji"))) {
            // Only the interface font, which carries the text.
            ASSERT_EQ(rows.size(), 2) << fonts.output.constData();
            EXPECT_TRUE(rows[0].contains("DMSans")) << rows[0].constData();
        } else {
            ASSERT_GE(rows.size(), 1);
            const bool cff = c.fontPath.endsWith(QLatin1String(".otf"));
            EXPECT_TRUE(rows[0].contains(cff ? "CID Type 0C" : "CID TrueType")) << rows[0].constData();
            EXPECT_TRUE(rows[0].contains("Identity-H")) << rows[0].constData();
            EXPECT_TRUE(rows[0].simplified().contains("yes yes yes")) << rows[0].constData();
        }
    }
}

// One glyph drawn for two different characters (as a face may draw a letter and its
// compatibility twin): its code cannot say both, so the run carries its text.
TEST(PdfText, AGlyphStandingForOtherTextGivesTheRunItsActualText)
{
    QTemporaryDir folder;
    GlyphRun run = shaped(interfaceFont(), QStringLiteral("KK"), 18, QPointF(10, 40));
    ASSERT_EQ(run.glyphs.size(), 2);
    run.text = QStringLiteral("K\u212A"); // the second is the Kelvin sign
    const QString pdf = writePdf(folder.filePath(QStringLiteral("twin.pdf")), 1,
                                 [&](PdfDrawing& d, int) { d.drawGlyphs(run, Paint::solid(Qt::black)); });
    const QString open = folder.filePath(QStringLiteral("open.pdf"));
    ASSERT_EQ(tool(QStringLiteral("qpdf"), {QStringLiteral("--qdf"), pdf, open}).code, 0);
    EXPECT_TRUE(fileBytes(open).toLower().contains("/actualtext <feff004b212a>"));
    const ToolRun text =
        tool(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
    EXPECT_EQ(QString::fromUtf8(text.output).trimmed(), run.text);
}

// The second face of a collection (the first is broken) is embedded on its own.
TEST(PdfText, ALaterFaceOfACollectionIsEmbeddedAlone)
{
    QTemporaryDir folder;
    GlyphRun run = shaped(interfaceFont(), QStringLiteral("Second face"), 18, QPointF(10, 40));
    run.face.data = brevant::testing::collectionOfTwo(interfaceFont());
    run.face.index = 1;
    const QString pdf = writePdf(folder.filePath(QStringLiteral("collection.pdf")), 1,
                                 [&](PdfDrawing& d, int) { d.drawGlyphs(run, Paint::solid(Qt::black)); });
    EXPECT_EQ(tool(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf}).code, 0);
    const ToolRun fonts = tool(QStringLiteral("pdffonts"), {pdf});
    EXPECT_TRUE(fonts.output.simplified().contains("CID TrueType Identity-H yes yes yes")) << fonts.output.constData();
    EXPECT_FALSE(fileBytes(pdf).contains("ttcf"));
    const ToolRun text = tool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    EXPECT_EQ(QString::fromUtf8(text.output).trimmed(), run.text);
}

TEST(PdfText, AFaceUsedOnManyPagesIsOneSmallSubset)
{
    QTemporaryDir folder;
    const TextCase latin = textCases().front();
    const QString pdf =
        writePdf(folder.filePath(QStringLiteral("pages.pdf")), 50, [&](PdfDrawing& d, int) { drawRun(d, latin, 40); });
    const ToolRun fonts = tool(QStringLiteral("pdffonts"), {pdf});
    const QList<QByteArray> rows = fonts.output.trimmed().split('\n').mid(2);
    EXPECT_EQ(rows.size(), 1) << fonts.output.constData();
    // The subset (its uncompressed length) is a small part of the face.
    const QByteArray bytes = fileBytes(pdf);
    EXPECT_EQ(bytes.count("/Length1 "), 1);
    const qsizetype at = bytes.indexOf("/Length1 ") + 9;
    const qint64 subset = bytes.mid(at, bytes.indexOf(' ', at) - at).toLongLong();
    EXPECT_GT(subset, 0);
    EXPECT_LT(subset, interfaceFont().size() / 5) << subset;
    const ToolRun text =
        tool(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QStringLiteral("50"), QStringLiteral("-l"),
                                           QStringLiteral("50"), pdf, QStringLiteral("-")});
    EXPECT_EQ(QString::fromUtf8(text.output).trimmed(), latin.text);
}

TEST(PdfText, PagesOfTextRenderAsThePainterDrawsThem)
{
    QTemporaryDir folder;
    const auto all = [](Drawing& d) {
        double y = 30;
        for (const TextCase& c : textCases()) {
            // The raster backend draws no bitmap faces: the text engine hands it their
            // glyphs as images.
            if ((c.fontPath.isEmpty() || QFile::exists(c.fontPath)) && !c.fontPath.contains(QLatin1String("Emoji")))
                drawRun(d, c, y);
            y += 34;
        }
    };
    const QString pdf = writePdf(folder.filePath(QStringLiteral("all.pdf")), 1, [&](PdfDrawing& d, int) { all(d); });
    if (const QByteArray where = qgetenv("BREVANT_PDF_TEXT"); !where.isEmpty())
        QFile::copy(pdf, QString::fromLocal8Bit(where));
    const QString base = folder.filePath(QStringLiteral("page"));
    ASSERT_EQ(tool(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("144"),
                                                QStringLiteral("-singlefile"), pdf, base})
                  .code,
              0);
    const QImage theirs = QImage(base + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
    QImage layer(600, 800, QImage::Format_ARGB32_Premultiplied);
    layer.fill(0);
    {
        PainterDrawing d(&layer);
        d.scale(2, 2);
        all(d);
    }
    QImage ours(layer.size(), QImage::Format_RGB32);
    ours.fill(Qt::white);
    QPainter(&ours).drawImage(0, 0, layer);
    ASSERT_EQ(theirs.size(), ours.size());
    // Glyph edges are antialiased differently (poppler hints nothing, neither do we):
    // at most 2 % of the pixels may differ by more than 64 of 255.
    qint64 far = 0;
    for (int y = 0; y < ours.height(); ++y)
        for (int x = 0; x < ours.width(); ++x)
            far += std::abs(qGray(ours.pixel(x, y)) - qGray(theirs.pixel(x, y))) > 64;
    EXPECT_LE(double(far) / (ours.width() * ours.height()), 0.02);
}

// Text the text engine lays out, with colour emoji among it: each emoji is a picture, and
// every character comes back exactly, emoji sequences and a ligature ending the line too.
TEST(PdfText, LaidOutTextWithColourEmojiReadsBackExactly)
{
    if (!QFile::exists(QStringLiteral("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf")))
        GTEST_SKIP() << "missing Noto Color Emoji";
    struct Case {
        const char* name;
        QString text;
        int pictures;
    };
    const QList<Case> cases = {
        {"emoji alone", QStringLiteral("\U0001F600\U0001F680"), 2},
        {"among words", QStringLiteral("Go \U0001F680 now"), 1},
        {"skin tone", QStringLiteral("\U0001F44D\U0001F3FD ok"), 1},
        {"joined family", QStringLiteral("\U0001F469\u200D\U0001F469\u200D\U0001F467"), 1},
        {"flag", QStringLiteral("\U0001F1EC\U0001F1E7"), 1},
        {"ligature ending the line", QStringLiteral("Sci-fi"), 0},
    };
    QTemporaryDir folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject node{{u"text"_s, c.text}, {u"size"_s, 18},           {u"width"_s, 280},
                               {u"height"_s, 60},   {u"font"_s, u"DM Sans"_s}, {u"fill"_s, u"#203B30"_s}};
        const QString pdf = writePdf(folder.filePath(QStringLiteral("laid-out.pdf")), 1,
                                     [&](PdfDrawing& d, int) { Typography::draw(node, d); });
        EXPECT_EQ(tool(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf}).code, 0);
        const ToolRun text = tool(QStringLiteral("pdftotext"),
                                  {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
        EXPECT_EQ(QString::fromUtf8(text.output).trimmed().toStdString(), c.text.toStdString());
        const ToolRun images = tool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
        int pictures = 0;
        for (const QByteArray& line : images.output.split('\n').mid(2))
            pictures += line.simplified().split(' ').value(2) == "image";
        EXPECT_EQ(pictures, c.pictures) << images.output.constData();
    }
}

// A styled run keeps the spaces beside it in the text a PDF gives back, whichever way the
// node is laid out: one free line, our paragraph layout, or a story-lines plan for the
// families they draw.
TEST(PdfText, StyledRunsKeepTheSpacesBesideThemInTheText)
{
    struct Case {
        QString text;
        QString runs;
    };
    const QList<Case> cases = {
        {u"Sunday, 10\u201318"_s, uR"([{"start":8,"length":2,"style":{"size":30}}])"_s},
        {u"The North Gallery"_s, uR"([{"start":10,"length":7,"style":{"weight":700}}])"_s},
        {u"Gallery opens today"_s, uR"([{"start":0,"length":7,"style":{"weight":700}}])"_s},
        {u"The North Gallery"_s, uR"([{"start":9,"length":1,"style":{"size":40}}])"_s},
    };
    const QList<QJsonObject> paths = {
        {{u"font"_s, u"DejaVu Sans"_s}},
        {{u"font"_s, u"DejaVu Sans"_s}, {u"textLayout"_s, u"paragraph"_s}},
        {{u"font"_s, u"DM Sans"_s}, {u"textLayout"_s, u"paragraph"_s}},
        {{u"font"_s, u"Manrope"_s}, {u"textLayout"_s, u"paragraph"_s}},
        {{u"font"_s, u"Source Serif 4"_s}, {u"textLayout"_s, u"paragraph"_s}},
    };
    QTemporaryDir folder;
    for (const QJsonObject& path : paths)
        for (const Case& c : cases) {
            QJsonObject node = path;
            node.insert(u"kind"_s, u"text"_s);
            node.insert(u"text"_s, c.text);
            node.insert(u"textRuns"_s, c.runs);
            node.insert(u"size"_s, 20);
            node.insert(u"width"_s, 280);
            node.insert(u"height"_s, 80);
            SCOPED_TRACE(QJsonDocument(node).toJson(QJsonDocument::Compact).toStdString());
            const QString pdf =
                writePdf(folder.filePath(u"styled.pdf"_s), 1, [&](PdfDrawing& d, int) { drawTextNode(node, d); });
            const ToolRun text = tool(u"pdftotext"_s, {u"-enc"_s, u"UTF-8"_s, pdf, u"-"_s});
            ASSERT_EQ(text.code, 0);
            EXPECT_EQ(QString::fromUtf8(text.output).trimmed().toStdString(), c.text.toStdString());
        }
}

// What was typed comes back from the exported PDF and from the print job's PDF, in every
// bundled family and an installed one, as one free line and as paragraph text (drawn by
// story-lines plans for the bundled families): ligatures, combining marks, a right to
// left line and a colour emoji in a face of its own included.
TEST(PdfText, TypedTextReadsBackFromTheExportAndThePrintJob)
{
    const brevant::testing::WithRendererServices services;
    const QStringList families = {u"DM Sans"_s, u"Manrope"_s, u"Source Serif 4"_s, u"DejaVu Sans"_s};
    const QStringList texts = {
        u"Affluent offices fly"_s,
        u"Cafe\u0301 ma\u00F1ana n\u0303o"_s,
        u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645"_s,
        u"Go \U0001F680 now"_s,
    };
    QTemporaryDir folder;
    const QString path = folder.filePath(u"typed.pdf"_s);
    const auto readBack = [&](const QByteArray& pdf) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QString();
        file.write(pdf);
        file.close();
        const ToolRun text = tool(u"pdftotext"_s, {u"-enc"_s, u"UTF-8"_s, path, u"-"_s});
        // pdftotext marks right-to-left text with embedding controls of its own.
        return QString::fromUtf8(text.output).remove(QChar(0x202B)).remove(QChar(0x202C)).trimmed();
    };
    for (const QString& family : families)
        for (const bool paragraph : {false, true})
            for (const QString& typed : texts) {
                QJsonObject node{{u"kind"_s, u"text"_s}, {u"page"_s, u"p"_s}, {u"text"_s, typed},
                                 {u"font"_s, family},    {u"size"_s, 20},     {u"x"_s, 20},
                                 {u"y"_s, 20},           {u"width"_s, 380},   {u"height"_s, 80}};
                if (paragraph)
                    node.insert(u"textLayout"_s, u"paragraph"_s);
                const QJsonObject document{{u"p"_s, QJsonObject{{u"kind"_s, u"page"_s},
                                                                {u"width"_s, 420},
                                                                {u"height"_s, 594},
                                                                {u"unitsPerMM"_s, 2},
                                                                {u"name"_s, u"Cover"_s}}},
                                           {u"t"_s, node}};
                SCOPED_TRACE(QJsonDocument(node).toJson(QJsonDocument::Compact).toStdString());
                const QByteArray printed = ArtworkPrintPDF::make(document, u"Typed"_s, std::nullopt, std::nullopt);
                EXPECT_EQ(readBack(printed).toStdString(), typed.toStdString()) << "print job";
                ExportOptions pdf;
                pdf.kind = ExportKind::pdf;
                PrintExporter::write(document, u"p"_s, pdf, path);
                QFile exported(path);
                ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
                EXPECT_EQ(readBack(exported.readAll()).toStdString(), typed.toStdString()) << "export";
            }
}
