// Slide decks through the PowerPoint target with the real converter: the page that needs
// a picture is rendered and placed as one, the package passes unzip's test and every
// part passes xmllint, and the review lists what was lost.
#include "output/ExportFileType.h"

#include "output/ConverterFixture.h"
#include "output/PrintSupport.h"

#include "core/BrevantError.h"
#include "model/EditorServices.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brevant;
using namespace Qt::StringLiterals;

namespace {

int run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000))
        return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Preparation hands the document on as it is: these pages hold nothing to flatten.
class PassThrough : public RasterExport {
public:
    void prepared(const QJsonObject& document, LiveLink*, const QSet<QString>&, bool,
                  std::function<void(QJsonObject, std::optional<QString>)> done) override
    {
        done(document, std::nullopt);
    }
};

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(InterchangePptx, PowerPointTargetWritesADeckWithItsPictureAndLosses)
{
    PassThrough rasters;
    EditorServices::setRasterExport(&rasters);
    brevant::testing::WithRendererServices services;
    // Two A6 landscape pages: the first has a shadow only a picture can show; the second
    // a path with a hole, whose even-odd fill slides cannot keep.
    const QJsonObject document = QJsonDocument::fromJson(R"({
      "project": {"kind": "project", "title": "Poster"},
      "p1": {"kind": "page", "name": "Cover", "order": 0, "width": 296, "height": 210, "unitsPerMM": 2,
             "fill": "#FFFFFF"},
      "p2": {"kind": "page", "name": "Inside", "order": 1, "width": 296, "height": 210, "unitsPerMM": 2},
      "glow": {"kind": "rect", "page": "p1", "x": 20, "y": 20, "width": 100, "height": 60, "fill": "#FF0000",
               "shadowOpacity": 0.5, "shadowRadius": 8},
      "box": {"kind": "rect", "page": "p2", "x": 20, "y": 20, "width": 100, "height": 60, "fill": "#0000FF"},
      "title": {"kind": "text", "page": "p2", "x": 20, "y": 100, "width": 200, "height": 40, "text": "Hello",
                "size": 20},
      "ring": {"kind": "path", "page": "p2", "x": 150, "y": 20, "width": 40, "height": 40, "pathWidth": 40,
               "pathHeight": 40, "path": "M 0 0 L 40 0 L 40 40 L 0 40 Z M 10 10 L 30 10 L 30 30 L 10 30 Z"}
    })")
                                     .object();
    auto [result, failure] = brevant::testing::settle(ExportFileType::powerPoint().prepare(document, u"p2"_s, nullptr));
    EditorServices::setRasterExport(nullptr);
    ASSERT_TRUE(result) << failure.toStdString();
    EXPECT_EQ(result->fileExtension, u"pptx");
    EXPECT_EQ(result->report.counts.pages, 2);
    EXPECT_EQ(result->report.counts.objects, 4);
    QStringList losses;
    for (const InterchangeIssue& issue : result->report.issues)
        if (issue.isLoss())
            losses.append(issue.code + u':' + issue.object);
    EXPECT_EQ(losses, (QStringList{u"slide-picture:Cover"_s, u"fill-rule:ring"_s}));

    QTemporaryDir dir;
    const QString deck = dir.filePath(u"deck.pptx"_s);
    QFile file(deck);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(result->data);
    file.close();
    ASSERT_EQ(run(u"unzip"_s, {u"-tq"_s, deck}), 0);
    const QString parts = dir.filePath(u"parts"_s);
    ASSERT_EQ(run(u"unzip"_s, {u"-q"_s, deck, u"-d"_s, parts}), 0);
    int checked = 0;
    QDirIterator it(parts, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString part = it.next();
        if (part.endsWith(u".xml") || part.endsWith(u".rels")) {
            EXPECT_EQ(run(u"xmllint"_s, {u"--noout"_s, part}), 0) << part.toStdString();
            ++checked;
        }
    }
    EXPECT_EQ(checked, 15);

    // The cover's picture is the page rendered at scale 1, in the slide's full size.
    const QByteArray cover = readAll(parts + u"/ppt/slides/slide1.xml"_s);
    EXPECT_EQ(cover.count("<p:pic>"), 1);
    EXPECT_EQ(cover.count("<p:sp>"), 0);
    EXPECT_TRUE(cover.contains(R"(<a:ext cx="5328000" cy="3780000"/>)"));
    const QImage picture(parts + u"/ppt/media/image1.png"_s);
    EXPECT_EQ(picture.size(), QSize(296, 210));
    EXPECT_EQ(QColor(picture.pixel(60, 40)), QColor(255, 0, 0));
    const QByteArray inside = readAll(parts + u"/ppt/slides/slide2.xml"_s);
    EXPECT_EQ(inside.count("<p:sp>"), 3);
    EXPECT_TRUE(inside.contains("<a:t>Hello</a:t>"));
}
