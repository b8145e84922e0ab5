/*
 * Builds small JSON documents, exports their page as SVG and checks the result in two ways. The
 * markup tests compare it with expected strings, for which the helpers add a page node, export it
 * and cut off the fixed head so that just the nodes' markup remains. The reader tests hand the
 * exported file to librsvg or Inkscape and compare the pixels with what PageRenderer composes of
 * the same document, allowing a small share to differ at the edges. Sheet and page size are fixed
 * across the helpers, so the expected head, the export call and the picture sizes have to change
 * together.
 */
#include "output/SVGExport.h"

#include "core/BrevantError.h"
#include "output/PrintSupport.h"
#include "render/PageRenderer.h"
#include "text/TextFlow.h"
#include "text/TextLayout.h"
#include "vector/ShapeExtrusion.h"
#include "vector/VectorPath.h"

#include <QDir>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QXmlStreamReader>
#include <QImage>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

#include <hb.h>

// Markup compared in failures as text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace brevant;
using namespace Qt::StringLiterals;
using brevant::testing::tool;
using brevant::testing::ToolRun;

namespace {

// A typing error in the JSON gives an empty object and no failure here, so a test that could pass
// with an empty node has to check for it.
QJsonObject object(const char* json) { return QJsonDocument::fromJson(json).object(); }

// Used where an expected position is the result of a calculation, such as 0.84 * 10, so that its
// digits are written by the program's own number format.
QString num(double v) { return VectorPath::number(v); }

// The largest difference in any one channel, alpha included: 200, 10, 10 against 190, 40, 10 gives
// 30. An average would let one badly wrong channel hide behind three good ones.
int channelDistance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)),
                     std::abs(qAlpha(a) - qAlpha(b))});
}

// A 200 × 100 page "p" on a 100 × 50 mm sheet with the given nodes.
QJsonObject onPage(QJsonObject nodes)
{
    // The nodes are a copy, so the caller's object stays as it was. A node with the id "p" would
    // be replaced by the page, and each node still has to name its page itself.
    nodes.insert(QStringLiteral("p"), object(R"({"kind": "page", "width": 200, "height": 100})"));
    return nodes;
}

// The size is in millimetres while the viewBox counts page units, so one millimetre is two units
// here. This must agree with the page made by onPage() and the sheet passed in svgOf().
const QString kRoot = QStringLiteral(R"(<svg xmlns="http://www.w3.org/2000/svg" )"
                                     R"(xmlns:xlink="http://www.w3.org/1999/xlink" width="100.0mm" height="50.0mm" )"
                                     R"(viewBox="0 0 200.0 100.0">)");
// The page node sets no fill, so the white background is the exporter's default.
const QString kHead = kRoot + QStringLiteral(R"(<rect width="200.0" height="100.0" fill="#FFFFFF"/>)");

// The fonts the file carries for its text elements, which come first.
const QRegularExpression kFontFaces(QStringLiteral("^<defs><style>@font-face[^<]*</style></defs>"));

// Exceptions of the exporter pass through, which failure() and the tests of refused documents rely
// on.
QString svgOf(const QJsonObject& document) { return QString::fromUtf8(SVGExporter::data(document, u"p"_s, {100, 50})); }

// Whether xmllint reads the markup as well-formed XML.
bool wellFormed(const QString& svg)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.svg"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(svg.toUtf8());
    // Closed before the tool starts, so that the buffered bytes are on disk when it reads them.
    // The folder and the file go when this function returns.
    file.close();
    return tool(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path}).code == 0;
}

// What follows the page background, of markup that must be well-formed; the fonts its
// text elements name are left out.
QString body(const QJsonObject& document)
{
    // The checks are EXPECT and not ASSERT because GoogleTest's ASSERT macros can only be used in
    // functions returning void. After a failed check the returned text may therefore be cut at the
    // wrong place.
    QString svg = svgOf(document);
    EXPECT_TRUE(svg.startsWith(kRoot)) << svg.toStdString();
    // The fonts are cut out by position, right behind the root element, which is why the root is
    // checked first. Without a font block the match has length 0 and nothing is removed.
    svg.replace(kRoot.size(), kFontFaces.match(svg.mid(kRoot.size())).capturedLength(), QString());
    EXPECT_TRUE(wellFormed(svg)) << svg.toStdString();
    EXPECT_TRUE(svg.startsWith(kHead)) << svg.toStdString();
    EXPECT_TRUE(svg.endsWith(QStringLiteral("</svg>")));
    // The 6 is the length of the closing svg tag.
    return svg.mid(kHead.size(), svg.size() - kHead.size() - 6);
}

// A document that exports without error gives an empty string, which then fails against the
// expected message. Exceptions of other types are not caught.
QString failure(const QJsonObject& document)
{
    try {
        svgOf(document);
    } catch (const BrevantError& error) {
        return error.message();
    }
    return {};
}

// Writes the group expected around every node. Id, name and transform go in as given, so a test
// about escaping must pass them escaped already. The inner markup is appended and not passed
// through arg(), which keeps a percent sign followed by a digit in it from being replaced.
QString placed(const QString& id, const QString& transform, const QString& inner, const QString& name = {},
               const QString& opacity = QStringLiteral("1.0"))
{
    return QStringLiteral(R"(<g id="%1" aria-label="%2" transform="%3" opacity="%4">)")
               .arg(id, name, transform, opacity)
           + inner + QStringLiteral("</g>");
}

// One node and what is expected inside its group. The default transform suits an unrotated 40 × 40
// node at the origin, whose centre is (20, 20); nodes of other sizes or positions give their own.
struct MarkupCase {
    const char* name;
    const char* node;
    QString inner;
    QString transform = QStringLiteral("translate(0.0 0.0) rotate(0.0 20.0 20.0)");
};

} // namespace

TEST(SVGExporter, NodeMarkup)
{
    // The same source stands in the image nodes below, and the exporter must repeat it unchanged
    // in both href attributes.
    const QString image = QStringLiteral("data:image/png;base64,QUJD");
    // The numbers follow from the boxes. Paths scale by 40 / 10 = 4. The 20 × 10 picture in a 40 ×
    // 40 box is scaled by the larger factor, 4, to cover it: 80 × 40 from x = (40 - 80) / 2 = -20.
    // To be contained it takes the smaller, 2: 40 × 20 from y = 10. Text of size 10 has its first
    // baseline at 8.4 and the next one 12 further down. Text is anchored at x = 40 when
    // right-aligned and at 20 when centred.
    const MarkupCase cases[] = {
        {"rect", R"({"kind": "rect", "x": 10, "y": 20, "width": 40, "height": 30, "rotation": 15, "fill": "#FF0000"})",
         uR"(<rect width="40.0" height="30.0" rx="0.0" fill="#FF0000"/>)"_s,
         u"translate(10.0 20.0) rotate(15.0 20.0 15.0)"_s},
        {"ellipse without fill", R"({"kind": "ellipse", "width": 40, "height": 20, "fillEnabled": false})",
         uR"(<ellipse cx="20.0" cy="10.0" rx="20.0" ry="10.0" fill="none"/>)"_s,
         u"translate(0.0 0.0) rotate(0.0 20.0 10.0)"_s},
        {"path, even-odd by default",
         R"({"kind": "path", "path": "M0 0 L10 0 L10 10 Z", "pathWidth": 10, "pathHeight": 10,
             "width": 40, "height": 40, "fill": "#00FF00"})",
         uR"(<path d="M 0.0 0.0 L 40.0 0.0 L 40.0 40.0 Z " fill-rule="evenodd" fill="#00FF00"/>)"_s},
        {"path, non-zero",
         R"({"kind": "path", "path": "M0 0 L10 0 L10 10 Z", "pathWidth": 10, "pathHeight": 10,
             "width": 40, "height": 40, "fillRule": "nonzero"})",
         uR"(<path d="M 0.0 0.0 L 40.0 0.0 L 40.0 40.0 Z " fill-rule="nonzero" fill="#203B30"/>)"_s},
        {"image, cover",
         R"({"kind": "image", "src": "data:image/png;base64,QUJD", "width": 40, "height": 40,
             "naturalWidth": 20, "naturalHeight": 10})",
         QStringLiteral(R"(<defs><clipPath id="clip-n"><rect width="40.0" height="40.0" rx="0.0"/></clipPath></defs>)"
                        R"(<image href="%1" xlink:href="%1" x="-20.0" y="0.0" width="80.0" height="40.0" )"
                        R"~(preserveAspectRatio="none" clip-path="url(#clip-n)"/>)~")
             .arg(image)},
        {"image, contain",
         R"({"kind": "image", "src": "data:image/png;base64,QUJD", "width": 40, "height": 40,
             "naturalWidth": 20, "naturalHeight": 10, "fit": "contain"})",
         QStringLiteral(R"(<defs><clipPath id="clip-n"><rect width="40.0" height="40.0" rx="0.0"/></clipPath></defs>)"
                        R"(<image href="%1" xlink:href="%1" x="0.0" y="10.0" width="40.0" height="20.0" )"
                        R"~(preserveAspectRatio="none" clip-path="url(#clip-n)"/>)~")
             .arg(image)},
        {"two right-aligned lines",
         R"({"kind": "text", "text": "A\nB", "align": "right", "width": 40, "height": 40, "size": 10})",
         QStringLiteral(R"(<text fill="#203B30" font-family="Helvetica" font-size="10.0" font-weight="400" )"
                        R"(font-style="normal" text-decoration="none" letter-spacing="0.0" text-anchor="end">)"
                        R"(<tspan x="40.0" y="%1">A</tspan><tspan x="40.0" y="%2">B</tspan></text>)")
             .arg(num(0.84 * 10), num((1.2 + 0.84) * 10))},
        {"plain text without fill, decorated and centred",
         R"({"kind": "text", "text": "a<b", "align": "center", "width": 40, "height": 40, "fillEnabled": false,
             "underline": true, "strikethrough": 1, "italic": true, "font": "Noto \"Sans\"", "weight": 700,
             "spacing": 1.5})",
         QStringLiteral(R"(<text fill="none" font-family="Noto &quot;Sans&quot;" font-size="32.0" )"
                        R"(font-weight="700" font-style="italic" text-decoration="underline line-through" )"
                        R"(letter-spacing="1.5" text-anchor="middle"><tspan x="20.0" y="%1">a&lt;b</tspan></text>)")
             .arg(num(0.84 * 32))},
        {"rich text without fill",
         R"({"kind": "text", "text": "Rich", "width": 40, "height": 40, "fillEnabled": false,
             "textRuns": "[{\"start\": 0, \"length\": 4, \"style\": {\"size\": 20}}]"})",
         QString()},
    };
    // The last case expects an empty group: rich text without a fill leaves its wrapper but draws
    // nothing in it.
    for (const MarkupCase& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject node = object(c.node);
        // Catches a table row whose JSON does not parse, which would otherwise turn up as a
        // puzzling difference in markup.
        ASSERT_FALSE(node.isEmpty());
        // Added here so that the rows need not repeat it; a node without its page would not be
        // exported.
        node.insert(QStringLiteral("page"), QStringLiteral("p"));
        EXPECT_EQ(body(onPage({{QStringLiteral("n"), node}})).toStdString(),
                  placed(QStringLiteral("n"), c.transform, c.inner).toStdString());
    }
}

TEST(SVGExporter, RichTextIsWrittenByTheTypographyEngine)
{
    QJsonObject document = onPage({{u"n"_s, object(R"({"kind": "text", "page": "p", "text": "Rich", "width": 80,
        "height": 40, "textRuns": "[{\"start\": 0, \"length\": 4, \"style\": {\"size\": 20}}]"})")}});
    // The expected glyphs come from the typography engine itself, given the node as TextFlow
    // prepares it. The test therefore covers the exporter's use of the engine, not the shape of
    // the glyphs.
    const QString glyphs = Typography::svg(TextFlow::prepared(document).value(u"n"_s).toObject(), u"n"_s);
    // Without this, an engine that returned nothing would match an empty group and the test would
    // pass.
    ASSERT_TRUE(glyphs.contains(QStringLiteral("<path"))) << glyphs.toStdString();
    EXPECT_EQ(body(document), placed(u"n"_s, u"translate(0.0 0.0) rotate(0.0 40.0 20.0)"_s, glyphs));
}

TEST(SVGExporter, ExtrusionFacesComeBeforeTheShape)
{
    const QJsonObject node = object(R"({"kind": "rect", "page": "p", "width": 40, "height": 40, "fill": "#112233",
        "extrudeEnabled": true, "extrudeDepth": 12, "extrudeAngle": 45})");
    // As with rich text, the faces are taken from the class that makes them; what is tested is
    // that they stand inside the node's group and ahead of its shape, so that the shape is painted
    // over them.
    const QString faces = ShapeExtrusion::shared().svg(node);
    // Makes sure there are faces at all, since an empty string in front of the shape would prove
    // nothing about their order.
    ASSERT_TRUE(faces.startsWith(QStringLiteral("<polygon"))) << faces.toStdString();
    EXPECT_EQ(body(onPage({{u"n"_s, node}})),
              placed(u"n"_s, u"translate(0.0 0.0) rotate(0.0 20.0 20.0)"_s,
                     faces + uR"(<rect width="40.0" height="40.0" rx="0.0" fill="#112233"/>)"_s));
}

TEST(SVGExporter, FramesClipAndMaskTheirContent)
{
    // The frame clips by "clipContents", as every other reader of frames does; "clipContent"
    // is no key of ours and clips nothing.
    const QJsonObject frame = object(R"({"kind": "rect", "page": "p", "isFrame": true, "clipContents": true,
        "vectorMask": true, "maskID": "m", "x": 5, "y": 6, "width": 50, "height": 60, "order": 1, "fill": "#EEEEEE"})");
    const QJsonObject mask = object(R"({"kind": "ellipse", "page": "p", "isMask": true, "x": 1, "y": 2,
        "width": 30, "height": 20, "rotation": 90, "order": 2})");
    const QJsonObject child = object(R"({"kind": "rect", "page": "p", "parentFrame": "f", "width": 40,
        "height": 40, "order": 3})");
    const QString frameMarkup = placed(u"f"_s, u"translate(5.0 6.0) rotate(0.0 25.0 30.0)"_s,
                                       uR"(<rect width="50.0" height="60.0" rx="0.0" fill="#EEEEEE"/>)"_s);
    // The child's transform is relative to the page, not to its frame: it stays at (0, 0) although
    // the frame lies at (5, 6).
    const QString childMarkup = placed(u"c"_s, u"translate(0.0 0.0) rotate(0.0 20.0 20.0)"_s,
                                       uR"(<rect width="40.0" height="40.0" rx="0.0" fill="#203B30"/>)"_s);
    // The mask becomes a clip path holding the ellipse with its own rotation, and the node is not
    // drawn as a shape. The clip's id joins those of frame and mask.
    const QString masked =
        QStringLiteral(R"(<defs><clipPath id="mask-f-m"><ellipse cx="15.0" cy="10.0" rx="15.0" ry="10.0" )"
                       R"~(transform="translate(1.0 2.0) rotate(90.0 15.0 10.0)"/></clipPath></defs>)~"
                       R"~(<g clip-path="url(#mask-f-m)">)~")
        + childMarkup + QStringLiteral("</g>");
    // Since the child is in page coordinates, the clip rectangle has to carry the frame's
    // transform. The frame's clip encloses the mask's, so the child shows only where both let it
    // through.
    const QString clipped =
        QStringLiteral(R"(<defs><clipPath id="frame-f-c" clipPathUnits="userSpaceOnUse"><rect width="50.0" )"
                       R"~(height="60.0" rx="0.0" transform="translate(5.0 6.0) rotate(0.0 25.0 30.0)"/></clipPath>)~"
                       R"~(</defs><g clip-path="url(#frame-f-c)">)~")
        + masked + QStringLiteral("</g>");
    // The frame's own rectangle comes first and outside both clips, which apply to its content
    // alone.
    EXPECT_EQ(body(onPage({{u"f"_s, frame}, {u"m"_s, mask}, {u"c"_s, child}})), frameMarkup + clipped);

    QJsonObject unclipped = frame;
    unclipped.remove(QStringLiteral("clipContents"));
    unclipped.insert(QStringLiteral("clipContent"), true);
    // The frame still names this mask and asks for masking; being deleted is enough to make the
    // mask drop out, and the child is then written with no group around it.
    QJsonObject deletedMask = mask;
    deletedMask.insert(QStringLiteral("deleted"), true);
    EXPECT_EQ(body(onPage({{u"f"_s, unclipped}, {u"m"_s, deletedMask}, {u"c"_s, child}})), frameMarkup + childMarkup);
}

TEST(SVGExporter, IdsNamesAndTextAreEscapedOnce)
{
    const QJsonObject node = object(R"({"kind": "rect", "page": "p", "name": "R&D <\"x\"> 'y'", "width": 40,
        "height": 40, "fill": "#1&2"})");
    // Id, name and fill each take a different way into the markup, so each carries characters that
    // need escaping. The fill is no valid colour and is still written as it stands, escaped.
    EXPECT_EQ(body(onPage({{u"a&b"_s, node}})),
              placed(u"a&amp;b"_s, u"translate(0.0 0.0) rotate(0.0 20.0 20.0)"_s,
                     uR"(<rect width="40.0" height="40.0" rx="0.0" fill="#1&amp;2"/>)"_s,
                     u"R&amp;D &lt;&quot;x&quot;&gt; &apos;y&apos;"_s));
    // Text that already looks like an entity is user text as well: its ampersand is escaped again,
    // so that a reader shows what the user typed.
    EXPECT_EQ(SVGExporter::escape(QStringLiteral("&amp;<>\"'")), QStringLiteral("&amp;amp;&lt;&gt;&quot;&apos;"));
}

TEST(SVGExporter, ControlCharactersOfUserTextsAreLeftOut)
{
    // XML cannot carry U+0001 or U+0008 in any form; tab and line feed stay.
    const QJsonObject node =
        object(R"({"kind": "text", "page": "p", "name": "a\u0001b\tc", "text": "x\u0008y", "width": 40, "height": 40,
                   "font": "F\u001f"})");
    // The control character in the id is part of the document's key and is dropped in the output,
    // as it is in the name, the font and the text.
    const QString written = body(onPage({{u"n\u0002"_s, node}}));
    EXPECT_TRUE(written.startsWith(uR"(<g id="n" aria-label="ab	c" )"_s)) << written.toStdString();
    EXPECT_TRUE(written.contains(uR"(font-family="F" )"_s)) << written.toStdString();
    EXPECT_TRUE(written.contains(u">xy</tspan>"_s)) << written.toStdString();
}

TEST(SVGExporter, WritesTheVisibleNodesOfThePageInOrder)
{
    // Nodes a and b share order 2 and are expected in the order of their ids, although b is listed
    // first here. "deleted" is the number 1 and counts as true. The node in the hidden frame is
    // not hidden itself, yet goes with its frame, and a group writes no element of its own.
    const QJsonObject document = onPage({
        {u"b"_s, object(R"({"kind": "rect", "page": "p", "order": 2, "width": 40, "height": 40})")},
        {u"a"_s, object(R"({"kind": "ellipse", "page": "p", "order": 2, "width": 40, "height": 40})")},
        {u"first"_s, object(R"({"kind": "rect", "page": "p", "order": 1, "width": 40, "height": 40})")},
        {u"hidden"_s, object(R"({"kind": "rect", "page": "p", "hidden": true, "width": 40, "height": 40})")},
        {u"deleted"_s, object(R"({"kind": "rect", "page": "p", "deleted": 1, "width": 40, "height": 40})")},
        {u"elsewhere"_s, object(R"({"kind": "rect", "page": "q", "width": 40, "height": 40})")},
        {u"shut"_s,
         object(R"({"kind": "rect", "page": "p", "isFrame": true, "hidden": true, "width": 40, "height": 40})")},
        {u"inside"_s, object(R"({"kind": "rect", "page": "p", "parentFrame": "shut", "width": 40, "height": 40})")},
        {u"group"_s, object(R"({"kind": "group", "page": "p", "width": 40, "height": 40})")},
    });
    const QString written = body(document);
    QStringList ids;
    // Matches the groups that open with an id, as the wrappers of nodes do; groups that only clip
    // begin with another attribute and are passed over.
    static const QRegularExpression id(QStringLiteral(R"re(<g id="([^"]+)")re"));
    for (const QRegularExpressionMatch& m : id.globalMatch(written))
        ids.append(m.captured(1));
    EXPECT_EQ(ids, QStringList({u"first"_s, u"a"_s, u"b"_s}));
}

TEST(SVGExporter, EffectsTurnThePageIntoOneComposite)
{
    // Held in a named variable so that it lasts to the end of the test, as the exports below
    // compose pages through the renderer.
    const brevant::testing::WithRendererServices services;
    const QJsonObject shadow = object(R"({"kind": "rect", "page": "p", "width": 40, "height": 40,
        "shadowOpacity": 0.5, "shadowRadius": 4})");
    const QString svg = svgOf(onPage({{u"s"_s, shadow}}));
    // Anchored at both ends, so no other element may stand beside the image. The back reference
    // demands the same data in href and xlink:href, which serve newer and older readers.
    static const QRegularExpression proof(QStringLiteral(
        R"(^<svg [^>]*><image id="composited-proof" width="200.0" )"
        R"~(height="100.0" href="data:image/png;base64,([^"]+)" xlink:href="data:image/png;base64,\1"/></svg>$)~"));
    const QRegularExpressionMatch m = proof.match(svg);
    ASSERT_TRUE(m.hasMatch()) << svg.left(300).toStdString();
    EXPECT_TRUE(wellFormed(svg));
    const QImage png = QImage::fromData(QByteArray::fromBase64(m.captured(1).toLatin1()), "PNG");
    EXPECT_EQ(png.size(), QSize(400, 200)); // two pixels per unit

    // Neither a masking node nor a node that a hidden frame hides is drawn by its effects.
    QJsonObject asMask = shadow;
    // The shadow alone would call for a composite. In both documents its node is not drawn, so the
    // export must stay plain markup: the blank background and nothing else.
    asMask.insert(QStringLiteral("isMask"), true);
    QJsonObject inHidden = shadow;
    inHidden.insert(QStringLiteral("parentFrame"), QStringLiteral("f"));
    const QJsonObject hiddenFrame =
        object(R"({"kind": "rect", "page": "p", "isFrame": true, "hidden": true, "width": 40, "height": 40})");
    for (const QJsonObject& document :
         {onPage({{u"s"_s, asMask}}), onPage({{u"s"_s, inHidden}, {u"f"_s, hiddenFrame}})})
        EXPECT_EQ(svgOf(document), kHead + QStringLiteral("</svg>"));
}

TEST(SVGExporter, Failures)
{
    // Only the first document lacks its page node. The two images have sources that are not
    // embedded, a reference to an asset and a path in the file system, and both must be refused
    // rather than left as links in the file.
    const struct {
        const char* name;
        QJsonObject document;
        QString message;
    } cases[] = {
        {"no page", {{u"n"_s, object(R"({"kind": "rect", "page": "p"})")}}, u"No page to export."_s},
        {"asset reference", onPage({{u"i"_s, object(R"({"kind": "image", "page": "p", "width": 10, "height": 10, "src":
             "brevant-asset:0b0e7c2a-4f1e-4c39-9b8e-8d0a9d7c6f11:00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff"})")}}),
         u"SVG export requires embedded images."_s},
        {"file path", onPage({{u"i"_s, object(R"({"kind": "image", "page": "p", "src": "/etc/passwd"})")}}),
         u"SVG export requires embedded images."_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure(c.document), c.message);
    }
    // X is no path command. Just the fact of an exception is checked, since neither its type nor
    // its text is settled here.
    EXPECT_THROW(svgOf(onPage({{u"n"_s, object(R"({"kind": "path", "page": "p", "path": "M0 0 X"})")}})),
                 std::exception);
}

TEST(SVGExporter, TheSampleImageIsInlined)
{
    // A bundled asset is the exception to the rule for embedded images: its relative path is
    // accepted and the file's content written in its place.
    const QString svg = svgOf(onPage({{u"i"_s, object(R"({"kind": "image", "page": "p", "src": "assets/forest.jpg",
        "width": 40, "height": 30})")}}));
    EXPECT_TRUE(svg.contains(QStringLiteral(R"(href="data:image/jpeg;base64,/9j/)"))) << svg.left(400).toStdString();
}

// What another SVG reader draws of our file matches our own composition of the page. The
// paints are opaque: our renderer blends in linear light, SVG readers in sRGB.
TEST(SVGExporter, AnotherReaderDrawsWhatTheRendererComposes)
{
    const brevant::testing::WithRendererServices services;
    const QString image = brevant::testing::pngDataUrl({20, 10});
    // Each node brings another feature: a rounded, rotated and stroked rectangle, an ellipse, a
    // path, and a frame cutting off its child. Both outlines of the path run in the same
    // direction, so its hole stays open only under the even-odd rule; a reader using non-zero
    // would fill it.
    QJsonObject document = onPage({
        {u"r"_s, object(R"({"kind": "rect", "page": "p", "x": 10, "y": 10, "width": 60, "height": 40, "radius": 8,
            "fill": "#D03020", "rotation": 10, "strokeWidth": 3, "stroke": "#102030", "order": 1})")},
        {u"e"_s, object(R"({"kind": "ellipse", "page": "p", "x": 90, "y": 20, "width": 50, "height": 30,
            "fill": "#2050C0", "order": 2})")},
        {u"t"_s, object(R"({"kind": "path", "page": "p", "x": 150, "y": 50, "width": 40, "height": 40,
            "path": "M0 0 L10 0 L10 10 L0 10 Z M2 2 L8 2 L8 8 L2 8 Z", "pathWidth": 10, "pathHeight": 10,
            "fill": "#208040", "order": 3})")},
        {u"f"_s, object(R"({"kind": "rect", "page": "p", "isFrame": true, "clipContents": true, "x": 20, "y": 60,
            "width": 60, "height": 30, "fill": "#F0E0A0", "order": 4})")},
        {u"c"_s, object(R"({"kind": "ellipse", "page": "p", "parentFrame": "f", "x": 50, "y": 55, "width": 60,
            "height": 60, "fill": "#602080", "order": 5})")},
    });
    // The box does not have the picture's proportions, so covering it crops: the scale is 3, the
    // picture 60 × 30, and 10 units are lost on either side.
    QJsonObject picture = object(R"({"kind": "image", "page": "p", "x": 100, "y": 60, "width": 40,
        "height": 30, "order": 6, "naturalWidth": 20, "naturalHeight": 10})");
    picture.insert(QStringLiteral("src"), image);
    document.insert(QStringLiteral("i"), picture);

    QTemporaryDir dir;
    const QString svgPath = dir.filePath(QStringLiteral("page.svg")),
                  pngPath = dir.filePath(QStringLiteral("page.png"));
    QFile file(svgPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(SVGExporter::data(document, u"p"_s, {100, 50}));
    file.close();
    EXPECT_EQ(tool(QStringLiteral("xmllint"), {QStringLiteral("--noout"), svgPath}).code, 0);
    // An ASSERT, unlike the check above it, because everything below needs the picture this
    // writes. 400 × 200 is two pixels per unit, the scale at which our own composition is made.
    ASSERT_EQ(tool(QStringLiteral("rsvg-convert"),
                   {QStringLiteral("--width"), QStringLiteral("400"), QStringLiteral("--height"), QStringLiteral("200"),
                    QStringLiteral("-o"), pngPath, svgPath})
                  .code,
              0);
    const QImage theirs = QImage(pngPath).convertToFormat(QImage::Format_ARGB32);
    PageRenderer renderer(false);
    const std::optional<RenderImage> composed = renderer.composition(document, u"p"_s, 2, false);
    ASSERT_TRUE(composed);
    const QImage ours = composed->toImage(composed->extent()).convertToFormat(QImage::Format_ARGB32);
    // The loop reads both pictures at the same positions, so the sizes must agree before it
    // starts.
    ASSERT_EQ(theirs.size(), ours.size());
    // Edges are antialiased differently: at most 2 % of the pixels may differ by more than 48.
    qint64 different = 0;
    for (int y = 0; y < ours.height(); ++y)
        for (int x = 0; x < ours.width(); ++x)
            if (channelDistance(ours.pixel(x, y), theirs.pixel(x, y)) > 48)
                ++different;
    EXPECT_LE(double(different) / double(ours.width() * ours.height()), 0.02)
        << different << " pixels differ; " << pngPath.toStdString();
    // The same limit in whole numbers: 80000 / 50 = 1600 pixels. The pictures are saved outside
    // the test's own folder, which is removed at the end, so that they can be looked at after a
    // failure.
    if (different > ours.width() * ours.height() / 50) {
        theirs.save(QDir::temp().filePath(QStringLiteral("svg-theirs.png")));
        ours.save(QDir::temp().filePath(QStringLiteral("svg-ours.png")));
    }
}

// CSS takes a font weight only as a whole number: another reader draws a weight written
// as "800.0" with the regular face. What it draws of a heavy text must carry more ink.
TEST(SVGExporter, AnotherReaderDrawsTheWeightOfAText)
{
    // Weight is the only thing that varies, so any difference in ink between two calls comes from
    // it.
    const auto text = [](double weight) {
        QJsonObject node = object(R"({"kind": "text", "page": "p", "text": "Hamburg", "font": "DejaVu Sans",
            "size": 40, "width": 200, "height": 60, "fill": "#000000"})");
        node.insert(QStringLiteral("weight"), weight);
        return onPage({{u"t"_s, node}});
    };
    // The weight is rounded to a whole number and held within 1 to 1000: 850.6 becomes 851, 1200
    // becomes 1000 and 0 becomes 1.
    const struct {
        double weight;
        const char* written;
    } rows[] = {{800, "800"}, {400, "400"}, {850.6, "851"}, {1200, "1000"}, {0, "1"}};
    for (const auto& row : rows) {
        const QString svg = svgOf(text(row.weight));
        EXPECT_TRUE(svg.contains(QStringLiteral(R"( font-weight="%1" )").arg(QLatin1StringView(row.written))))
            << row.weight << ": " << svg.toStdString();
    }

    QTemporaryDir dir;
    // The pixels of the reader's picture darker than mid grey.
    const auto ink = [&dir, &text](double weight) {
        const QString svgPath = dir.filePath(u"text.svg"_s), pngPath = dir.filePath(u"text.png"_s);
        QFile file(svgPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return -1;
        file.write(SVGExporter::data(text(weight), u"p"_s, {100, 50}));
        file.close();
        // A failure is reported as -1, a count no picture can give, and the checks after the two
        // calls turn it into a test failure.
        if (tool(QStringLiteral("rsvg-convert"),
                 {QStringLiteral("--width"), QStringLiteral("400"), QStringLiteral("-o"), pngPath, svgPath})
                .code
            != 0)
            return -1;
        const QImage picture = QImage(pngPath).convertToFormat(QImage::Format_ARGB32);
        int dark = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (qGray(picture.pixel(x, y)) < 128)
                    ++dark;
        return dark;
    };
    const int regular = ink(400), heavy = ink(800);
    // With no ink in the regular text the next check would ask for no more than a single dark
    // pixel.
    ASSERT_GT(regular, 0);
    // Asks for over 30 % more ink: 1000 dark pixels in the regular face call for more than 1300 in
    // the heavy one.
    EXPECT_GT(heavy, regular * 13 / 10) << "regular " << regular << ", heavy " << heavy;
}

namespace {

// The page as another reader draws it at `size` pixels: "rsvg" (librsvg, SVG 2) or
// "inkscape" (an SVG 1.1 reader), with the fonts of `fontConfig` when one is given.
QImage readerPicture(const QString& reader, const QByteArray& svg, QSize size, const QString& fontConfig = {})
{
    // Any step that goes wrong gives a null picture, which differing() counts as wholly different,
    // so callers need no check of their own.
    QTemporaryDir dir;
    const QString svgPath = dir.filePath(u"page.svg"_s), pngPath = dir.filePath(u"page.png"_s);
    QFile file(svgPath);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(svg);
    file.close();
    QProcess run;
    // Starts from the environment of the test, so the programs are still found on the path, and
    // changes only the variables set below.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!fontConfig.isEmpty())
        environment.insert(u"FONTCONFIG_FILE"_s, fontConfig);
    environment.insert(u"HOME"_s, dir.path()); // no preferences or fonts of the user's
    run.setProcessEnvironment(environment);
    const QString width = QString::number(size.width()), height = QString::number(size.height());
    // Any name but "inkscape" runs rsvg-convert. Inkscape is given a white background explicitly;
    // both are given the same width and height.
    if (reader == u"inkscape")
        run.start(u"inkscape"_s,
                  {u"--export-type=png"_s, u"--export-filename="_s + pngPath, u"--export-width="_s + width,
                   u"--export-height="_s + height, u"--export-background=#FFFFFF"_s, svgPath});
    else
        run.start(u"rsvg-convert"_s, {u"--width"_s, width, u"--height"_s, height, u"-o"_s, pngPath, svgPath});
    // Also false when the program could not be started or takes longer than two minutes, so a
    // hanging reader cannot stall the tests for good.
    if (!run.waitForFinished(120000) || run.exitCode() != 0)
        return {};
    return QImage(pngPath).convertToFormat(QImage::Format_ARGB32);
}

// The share of pixels that differ by more than 48 in a channel: glyph and shape edges
// are antialiased differently.
double differing(const QImage& ours, const QImage& theirs)
{
    // Pictures that cannot be compared count as entirely different. Testing one for null is
    // enough, as the sizes are already known to be equal by then.
    if (ours.size() != theirs.size() || ours.isNull())
        return 1;
    qint64 different = 0;
    // The comparison adds 1 or 0, so this counts the pixels beyond the limit.
    for (int y = 0; y < ours.height(); ++y)
        for (int x = 0; x < ours.width(); ++x)
            different += channelDistance(ours.pixel(x, y), theirs.pixel(x, y)) > 48;
    return double(different) / double(ours.width() * ours.height());
}

// Our own picture of page "p", at two pixels per unit unless told otherwise. A page that cannot be
// composed gives a null picture, which the size checks in the tests catch.
QImage composed(const QJsonObject& document, double scale = 2)
{
    PageRenderer renderer(false);
    const std::optional<RenderImage> page = renderer.composition(document, u"p"_s, scale, false);
    return page ? page->toImage(page->extent()).convertToFormat(QImage::Format_ARGB32) : QImage();
}

} // namespace

// SVG 1.1 readers take an image's source only from xlink:href: the placed images and the
// composed page of a page with effects show in them as in SVG 2 readers.
TEST(SVGExporter, SvgOneReadersDrawImagesAndComposedPages)
{
    if (QStandardPaths::findExecutable(u"inkscape"_s).isEmpty())
        GTEST_SKIP() << "missing Inkscape (scripts/setup installs it)";
    const brevant::testing::WithRendererServices services;
    // The box has the proportions of the 20 × 10 picture, so the whole picture shows and nothing
    // is cropped.
    QJsonObject picture = object(R"({"kind": "image", "page": "p", "x": 20, "y": 10, "width": 120, "height": 60,
        "order": 1, "naturalWidth": 20, "naturalHeight": 10})");
    picture.insert(u"src"_s, brevant::testing::pngDataUrl({20, 10}));
    const QJsonObject images = onPage({{u"i"_s, picture}});
    // The same page with a shadowed rectangle added, which makes the exporter write one composed
    // image instead of separate nodes. Both ways of writing an image are thus put before both
    // readers.
    QJsonObject shaded = images;
    shaded.insert(u"s"_s, object(R"({"kind": "rect", "page": "p", "x": 150, "y": 20, "width": 30, "height": 30,
        "fill": "#D03020", "shadowOpacity": 0.6, "shadowRadius": 3, "order": 2})"));
    for (const auto& [name, document] : {std::pair{"images", images}, std::pair{"composed", shaded}}) {
        SCOPED_TRACE(name);
        const QImage ours = composed(document);
        // Fixes the scale at two pixels per unit, as the readers are then asked for a picture of
        // this very size.
        ASSERT_EQ(ours.size(), QSize(400, 200));
        const QByteArray svg = SVGExporter::data(document, u"p"_s, {100, 50});
        for (const QString& reader : {u"inkscape"_s, u"rsvg"_s})
            EXPECT_LE(differing(ours, readerPicture(reader, svg, ours.size())), 0.02) << reader.toStdString();
    }
}

// Text written as text carries its fonts: each face our renderer draws it with, as a
// subset of the characters it draws under the family, weight and style the elements
// name, a font the sanitizer that browsers use accepts. Readers given those faces alone
// draw the page as our renderer composes it, for a free line and for story-lines lines.
TEST(SVGExporter, TextAsTextCarriesTheFacesItIsDrawnWith)
{
    const brevant::testing::WithRendererServices services;
    // One text per family, so each face can be traced to a single node. The second is laid out as
    // a paragraph, the third is bold and has an ampersand, which the markup escapes but the font
    // must still cover.
    const QJsonObject document = onPage({
        {u"a"_s, object(R"({"kind": "text", "page": "p", "text": "Quartz fjord", "font": "DM Sans", "size": 22,
            "x": 8, "y": 4, "width": 190, "height": 30, "fill": "#000000", "order": 1})")},
        {u"b"_s, object(R"({"kind": "text", "page": "p", "text": "Waxy bright kelp", "font": "Manrope", "size": 18,
            "textLayout": "paragraph", "x": 8, "y": 34, "width": 190, "height": 30, "fill": "#102080",
            "order": 2})")},
        {u"c"_s, object(R"({"kind": "text", "page": "p", "text": "Serif & Sons", "font": "Source Serif 4",
            "weight": 700, "size": 20, "x": 8, "y": 66, "width": 190, "height": 30, "fill": "#802010", "order": 3})")},
    });
    const QByteArray svg = SVGExporter::data(document, u"p"_s, {100, 50});
    ASSERT_TRUE(wellFormed(QString::fromUtf8(svg)));

    // The style element's rules, as a reader reads them.
    QXmlStreamReader xml(svg);
    QString css;
    // Reading through an XML parser undoes any escaping, so the pattern below can look for plain
    // quotes. The loop also ends at a parse error, as atEnd() is then true.
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"style")
            css += xml.readElementText();
    // Captures the family and the font data. A rule written in any other form is not matched and
    // shows up as a missing face in the count below.
    static const QRegularExpression rule(QStringLiteral(
        R"re(@font-face\{font-family:"([^"]*)";font-weight:[0-9]+;font-style:normal;src:url\(data:font/ttf;base64,([A-Za-z0-9+/=]+)\)format\("truetype"\)\})re"));
    QTemporaryDir dir;
    // The faces get a folder of their own, since fontconfig is pointed at it later and must find
    // nothing else there.
    QDir(dir.path()).mkdir(u"fonts"_s);
    QMap<QString, QString> characters; // family → what its face maps
    int faces = 0;
    for (auto it = rule.globalMatch(css); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QByteArray font = QByteArray::fromBase64(m.captured(2).toLatin1());
        const QString path = dir.filePath(u"fonts/face%1.ttf"_s.arg(faces++));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(font);
        file.close();
        // Each face is tested as a separate file, so a rejected one can be named by its family.
        const ToolRun sanitized = tool(u"ots-sanitize"_s, {path});
        EXPECT_EQ(sanitized.code, 0) << m.captured(1).toStdString() << ": " << sanitized.output.constData();
        // In this mode HarfBuzz reads the bytes where they are and makes no copy, so the font data
        // has to outlive the blob. It does, as the blob is released at the end of the same round.
        hb_blob_t* blob =
            hb_blob_create(font.constData(), unsigned(font.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
        hb_face_t* face = hb_face_create(blob, 0);
        hb_font_t* hbFont = hb_font_create(face);
        // Collects the printable ASCII characters, 0x20 to 0x7E, for which the face has a glyph.
        // That is enough for the three texts.
        for (char32_t c = 0x20; c < 0x7F; ++c) {
            hb_codepoint_t glyph = 0;
            if (hb_font_get_nominal_glyph(hbFont, c, &glyph))
                characters[m.captured(1)] += QChar(c);
        }
        hb_font_destroy(hbFont);
        hb_face_destroy(face);
        hb_blob_destroy(blob);
    }
    // One face for each text: a fourth would mean a face written twice or not needed, fewer that a
    // text goes without its font.
    EXPECT_EQ(faces, 3) << css.left(300).toStdString();
    // A family with no face has an empty entry, so it covers nothing. The spaces of the text are
    // looked up too and need a glyph like any letter.
    const auto covers = [&](const QString& family, const QString& text) {
        for (const QChar c : text)
            if (!characters.value(family).contains(c))
                return false;
        return true;
    };
    EXPECT_TRUE(covers(u"DM Sans"_s, u"Quartz fjord"_s)) << characters.value(u"DM Sans"_s).toStdString();
    EXPECT_TRUE(covers(u"Manrope"_s, u"Waxy bright kelp"_s)) << characters.value(u"Manrope"_s).toStdString();
    EXPECT_TRUE(covers(u"Source Serif 4"_s, u"Serif & Sons"_s)) << characters.value(u"Source Serif 4"_s).toStdString();

    // The readers here take fonts from fontconfig, not from the file's style: they are
    // given the file's faces and nothing else, each found by its family name first, as
    // a style's rules name them (fontconfig would otherwise prefer a face of another
    // family whose weight fits better).
    const QString config = dir.filePath(u"fonts.conf"_s);
    QFile conf(config);
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    // The cache is kept in the temporary folder as well and goes with it, so no font found in one
    // run can turn up in the next.
    conf.write(QStringLiteral("<?xml version=\"1.0\"?><fontconfig><dir>%1</dir><cachedir>%2</cachedir>"
                              "<match target=\"pattern\"><edit name=\"family\" mode=\"assign\" "
                              "binding=\"strong\"><name>family</name></edit></match></fontconfig>")
                   .arg(dir.filePath(u"fonts"_s), dir.filePath(u"cache"_s))
                   .toUtf8());
    // Closed before a reader starts, or it might find the configuration incomplete.
    conf.close();
    // Four pixels a unit: glyph edges, where antialiasing differs, are a small share.
    const QImage ours = composed(document, 4);
    // 200 × 100 units at four pixels each; the readers are asked for the same size below.
    ASSERT_EQ(ours.size(), QSize(800, 400));
    // librsvg is required here, while Inkscape joins in only where it is installed, so the test
    // still runs without it.
    QStringList readers{u"rsvg"_s};
    if (!QStandardPaths::findExecutable(u"inkscape"_s).isEmpty())
        readers.append(u"inkscape"_s);
    for (const QString& reader : readers) {
        const QImage theirs = readerPicture(reader, svg, ours.size(), config);
        const double share = differing(ours, theirs);
        EXPECT_LE(share, 0.02) << reader.toStdString();
        // Keeps the pictures of a failed comparison outside the temporary folder. The reader's
        // name is part of the file name, so one reader's picture does not replace the other's;
        // ours is the same for both.
        if (share > 0.02) {
            theirs.save(QDir::temp().filePath(u"svg-text-%1.png"_s.arg(reader)));
            ours.save(QDir::temp().filePath(u"svg-text-ours.png"_s));
        }
    }
}
