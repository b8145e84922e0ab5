/*
 * Checks how the application talks to its document converter: the request and reply, the sentences
 * shown for a bad reply, and what is prepared and drawn before an export. Most tests install a
 * FixtureConverter with a few lines of JavaScript, which has to stay alive during the calls it
 * answers. Refusals arrive as BrevantError, and failureOf turns them into text for comparison. Two
 * fixtures change global services for the length of a test: one records what preparation asks for,
 * the other lets the renderer draw small pages whose pixels are read back. The last test installs
 * no script and so meets the application's own converter.
 */
#include "output/AdobeInterchange.h"

#include "output/ConverterFixture.h"
#include "output/PrintSupport.h"
#include "core/BrevantError.h"
#include "core/Resource.h"
#include "model/EditorServices.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

using namespace brevant;
using namespace Qt::StringLiterals;
using brevant::testing::FixtureConverter;

namespace {

// Text that is not valid JSON, or not an object, gives an empty object without any error, so a
// typing mistake in a test's JSON shows up only as a failed comparison.
QJsonObject object(const char* json) { return QJsonDocument::fromJson(json).object(); }

// Used both as JSON and as JavaScript source: tests place it after "const R =", and
// answeringImport puts it inside a single-quoted string. An apostrophe or a backslash added here
// would break the second use.
const char* kReport = R"({"format":"IDML","direction":"import","counts":{"pages":1,"objects":2},)"
                      R"("issues":[{"code":"font","message":"A font was replaced.","object":"Title",)"
                      R"("severity":"loss"}]})";

// Catches BrevantError only; anything else escapes and fails the test. Success has a text of its
// own, so a call that should have thrown cannot be mistaken for one that threw an empty message.
template <typename Run> QString failureOf(Run run)
{
    try {
        run();
    } catch (const BrevantError& error) {
        return error.message();
    }
    return QStringLiteral("(no failure)");
}

// Writes any format Qt can save, not only PNG. The type in the URL is the format's name in lower
// case, with "jpg" changed to "jpeg", the registered name: "WEBP" gives data:image/webp.
QString pngURL(const QImage& image, const char* format = "PNG")
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    const QString mime = QString::fromLatin1(format).toLower() == u"jpg" ? QStringLiteral("jpeg")
                                                                         : QString::fromLatin1(format).toLower();
    return QStringLiteral("data:image/") + mime + QStringLiteral(";base64,") + QString::fromLatin1(bytes.toBase64());
}

// The image keeps the format it was decoded to. The tests read it through size() and pixel(),
// which work the same way for each format.
QImage imageOf(const QString& dataURL)
{
    const QByteArray bytes = QByteArray::fromBase64(dataURL.mid(dataURL.indexOf(u',') + 1).toLatin1());
    return QImage::fromData(bytes);
}

QImage solid(int width, int height, QRgb colour)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

} // namespace

TEST(InterchangeCall, MessagesOfTheCall)
{
    struct Case {
        const char* what;
        QString script;
        QString message; // a prefix for the parse error
    };
    // %1 becomes the body of the bridge function, so a case needs to state only what the converter
    // does when it is called.
    const QString bridge = QStringLiteral("var BrevantInterchange = { bridge(requestJSON) { %1 } };");
    // An object made by Object.create(null) has no toString, so turning it into text fails; these
    // cases reach the fixed sentences. A returned object does become text, "[object Object]", but
    // that is not JSON. The number 7 becomes valid JSON that is not an object, and is refused like
    // the array.
    const Case cases[] = {
        // What the user reads is an error's message, without the "Error: " of its text form.
        {"loading throws an error", QStringLiteral("throw new Error('broken converter');"),
         QStringLiteral("broken converter")},
        {"loading throws a value without text", QStringLiteral("throw Object.create(null);"),
         QStringLiteral("Cannot load document converter.")},
        {"no bridge", QStringLiteral("var BrevantInterchange = {};"),
         QStringLiteral("BrevantInterchange.bridge is not a function.")},
        {"bridge throws an error", bridge.arg(QStringLiteral("throw new Error('The file is damaged.');")),
         QStringLiteral("The file is damaged.")},
        {"bridge throws an error of another kind", bridge.arg(QStringLiteral("throw new RangeError('Too deep.');")),
         QStringLiteral("Too deep.")},
        {"bridge throws a string", bridge.arg(QStringLiteral("throw 'Only text.';")), QStringLiteral("Only text.")},
        {"bridge throws a value without text", bridge.arg(QStringLiteral("throw Object.create(null);")),
         QStringLiteral("Document conversion failed.")},
        {"result without text", bridge.arg(QStringLiteral("return Object.create(null);")),
         QStringLiteral("Invalid conversion result.")},
        {"an array", bridge.arg(QStringLiteral("return '[1, 2]';")), QStringLiteral("Invalid conversion result.")},
        {"a number", bridge.arg(QStringLiteral("return 7;")), QStringLiteral("Invalid conversion result.")},
        {"not JSON", bridge.arg(QStringLiteral("return '{\"a\":';")),
         QStringLiteral("The conversion result is not valid JSON: ")},
        {"an object as a value", bridge.arg(QStringLiteral("return {a: 1};")),
         QStringLiteral("The conversion result is not valid JSON: ")},
    };
    for (const Case& c : cases) {
        // Made anew in each round, so the script of one case is gone before the next is installed.
        FixtureConverter converter(c.script);
        const QString message = failureOf([] { AdobeInterchange::call({{QStringLiteral("operation"), 1}}, 10); });
        // Only the start is compared, because a parse error goes on with the parser's own words.
        EXPECT_TRUE(message.startsWith(c.message)) << c.what << ": " << message.toStdString();
        EXPECT_FALSE(message.startsWith(u"Error: ")) << c.what << ": " << message.toStdString();
    }
}

TEST(InterchangeCall, RequestCrossesAsCompactJsonAndReplyComesBack)
{
    // The bridge returns the request twice: as the raw text it received, to show how it was
    // written, and parsed, to show that nothing was lost on the way.
    FixtureConverter converter(
        QStringLiteral("var BrevantInterchange = { bridge(requestJSON) { return JSON.stringify({text: requestJSON, "
                       "parsed: JSON.parse(requestJSON)}); } };"));
    // Letters and signs outside ASCII would come back changed if the text crossed in a narrower
    // encoding.
    const QJsonObject request{{QStringLiteral("operation"), QStringLiteral("export")},
                              {QStringLiteral("name"), QStringLiteral("Café \u201Cquoted\u201D \u2603")}};
    const QJsonObject reply = AdobeInterchange::call(request, 10);
    EXPECT_EQ(reply.value(u"parsed").toObject(), request);
    // Compact JSON has no line breaks; the indented form would have one after the opening brace.
    EXPECT_FALSE(reply.value(u"text").toString().contains(u'\n'));
}

TEST(InterchangeCall, EachCallLoadsTheScriptAfresh)
{
    // The script counts up a global if it finds one. Were the context kept between calls, the
    // second call would return 2.
    FixtureConverter converter(QStringLiteral("var calls = (typeof calls === 'number' ? calls : 0) + 1;"
                                              "var BrevantInterchange = { bridge() { return JSON.stringify({calls}); "
                                              "} };"));
    EXPECT_EQ(AdobeInterchange::call({}, 10).value(u"calls").toInt(), 1);
    EXPECT_EQ(AdobeInterchange::call({}, 10).value(u"calls").toInt(), 1);
}

TEST(InterchangeCall, LoopingConverterIsStopped)
{
    FixtureConverter converter(QStringLiteral("var BrevantInterchange = { bridge() { for (;;) {} } };"));
    // The bridge never returns, so the call can end only through its time limit, here 0.2. What
    // the message says is left open; there only has to be one.
    const QString message = failureOf([] { AdobeInterchange::call({}, 0.2); });
    EXPECT_FALSE(message.isEmpty());
    EXPECT_NE(message, QStringLiteral("(no failure)"));
}

TEST(InterchangeReport, DecodesStrictly)
{
    const InterchangeReport report = InterchangeReport::decode(object(kReport));
    EXPECT_EQ(report.format, u"IDML");
    EXPECT_EQ(report.direction, u"import");
    EXPECT_EQ(report.counts.pages, 1);
    EXPECT_EQ(report.counts.objects, 2);
    ASSERT_EQ(report.issues.size(), 1);
    // An issue's id is its code, object and message joined without separators: "font", "Title" and
    // "A font was replaced."
    EXPECT_EQ(report.issues[0].id(), u"fontTitleA font was replaced.");
    EXPECT_TRUE(report.hasLoss());

    struct Case {
        const char* json;
        const char* message;
    };
    // Each report has one defect, and the message has to name the field at fault. A count given as
    // 1.5 or as the text "1" is refused instead of being rounded or converted.
    const Case cases[] = {
        {R"({"format":"X","direction":"import","counts":{"pages":1,"objects":2},)"
         R"("issues":[{"code":"c","message":"m","object":"o"}]})",
         "The conversion report is not valid: \u201Cseverity\u201D is missing."},
        {R"({"direction":"import","counts":{"pages":1,"objects":2},"issues":[]})",
         "The conversion report is not valid: \u201Cformat\u201D is missing."},
        {R"({"format":3,"direction":"import","counts":{"pages":1,"objects":2},"issues":[]})",
         "The conversion report is not valid: \u201Cformat\u201D is not text."},
        {R"({"format":"X","direction":"import","counts":{"pages":1.5,"objects":2},"issues":[]})",
         "The conversion report is not valid: \u201Cpages\u201D is not a whole number."},
        {R"({"format":"X","direction":"import","counts":{"pages":"1","objects":2},"issues":[]})",
         "The conversion report is not valid: \u201Cpages\u201D is not a whole number."},
        {R"({"format":"X","direction":"import","counts":{"pages":1},"issues":[]})",
         "The conversion report is not valid: \u201Cobjects\u201D is missing."},
        {R"({"format":"X","direction":"import","counts":{"pages":1,"objects":2},"issues":{}})",
         "The conversion report is not valid: \u201Cissues\u201D is not a list."},
        {R"({"format":"X","direction":"import","counts":{"pages":1,"objects":2},"issues":["loss"]})",
         "The conversion report is not valid: an issue is not an object."},
        {R"({"format":"X","direction":"import","issues":[]})",
         "The conversion report is not valid: \u201Ccounts\u201D is missing."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failureOf([&] { InterchangeReport::decode(object(c.json)); }), QString::fromUtf8(c.message))
            << c.json;
}

TEST(InterchangeReport, LossIsExactlyLoss)
{
    // Builds a report whose issues differ only in severity and returns its verdict.
    const auto withSeverities = [](std::initializer_list<const char*> severities) {
        InterchangeReport report;
        for (const char* severity : severities)
            report.issues.append(
                {QStringLiteral("c"), QStringLiteral("m"), QStringLiteral("o"), QString::fromLatin1(severity)});
        return report.hasLoss();
    };
    EXPECT_FALSE(withSeverities({}));
    // Neither another case nor a trailing space is forgiven, so a severity that is spelt slightly
    // differently does not count as a loss.
    EXPECT_FALSE(withSeverities({"Loss", "LOSS", "info", "loss "}));
    // One loss is enough, wherever it stands in the list.
    EXPECT_TRUE(withSeverities({"info", "loss"}));
}

// An import converter that answers without reading the request, so that large files
// cross without being parsed again.
QString answeringImport(const QString& document)
{
    // Both texts end up inside a single-quoted JavaScript string, so they must not contain
    // apostrophes. The caller writes its quotes as \", which JavaScript reads as plain quotes
    // there.
    return QStringLiteral("var BrevantInterchange = { bridge(requestJSON) { return '{\"document\":%1,\"report\":%2}'; "
                          "} };")
        .arg(document, QString::fromLatin1(kReport));
}

TEST(InterchangeRead, SizeLimitComesBeforeRouting)
{
    FixtureConverter converter(answeringImport(QStringLiteral(R"({\"p\":{\"kind\":\"page\"}})")));
    // A file of exactly the limit is still accepted; the byte appended further down takes it over.
    QByteArray limit(AdobeInterchange::kImportLimit, 'a');
    EXPECT_EQ(AdobeInterchange::read(limit, QStringLiteral("big.idml")).document.value(u"p").toObject(),
              object(R"({"kind":"page"})"));
    limit.append('a');
    // The names cover the converter's route and the PDF one, in both cases of letters. Content
    // like this would be refused as a PDF with another sentence, so getting the size sentence
    // shows that the size is checked first.
    for (const char* name : {"big.idml", "big.pdf", "big.AI"})
        EXPECT_EQ(failureOf([&] { AdobeInterchange::read(limit, QString::fromLatin1(name)); }),
                  u"The document exceeds the 128 MB interchange budget.")
            << name;
}

TEST(InterchangeRead, RoutesByExtensionInAnyCase)
{
    FixtureConverter converter;
    // The bridge gets the file's bytes as host.data and returns the requested name as the report's
    // format. A name that comes back therefore proves that the file went through the converter
    // with its bytes intact.
    converter.bridge(
        QStringLiteral("if (String.fromCharCode(...host.data) !== 'bytes') throw 'wrong data'; return "
                       "JSON.stringify({document: {project: {kind: 'project'}}, report: {format: "
                       "request.name, direction: 'import', issues: [], counts: {pages: 0, objects: 0}}});"));
    // For .pdf and .ai the result is a refusal and not the name, so these files do not reach the
    // converter. A name without an extension does.
    const struct {
        const char* name;
        const char* result; // the report's format, or the refusal
    } cases[] = {
        {"Poster.pdf", "Choose an unlocked PDF or PDF-compatible Illustrator file with up to 128 pages."},
        {"Poster.PDF", "Choose an unlocked PDF or PDF-compatible Illustrator file with up to 128 pages."},
        {"Art.Ai", "Choose an unlocked PDF or PDF-compatible Illustrator file with up to 128 pages."},
        {"Layout.IDML", "Layout.IDML"},
        {"noextension", "noextension"},
        {"photo.psd", "photo.psd"},
    };
    for (const auto& c : cases) {
        // Folds both outcomes into one string, so a row can expect either a format or a refusal.
        const QString result = [&] {
            try {
                return AdobeInterchange::read("bytes", QString::fromLatin1(c.name)).report.format;
            } catch (const BrevantError& error) {
                return error.message();
            }
        }();
        EXPECT_EQ(result, QString::fromLatin1(c.result)) << c.name;
    }
}

TEST(InterchangeRead, StoresTheReportAndKeepsOnlyReadableSources)
{
    FixtureConverter converter;
    // The form of an asset reference that is accepted: the scheme, a UUID and 64 hexadecimal
    // digits, separated by colons.
    const QString asset =
        QStringLiteral("brevant-asset:00000000-0000-0000-0000-000000000000:") + QStringLiteral("a").repeated(64);
    // Makes one image node for each source, n0 to n7, with the same value in src and maskSrc, so
    // both keys are put through the same filter.
    converter.bridge(QStringLiteral("const sources = %1; const document = {project: {kind: 'project', title: 'T'}};"
                                    "sources.forEach((src, i) => { document['n' + i] = {kind: 'image', src, maskSrc: "
                                    "src}; });"
                                    "return JSON.stringify({document, report: %2});")
                         .arg(QString::fromUtf8(QJsonDocument(QJsonArray{
                                                                  QStringLiteral("data:image/png;base64,AAAA"),
                                                                  asset,
                                                                  QStringLiteral("assets/forest.jpg"),
                                                                  QStringLiteral("file:///etc/passwd"),
                                                                  QStringLiteral("https://example.com/a.png"),
                                                                  QStringLiteral("assets/../../secret.jpg"),
                                                                  QStringLiteral("data:text/html,<b>"),
                                                                  5,
                                                              })
                                                    .toJson(QJsonDocument::Compact)),
                              QString::fromLatin1(kReport)));
    const InterchangeImport imported = AdobeInterchange::read("x", QStringLiteral("a.idml"));
    // The report is kept in the project node as compact JSON text, next to what the converter put
    // there: the title is still present.
    EXPECT_EQ(imported.document.value(u"project").toObject().value(u"interchangeReport").toString(),
              QString::fromUtf8(QJsonDocument(object(kReport)).toJson(QJsonDocument::Compact)));
    EXPECT_EQ(imported.document.value(u"project").toObject().value(u"title").toString(), u"T");
    // The first three sources stay: an image data URL, an asset reference and a bundled file. A
    // file URL, a web address, a path that climbs out of its folder, a data URL that is no image
    // and a number are removed. Only the key goes; the node itself remains.
    for (int i = 0; i < 8; ++i) {
        const QJsonObject node = imported.document.value(QStringLiteral("n%1").arg(i)).toObject();
        EXPECT_EQ(node.contains(u"src"), i < 3) << i;
        EXPECT_EQ(node.contains(u"maskSrc"), i < 3) << i;
        EXPECT_EQ(node.value(u"kind").toString(), u"image");
    }
    EXPECT_TRUE(imported.report.hasLoss());
    EXPECT_FALSE(imported.id.isNull());
    // Each read gives a new id, even for the same bytes and the same name.
    EXPECT_NE(AdobeInterchange::read("x", QStringLiteral("a.idml")).id, imported.id);
}

TEST(InterchangeRead, RepliesWithoutDocumentOrReport)
{
    FixtureConverter converter;
    // An empty message marks the reply that must succeed. A document whose values are not all
    // objects is refused as a whole, and a report of the wrong type counts as none. Only a report
    // that is an object gets as far as the decoder and its more exact message.
    const struct {
        const char* reply;
        const char* message;
    } cases[] = {
        {"{report: R}", "No document was imported."},
        {"{document: [], report: R}", "No document was imported."},
        {"{document: {a: 1}, report: R}", "No document was imported."},
        {"{document: {}}", "No document was imported."},
        {"{document: {}, report: 'R'}", "No document was imported."},
        {"{document: {}, report: {format: 'X'}}",
         "The conversion report is not valid: \u201Cdirection\u201D is missing."},
        {"{document: {p: {kind: 'page'}}, report: R}", ""},
    };
    for (const auto& c : cases) {
        // The body of the bridge can be replaced while the converter is installed, so one fixture
        // serves all the rows.
        converter.bridge(QStringLiteral("const R = %1; return JSON.stringify(%2);")
                             .arg(QString::fromLatin1(kReport), QString::fromLatin1(c.reply)));
        const QString message = failureOf([] {
            const InterchangeImport imported = AdobeInterchange::read("x", QStringLiteral("a.psd"));
            // Without a project node the report is stored nowhere.
            EXPECT_EQ(imported.document, object(R"({"p": {"kind": "page"}})"));
        });
        EXPECT_EQ(message, *c.message ? QString::fromUtf8(c.message) : QStringLiteral("(no failure)")) << c.reply;
    }
}

TEST(InterchangeWrite, RefusesAnExportWithoutAFile)
{
    FixtureConverter converter;
    const struct {
        const char* reply;
        const char* message;
    } cases[] = {
        {"{data: '', report: R, extension: 'idml'}", "The export did not produce a file."},
        {"{report: R}", "The export did not produce a file."},
        {"{data: 5, report: R}", "The export did not produce a file."},
        {"{data: 'not*base64', report: R}", "The export did not produce a file."},
        {"{data: 'QUJD'}", "The export did not produce a file."},
        {"{data: 'QUJD', report: {}}", "The conversion report is not valid: \u201Cformat\u201D is missing."},
    };
    for (const auto& c : cases) {
        converter.bridge(QStringLiteral("const R = %1; return JSON.stringify(%2);")
                             .arg(QString::fromLatin1(kReport), QString::fromLatin1(c.reply)));
        EXPECT_EQ(failureOf([] { AdobeInterchange::write({}, QStringLiteral("idml"), QStringLiteral("p"), {}); }),
                  QString::fromUtf8(c.message))
            << c.reply;
    }
}

TEST(InterchangeWrite, PassesTheRequestAndTheExtensionOn)
{
    FixtureConverter converter;
    // The extension is passed on unchanged, so the bridge uses it to send back what it saw: the
    // request's keys in sorted order, the format, the page and the rasters.
    converter.bridge(
        QStringLiteral(
            "return JSON.stringify({data: 'QUJD', extension: Object.keys(request).sort().join(',') + '|' + "
            "request.format + '|' + request.pageID + '|' + JSON.stringify(request.rasters || null), report: %1});")
            .arg(QString::fromLatin1(kReport)));
    const InterchangeExport withRasters =
        AdobeInterchange::write({}, QStringLiteral("pptx"), QStringLiteral("p1"), object(R"({"p1": "data:x"})"));
    EXPECT_EQ(withRasters.data, "ABC");
    EXPECT_EQ(withRasters.fileExtension, uR"(document,format,operation,pageID,rasters|pptx|p1|{"p1":"data:x"})");
    EXPECT_EQ(withRasters.report.format, u"IDML");
    const InterchangeExport without = AdobeInterchange::write({}, QStringLiteral("svg"), QStringLiteral("p2"), {});
    // Without rasters the key is absent from the request, not present with a null value; the list
    // of keys shows the difference.
    EXPECT_EQ(without.fileExtension, u"document,format,operation,pageID|svg|p2|null");
}

namespace {

// Stand-ins for the raster flattening and the asset store of the application.
class FakeRasters : public RasterExport {
public:
    void prepared(const QJsonObject& document, LiveLink*, const QSet<QString>& pageIDs, bool forPrinting,
                  std::function<void(QJsonObject, std::optional<QString>)> done) override
    {
        seen = document;
        pages = pageIDs;
        printing = forPrinting;
        // A set failure is reported with an empty document, and nothing is flattened.
        if (failure) {
            done({}, failure);
            return;
        }
        QJsonObject result = document;
        for (auto it = result.begin(); it != result.end(); ++it) {
            QJsonObject node = it->toObject();
            // Hidden nodes are passed over. An image that is hidden in the document therefore
            // comes back flattened only if preparation shows it for the length of this call.
            if (node.contains(u"rastrel") && !node.value(u"hidden").toBool()) {
                node.remove(u"rastrel");
                node.insert(u"src"_s, u"data:image/png;base64,FLAT"_s);
            }
            *it = node;
        }
        done(result, std::nullopt);
    }
    QJsonObject seen;
    QSet<QString> pages;
    // Starts as true so that finding false afterwards proves that the call set it.
    bool printing = true;
    std::optional<QString> failure;
};

class FakeAssets : public AssetStore {
public:
    // With nothing cached, each reference has to be asked for through load(), where it is
    // recorded.
    bool isCached(const QString&) const override { return false; }
    void load(const QString& reference, LiveLink*, std::function<void(std::optional<QString>)> done) override
    {
        // Delivers no bytes: it only reports that loading has ended, or why it failed. The bytes
        // come from the renderer's asset service, which the fixture below sets.
        loaded.append(reference);
        done(failure);
    }
    QStringList loaded;
    std::optional<QString> failure;
};

const QString kAsset =
    QStringLiteral("brevant-asset:11111111-1111-1111-1111-111111111111:") + QStringLiteral("b").repeated(64);

// Installs both fakes and an asset service that knows a single reference. All three are global, so
// they have to be taken back before the members they point to are destroyed.
class InterchangePrepare : public ::testing::Test {
protected:
    InterchangePrepare()
    {
        EditorServices::setRasterExport(&m_rasters);
        EditorServices::setAssetStore(&m_assets);
        // Starts from the services in force and replaces only the asset lookup, so everything else
        // in the renderer works as before.
        PageRenderer::Services services = m_before;
        services.assets = [this](const QString& reference) -> std::optional<QByteArray> {
            if (reference != kAsset)
                return std::nullopt;
            // The lambda reads the member when it is called, so it does not matter that the JPEG
            // is encoded only after the services are set.
            return m_jpeg;
        };
        PageRenderer::setDefaultServices(services);
        QBuffer buffer(&m_jpeg);
        buffer.open(QIODevice::WriteOnly);
        solid(4, 4, qRgb(0, 128, 0)).save(&buffer, "JPEG");
    }
    ~InterchangePrepare() override
    {
        // Has to happen in the destructor's body: the lambda holds this fixture, and the members
        // are destroyed right after the body ends.
        EditorServices::setRasterExport(nullptr);
        EditorServices::setAssetStore(nullptr);
        PageRenderer::setDefaultServices(m_before);
    }

    QJsonObject prepared(const QJsonObject& document, std::optional<QSet<QString>> pages = std::nullopt)
    {
        // Waits for the asynchronous preparation and turns a failure back into an exception, so
        // that failureOf can be used here as it is for direct calls.
        auto [result, failure] =
            brevant::testing::settle(AdobeInterchange::prepare(document, nullptr, std::move(pages)));
        if (!result)
            throw BrevantError(failure);
        return *result;
    }

    // Initialised before the constructor's body runs, so it holds the services as they were before
    // the fixture changed them.
    PageRenderer::Services m_before = PageRenderer::defaultServices();
    FakeRasters m_rasters;
    FakeAssets m_assets;
    QByteArray m_jpeg;
};

} // namespace

TEST_F(InterchangePrepare, FlattensHiddenImagesAndRestoresTheirHidden)
{
    const QJsonObject document = object(R"({
      "p": {"kind": "page", "width": 10, "height": 10},
      "shown": {"kind": "image", "page": "p", "rastrel": "R"},
      "hidden": {"kind": "image", "page": "p", "rastrel": "R", "hidden": true},
      "hiddenRect": {"kind": "rect", "page": "p", "hidden": true},
      "q": {"kind": "page"}
    })");
    const QJsonObject result = prepared(document);
    EXPECT_FALSE(m_rasters.printing);
    // When no pages are named, all pages of the document are passed on; the set given in the
    // second call below goes through unchanged.
    EXPECT_EQ(m_rasters.pages, (QSet<QString>{u"p"_s, u"q"_s}));
    // The hidden image reaches the flattening as shown, otherwise it would be skipped and exported
    // without its picture. The hidden rectangle has nothing to flatten and stays hidden.
    EXPECT_EQ(m_rasters.seen.value(u"hidden").toObject().value(u"hidden"), QJsonValue(false));
    EXPECT_EQ(m_rasters.seen.value(u"hiddenRect").toObject().value(u"hidden"), QJsonValue(true));
    // The new picture is kept and "hidden" is true again, so the image does not turn visible in
    // the exported file.
    EXPECT_EQ(result.value(u"hidden").toObject(),
              object(R"({"kind": "image", "page": "p", "src": "data:image/png;base64,FLAT", "hidden": true})"));
    // A node without "hidden" has none afterwards.
    EXPECT_EQ(result.value(u"shown").toObject(),
              object(R"({"kind": "image", "page": "p", "src": "data:image/png;base64,FLAT"})"));
    EXPECT_EQ(result.value(u"hiddenRect").toObject(), document.value(u"hiddenRect").toObject());

    prepared(document, QSet<QString>{u"q"_s});
    EXPECT_EQ(m_rasters.pages, QSet<QString>{u"q"_s});
}

TEST_F(InterchangePrepare, InlinesAssetReferences)
{
    QJsonObject document = object(R"({"p": {"kind": "page"}, "i": {"kind": "image", "page": "p"}})");
    QJsonObject image = document.value(u"i").toObject();
    // Added in code because the reference is built at run time and cannot stand in the JSON
    // literal.
    image.insert(u"src"_s, kAsset);
    image.insert(u"maskSrc"_s, kAsset);
    document.insert(u"i"_s, image);
    const QJsonObject result = prepared(document).value(u"i").toObject();
    // The bytes of the asset are embedded as they are, without encoding the JPEG again.
    const QString expected = QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(m_jpeg.toBase64());
    EXPECT_EQ(result.value(u"src").toString(), expected);
    EXPECT_EQ(result.value(u"maskSrc").toString(), expected);
    EXPECT_EQ(m_assets.loaded, QStringList{kAsset}); // once for both keys

    m_assets.failure = u"Connect to the hosted document to download its image assets."_s;
    EXPECT_EQ(failureOf([&] { prepared(document); }), *m_assets.failure);
    EditorServices::setAssetStore(nullptr);
    EXPECT_EQ(failureOf([&] { prepared(document); }), u"Image asset unavailable.");
    // The asset store is still missing at this point, yet the raster failure is the one reported:
    // flattening comes before the assets are fetched.
    m_rasters.failure = u"Full-resolution image export currently supports up to 64 megapixels."_s;
    EXPECT_EQ(failureOf([&] { prepared(document); }), *m_rasters.failure);
}

namespace {

class InterchangeRasters : public ::testing::Test {
protected:
    brevant::testing::WithRendererServices m_services;
};

QJsonObject pageOf(int width, int height, const char* fill = "#FFFFFF")
{
    return QJsonObject{{u"kind"_s, u"page"_s},
                       {u"name"_s, u"Slide"_s},
                       {u"width"_s, width},
                       {u"height"_s, height},
                       {u"fill"_s, QString::fromLatin1(fill)}};
}

// Each rectangle starts at the top and is 10 high, so on a page of height 10 it fills a whole
// column, and one pixel is enough to tell whether it was drawn.
QJsonObject rectOn(const char* page, int x, int width, const char* fill, double order)
{
    return QJsonObject{{u"kind"_s, u"rect"_s},
                       {u"page"_s, QString::fromLatin1(page)},
                       {u"x"_s, x},
                       {u"y"_s, 0},
                       {u"width"_s, width},
                       {u"height"_s, 10},
                       {u"fill"_s, QString::fromLatin1(fill)},
                       {u"order"_s, order}};
}

} // namespace

TEST_F(InterchangeRasters, EmbeddedImagesKeepPngAndJpegAndReencodeTheRest)
{
    const QString jpeg = pngURL(solid(3, 3, qRgb(200, 0, 0)), "JPEG");
    const QString webp = pngURL(solid(3, 2, qRgb(0, 0, 200)), "WEBP");
    ASSERT_TRUE(webp.startsWith(u"data:image/webp;base64,"));
    // A deleted node is left alone even though its asset cannot be loaded, and so are an empty
    // source and one that is not text. None of them may stop the export.
    QJsonObject document{
        {u"jpeg"_s, QJsonObject{{u"src"_s, jpeg}}},
        {u"both"_s, QJsonObject{{u"src"_s, webp}, {u"maskSrc"_s, webp}}},
        {u"gone"_s, QJsonObject{{u"deleted"_s, true}, {u"src"_s, kAsset}}},
        {u"empty"_s, QJsonObject{{u"src"_s, u""_s}, {u"maskSrc"_s, 3}}},
    };
    const QJsonObject result = AdobeInterchange::embeddedImages(document);
    // The JPEG comes back as the same text, so it was not decoded and compressed a second time,
    // which would have cost quality.
    EXPECT_EQ(result.value(u"jpeg").toObject().value(u"src").toString(), jpeg);
    for (const char16_t* key : {u"src", u"maskSrc"}) {
        const QString value = result.value(u"both").toObject().value(QStringView(key)).toString();
        EXPECT_TRUE(value.startsWith(u"data:image/png;base64,"));
        // The size of 3 by 2 shows that the PNG holds the decoded WebP picture, and not its old
        // bytes under a new type.
        EXPECT_EQ(imageOf(value).size(), QSize(3, 2));
    }
    EXPECT_EQ(result.value(u"gone").toObject(), document.value(u"gone").toObject());
    EXPECT_EQ(result.value(u"empty").toObject(), document.value(u"empty").toObject());

    // A path to a bundled file becomes the content of that file, byte for byte.
    const QString sample = AdobeInterchange::embeddedImages({{u"s"_s, QJsonObject{{u"src"_s, u"assets/forest.jpg"_s}}}})
                               .value(u"s")
                               .toObject()
                               .value(u"src")
                               .toString();
    QFile forest(Resource::path(QStringLiteral("assets/forest.jpg")));
    ASSERT_TRUE(forest.open(QIODevice::ReadOnly));
    EXPECT_EQ(sample, QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(forest.readAll().toBase64()));

    document.insert(u"missing"_s, QJsonObject{{u"name"_s, u"Hero & Co"_s}, {u"src"_s, kAsset}});
    // The Base64 decodes to three bytes that are no picture, so encoding it as PNG must fail.
    document.insert(u"unnamed"_s, QJsonObject{{u"src"_s, u"data:image/gif;base64,AAAA"_s}});
    document.remove(u"missing"_s);
    // A node without a name is reported by its id, so the user still learns which object is meant;
    // the next case has a name and uses it unchanged.
    EXPECT_EQ(failureOf([&] { AdobeInterchange::embeddedImages(document); }),
              u"Cannot embed image for unnamed. Wait for the image to download, then try exporting again.");
    document.remove(u"unnamed"_s);
    document.insert(u"missing"_s, QJsonObject{{u"name"_s, u"Hero & Co"_s}, {u"src"_s, kAsset}});
    EXPECT_EQ(failureOf([&] { AdobeInterchange::embeddedImages(document); }),
              u"Cannot embed image for Hero & Co. Wait for the image to download, then try exporting again.");
}

TEST_F(InterchangeRasters, SlidesAtMost3840PixelsOnTheLongerSide)
{
    FixtureConverter converter;
    // The converter decides which slides need a picture. This plan asks for every page and leaves
    // out the rectangle, which shares the document with the pages.
    converter.bridge(QStringLiteral("if (request.format !== 'pptx-plan') throw 'wrong request';"
                                    "return JSON.stringify({render: Object.keys(request.document).filter("
                                    "(id) => request.document[id].kind === 'page').sort()});"));
    const QJsonObject deck{
        {u"a"_s, pageOf(1920, 1080)}, {u"b"_s, pageOf(7680, 4320)}, {u"r"_s, rectOn("a", 0, 10, "#FF0000", 1)}};
    const QJsonObject rasters = AdobeInterchange::slideRasters(deck);
    ASSERT_EQ(rasters.keys(), (QStringList{u"a"_s, u"b"_s}));
    EXPECT_EQ(imageOf(rasters.value(u"a").toString()).size(), QSize(1920, 1080));
    // 7680 by 4320 is halved, since 3840 / 7680 = 0.5, giving 3840 by 2160. The smaller page above
    // keeps its size: it is neither reduced nor enlarged to the limit.
    EXPECT_EQ(imageOf(rasters.value(u"b").toString()).size(), QSize(3840, 2160));
    EXPECT_EQ(imageOf(rasters.value(u"a").toString()).pixel(5, 5), qRgb(255, 0, 0));

    // An empty list is a valid plan and gives no rasters. A missing list, one that is not an array
    // and an entry that is not text share one sentence; an id the document does not have gets its
    // own.
    const struct {
        const char* plan;
        const char* message;
    } cases[] = {
        {"{render: []}", ""},
        {"{}", "Could not prepare slides."},
        {"{render: 'a'}", "Could not prepare slides."},
        {"{render: [3]}", "Could not prepare slides."},
        {"{render: ['nope']}", "A slide is missing."},

    };
    for (const auto& c : cases) {
        converter.bridge(QStringLiteral("return JSON.stringify(%1);").arg(QString::fromLatin1(c.plan)));
        const QString message = failureOf([&] { EXPECT_TRUE(AdobeInterchange::slideRasters(deck).isEmpty()); });
        EXPECT_EQ(message, *c.message ? QString::fromUtf8(c.message) : QStringLiteral("(no failure)")) << c.plan;
    }
}

TEST_F(InterchangeRasters, PhotoshopLayersAreDrawnAlone)
{
    // The page is four columns of ten: left, hidden, child, and last the frame with inFrame on top
    // of it. The reference covers all four in black and is the highest, so it would show
    // everywhere if it were drawn.
    QJsonObject document{
        {u"project"_s, QJsonObject{{u"kind"_s, u"project"_s}}},
        {u"p"_s, pageOf(40, 10, "#00FF00")},
        {u"left"_s, rectOn("p", 0, 10, "#FF0000", 1)},
        {u"hidden"_s, rectOn("p", 10, 10, "#0000FF", 2)},
        {u"group"_s,
         QJsonObject{
             {u"kind"_s, u"rect"_s}, {u"isGroup"_s, true}, {u"page"_s, u"p"_s}, {u"opacity"_s, 0.2}, {u"order"_s, 3}}},
        {u"child"_s, rectOn("p", 20, 10, "#FFFF00", 4)},
        {u"frame"_s, rectOn("p", 30, 10, "#000000", 5)},
        {u"inFrame"_s, rectOn("p", 30, 10, "#FF00FF", 6)},
        {u"elsewhere"_s, rectOn("q", 0, 10, "#FFFFFF", 1)},
        {u"q"_s, pageOf(10, 10)},
        {u"reference"_s, rectOn("p", 0, 40, "#000000", 9)},
    };
    // Nodes are read as copies, so each changed one is inserted again under its key.
    QJsonObject hidden = document.value(u"hidden").toObject();
    hidden.insert(u"hidden"_s, true);
    document.insert(u"hidden"_s, hidden);
    QJsonObject child = document.value(u"child").toObject();
    child.insert(u"groupID"_s, u"group"_s);
    document.insert(u"child"_s, child);
    QJsonObject frame = document.value(u"frame").toObject();
    frame.insert(u"isFrame"_s, true);
    document.insert(u"frame"_s, frame);
    QJsonObject inFrame = document.value(u"inFrame").toObject();
    inFrame.insert(u"parentFrame"_s, u"frame"_s);
    document.insert(u"inFrame"_s, inFrame);
    QJsonObject reference = document.value(u"reference").toObject();
    reference.insert(u"psdReference"_s, true);
    document.insert(u"reference"_s, reference);

    const QJsonObject rasters = AdobeInterchange::photoshopRasters(document, u"p"_s);
    // The keys come back in alphabetical order. The group has no picture of its own, and the
    // reference and the rectangle on the other page have none either.
    EXPECT_EQ(rasters.keys(),
              (QStringList{u"child"_s, u"composite"_s, u"frame"_s, u"hidden"_s, u"inFrame"_s, u"left"_s}));
    const QImage composite = imageOf(rasters.value(u"composite").toString());
    ASSERT_EQ(composite.size(), QSize(40, 10));
    EXPECT_EQ(composite.pixel(5, 5), qRgb(255, 0, 0));
    EXPECT_EQ(composite.pixel(15, 5), qRgb(0, 255, 0)); // the hidden layer is not in the composite
    // The content of the frame covers the frame in the composite, while each of them is drawn
    // without the other in its own layer below.
    EXPECT_EQ(composite.pixel(35, 5), qRgb(255, 0, 255));

    // The hidden layer is drawn in full colour, so it can be switched on again in the exported
    // file. The child is plain yellow although its group has an opacity of 0.2: the group's fading
    // is not drawn into the child's pixels.
    const struct {
        const char16_t* layer;
        int x;
        QRgb colour;
    } alone[] = {{u"left", 5, qRgb(255, 0, 0)},
                 {u"hidden", 15, qRgb(0, 0, 255)},
                 {u"child", 25, qRgb(255, 255, 0)},
                 {u"frame", 35, qRgb(0, 0, 0)},
                 {u"inFrame", 35, qRgb(255, 0, 255)}};
    for (const auto& a : alone) {
        const QImage image = imageOf(rasters.value(QStringView(a.layer)).toString());
        ASSERT_EQ(image.size(), QSize(40, 10)) << QStringView(a.layer).toString().toStdString();
        // Tests the middle of each column: 5, 15, 25 and 35. Only the layer's own column may have
        // colour; the others have to be fully transparent, so the page's green fill is absent too.
        for (int x = 0; x < 40; x += 10) {
            const QRgb pixel = image.pixel(x + 5, 5);
            if (x / 10 == a.x / 10)
                EXPECT_EQ(pixel, a.colour) << QStringView(a.layer).toString().toStdString() << " at " << x;
            else
                EXPECT_EQ(qAlpha(pixel), 0) << QStringView(a.layer).toString().toStdString() << " at " << x;
        }
    }
}

TEST_F(InterchangeRasters, PhotoshopLimits)
{
    // 8192 * 8192 is exactly 64 * 1024 * 1024 pixels, which the page limit allows, but one layer
    // on top exceeds the memory budget. One more column breaks the page limit itself, and a page
    // that does not exist gets the same sentence. 16001 by 100 is only 1.6 million pixels, so it
    // passes both and fails when it is drawn.
    const struct {
        QJsonObject document;
        const char* message;
    } cases[] = {
        {QJsonObject{{u"p"_s, pageOf(8192, 8192)}, {u"r"_s, rectOn("p", 0, 10, "#FF0000", 1)}},
         "This layered PSD exceeds the current conversion memory budget."},
        {QJsonObject{{u"p"_s, pageOf(8193, 8192)}}, "PSD export currently supports pages up to 64 megapixels."},
        {QJsonObject{{u"q"_s, pageOf(10, 10)}}, "PSD export currently supports pages up to 64 megapixels."},
        {QJsonObject{{u"p"_s, pageOf(16001, 100)}}, "A Photoshop layer could not be rendered."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failureOf([&] { AdobeInterchange::photoshopRasters(c.document, u"p"_s); }),
                  QString::fromLatin1(c.message))
            << c.message;
}

// The application's own converter: its refusals read as the sentences it wrote, and of
// the import's types it reads SVG, IDML and Photoshop files.
TEST(InterchangeRead, TheConverterRefusesWithItsSentences)
{
    // The content is the same in every row, so the differing sentences come from the extension
    // alone. The first two types are known and fail in their parsers; the other two are refused
    // for what they are.
    const struct {
        const char* name;
        const char* refusal;
    } cases[] = {
        {"poster.svg", "The file is not well-formed XML: there is text outside the root element."},
        {"Layout.IDML", "This file is not a readable zip archive."},
        {"Book.indd", "InDesign documents cannot be read directly. Export IDML from InDesign and import that file."},
        {"notes.txt", "This file type cannot be imported."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failureOf([&] { AdobeInterchange::read("bytes", QString::fromLatin1(c.name)); }),
                  QString::fromUtf8(c.refusal))
            << c.name;
    // The order counts in this comparison. PDF and AI files are not in the list, as they take
    // another route on import.
    EXPECT_EQ(AdobeInterchange::convertedExtensions(), (QStringList{u"svg"_s, u"idml"_s, u"psd"_s, u"psb"_s}));
}
