// Page layout packages through the InDesign target with the real converter: the package
// passes unzip's test and every XML part passes xmllint, and the import reads it back as
// the same pages with their story threaded through its frames.
#include "output/AdobeInterchange.h"
#include "output/ExportFileType.h"

#include "output/ConverterFixture.h"
#include "output/PrintSupport.h"

#include "model/EditorServices.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brevant;
using namespace Qt::StringLiterals;

namespace {

// Returns the program's exit code, or -1 when it does not start, crashes or runs longer than two
// minutes, so a check against 0 covers these cases too.
int run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000))
        return -1;
    // After a crash exitCode() is not meaningful, so the exit status is looked at first.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Preparation hands the document on as it is: these pages hold nothing to flatten.
class PassThrough : public RasterExport {
public:
    // Calls done before it returns, so preparation adds no waiting of its own, and the empty
    // optional reports no error.
    void prepared(const QJsonObject& document, LiveLink*, const QSet<QString>&, bool,
                  std::function<void(QJsonObject, std::optional<QString>)> done) override
    {
        done(document, std::nullopt);
    }
};

// The text runs from first on p1 into second on p2 through textNext and textFlowRoot, so second
// has no text of its own. The &, < and > check escaping in the XML. In the raw literal \n and \"
// stay JSON escapes, which keeps textRuns a string holding JSON. The path has its own 75 × 50 box,
// drawn at twice that size.
const char* kPoster = R"({
  "project": {"kind": "project", "title": "Poster"},
  "p1": {"kind": "page", "name": "Front", "order": 0, "width": 420, "height": 594, "unitsPerMM": 2},
  "p2": {"kind": "page", "name": "Back", "order": 1, "width": 420, "height": 594, "unitsPerMM": 2},
  "box": {"kind": "rect", "page": "p1", "order": 1, "x": 20, "y": 20, "width": 100, "height": 60,
          "fill": "#FF0000", "radius": 6, "rotation": 12},
  "disc": {"kind": "ellipse", "page": "p1", "order": 2, "x": 200, "y": 40, "width": 80, "height": 50,
           "fill": "#00AA00", "stroke": "#000000", "strokeWidth": 2, "shadowOpacity": 0.5},
  "wave": {"kind": "path", "page": "p2", "order": 1, "x": 20, "y": 300, "width": 150, "height": 100,
           "pathWidth": 75, "pathHeight": 50, "path": "M 0 50 C 20 0 55 0 75 50 Z", "fill": "#0000FF"},
  "first": {"kind": "text", "page": "p1", "order": 3, "x": 40, "y": 200, "width": 300, "height": 100,
            "text": "Tom & Jerry <live>\nSecond paragraph", "size": 24, "textNext": "second",
            "textRuns": "[{\"length\":3,\"start\":0,\"style\":{\"weight\":700}}]"},
  "second": {"kind": "text", "page": "p2", "order": 2, "x": 40, "y": 40, "width": 300, "height": 100,
             "text": "", "textFlowRoot": "first"}
})";

} // namespace

TEST(InterchangeIdml, InDesignTargetWritesAPackageUnzipAndXmllintAcceptAndTheImportReadsBack)
{
    PassThrough rasters;
    // The services receive the address of a local object, so it must be taken out again before the
    // test returns.
    EditorServices::setRasterExport(&rasters);
    brevant::testing::WithRendererServices services;
    const QJsonObject document = QJsonDocument::fromJson(kPoster).object();
    auto [result, failure] = brevant::testing::settle(ExportFileType::inDesign().prepare(document, u"p1"_s, nullptr));
    // Reset before the first ASSERT, because a failing ASSERT returns at once and would leave a
    // pointer to a destroyed object.
    EditorServices::setRasterExport(nullptr);
    ASSERT_TRUE(result) << failure.toStdString();
    EXPECT_EQ(result->fileExtension, u"idml");
    EXPECT_EQ(result->report.counts.pages, 2);
    // Counts box, disc, wave and both text frames; the project and the pages are not objects.
    EXPECT_EQ(result->report.counts.objects, 5);
    QStringList losses;
    for (const InterchangeIssue& issue : result->report.issues)
        if (issue.isLoss())
            losses.append(issue.code + u':' + issue.object);
    // The shadow of the disc is the one expected loss. Its ellipse, the rotated rounded box, the
    // path and the threaded text must be carried over without one.
    EXPECT_EQ(losses, QStringList{u"effect:disc"_s});

    QTemporaryDir dir;
    const QString package = dir.filePath(u"poster.idml"_s);
    QFile file(package);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(result->data);
    // Closing flushes the buffered bytes; unzip runs as a separate process and might otherwise see
    // an incomplete package.
    file.close();
    // The archive is tested before it is unpacked, so a broken package stops the test here.
    ASSERT_EQ(run(u"unzip"_s, {u"-tq"_s, package}), 0);
    const QString parts = dir.filePath(u"parts"_s);
    ASSERT_EQ(run(u"unzip"_s, {u"-q"_s, package, u"-d"_s, parts}), 0);
    int checked = 0;
    QDirIterator it(parts, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString part = it.next();
        if (part.endsWith(u".xml")) {
            EXPECT_EQ(run(u"xmllint"_s, {u"--noout"_s, part}), 0) << part.toStdString();
            ++checked;
        }
    }
    // The designmap, the container, four resources, two spreads, one story, the backing story.
    EXPECT_EQ(checked, 10);

    const InterchangeImport back = AdobeInterchange::read(result->data, u"poster.idml"_s);
    EXPECT_EQ(back.report.counts.pages, 2);
    EXPECT_EQ(back.report.counts.objects, 5);
    // The import gives nodes ids of its own, so the frames are told apart by content: the one with
    // textFlowRoot continues the story, the other starts it.
    QString head;
    QString tail;
    for (auto node = back.document.constBegin(); node != back.document.constEnd(); ++node) {
        const QJsonObject value = node->toObject();
        if (value.value(u"kind").toString() != u"text")
            continue;
        if (value.contains(u"textFlowRoot"))
            tail = node.key();
        else
            head = node.key();
    }
    ASSERT_FALSE(head.isEmpty());
    ASSERT_FALSE(tail.isEmpty());
    const QJsonObject first = back.document.value(head).toObject();
    EXPECT_EQ(first.value(u"text").toString(), u"Tom & Jerry <live>\nSecond paragraph");
    // The thread must hold in both directions: the head names the tail as next, and the tail names
    // the head as its root.
    EXPECT_EQ(first.value(u"textNext").toString(), tail);
    EXPECT_EQ(back.document.value(tail).toObject().value(u"textFlowRoot").toString(), head);
    // The frames must also land on different pages, head on the first and tail on the second, as
    // in the source document.
    EXPECT_EQ(first.value(u"page").toString(), u"idml-page-1");
    EXPECT_EQ(back.document.value(tail).toObject().value(u"page").toString(), u"idml-page-2");
}
