/*
 * Checks the export choices, from their fixed wording to the file that prepare yields for each
 * interchange format. Plain tests cover the table of choices, equality, hashing and cutting a
 * document down to one page. The fixture tests run prepare against two fakes: a raster service
 * that records what it is handed, and a converter script that echoes its request in the file
 * extension. Both live in the fixture, so an expectation reads the state left by the latest call.
 */
#include "output/ExportFileType.h"

#include "output/ConverterFixture.h"
#include "output/PrintSupport.h"

#include "core/BrevantError.h"
#include "core/Resource.h"
#include "model/EditorServices.h"

#include <QFile>
#include <QJsonDocument>
#include <QSet>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

using namespace brevant;
using namespace Qt::StringLiterals;

namespace {

QJsonObject object(const char* json) { return QJsonDocument::fromJson(json).object(); }

} // namespace

TEST(ExportFileType, ChoicesAndTheirWords)
{
    const struct {
        ExportFileType type;
        const char* label;
        const char* format;
        const char* scope;
        const char* description;
    } rows[] = {
        {ExportFileType::artwork(ExportKind::pdf), "PDF", "", "", ""},
        {ExportFileType::artwork(ExportKind::png), "PNG", "", "", ""},
        {ExportFileType::artwork(ExportKind::jpeg), "JPEG", "", "", ""},
        {ExportFileType::artwork(ExportKind::tiff), "TIFF", "", "", ""},
        {ExportFileType::artwork(ExportKind::svg), "SVG", "", "", ""},
        {ExportFileType::powerPoint(), "PowerPoint (PPTX)", "pptx", "All pages",
         "One slide per page. Basic text and shapes stay editable. Complex slides become pictures."},
        {ExportFileType::inDesign(), "InDesign (IDML)", "idml", "All pages",
         "Export all pages with editable text, paths and embedded images."},
        {ExportFileType::illustrator(), "Illustrator (SVG)", "svg", "Current page",
         "Keep paths, groups and text editable. Fonts are referenced by name."},
        {ExportFileType::photoshop(), "Photoshop (PSD)", "psd", "Current page",
         "Keep layers and groups. Text, vectors and effects become pixel layers."},
    };
    const QList<ExportFileType>& choices = ExportFileType::choices();
    // Stops the test on a mismatch, because the loop indexes rows by position and a tenth choice
    // would read past its nine entries.
    ASSERT_EQ(choices.size(), 9);
    for (qsizetype i = 0; i < choices.size(); ++i) {
        const auto& row = rows[i];
        EXPECT_TRUE(choices[i] == row.type) << i;
        EXPECT_EQ(choices[i].label(), QString::fromLatin1(row.label));
        EXPECT_EQ(choices[i].formatKey().value_or(QString()), QString::fromLatin1(row.format));
        EXPECT_EQ(choices[i].pageScope().value_or(QString()), QString::fromLatin1(row.scope));
        EXPECT_EQ(choices[i].description().value_or(QString()), QString::fromLatin1(row.description));
    }
}

TEST(ExportFileType, EqualityAndHash)
{
    const ExportFileType png = ExportFileType::artwork(ExportKind::png);
    EXPECT_TRUE(png == ExportFileType::artwork(ExportKind::png));
    EXPECT_FALSE(png == ExportFileType::artwork(ExportKind::jpeg));
    EXPECT_FALSE(ExportFileType::illustrator() == ExportFileType::artwork(ExportKind::svg));
    EXPECT_FALSE(ExportFileType::photoshop() == ExportFileType::powerPoint());
    EXPECT_EQ(qHash(png, 7), qHash(ExportFileType::artwork(ExportKind::png), 7));
    QSet<ExportFileType> distinct;
    for (const ExportFileType& type : ExportFileType::choices())
        distinct.insert(type);
    // Inserting an equal value again leaves the set unchanged, so the count stays at nine; ten
    // would mean that equality or hashing had split the SVG artwork in two.
    distinct.insert(ExportFileType::artwork(ExportKind::svg));
    EXPECT_EQ(distinct.size(), 9);
}

TEST(ExportFileType, SinglePageKeepsTheProjectThePageAndItsNodes)
{
    // Besides the project, an item survives when its own ID is the requested one or its page field
    // names it. For p that drops onQ, which sits on q, loose, which has no page, and numbered,
    // whose page is a number rather than a string.
    const QJsonObject document = object(R"({
      "project": {"kind": "project"},
      "p": {"kind": "page"},
      "q": {"kind": "page"},
      "onP": {"kind": "rect", "page": "p"},
      "onQ": {"kind": "rect", "page": "q"},
      "loose": {"kind": "rect"},
      "numbered": {"kind": "rect", "page": 1}
    })");
    EXPECT_EQ(ExportFileType::singlePage(document, u"p"_s).keys(), (QStringList{u"onP"_s, u"p"_s, u"project"_s}));
    // The requested ID need not be a page: loose is kept by its own ID, and no item names it as
    // its page.
    EXPECT_EQ(ExportFileType::singlePage(document, u"loose"_s).keys(), (QStringList{u"loose"_s, u"project"_s}));
}

namespace {

// The flattening service sees what preparation hands it.
class SeenRasters : public RasterExport {
public:
    void prepared(const QJsonObject& document, LiveLink*, const QSet<QString>& pageIDs, bool,
                  std::function<void(QJsonObject, std::optional<QString>)> done) override
    {
        seen = document;
        pages = pageIDs;
        // Answers before returning and hands the document back unchanged. Without a failure the
        // export goes on; a set one must reach the caller as its error.
        done(document, failure);
    }
    QJsonObject seen;
    QSet<QString> pages;
    std::optional<QString> failure;
};

class ExportPreparation : public ::testing::Test {
protected:
    // The script answers the pptx-plan request apart, with an empty render list, which is why the
    // PPTX row below expects [] for its rasters.
    ExportPreparation()
    {
        EditorServices::setRasterExport(&m_rasters);
        // The converter answers with what it was asked, in the file's extension; PNG
        // rasters come lent by the host.
        m_converter.use(QString::fromLatin1(
            "var calls = 0; var BrevantInterchange = { bridge(requestJSON, host) {"
            " const r = JSON.parse(requestJSON);"
            " if (r.format === 'pptx-plan') return JSON.stringify({render: []});"
            " return JSON.stringify({data: 'QUJD', extension: r.format + '|' + r.pageID + '|' +"
            " Object.keys(r.document).sort().join(',') + '|' + JSON.stringify(r.rasters ? "
            "Object.keys(Object.assign({}, r.rasters, host.rasters)) : null),"
            " report: {format: 'F', direction: 'export', issues: [], counts: {pages: 1, objects: 1}}}); } };"));
    }
    // Members are destroyed only after this body, so the registered pointer is cleared while
    // m_rasters still exists.
    ~ExportPreparation() override { EditorServices::setRasterExport(nullptr); }
    // Waits for the task and turns a missing result into a BrevantError, so a test can catch a
    // refusal and read its message.
    InterchangeExport prepared(const ExportFileType& type)
    {
        auto [result, failure] = brevant::testing::settle(type.prepare(m_document, u"p"_s, nullptr));
        if (!result)
            throw BrevantError(failure);
        return std::move(*result);
    }

    brevant::testing::FixtureConverter m_converter;
    SeenRasters m_rasters;
    brevant::testing::WithRendererServices m_services;
    // Page p is left empty and q holds the only rectangle, so a document cut to p lists p,project
    // while a whole one lists onQ,p,project,q.
    QJsonObject m_document = object(R"({
      "project": {"kind": "project"},
      "p": {"kind": "page", "width": 10, "height": 10},
      "q": {"kind": "page", "width": 10, "height": 10},
      "onQ": {"kind": "rect", "page": "q", "width": 5, "height": 5}
    })");
};

} // namespace

TEST_F(ExportPreparation, ScopesAndRastersPerFormat)
{
    const struct {
        ExportFileType type;
        QSet<QString> pages;
        // Format, page ID, sorted document keys and raster names, joined by bars. The last part is
        // null when the request carries no rasters and [] when it carries an empty set; psd
        // expects one named composite.
        const char* extension;
    } rows[] = {
        {ExportFileType::powerPoint(), {u"p"_s, u"q"_s}, "pptx|p|onQ,p,project,q|[]"},
        {ExportFileType::inDesign(), {u"p"_s, u"q"_s}, "idml|p|onQ,p,project,q|null"},
        {ExportFileType::illustrator(), {u"p"_s}, "svg|p|p,project|null"},
        {ExportFileType::photoshop(), {u"p"_s}, "psd|p|p,project|[\"composite\"]"},
    };
    for (const auto& row : rows) {
        const InterchangeExport result = prepared(row.type);
        EXPECT_EQ(m_rasters.pages, row.pages) << row.extension;
        EXPECT_EQ(result.fileExtension, QString::fromLatin1(row.extension));
        // The script's QUJD is Base64 for ABC, so the data must arrive decoded.
        EXPECT_EQ(result.data, "ABC");
        EXPECT_EQ(result.report.format, u"F");
    }
}

TEST_F(ExportPreparation, RefusesArtworkAndPassesFailuresOn)
{
    for (const ExportKind kind : ExportKinds::all()) {
        // Stays empty if nothing is thrown, so a kind that slips through fails the comparison
        // below.
        QString message;
        try {
            prepared(ExportFileType::artwork(kind));
        } catch (const BrevantError& error) {
            message = error.message();
        }
        EXPECT_EQ(message, u"Choose an interchange format.");
    }
    // Each test gets a fresh fixture, so an empty object here shows that artwork was refused
    // before the raster service was called.
    EXPECT_TRUE(m_rasters.seen.isEmpty());

    m_rasters.failure = u"Image changes are still syncing. Try again in a moment."_s;
    QString message;
    try {
        prepared(ExportFileType::inDesign());
    } catch (const BrevantError& error) {
        message = error.message();
    }
    EXPECT_EQ(message, *m_rasters.failure);
}
