/*
 * Exercises the two halves of the print check on small JSON documents: PrintChecks::records, which
 * turns nodes into one record each, and PrintChecks::issues, which hands such records to a rules
 * script and returns its findings. Most tests build a table of cases, put each node in a document
 * under a short id and read that id's record back through recordsOf. The asset store and the
 * resource folder are process-wide settings, so a test that replaces one puts it back before it
 * ends. Widths that decide an overflow are measured at run time with Typography, so the limits
 * follow the font in use.
 */
#include "output/Preflight.h"

#include "core/BrevantError.h"
#include "core/Resource.h"
#include "model/EditorServices.h"
#include "pdf/PdfSupport.h"
#include "text/TextLayout.h"
#include "text/Typography.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brevant;
using namespace Qt::StringLiterals;

namespace {

// Text that does not parse gives an empty object and no error, so a typo in a fixture shows up as
// failed expectations further on. In raw strings a \n stays a JSON escape and becomes a line break
// only here.
QJsonObject json(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

// The records by node id.
QHash<QString, QJsonObject> recordsOf(const QJsonObject& document, const QHash<QString, QString>& links = {})
{
    QHash<QString, QJsonObject> out;
    // Keying by id drops the order of the records, and a repeated id would keep the last one.
    // Tests that care about order go through PrintChecks::issues instead.
    for (const QJsonValue& r : PrintChecks::records(document, links))
        out.insert(r.toObject().value(u"id").toString(), r.toObject());
    return out;
}

QStringList strings(const QJsonValue& array)
{
    // A missing or non-array value also comes out as an empty list, so callers that expect an
    // empty list must check the type first.
    QStringList out;
    for (const QJsonValue& v : array.toArray())
        out.append(v.toString());
    return out;
}

// A real picture of 4 by 3 pixels, for nodes whose source has to decode.
QString pngData() { return brevant::testing::pngDataUrl(QSize(4, 3)); }

// Stands in for the asset store with a rule that needs no files: a reference counts as cached when
// it ends in a lower-case a. Loading does nothing and never calls back, so a check that waited for
// a load would get no answer.
class CachedAssets final : public AssetStore {
public:
    bool isCached(const QString& reference) const override { return reference.endsWith(u'a'); }
    void load(const QString&, LiveLink*, std::function<void(std::optional<QString>)>) override { }
};

} // namespace

TEST(Preflight, FontsAreMissingUnlessInstalledInAnyCaseOrDesigned)
{
    struct Case {
        const char* name;
        const char* node;
        // The expected names in the order found, spelled as the node spells them and with repeats
        // kept.
        QStringList missing;
    };
    // The designed family passes with a code of five upper-case characters; the same code in lower
    // case, or one of four characters, makes the whole name missing. A font named by the node and
    // again by a run is listed twice, since the record does not merge duplicates. The runs are
    // JSON text inside a JSON string, hence the doubled quoting.
    const QList<Case> cases = {
        {"designed family", R"({"font":"Vesk Tolm AB12C"})", {}},
        {"designed name with a lower-case code", R"({"font":"Vesk Tolm ab12c"})", {u"Vesk Tolm ab12c"_s}},
        {"designed name with a short code", R"({"font":"Vesk Pelo AB12"})", {u"Vesk Pelo AB12"_s}},
        {"any case", R"({"font":"MANROPE","fontFace":"dmsans-regular"})", {}},
        {"named twice",
         R"({"font":"Nowhere Grotesk","textRuns":"[{\"start\":0,\"length\":2,\"style\":{\"font\":\"Nowhere Grotesk\"}}]"})",
         {u"Nowhere Grotesk"_s, u"Nowhere Grotesk"_s}},
        {"everything installed", R"({"font":"DejaVu Sans"})", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject node = json(c.node);
        node.insert(u"kind"_s, u"text"_s);
        node.insert(u"text"_s, u"Hi"_s);
        node.insert(u"width"_s, 300);
        node.insert(u"height"_s, 100);
        const QJsonObject record = recordsOf({{u"t"_s, node}}).value(u"t"_s);
        // Without this, a record that is absent or lacks the list would pass every case that
        // expects no missing fonts.
        ASSERT_TRUE(record.value(u"missingFonts").isArray());
        EXPECT_EQ(strings(record.value(u"missingFonts")), c.missing);
    }
}

TEST(Preflight, FreeTextOverflowsByHeightOrByAMeasuredLine)
{
    QJsonObject base = json(R"({"kind":"text","font":"DejaVu Sans","size":10,"leading":1.5,"text":"one\ntwo\nthree"})");
    // The longest of the three lines, measured in the node's own font, so the width cases sit just
    // either side of the limit whatever the font's metrics are.
    const double widest = Typography::line(u"three"_s, Typography::font(base), Qt::black).width;
    struct Case {
        const char* name;
        double width, height;
        bool overflow;
    };
    // Both directions allow half a unit. Three lines at size 10 and leading 1.5 need 40, so 39.5
    // still fits and 39.4 does not. The height cases get 10 units of spare width and the width
    // cases a height of 50, so each case tests one limit alone.
    const QList<Case> cases = {
        {"height 39.5 holds three lines of 40", widest + 10, 39.5, false},
        {"height 39.4 does not", widest + 10, 39.4, true},
        {"a line exactly 0.5 wider", widest - 0.5, 50, false},
        {"a line wider than that", widest - 0.52, 50, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject node = base;
        node.insert(u"width"_s, c.width);
        node.insert(u"height"_s, c.height);
        // Comparing JSON values rather than calling toBool makes a missing key fail, even where
        // false is expected.
        EXPECT_EQ(recordsOf({{u"t"_s, node}}).value(u"t"_s).value(u"overflow"), QJsonValue(c.overflow));
    }
    // A height of 50 holds the 40 needed, so the overflow expected here comes from the absent
    // width alone.
    base.insert(u"height"_s, 50);
    EXPECT_EQ(recordsOf({{u"t"_s, base}}).value(u"t"_s).value(u"overflow"), QJsonValue(true)) << "no width";
}

// A free text of one line of 300,000 characters: overflowing or not as its whole
// line measures, and a check that is cancelled while it measures stops inside the node.
TEST(Preflight, AHugeLineOverflowsAsItsWholeLineMeasuresAndCanBeCancelledWithinIt)
{
    QString line;
    for (int i = 0; i < 60000; ++i)
        line += u"word "_s;
    QJsonObject node = json(R"({"kind":"text","font":"DejaVu Sans","size":10,"height":20})");
    node.insert(u"text"_s, line);
    // Measured before a width is set, as one unbroken line. The cases then stay 20 units away from
    // it, far more than the half unit of tolerance, and the height of 20 leaves room for the
    // single line.
    const double whole = Typography::line(line, Typography::font(node), Qt::black).width;
    for (const auto& [width, overflow] :
         {std::pair{300.0, true}, std::pair{whole - 20, true}, std::pair{whole + 20, false}}) {
        node.insert(u"width"_s, width);
        EXPECT_EQ(recordsOf({{u"t"_s, node}}).value(u"t"_s).value(u"overflow"), QJsonValue(overflow)) << width;
    }
    // Asked once before the node, then inside it.
    int asks = 0;
    // The callback answers false on the first ask and true on the second. The exact count
    // afterwards shows that the measuring asks again by itself and that nothing asks once it has
    // been told to stop.
    EXPECT_THROW(PrintChecks::records({{u"t"_s, node}}, {}, [&] { return ++asks > 1; }), PreflightCancelled);
    EXPECT_EQ(asks, 2);
}

TEST(Preflight, AStoryGetsItsLayoutOnTheFirstFrameAndItsOverflowOnTheLast)
{
    // A, B and C are one chain: textNext points forward and textFlowRoot points back to A, which
    // alone holds the text and font. D has no links, so it is first and last frame at once and its
    // record shows the overflow result of a story that fits.
    const QJsonObject document = json(R"({
        "A":{"kind":"text","textLayout":"paragraph","font":"DejaVu Sans","size":20,"width":80,"height":30,
             "textNext":"B","text":"Words enough to run through every frame of this story and beyond it"},
        "B":{"kind":"text","textLayout":"paragraph","textFlowRoot":"A","textNext":"C","width":80,"height":30},
        "C":{"kind":"text","textLayout":"paragraph","textFlowRoot":"A","width":80,"height":30},
        "D":{"kind":"text","textLayout":"paragraph","font":"DejaVu Sans","size":10,"width":200,"height":60,"text":"Fits"}})");
    const auto records = recordsOf(document);
    EXPECT_EQ(records.value(u"A"_s).value(u"platformLayout"), QJsonValue(true));
    // The key must be absent, not false: a frame with a successor does not say whether the story
    // fits, because the rest may still find room further on.
    EXPECT_FALSE(records.value(u"A"_s).contains(u"overflow"));
    EXPECT_FALSE(records.value(u"B"_s).contains(u"platformLayout"));
    EXPECT_FALSE(records.value(u"B"_s).contains(u"overflow"));
    EXPECT_FALSE(records.value(u"C"_s).contains(u"platformLayout"));
    EXPECT_EQ(records.value(u"C"_s).value(u"overflow"), QJsonValue(true));
    EXPECT_EQ(records.value(u"D"_s).value(u"overflow"), QJsonValue(false));
}

TEST(Preflight, LinkStatesAndSources)
{
    // The part after the last colon is the digest. This one ends in a and is therefore cached by
    // the store above, the next ends in b and is not, and the third shares this digest under a
    // different id.
    const QString asset = u"brevant-asset:0123abcd-0000-4000-8000-00000000abcd:"_s + QString(64, u'a');
    const QString other = u"brevant-asset:0123abcd-0000-4000-8000-00000000abcd:"_s + QString(64, u'b');
    const QString moved = u"brevant-asset:ffffffff-0000-4000-8000-00000000abcd:"_s + QString(64, u'a');
    struct Case {
        const char* name;
        QJsonObject node;
        // No value means the table has no entry for the link, while an empty string is an entry
        // for a link that could not be reached. The two lead to different states.
        std::optional<QString> link; // the value in the link table
        QString state; // "" for none
        bool broken;
    };
    // The fixed id L is the key under which the loop enters the case's link value.
    const auto image = [](const QString& src, bool pinned = false) {
        QJsonObject node{{u"kind"_s, u"image"_s}, {u"src"_s, src}, {u"linkedImageID"_s, u"L"_s}};
        if (pinned)
            node.insert(u"linkPinned"_s, true);
        return node;
    };
    // The link state and the broken mark are separate: an unreachable or changed link still has a
    // cached picture and is not broken. A change is judged by digest, so a new id with the same
    // digest gives no state, and pinning silences even an unreachable link. The last case shows
    // that a mask picture is checked on a node that is no image.
    const QList<Case> cases = {
        {"unreachable link", image(asset), u""_s, u"unavailable"_s, false},
        {"other digest", image(asset), other, u"changed"_s, false},
        {"same digest", image(asset), moved, {}, false},
        {"pinned", image(asset, true), u""_s, {}, false},
        {"not looked up", image(asset), std::nullopt, {}, false},
        {"inline picture", image(pngData()), std::nullopt, {}, false},
        {"inline without a comma", image(u"data:image/png;base64"_s), std::nullopt, {}, true},
        {"inline not base64", image(u"data:image/png;base64,@@"_s), std::nullopt, {}, true},
        {"inline not a picture", image(u"data:image/png;base64,aGVsbG8="_s), std::nullopt, {}, true},
        {"upper-case digest",
         image(asset.toUpper().replace(u"BREVANT-ASSET"_s, u"brevant-asset"_s)),
         std::nullopt,
         {},
         true},
        {"not cached", image(other), std::nullopt, {}, true},
        {"web address", image(u"https://example.com/a.png"_s), std::nullopt, {}, true},
        {"empty", image({}), std::nullopt, {}, true},
        {"mask of a shape",
         QJsonObject{{u"kind"_s, u"rect"_s}, {u"maskType"_s, u"image"_s}, {u"maskSrc"_s, u"nowhere.png"_s}},
         std::nullopt,
         {},
         true},
    };
    CachedAssets assets;
    EditorServices::setAssetStore(&assets);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QHash<QString, QString> links;
        if (c.link)
            links.insert(u"L"_s, *c.link);
        const QJsonObject record = recordsOf({{u"n"_s, c.node}}, links).value(u"n"_s);
        EXPECT_EQ(record.value(u"link").toString(), c.state);
        // A sound source leaves the key out altogether, so its presence is what counts.
        EXPECT_EQ(record.contains(u"broken"), c.broken);
    }
    // The store is a local object, so the global pointer has to be cleared before the test
    // returns. The next line then uses the cleared state: a reference that was cached a moment ago
    // counts as broken when there is no store to ask.
    EditorServices::setAssetStore(nullptr);
    EXPECT_TRUE(recordsOf({{u"n"_s, image(asset)}}).value(u"n"_s).contains(u"broken")) << "no asset store";
}

TEST(Preflight, RecordsCopyTheirKeysAndSkipHiddenAndProjectNodes)
{
    // Each dropped node goes for its own reason: the project by kind, f because it is hidden, in
    // because its parent frame is hidden, and gone because it is deleted.
    const QJsonObject document = json(R"({
        "project":{"kind":"project","name":"Doc"},
        "p":{"kind":"page","name":"Cover","format":"A4","bleed":3,"width":420,"height":594},
        "f":{"kind":"frame","isFrame":true,"page":"p","hidden":true},
        "in":{"kind":"rect","page":"p","parentFrame":"f"},
        "gone":{"kind":"rect","page":"p","deleted":true},
        "r":{"kind":"rect","page":"p","x":1,"y":2,"strokeWidth":0.1,"fill":"#FF0000","rotation":15}})");
    const auto records = recordsOf(document);
    EXPECT_EQ(QSet<QString>(records.keyBegin(), records.keyEnd()), (QSet<QString>{u"p"_s, u"r"_s}));
    // The whole object is compared, so a key too many fails as well; fill, for instance, must not
    // be carried over.
    EXPECT_EQ(records.value(u"r"_s),
              json(R"({"id":"r","kind":"rect","page":"p","x":1,"y":2,"strokeWidth":0.1,"rotation":15})"));
    EXPECT_EQ(records.value(u"p"_s).value(u"print"), QJsonValue(true));
    // Units per millimetre, worked out from the page: A4 is 210 mm wide and the page 420 units,
    // which gives 2.
    EXPECT_EQ(records.value(u"p"_s).value(u"units"), QJsonValue(2));
    bool asked = false;
    // The assignment also returns true, so the check is cancelled the first time it asks.
    EXPECT_THROW(PrintChecks::records(document, {}, [&] { return asked = true; }), PreflightCancelled);
    EXPECT_TRUE(asked);
}

// The rules script's answers as issues, and its failures.
TEST(Preflight, FindingsBecomeIssuesAndFailuresStopTheCheck)
{
    struct Case {
        const char* name;
        const char* script;
        // An empty list is a valid answer and differs from no value, which stands for a failed
        // check.
        std::optional<QList<PreflightIssue>> issues; // none: "Preflight could not finish"
    };
    // The function is found with or without the export keyword. In the first case the second
    // finding gives a number as its code and no message, and both arrive as empty strings; its
    // location is just the page name, as it is about the page itself. One element that is no
    // object fails the whole answer instead of being skipped.
    const QList<Case> cases = {
        {"findings",
         "export function preflightIssues(records) {\n"
         "  return [{page: 'p', id: 'n', code: 'c', message: 'Check it before export now.', pageName: 'Cover',"
         " name: 'Title'},\n"
         "          {page: 'p', id: 'p', code: records.length, pageName: 'Cover', name: 'Cover'}];\n}\n",
         QList<PreflightIssue>{{u"p"_s, u"n"_s, u"c"_s, u"Check it before export now."_s, u"Cover \u203A Title"_s},
                               {u"p"_s, u"p"_s, {}, {}, u"Cover"_s}}},
        {"none", "function preflightIssues() { return []; }", QList<PreflightIssue>{}},
        {"an element that is no object", "function preflightIssues() { return [{}, 1]; }", std::nullopt},
        {"an exception", "function preflightIssues() { throw new Error('no'); }", std::nullopt},
        {"no list", "function preflightIssues() { return null; }", std::nullopt},
        {"no function", "const rules = 1;", std::nullopt},
        {"a broken script", "function preflightIssues( {", std::nullopt},
    };
    PrintChecks::availableFonts(); // the interface fonts are registered from the real resources
    const QJsonObject document = json(R"({"p":{"kind":"page","name":"Cover"},"n":{"kind":"rect","page":"p"}})");
    QTemporaryDir folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(folder.filePath(u"preflight.js"_s));
        // The same file is rewritten for each case, so it is truncated to keep the tail of a
        // longer script out of a shorter one. Closing it writes the text out before the check
        // reads it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.script);
        file.close();
        Resource::overrideFolder(folder.path());
        std::optional<QList<PreflightIssue>> got;
        QString error;
        try {
            got = PrintChecks::issues(document, {});
        } catch (const BrevantError& e) {
            error = e.message();
        }
        // Undone before the assertions, because a failing ASSERT_TRUE leaves the test at once and
        // would keep the override in place for later tests.
        Resource::overrideFolder({});
        if (c.issues) {
            ASSERT_TRUE(got) << error.toStdString();
            EXPECT_EQ(*got, *c.issues);
        } else {
            // The error stays empty when nothing was thrown, so a broken script that passes
            // unnoticed fails here too.
            EXPECT_EQ(error, u"Preflight could not finish"_s);
        }
    }
}

// The application's own rules over the records of a small print document.
TEST(Preflight, TheRulesFindAMissingFontAnOverflowAndALowResolutionImage)
{
    QJsonObject document = json(R"({
        "project":{"kind":"project"},
        "p":{"kind":"page","name":"Cover","format":"A4","width":420,"height":594,"order":0},
        "t":{"kind":"text","page":"p","name":"Title","order":1,"font":"Nowhere Grotesk","text":"Hello",
             "x":20,"y":20,"width":200,"height":60},
        "o":{"kind":"text","page":"p","name":"Body","order":2,"font":"DM Sans","size":20,"text":"one\ntwo\nthree",
             "x":20,"y":100,"width":200,"height":30},
        "i":{"kind":"image","page":"p","name":"Photo","order":3,"naturalWidth":295,"naturalHeight":295,
             "x":20,"y":200,"width":100,"height":100}})");
    QJsonObject photo = document.value(u"i").toObject();
    // A picture that decodes keeps the image from being reported as broken. Its 4 by 3 pixels do
    // not matter, since the node stores 295 by 295: over 100 units, or 50 mm, that is about 150
    // ppi.
    photo.insert(u"src"_s, pngData());
    document.insert(u"i"_s, photo);
    QList<QStringList> found;
    for (const PreflightIssue& issue : PrintChecks::issues(document, {}))
        found.append({issue.target, issue.code, issue.location});
    // The order is part of the expectation and follows the nodes' order values. QJsonObject sorts
    // its keys, so plain iteration would have put i before o and t.
    const QList<QStringList> expected = {
        {u"t"_s, u"missing-fonts"_s, u"Cover \u203A Title"_s},
        {u"o"_s, u"overflow"_s, u"Cover \u203A Body"_s},
        {u"i"_s, u"low-resolution"_s, u"Cover \u203A Photo"_s},
    };
    EXPECT_EQ(found, expected);
}

// A print page with 3 mm of bleed: what touches the trim edge without reaching the bleed
// edge, a thin stroke only while it is switched on, and an image at the size its data
// gives when the node stores none.
TEST(Preflight, BleedStrokesAndImagesWithoutAStoredSize)
{
    // At 2 units per mm the bleed of 6 units is 3 mm. Edge starts at 0, on the trim line, and is
    // reported; Bled starts at -6, exactly on the bleed edge, and is not.
    QJsonObject document = json(R"({
        "p":{"kind":"page","name":"Cover","format":"A4","pageUnit":"mm","unitsPerMM":2,"bleed":6,
             "width":420,"height":594,"order":0},
        "edge":{"kind":"rect","page":"p","name":"Edge","order":1,"x":0,"y":100,"width":100,"height":50},
        "bled":{"kind":"rect","page":"p","name":"Bled","order":2,"x":-6,"y":200,"width":106,"height":50},
        "on":{"kind":"rect","page":"p","name":"On","order":3,"x":50,"y":300,"width":40,"height":40,
              "strokeWidth":0.1},
        "off":{"kind":"rect","page":"p","name":"Off","order":4,"x":50,"y":350,"width":40,"height":40,
               "strokeWidth":0.1,"strokeEnabled":false},
        "photo":{"kind":"image","page":"p","name":"Photo","order":5,"x":50,"y":400,"width":100,"height":100}})");
    QJsonObject photo = document.value(u"photo").toObject();
    photo.insert(u"src"_s, brevant::testing::pngDataUrl(QSize(150, 150)));
    document.insert(u"photo"_s, photo);
    QList<QStringList> found;
    for (const PreflightIssue& issue : PrintChecks::issues(document, {}))
        found.append({issue.target, issue.code, issue.detail});
    // The stroke of 0.1 units is 0.05 mm, and 0.05 / 25.4 * 72 gives the 0.14 pt in the message.
    const QList<QStringList> expected = {
        {u"edge"_s, u"bleed"_s, u"The object reaches the left trim edge but not the bleed."_s},
        {u"on"_s, u"thin-stroke"_s, u"The stroke is 0.14 pt wide, thinner than 0.25 pt, and may not print."_s},
        // 100 units = 50 mm ≈ 1.97 in for 150 pixels.
        {u"photo"_s, u"low-resolution"_s, u"The image prints at 76 ppi, below the 300 ppi target."_s},
    };
    EXPECT_EQ(found, expected);
    // The stored size wins over the data's.
    photo.insert(u"naturalWidth"_s, 1000);
    photo.insert(u"naturalHeight"_s, 1000);
    document.insert(u"photo"_s, photo);
    // The data still holds 150 by 150 pixels, so 1000 can only come from the node.
    EXPECT_EQ(recordsOf(document).value(u"photo"_s).value(u"naturalWidth"), QJsonValue(1000));
}
