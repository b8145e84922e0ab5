// The plates of a page: which spot inks it names, and the copy of the document each plate
// is drawn from.
#include "collaboration/Separations.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::collaboration;

namespace {

// Malformed text gives an empty object without an error, so a slip in a literal appears as missing
// nodes.
QJsonObject table(const char* json) { return QJsonDocument::fromJson(json).object(); }

// An id that is not in the document gives an empty object.
QJsonObject nodeOf(const QJsonObject& document, const char* id)
{
    return document.value(QString::fromLatin1(id)).toObject();
}

// "logo" and "overLogo" carry the same two inks the other way round, the second with overprinting,
// so each plate meets a fill and a stroke of both sorts. "Copper" is used only on page "q" and
// must not turn up among the inks of "p".
constexpr const char* kPage = R"({
  "p": {"kind": "page", "width": 200, "height": 100, "fill": "#336699"},
  "q": {"kind": "page", "width": 200, "height": 100},
  "logo": {"kind": "rect", "page": "p", "fill": "#FF0000", "gradientType": "linear", "spotInk": "Gold",
           "stroke": "#00FF00", "strokeWidth": 4, "strokeSpotInk": "Silver"},
  "overLogo": {"kind": "rect", "page": "p", "fill": "#FF0000", "spotInk": "Silver", "spotOverprint": true,
               "stroke": "#00FF00", "strokeWidth": 2, "strokeSpotInk": "Gold", "strokeOverprint": true},
  "overGold": {"kind": "ellipse", "page": "p", "fill": "#123456", "spotInk": "Gold", "spotOverprint": true},
  "plain": {"kind": "path", "page": "p", "fill": "#00AA00", "stroke": "#0000AA", "strokeWidth": 1},
  "photo": {"kind": "image", "page": "p"},
  "other": {"kind": "rect", "page": "q", "fill": "#FF0000", "spotInk": "Copper"}
})";

} // namespace

TEST(Separations, TheInkListHoldsTheLiveVisibleNamesOfThePageOnce)
{
    const struct {
        const char* what;
        const char* document;
        std::initializer_list<const char*> inks;
    } cases[] = {
        {"fills and strokes, sorted, each once", kPage, {"Gold", "Silver"}},
        {"hidden and deleted layers",
         R"({"p": {"kind": "page"},
            "a": {"kind": "rect", "page": "p", "spotInk": "Zinc", "hidden": true},
            "b": {"kind": "rect", "page": "p", "strokeSpotInk": "Tin", "deleted": 1},
            "c": {"kind": "rect", "page": "p", "spotInk": "Blue", "hidden": false, "deleted": 0}})",
         {"Blue"}},
        {"empty names and other pages",
         R"({"p": {"kind": "page"},
            "a": {"kind": "rect", "page": "p", "spotInk": "", "strokeSpotInk": "Red"},
            "b": {"kind": "rect", "page": "q", "spotInk": "Green"},
            "c": {"kind": "rect", "spotInk": "Loose"}})",
         {"Red"}},
        {"duplicates across keys",
         R"({"p": {"kind": "page"},
            "a": {"kind": "rect", "page": "p", "spotInk": "b", "strokeSpotInk": "a"},
            "b": {"kind": "text", "page": "p", "spotInk": "a", "strokeSpotInk": "b"},
            "c": {"kind": "text", "page": "p", "spotInk": "B"}})",
         {"B", "a", "b"}},
        {"none", R"({"p": {"kind": "page"}, "a": {"kind": "rect", "page": "p"}})", {}},
    };
    // Sorting and comparing go by character code, so "B" and "b" are two inks and the capital
    // comes first. The flags may be booleans or numbers: 1 hides a deleted layer and 0 keeps it. A
    // layer without a page key belongs to no page and adds nothing.
    for (const auto& c : cases) {
        QStringList expected;
        for (const char* name : c.inks)
            expected.append(QString::fromUtf8(name));
        EXPECT_EQ(Separations::inks(table(c.document), QStringLiteral("p")), expected) << c.what;
    }
}

TEST(Separations, APlateShowsItsInkBlackAndEverythingElseWhiteOrNotAtAll)
{
    const QJsonObject document = table(kPage);
    const QString page = QStringLiteral("p");
    // Plate numbers from 5 up stand for the page's sorted spot inks, so 5 is the first of Gold and
    // Silver.
    ASSERT_EQ(Separations::plateInk(document, page, 5), QStringLiteral("Gold"));
    const QJsonObject gold = Separations::plateDocument(document, page, QStringLiteral("Gold"));

    // The plate's fill ink black, the other stroke ink white.
    const QJsonObject logo = nodeOf(gold, "logo");
    EXPECT_EQ(logo.value(u"fill").toString(), QStringLiteral("#000000"));
    // The gradient is switched off as well, since a flat black or white fill alone would not
    // settle what a layer with a gradient paints.
    EXPECT_EQ(logo.value(u"gradientType").toString(), QStringLiteral("none"));
    EXPECT_EQ(logo.value(u"stroke").toString(), QStringLiteral("#FFFFFF"));
    // A white stroke keeps its width, so it clears the same area on this plate that it covers on
    // its own.
    EXPECT_EQ(logo.value(u"strokeWidth").toInt(), 4);
    EXPECT_FALSE(logo.contains(u"strokeEnabled"));
    // Another ink's overprinting fill is left out; its own-ink overprinting stroke stays black.
    const QJsonObject over = nodeOf(gold, "overLogo");
    EXPECT_EQ(over.value(u"fill").toString(), QStringLiteral("#FFFFFF"));
    // Compared as a JSON value because toBool() would also give false for a key that is absent.
    // White paint would still knock out what lies below, which overprinting must not do, so the
    // fill is disabled too.
    EXPECT_EQ(over.value(u"fillEnabled"), QJsonValue(false));
    EXPECT_EQ(over.value(u"stroke").toString(), QStringLiteral("#000000"));
    EXPECT_FALSE(over.contains(u"strokeEnabled"));
    EXPECT_EQ(over.value(u"strokeWidth").toInt(), 2);
    // An overprinting layer of the plate's ink is black.
    const QJsonObject overGold = nodeOf(gold, "overGold");
    EXPECT_EQ(overGold.value(u"fill").toString(), QStringLiteral("#000000"));
    EXPECT_FALSE(overGold.contains(u"fillEnabled"));
    // Process paint knocks out white; images and the page's colour go.
    const QJsonObject plain = nodeOf(gold, "plain");
    EXPECT_EQ(plain.value(u"fill").toString(), QStringLiteral("#FFFFFF"));
    EXPECT_EQ(plain.value(u"stroke").toString(), QStringLiteral("#FFFFFF"));
    // Images have no fill to turn white, so they are hidden instead.
    EXPECT_TRUE(nodeOf(gold, "photo").value(u"hidden").toBool());
    EXPECT_EQ(nodeOf(gold, "p").value(u"fill").toString(), QStringLiteral("#FFFFFF"));
    EXPECT_EQ(nodeOf(gold, "other"), nodeOf(document, "other")) << "other pages stay";
    EXPECT_EQ(nodeOf(gold, "q"), nodeOf(document, "q"));

    // On the Silver plate an overprinting Gold stroke goes altogether.
    const QJsonObject silver = Separations::plateDocument(document, page, QStringLiteral("Silver"));
    // The same layer as before with the roles swapped: its fill is now the plate's ink and its
    // stroke the foreign one.
    const QJsonObject overSilver = nodeOf(silver, "overLogo");
    EXPECT_EQ(overSilver.value(u"fill").toString(), QStringLiteral("#000000"));
    EXPECT_EQ(overSilver.value(u"stroke").toString(), QStringLiteral("#FFFFFF"));
    EXPECT_EQ(overSilver.value(u"strokeEnabled"), QJsonValue(false));
    // A stroke that is left out loses its width in addition to being disabled, whereas a fill
    // needs only the flag.
    EXPECT_EQ(overSilver.value(u"strokeWidth"), QJsonValue(0));
    EXPECT_EQ(nodeOf(silver, "logo").value(u"fill").toString(), QStringLiteral("#FFFFFF"));
    EXPECT_EQ(nodeOf(silver, "logo").value(u"stroke").toString(), QStringLiteral("#000000"));
}

TEST(Separations, ProcessAndStalePlatesWhitenSpotPaintAndKeepTheRest)
{
    const QJsonObject document = table(kPage);
    const QString page = QStringLiteral("p");
    // The page has two spot inks, so 7 is the first number past the last of them and 99 is far
    // beyond. Like 1 and 4 they give an empty name instead of failing.
    for (const int plate : {1, 4, 7, 99}) {
        const QString ink = Separations::plateInk(document, page, plate);
        EXPECT_TRUE(ink.isEmpty()) << plate;
        // An empty ink name selects the other treatment: process paint, images and the page fill
        // stay as they are, and only spot paint is whitened.
        const QJsonObject copy = Separations::plateDocument(document, page, ink);
        EXPECT_EQ(nodeOf(copy, "plain"), nodeOf(document, "plain")) << "process artwork stays";
        EXPECT_EQ(nodeOf(copy, "photo"), nodeOf(document, "photo")) << "images stay";
        EXPECT_EQ(nodeOf(copy, "p"), nodeOf(document, "p")) << "the page fill stays";
        const QJsonObject logo = nodeOf(copy, "logo");
        EXPECT_EQ(logo.value(u"fill").toString(), QStringLiteral("#FFFFFF"));
        EXPECT_EQ(logo.value(u"gradientType").toString(), QStringLiteral("none"));
        EXPECT_EQ(logo.value(u"stroke").toString(), QStringLiteral("#FFFFFF"));
        const QJsonObject over = nodeOf(copy, "overLogo");
        // No spot ink belongs to this plate, so both overprinting parts of the layer are left out,
        // not just one as on the Gold and Silver plates.
        EXPECT_EQ(over.value(u"fillEnabled"), QJsonValue(false));
        EXPECT_EQ(over.value(u"strokeEnabled"), QJsonValue(false));
        EXPECT_EQ(over.value(u"strokeWidth"), QJsonValue(0));
    }
}

TEST(Separations, TheLongerSideBecomes1200Pixels)
{
    // The scale is 1200 divided by the longer side, with that side taken as at least 1. So 600
    // gives 2 and 2400 gives 0.5, while 0.5 gives 1200 and not 2400. Missing sizes behave like
    // zero, which also avoids a division by zero.
    const struct {
        const char* page;
        double scale;
    } cases[] = {
        {R"({"width": 600, "height": 300})", 2},     {R"({"width": 100, "height": 2400})", 0.5},
        {R"({"width": 0, "height": 0})", 1200},      {R"({})", 1200},
        {R"({"width": 0.5, "height": 0.25})", 1200},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(Separations::scale(table(c.page)), c.scale) << c.page;
}

TEST(Separations, AMissingPageCannotBeRendered)
{
    const QJsonObject document = table(kPage);
    // The error has to be the same whatever plate is asked for, including 5, which names a spot
    // ink only on a page that has one.
    for (const int plate : {0, 3, 5}) {
        const Separations::Preview preview =
            Separations::render(document, QStringLiteral("absent"), plate, nullptr, true);
        EXPECT_TRUE(preview.image.isNull());
        EXPECT_EQ(preview.error, QStringLiteral("Cannot render this page."));
    }
    // Here the page exists but has no area, so it takes the ordinary path with a scale of 1200.
    // The check accepts a null image, whose width is 0, as well as a single pixel.
    const Separations::Preview empty = Separations::render(table(R"({"z": {"kind": "page", "width": 0, "height": 0}})"),
                                                           QStringLiteral("z"), 0, nullptr, true);
    EXPECT_LE(empty.image.width(), 1) << "a page without size is drawn at 1200 pixels a unit";
}
