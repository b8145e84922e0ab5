// Page setup of the model: the page commands it submits and what it shows afterwards.
#include "ModelFixtures.h"

#include "model/NodeIndex.h"
#include "pages/CanvasPresets.h"
#include "pages/PageSizing.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

// Three live pages (one deleted), the second current, with a background layer on it.
const char* const kPages = R"({
  "p1": {"kind": "page", "order": 0, "width": 420, "height": 594, "unitsPerMM": 2, "pageUnit": "mm", "fill": "#EEEEEE"},
  "p2": {"kind": "page", "order": 1, "width": 1080, "height": 1080, "pageUnit": "px", "bleed": 0},
  "p3": {"kind": "page", "order": 2, "width": 200, "height": 100},
  "gone": {"kind": "page", "order": 3, "width": 200, "height": 100, "deleted": true},
  "bg2": {"kind": "rect", "page": "p2", "isPageBackground": 1, "fill": "#102030", "x": 0, "y": 0,
          "width": 1080, "height": 1080},
  "old": {"kind": "rect", "page": "p1", "isPageBackground": true, "deleted": true, "fill": "#000000"},
  "box": {"kind": "rect", "page": "p2", "x": 10, "y": 10, "width": 10, "height": 10}
})";

QJsonObject settings(const char* text) { return json(text); }

// A snapshot of the model's two request counters. Tests compare against a snapshot taken before
// the operation, because the counters need not start at 0.
struct Counters {
    int fit, fitAll;
};
Counters counters(const EditorModel& model) { return {model.fitRequest(), model.fitAllRequest()}; }

} // namespace

// The page id itself is the fallback. It is the answer for p1, whose background layer is deleted,
// for p3, which has none, and even for an id that names no page.
TEST(PageSetup, PagePaintIsTheCurrentPagesLiveBackgroundLayer)
{
    EditorModel model(documentFile(kPages));
    const struct {
        const char* page;
        const char* paint;
    } cases[] = {{"p2", "bg2"}, {"p1", "p1"}, {"p3", "p3"}, {"nowhere", "nowhere"}};
    for (const auto& c : cases) {
        model.choosePage(QString::fromLatin1(c.page), false);
        EXPECT_EQ(model.pagePaintID(), QString::fromLatin1(c.paint)) << c.page;
    }
}

TEST(PageSetup, ANewPageGoesLastFromTheCurrentPageAndBecomesCurrentAndFitted)
{
    EditorModel model(documentFile(kPages));
    recordPageCommands(model);
    model.choosePage(QStringLiteral("p2"), false);
    const Counters before = counters(model);
    // The settings are built from the current page the way the page setup would first show them,
    // then applied unedited, so the new page should match p2.
    const QJsonObject shown = PageSizing::initialSettings(PageSizing::setupReference(model.page()));
    // The third argument decides between adding a page (true) and resizing the named one (false).
    // When adding, the named page is sent as the source.
    ASSERT_TRUE(model.applyPageSetup(shown, QStringLiteral("p2"), true, false));

    const QList<QJsonObject> sent = pageCommands(model);
    ASSERT_EQ(sent.size(), 1);
    const QJsonObject command = sent.first();
    EXPECT_EQ(command.value(u"type").toString(), QStringLiteral("addPage"));
    // The orders in use by live pages are 0, 1 and 2. The deleted page with order 3 is not
    // counted, so the new page gets 3.
    EXPECT_EQ(command.value(u"order").toInt(), 3) << "the live pages before the command";
    EXPECT_EQ(command.value(u"sourcePage").toString(), QStringLiteral("p2"));
    // Comparing with a QJsonValue requires the key to be present. Reading it with toBool would
    // also accept a command without it.
    EXPECT_EQ(command.value(u"artboard"), QJsonValue(false));
    EXPECT_FALSE(command.contains(u"label"));
    const QString id = command.value(u"id").toString();
    // The id has to be a UUID in upper case without braces. The pattern is case-sensitive and
    // anchored at both ends.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$")).match(id).hasMatch())
        << qPrintable(id);
    // The command carries the shown settings unchanged, plus one key: the fill of bg2, the layer
    // that paints p2.
    QJsonObject expected = shown;
    expected.insert(QStringLiteral("background"), QStringLiteral("#102030"));
    EXPECT_EQ(command.value(u"settings").toObject(), expected);

    EXPECT_EQ(model.pageID(), id);
    // One request to fit the new page and none to fit all pages, which is what separates this from
    // adding an artboard.
    EXPECT_EQ(model.fitRequest(), before.fit + 1);
    EXPECT_EQ(model.fitAllRequest(), before.fitAll);
    EXPECT_EQ(model.undoLabel(), QStringLiteral("Add page"));
    EXPECT_EQ(model.page().value(u"width").toDouble(), 1080);
    // The new page got a background layer of its own, with an id derived from the page's. Without
    // that layer the answer would be the bare page id.
    EXPECT_EQ(model.pagePaintID(), id + QStringLiteral("-background"));
    EXPECT_FALSE(model.errorMessage());
}

TEST(PageSetup, TheBackgroundComesFromThePagePaintOnlyWhenTheSettingsLackIt)
{
    // The fill is looked up on whatever paints the page, with white as the fallback for a page
    // without a fill. The deleted layer on p1 is black and must not show up in its row. A
    // background already in the settings wins over all of these.
    const struct {
        const char* page;
        const char* given; // none: the settings carry no background
        const char* sent; // none: no background is sent
    } cases[] = {
        {"p2", nullptr, "#102030"}, // the background layer's fill
        {"p1", nullptr, "#EEEEEE"}, // no background layer: the page's own fill
        {"p3", nullptr, "#FFFFFF"}, // a page without a fill
        {"nowhere", nullptr, nullptr}, // a current page that names no node
        {"p2", "#ABCDEF", "#ABCDEF"},
    };
    // Each case needs a fresh model, since adding a page changes both the document and the current
    // page.
    for (const auto& c : cases) {
        EditorModel model(documentFile(kPages));
        recordPageCommands(model);
        model.choosePage(QString::fromLatin1(c.page), false);
        QJsonObject values = settings(R"({"width": 10, "height": 10, "bleed": 0, "unit": "px", "unitsPerMM": 2})");
        if (c.given)
            values.insert(QStringLiteral("background"), QString::fromLatin1(c.given));
        // The result is not checked here. What matters is the command that was sent, and one is
        // sent even when the current page names no node.
        model.applyPageSetup(values, QString::fromLatin1(c.page), true, false);
        ASSERT_EQ(pageCommands(model).size(), 1) << c.page;
        const QJsonObject sent = pageCommands(model).first().value(u"settings").toObject();
        // The last branch tests for the key itself, because an absent background and an empty one
        // would both read as an empty string.
        if (c.sent)
            EXPECT_EQ(sent.value(u"background").toString(), QString::fromLatin1(c.sent)) << c.page;
        else
            EXPECT_FALSE(sent.contains(u"background")) << c.page;
    }
}

TEST(PageSetup, AnArtboardEndsInTheCanvasViewWithTheSelectToolAndAllPagesFitted)
{
    EditorModel model(documentFile(kPages));
    recordPageCommands(model);
    model.choosePage(QStringLiteral("p1"), false);
    // View and tool are first set to values other than the expected ones, so the checks below can
    // only pass if adding the artboard changes them.
    model.setDocumentView(DocumentViewMode::single);
    model.setTool(EditorTool::rect);
    const Counters before = counters(model);
    CanvasPreset portrait{QStringLiteral("portrait"),
                          QStringLiteral("Portrait post"),
                          QStringLiteral("Social"),
                          1080,
                          1350,
                          QStringLiteral("px"),
                          38};
    model.addArtboard(portrait);

    ASSERT_EQ(pageCommands(model).size(), 1);
    const QJsonObject command = pageCommands(model).first();
    EXPECT_EQ(command.value(u"artboard"), QJsonValue(true));
    EXPECT_EQ(command.value(u"sourcePage").toString(), QStringLiteral("p1"));
    const QString id = command.value(u"id").toString();
    EXPECT_EQ(model.documentViewMode(), DocumentViewMode::canvas);
    EXPECT_EQ(model.tool(), EditorTool::select);
    EXPECT_EQ(model.pageID(), id);
    EXPECT_EQ(model.fitRequest(), before.fit) << "the artboard alone is not fitted";
    // Only growth is required, so the model is free to ask for the fit more than once.
    EXPECT_GT(model.fitAllRequest(), before.fitAll);
    EXPECT_EQ(model.undoLabel(), QStringLiteral("Add artboard"));
    // Beside the pages on the canvas.
    const QHash<QString, QRectF> canvas = model.canvasPages();
    // No older page may reach past the left edge of the new one, which places the artboard to the
    // right of them all without overlap.
    for (const char* page : {"p1", "p2", "p3"})
        EXPECT_LE(canvas.value(QString::fromLatin1(page)).right(), canvas.value(id).left()) << page;
    const QJsonObject page = model.page();
    EXPECT_EQ(page.value(u"name").toString(), QStringLiteral("Portrait post"));
    EXPECT_EQ(PageSizing::caption(page), QStringLiteral("1080 × 1350 px"));
}

TEST(PageSetup, PresetArtboardSettingsConvertTheBleedIntoThePresetsUnit)
{
    // For pixel presets the scale follows from the resolution: 96 / 25.4, about 3.78 units per
    // millimetre, when the preset names no dpi, and 300 / 25.4, about 11.81, when it asks for 300.
    // Presets in mm, cm and in expect 2 units per millimetre and 300 dpi.
    const struct {
        CanvasPreset preset;
        double perMM, bleed, dpi;
    } cases[] = {
        {{QStringLiteral("s"), QStringLiteral("S"), QStringLiteral("Social"), 1080, 1350, QStringLiteral("px"), 38},
         96 / 25.4,
         38,
         96},
        {{QStringLiteral("p"), QStringLiteral("P"), QStringLiteral("Screen"), 800, 600, QStringLiteral("px"), 30,
          300.0},
         300 / 25.4,
         30,
         300},
        {{QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("Print"), 210, 297, QStringLiteral("mm"), 3},
         2,
         3,
         300},
        {{QStringLiteral("c"), QStringLiteral("C"), QStringLiteral("Print"), 50, 70, QStringLiteral("cm"), 0.3},
         2,
         0.3,
         300},
        {{QStringLiteral("i"), QStringLiteral("I"), QStringLiteral("Print"), 8.5, 11, QStringLiteral("in"), 0.125},
         2,
         0.125,
         300},
    };
    for (const auto& c : cases) {
        EditorModel model(documentFile(kPages));
        recordPageCommands(model);
        model.addArtboard(c.preset);
        ASSERT_EQ(pageCommands(model).size(), 1) << qPrintable(c.preset.unit);
        const QJsonObject sent = pageCommands(model).first().value(u"settings").toObject();
        EXPECT_NEAR(sent.value(u"unitsPerMM").toDouble(), c.perMM, 1e-12) << qPrintable(c.preset.unit);
        // The bleed arrives as the same number the preset holds, so 0.3 for a centimetre preset
        // stays 0.3. The small tolerance leaves room for rounding on the way through another unit.
        EXPECT_NEAR(sent.value(u"bleed").toDouble(), c.bleed, 1e-12) << qPrintable(c.preset.unit);
        EXPECT_EQ(sent.value(u"dpi").toDouble(), c.dpi);
        EXPECT_EQ(sent.value(u"unit").toString(), c.preset.unit);
        EXPECT_EQ(sent.value(u"width").toDouble(), c.preset.width);
        EXPECT_EQ(sent.value(u"name").toString(), c.preset.name);
    }
}

TEST(PageSetup, AResizedPageIsFittedAndStaysCurrent)
{
    EditorModel model(documentFile(kPages));
    recordPageCommands(model);
    model.choosePage(QStringLiteral("p1"), false);
    const Counters before = counters(model);
    // The page starts at 420 by 594 units with 2 units per millimetre, which is 210 by 297 mm. The
    // new size is given in millimetres, not in document units.
    ASSERT_TRUE(model.applyPageSetup(
        settings(R"({"width": 148, "height": 210, "bleed": 3, "unit": "mm", "unitsPerMM": 2, "anchor": "center",
                     "name": "Untitled page"})"),
        QStringLiteral("p1"), false, false));
    const QJsonObject command = pageCommands(model).first();
    EXPECT_EQ(command.value(u"type").toString(), QStringLiteral("resizePage"));
    EXPECT_EQ(command.value(u"id").toString(), QStringLiteral("p1"));
    EXPECT_EQ(command.value(u"sourcePage").toString(), QStringLiteral("p1"));
    // Page p1 has a fill, yet it is not sent along: the background is filled in only when a page
    // is added.
    EXPECT_FALSE(command.value(u"settings").toObject().contains(u"background"));
    EXPECT_EQ(model.pageID(), QStringLiteral("p1"));
    EXPECT_EQ(model.fitRequest(), before.fit + 1);
    EXPECT_EQ(model.fitAllRequest(), before.fitAll);
    EXPECT_EQ(model.undoLabel(), QStringLiteral("Resize page"));
    // The caption finds the paper name from the size, and the name "Untitled page" from the
    // settings does not appear in it.
    EXPECT_EQ(PageSizing::caption(model.page()), QStringLiteral("A5 · 148 × 210 mm"));
}

TEST(PageSetup, RefusedOrReadOnlyPageSetupChangesNothingElse)
{
    // The engine's refusal stays on the model for the window's alert.
    EditorModel model(documentFile(kPages));
    model.choosePage(QStringLiteral("p2"), false);
    const Counters before = counters(model);
    const QJsonObject document = model.document();
    // A width of 0 is refused on both paths, adding and resizing. Both run on the same model, so a
    // trace left by the first would also fail the second.
    for (bool creating : {true, false}) {
        // An older message is put in place first, so the check below proves that the refusal
        // replaces it.
        model.setErrorMessage(QStringLiteral("An older message."));
        EXPECT_FALSE(model.applyPageSetup(settings(R"({"width": 0, "height": 10, "unit": "px", "unitsPerMM": 2})"),
                                          QStringLiteral("p2"), creating, creating));
        EXPECT_EQ(model.errorMessage(), QStringLiteral("The page size could not be read."));
        EXPECT_EQ(model.pageID(), QStringLiteral("p2"));
        EXPECT_EQ(model.fitRequest(), before.fit);
        EXPECT_EQ(model.fitAllRequest(), before.fitAll);
        // Comparing the whole document rules out a half-made page or a leftover background layer.
        EXPECT_EQ(model.document(), document);
    }

    // A viewer's page setup submits nothing and says nothing.
    auto connection = std::make_shared<FakeConnection>();
    connection->currentRole = QStringLiteral("viewer");
    model.setLive(connection);
    // The refusals above left their message on the model. It has to go first, or the check that a
    // viewer sees no message could not pass.
    model.setErrorMessage(std::nullopt);
    // Recording begins only now, after the refused attempts, so an empty list speaks for the
    // viewer's two calls alone.
    recordPageCommands(model);
    CanvasPreset square{
        QStringLiteral("s"), QStringLiteral("S"), QStringLiteral("Social"), 10, 10, QStringLiteral("px"), 0};
    // A viewer is stopped without a message both when adding an artboard and when resizing a page.
    model.addArtboard(square);
    EXPECT_FALSE(model.applyPageSetup(settings(R"({"width": 10, "height": 10, "unit": "px", "unitsPerMM": 2})"),
                                      QStringLiteral("p2"), false, false));
    EXPECT_TRUE(pageCommands(model).isEmpty());
    EXPECT_FALSE(model.errorMessage());
    EXPECT_EQ(model.pageID(), QStringLiteral("p2"));
}

// The background is kept by the node index from the changes: each edit reads the nodes it
// changed, and asking again reads none.
TEST(PageSetup, PagePaintFollowsEditsOfBackgroundLayers)
{
    EditorModel model(documentFile(kPages));
    model.choosePage(QStringLiteral("p2"), false);
    ASSERT_EQ(model.pagePaintID(), QStringLiteral("bg2"));
    const NodeIndex& index = model.session().index();
    // The steps run in order on one model, and each builds on the one before. Flagging box leaves
    // bg2 in charge, deleting bg2 hands p2 over to box, and moving box to p3 leaves p2 to paint
    // itself. The row without an id only switches the page, and the last one takes the flag away
    // again.
    const struct {
        const char* id;
        const char* values;
        const char* page; // the current page afterwards
        const char* paint;
    } steps[] = {
        {"box", R"({"isPageBackground": true})", "p2", "bg2"}, // the first by id wins
        {"bg2", R"({"deleted": true})", "p2", "box"},
        {"box", R"({"page": "p3"})", "p2", "p2"},
        {nullptr, nullptr, "p3", "box"},
        {"box", R"({"isPageBackground": false})", "p3", "p3"},
    };
    for (const auto& step : steps) {
        // The counter only grows, so the cost of a step is the difference from this value.
        const quint64 before = index.nodesRead();
        if (step.id)
            model.patch(json(step.values), QString::fromLatin1(step.id), QStringLiteral("Edit"));
        model.choosePage(QString::fromLatin1(step.page), false);
        // An edit of one node may read that node and no more, and a mere page switch may read
        // none. Searching all layers for the background would go over this limit.
        EXPECT_LE(index.nodesRead() - before, step.id ? 1u : 0u) << step.values;
        // The count is taken before the first question, so even the first answer has to come from
        // what the index already holds.
        const quint64 read = index.nodesRead();
        EXPECT_EQ(model.pagePaintID(), QString::fromLatin1(step.paint)) << (step.values ? step.values : step.page);
        EXPECT_EQ(model.pagePaintID(), QString::fromLatin1(step.paint));
        EXPECT_EQ(index.nodesRead(), read) << "asking again reads nothing";
    }
}
