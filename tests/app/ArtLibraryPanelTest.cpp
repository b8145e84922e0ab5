// The art library's panel: the searches it sends and what a failed one keeps, the groups
// and their titles in both languages, the empty line, the previews' swatches and icon
// geometry (read back and drawn), textures asked for only for visible tiles, placing
// with its failure and its cancellation on close, and the toolbar button.
#include "AppTestSupport.h"

#include "app/ArtLibrary.h"
#include "app/ArtLibraryPanel.h"
#include "app/EditorToolbar.h"
#include "core/BrevantError.h"
#include "core/CoreBridge.h"
#include "core/Settings.h"
#include "hosted/CollaborationAPI.h"
#include "model/EditorModel.h"
#include "model/EditorServices.h"

#include <QButtonGroup>
#include <QFrame>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

// One page with one layer, enough for an insertion to show up as a new key beside "p1" and "a".
const char* const kPage = R"({
  "p1": {"kind": "page", "name": "Front", "width": 600, "height": 400, "order": 0},
  "a": {"kind": "rect", "page": "p1", "x": 10, "y": 10, "width": 50, "height": 40, "order": 1}
})";

QJsonObject item(const char* type, const char* id, const char* name)
{
    return {{QStringLiteral("type"), QString::fromUtf8(type)},
            {QStringLiteral("id"), QString::fromUtf8(id)},
            {QStringLiteral("name"), QString::fromUtf8(name)}};
}

// The name serves as the id too. Size and fill are left out of the object when not given, so a
// test can tell an absent size from a size of 0.
QJsonObject iconItem(const char* name, const char* path, std::optional<double> size = std::nullopt,
                     const char* fill = nullptr)
{
    QJsonObject icon = item("icon", name, name);
    icon.insert(QStringLiteral("path"), QString::fromUtf8(path));
    if (size)
        icon.insert(QStringLiteral("size"), *size);
    if (fill)
        icon.insert(QStringLiteral("fill"), QString::fromUtf8(fill));
    return icon;
}

QJsonObject answer(const QList<QJsonObject>& items)
{
    QJsonArray list;
    for (const QJsonObject& entry : items)
        list.append(entry);
    return {{QStringLiteral("items"), list}};
}

// A library bridge that records its requests and answers what the test sets.
struct FakeLibrary {
    QList<QJsonObject> requests;
    QJsonObject reply = answer({});
    std::optional<QString> failure;

    // The function keeps a pointer to this object, so the fake must outlive the panels using it.
    // Reply and failure are read at each search, which lets a test change them between two
    // searches of the same panel.
    ArtLibraryPanel::Search searcher()
    {
        return [this](const QJsonObject& request) {
            // Recorded before a failure is thrown, so failed searches count among the requests as
            // well.
            requests.append(request);
            if (failure)
                throw BrevantError(*failure);
            return reply;
        };
    }
};

QStringList titles(const ArtLibraryGrid& grid)
{
    QStringList out;
    for (const ArtLibraryGrid::Group& group : grid.groups())
        out.append(group.title);
    return out;
}

QStringList names(const ArtLibraryGrid::Group& group)
{
    QStringList out;
    for (const QJsonObject& entry : group.items)
        out.append(entry.value(u"name").toString());
    return out;
}

// Uploads wait until the test answers them.
class HoldingStore : public AssetStore {
public:
    // Holds the callback of the latest upload only; a second upload replaces it. Calling it does
    // not clear it, so a test that waits for another upload has to reset it first.
    std::function<void(std::optional<QString>, std::optional<QString>)> pending;
    int calls = 0;
    bool isCached(const QString&) const override { return false; }
    // Fails at once, within the call, so nothing in these tests waits for a download.
    void load(const QString&, LiveLink*, std::function<void(std::optional<QString>)> done) override
    {
        done(QStringLiteral("No downloads here."));
    }
    void store(const QByteArray&, LiveLink*, const std::optional<QByteArray>&,
               std::function<void(std::optional<QString>, std::optional<QString>)> done) override
    {
        ++calls;
        pending = std::move(done);
    }
};

class ArtLibraryPanelTest : public ::testing::Test {
protected:
    void SetUp() override { model = std::make_unique<EditorModel>(documentFile(kPage)); }
    // The row factory is static and would otherwise carry over into the panels of later tests.
    void TearDown() override { ArtLibraryPanel::setGenerationRow({}); }

    // Building a panel already sends its first search, so a test sets the library's reply before
    // calling this.
    std::unique_ptr<ArtLibraryPanel> panel(bool danish = false, ArtLibraryPanel::Place placer = {})
    {
        auto built =
            std::make_unique<ArtLibraryPanel>(model.get(), danish, nullptr, library.searcher(), std::move(placer));
        // A fixed size keeps the number of visible tiles steady, which the tile and texture tests
        // depend on.
        built->resize(380, 520);
        return built;
    }

    // The panels are locals of the test bodies, so they are gone before the model and the library
    // they point to.
    std::unique_ptr<EditorModel> model;
    FakeLibrary library;
};

TEST_F(ArtLibraryPanelTest, OpeningSearchesOnceWithAnEmptyQueryAndAllAndALongQueryIsCutOnlyInTheRequest)
{
    library.reply = answer({item("paper", "kraft", "Kraft")});
    auto shown = panel();
    ASSERT_EQ(library.requests.size(), 1);
    EXPECT_EQ(library.requests[0], (QJsonObject{{QStringLiteral("action"), QStringLiteral("search")},
                                                {QStringLiteral("query"), QString()},
                                                {QStringLiteral("filter"), QStringLiteral("all")},
                                                {QStringLiteral("danish"), false}}));
    EXPECT_EQ(shown->results().size(), 1);

    // 1201 characters, one over the limit: the request ends with "b", while the field and query()
    // keep the "c".
    const QString longer = QString(1199, u'a') + QStringLiteral("bc");
    QTest::keyClicks(shown->searchField(), longer);
    // Each typed character sends a search of its own, on top of the one from opening: 1 + 1201
    // requests.
    ASSERT_EQ(library.requests.size(), 1 + longer.size());
    EXPECT_EQ(library.requests.last().value(u"query").toString(), longer.left(1200));
    EXPECT_EQ(shown->searchField()->text(), longer);
    EXPECT_EQ(shown->query(), longer);

    // A cut never splits a character made of two UTF-16 units.
    shown->setQuery(QString(1199, u'a') + QStringLiteral("\U0001F343"));
    // The leaf takes units 1199 and 1200, counted from 0. A cut at 1200 would leave half of it, so
    // the request stops at 1199.
    EXPECT_EQ(library.requests.last().value(u"query").toString(), QString(1199, u'a'));

    // Danish panels ask for Danish names; each filter change searches again.
    auto danish = panel(true);
    // Both panels write to the same library, so the last request is the opening search of the
    // Danish one.
    EXPECT_TRUE(library.requests.last().value(u"danish").toBool());
    const qsizetype before = library.requests.size();
    danish->segments()->buttons().at(1)->click();
    ASSERT_EQ(library.requests.size(), before + 1);
    EXPECT_EQ(library.requests.last().value(u"filter").toString(), QStringLiteral("paper"));
    EXPECT_TRUE(danish->segments()->buttons().at(1)->isChecked());
}

TEST_F(ArtLibraryPanelTest, TheClearButtonEmptiesTheQueryAndReturnOnlyDropsTheFocus)
{
    auto shown = panel();
    shown->show();
    // Visibility is asked relative to the panel, which tells whether the button itself is hidden
    // whatever the state of the window.
    EXPECT_FALSE(shown->clearButton()->isVisibleTo(shown.get()));
    shown->setQuery(QStringLiteral("leaf"));
    EXPECT_TRUE(shown->clearButton()->isVisibleTo(shown.get()));
    EXPECT_EQ(shown->clearButton()->accessibleName(), QStringLiteral("Clear"));
    // The count is taken after the query was set, so it would grow if Return sent a search.
    const qsizetype before = library.requests.size();
    shown->searchField()->setFocus();
    QTest::keyClick(shown->searchField(), Qt::Key_Return);
    EXPECT_EQ(library.requests.size(), before);
    EXPECT_EQ(shown->query(), QStringLiteral("leaf"));
    shown->clearButton()->click();
    EXPECT_EQ(shown->query(), QString());
    EXPECT_EQ(shown->searchField()->text(), QString());
    EXPECT_EQ(library.requests.last().value(u"query").toString(), QString());
}

TEST_F(ArtLibraryPanelTest, TheGenerationRowShowsForATextQueryUnlessTheFilterIsPaper)
{
    // Set before the panel is built, so that the panel has a row to show. An empty widget will do,
    // as only its visibility is checked.
    ArtLibraryPanel::setGenerationRow([](ArtLibraryPanel&, QWidget* parent) { return new QWidget(parent); });
    auto shown = panel();
    shown->show();
    QWidget* row = shown->generationRow();
    ASSERT_NE(row, nullptr);
    // The cases run in order on one panel. White space alone counts as no text, and the last case
    // repeats an earlier one to show that the row comes back after the paper filter hid it.
    const struct {
        const char* query;
        const char* filter;
        bool visible;
    } cases[] = {{"", "all", false},     {" \n\t", "all", false},  {"leaf", "all", true},
                 {"leaf", "icon", true}, {"leaf", "paper", false}, {"leaf", "all", true}};
    for (const auto& c : cases) {
        shown->setFilter(QString::fromUtf8(c.filter));
        shown->setQuery(QString::fromUtf8(c.query));
        EXPECT_EQ(row->isVisibleTo(shown.get()), c.visible) << c.query << " " << c.filter;
    }
    // A search (the filter change) clears the suggestions and stops the generation.
    shown->setGenerated({iconItem("spark", "M 0 0 L 24 24")});
    // Suggestions, the working flag and an error are all set first, so that the single filter
    // change has each of them to clear.
    shown->setWorking(true);
    shown->setError(QStringLiteral("Busy."));
    shown->setFilter(QStringLiteral("paper"));
    EXPECT_TRUE(shown->generated().isEmpty());
    EXPECT_FALSE(shown->working());
    EXPECT_FALSE(shown->error());
    EXPECT_FALSE(row->isVisibleTo(shown.get()));

    ArtLibraryPanel::setGenerationRow({});
    EXPECT_EQ(panel()->generationRow(), nullptr);
}

TEST_F(ArtLibraryPanelTest, AFailedSearchKeepsTheTilesAndShowsTheSentenceUntilTheNextSearch)
{
    library.reply = answer({iconItem("leaf", "M 0 0 L 24 24"), item("paper", "kraft", "Kraft")});
    auto shown = panel();
    shown->show();
    ASSERT_EQ(shown->grid()->groups().size(), 2);
    // From here the fake throws instead of answering, so the two results checked next can only be
    // those of the opening search.
    library.failure = QStringLiteral("The shared engine returned invalid document state.");
    shown->setQuery(QStringLiteral("le"));
    EXPECT_EQ(shown->results().size(), 2);
    EXPECT_EQ(shown->grid()->groups().size(), 2);
    EXPECT_TRUE(shown->messageLine()->isVisibleTo(shown.get()));
    EXPECT_EQ(shown->messageLine()->text(), *library.failure);
    // Plain text keeps a message with angle brackets or ampersands from being read as markup.
    EXPECT_EQ(shown->messageLine()->textFormat(), Qt::PlainText);
    library.failure.reset();
    library.reply = answer({});
    // The same panel searches again with success, which must both hide the line and replace the
    // kept tiles with the empty list.
    shown->setQuery(QStringLiteral("lea"));
    EXPECT_FALSE(shown->messageLine()->isVisibleTo(shown.get()));
    EXPECT_TRUE(shown->results().isEmpty());
    // An answer without a list of items is an empty result.
    library.reply = QJsonObject{{QStringLiteral("items"), QStringLiteral("none")}};
    shown->setQuery(QStringLiteral("leaf"));
    EXPECT_TRUE(shown->results().isEmpty());
    // A malformed answer is treated as no results rather than as a failure, so no message appears.
    EXPECT_FALSE(shown->error());
}

TEST_F(ArtLibraryPanelTest, GroupsComeInTheirOrderWithTheirTitlesInBothLanguages)
{
    // The types are mixed on purpose: the groups must sort them out while keeping the answer's
    // order within each, Kraft before Linen and leaf before heart.
    library.reply =
        answer({iconItem("leaf", "M 0 0 L 1 1"), item("paper", "kraft", "Kraft"), item("brush", "b", "Brush"),
                iconItem("heart", "M 0 0 L 1 1"), item("paper", "linen", "Linen")});
    // The reply is the same for both languages, so only the titles may differ; item names are
    // shown as they came.
    for (const bool danish : {false, true}) {
        auto shown = panel(danish);
        shown->setGenerated({iconItem("spark", "M 0 0 L 1 1")});
        const ArtLibraryGrid& grid = *shown->grid();
        EXPECT_EQ(titles(grid), danish
                                    ? (QStringList{QStringLiteral("AI-forslag"), QStringLiteral("Papiroverlays"),
                                                   QStringLiteral("Vektorikoner")})
                                    : (QStringList{QStringLiteral("AI suggestions"), QStringLiteral("Paper overlays"),
                                                   QStringLiteral("Vector icons")}));
        ASSERT_EQ(grid.groups().size(), 3);
        EXPECT_EQ(names(grid.groups()[0]), QStringList{QStringLiteral("spark")});
        EXPECT_EQ(names(grid.groups()[1]), (QStringList{QStringLiteral("Kraft"), QStringLiteral("Linen")}));
        // The item of another type is not shown.
        EXPECT_EQ(names(grid.groups()[2]), (QStringList{QStringLiteral("leaf"), QStringLiteral("heart")}));
    }
    // Only groups with items show.
    library.reply = answer({iconItem("leaf", "M 0 0 L 1 1")});
    // With one icon and no suggestions, the two other groups must vanish, titles included.
    EXPECT_EQ(titles(*panel()->grid()), QStringList{QStringLiteral("Vector icons")});
}

TEST_F(ArtLibraryPanelTest, TheNoMatchesLineShowsOnlyWithNothingAndNoGenerationRunning)
{
    const QString english = QStringLiteral("No matches. Try paper, leaf or heart.");
    // The last case is the subtle one: the grid has no groups, yet the line stays away because the
    // search did return something. The line therefore depends on the results, not on what is
    // drawn.
    const struct {
        const char* what;
        QList<QJsonObject> results;
        QList<QJsonObject> generated;
        bool working;
        bool line;
    } cases[] = {
        {"nothing", {}, {}, false, true},
        {"a generation runs", {}, {}, true, false},
        {"suggestions only", {}, {iconItem("spark", "M 0 0 L 1 1")}, false, false},
        {"results", {iconItem("leaf", "M 0 0 L 1 1")}, {}, false, false},
        // Results of an unknown type show no group and no line either.
        {"results of another type", {item("brush", "b", "Brush")}, {}, false, false},
    };
    for (const auto& c : cases) {
        library.reply = answer(c.results);
        // A new panel for each case, so no suggestions or working flag are left from the one
        // before.
        auto shown = panel();
        shown->setGenerated(c.generated);
        shown->setWorking(c.working);
        EXPECT_EQ(shown->grid()->emptyLine(), c.line ? english : QString()) << c.what;
    }
    library.reply = answer({});
    EXPECT_EQ(panel(true)->grid()->emptyLine(), QStringLiteral("Ingen match. Prøv fx papir, blad eller hjerte."));
}

TEST_F(ArtLibraryPanelTest, TileTooltipsNameTheItemAndClicksPlaceIt)
{
    QList<QJsonObject> placed;
    // The item is taken by value, so it lives in the coroutine's own frame. The captured list
    // belongs to the test and outlives the panels.
    const auto recorder = [&placed](QJsonObject chosen, std::shared_ptr<Cancellation>) -> QCoro::Task<void> {
        placed.append(chosen);
        co_return;
    };
    // The second name holds markup and ampersands, to check that it reaches the tooltip and the
    // placement unchanged.
    library.reply = answer({iconItem("leaf", "M 0 0 L 24 24"), iconItem("<b>x</b> & &Co", "M 0 0 L 1 1")});
    auto english = panel(false, recorder);
    english->show();
    ArtLibraryGrid* grid = english->grid();
    // The arguments are the group and the tile within it; both icons are in the only group, number
    // 0.
    const QRect first = grid->tileRect(0, 0);
    const QRect second = grid->tileRect(0, 1);
    ASSERT_TRUE(first.isValid() && second.isValid());
    EXPECT_EQ(first.height(), grid->tileRect(0, 1).height());
    EXPECT_GE(first.height(), 78 + 5);
    // QRect::right() is the last column inside the rectangle, hence the extra 1: a tile ending at
    // column 99 and the next starting at 110 are 10 apart.
    EXPECT_EQ(second.left() - first.right() - 1, 10);
    EXPECT_EQ(grid->toolTipAt(first.center()), QStringLiteral("Insert leaf"));
    EXPECT_EQ(grid->toolTipAt(second.center()), QStringLiteral("Insert <b>x</b> & &Co"));
    // Five columns past the right edge lies within the gap of 10 between the tiles, where no
    // tooltip belongs.
    EXPECT_EQ(grid->toolTipAt(QPoint(first.right() + 5, first.center().y())), QString());

    int closes = 0;
    QObject::connect(english.get(), &ArtLibraryPanel::closeRequested, [&closes] { ++closes; });
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, second.center());
    // Placing runs as a coroutine, so the request to close is awaited rather than expected right
    // after the click.
    ASSERT_TRUE(spinUntil([&] { return closes == 1; }));
    ASSERT_EQ(placed.size(), 1);
    EXPECT_EQ(placed[0].value(u"name").toString(), QStringLiteral("<b>x</b> & &Co"));
    EXPECT_FALSE(english->placing());

    library.reply = answer({iconItem("blad", "M 0 0 L 24 24")});
    auto danish = panel(true, recorder);
    danish->show();
    EXPECT_EQ(danish->grid()->toolTipAt(danish->grid()->tileRect(0, 0).center()), QStringLiteral("Indsæt blad"));
}

TEST_F(ArtLibraryPanelTest, PaperSwatchesAndIconGeometry)
{
    EXPECT_EQ(LibraryPreview::swatch(item("paper", "kraft", "Kraft")), QColor(0xE0, 0xAE, 0x76));
    EXPECT_EQ(LibraryPreview::swatch(item("paper", "linen", "Linen")), QColor(0xEC, 0xE5, 0xD7));
    // An empty id gets the same colour as linen, and so does "rice" in the painting test below: an
    // id without a colour of its own still gives a usable tile.
    EXPECT_EQ(LibraryPreview::swatch(item("paper", "", "")), QColor(0xEC, 0xE5, 0xD7));

    // The icon's box of 40 is centred in this tile: (100 - 40) / 2 = 30 across and (78 - 40) / 2 =
    // 19 down, the corner expected below.
    const QRectF tile(0, 0, 100, 78);
    const QColor ink(Qt::black);
    // The scale is 40 divided by the icon's size, with 24 when none is given: size 48 gives 40 /
    // 48 and size 10 gives 4. A size of 0 has no scale, so that icon is not drawn.
    const struct {
        const char* what;
        QJsonObject item;
        bool drawn;
        double scale;
        bool filled;
    } cases[] = {
        {"no size", iconItem("a", "M 0 0 L 24 24"), true, 40.0 / 24, false},
        {"size 48, filled", iconItem("b", "M 0 0 L 48 48 L 0 48 Z", 48, "#FF0000"), true, 40.0 / 48, true},
        {"size 10", iconItem("c", "M 0 0 L 10 10", 10), true, 4, false},
        {"unparsable", iconItem("d", "M 0 0 X 5", 24), false, 0, false},
        {"empty path", iconItem("e", "", 24), false, 0, false},
        {"zero size", iconItem("f", "M 0 0 L 1 1", 0), false, 0, false},
    };
    for (const auto& c : cases) {
        const LibraryPreview::IconDrawing drawing = LibraryPreview::icon(c.item, tile, ink);
        EXPECT_EQ(drawing.drawn, c.drawn) << c.what;
        // An icon that is not drawn has no transform, fill or pen worth checking.
        if (!c.drawn)
            continue;
        EXPECT_DOUBLE_EQ(drawing.transform.m11(), c.scale) << c.what;
        EXPECT_DOUBLE_EQ(drawing.transform.m22(), c.scale) << c.what;
        // The design box's origin goes to the centred 40-point box's corner.
        EXPECT_EQ(drawing.transform.map(QPointF(0, 0)), QPointF(30, 19)) << c.what;
        EXPECT_EQ(drawing.fill.has_value(), c.filled) << c.what;
        if (c.filled) {
            EXPECT_EQ(*drawing.fill, QColor(Qt::red));
        } else {
            // The width is the same for the icons of size 24 and size 10, so the stroke does not
            // grow with the scale.
            EXPECT_DOUBLE_EQ(drawing.pen.widthF(), 2.5);
            EXPECT_EQ(drawing.pen.capStyle(), Qt::RoundCap);
            EXPECT_EQ(drawing.pen.joinStyle(), Qt::RoundJoin);
            EXPECT_DOUBLE_EQ(drawing.pen.miterLimit(), 10);
            EXPECT_EQ(drawing.pen.color(), ink);
        }
    }
    // The path comes back already mapped into the tile: its extent of 48 by 48 times 40 / 48 fills
    // the box of 40 exactly.
    const LibraryPreview::IconDrawing square = LibraryPreview::icon(cases[1].item, tile, ink);
    EXPECT_EQ(square.path.boundingRect(), QRectF(30, 19, 40, 40));
}

TEST_F(ArtLibraryPanelTest, TilesPaintTheirSwatchTheFilledIconAndTheStrokedOne)
{
    // The two text roles get different colours, so the pixel checks reveal which one strokes the
    // icons: it is WindowText, the blue one.
    QPalette palette;
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::WindowText, Qt::blue);
    // Paints one tile on a white ground. Without a second argument the texture is a null image,
    // and a paper then shows its swatch.
    const auto render = [&](const QJsonObject& shown, const QImage& paper = {}) {
        QImage image(100, 78, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        LibraryPreview::paint(painter, QRectF(0, 0, 100, 78), shown, paper, palette);
        // Painting ends before the image is returned, as a painter must not stay active on an
        // image that is handed away.
        painter.end();
        return image;
    };
    EXPECT_EQ(render(item("paper", "kraft", "Kraft")).pixelColor(50, 39), QColor(0xE0, 0xAE, 0x76));
    EXPECT_EQ(render(item("paper", "rice", "Rice")).pixelColor(50, 39), QColor(0xEC, 0xE5, 0xD7));
    QImage texture(4, 4, QImage::Format_RGB32);
    texture.fill(Qt::green);
    // A loaded texture covers the swatch, so the same kraft item is now green instead of brown.
    EXPECT_EQ(render(item("paper", "kraft", "Kraft"), texture).pixelColor(50, 39), QColor(Qt::green));
    // Corners are rounded off: the white ground shows there.
    EXPECT_EQ(render(item("paper", "kraft", "Kraft")).pixelColor(0, 0), QColor(Qt::white));

    // The outline spans the whole 24 by 24 design, so on the tile it runs from 30 to 70 across and
    // 19 to 59 down, with (50, 39) at its centre.
    const QImage filled = render(iconItem("sq", "M 0 0 L 24 0 L 24 24 L 0 24 Z", std::nullopt, "#FF0000"));
    EXPECT_EQ(filled.pixelColor(50, 39), QColor(Qt::red));
    const QImage stroked = render(iconItem("sq", "M 0 0 L 24 0 L 24 24 L 0 24 Z"));
    // A stroke of 2.5 centred on 30 covers 28.75 to 31.25, so this pixel is fully inside it and no
    // antialiasing blends its colour.
    EXPECT_EQ(stroked.pixelColor(30, 39), QColor(Qt::blue)); // on the left edge
    EXPECT_NE(stroked.pixelColor(50, 39), QColor(Qt::blue)); // the inside stays the tint
    // An unparsable path leaves the tinted tile.
    const QImage empty = render(iconItem("bad", "M 0 0 X"));
    // One point lies at the icon's centre and one outside its box; equal colours mean that nothing
    // was drawn between the tile and its edge there.
    EXPECT_EQ(empty.pixelColor(50, 39), empty.pixelColor(10, 39));
    // The ground is white with red at 255, so a lower value shows that the tile did paint its
    // tint.
    EXPECT_LT(empty.pixelColor(50, 39).red(), 255);
}

TEST_F(ArtLibraryPanelTest, TexturesAreDecodedSmallOnlyForVisibleTilesAndOnlyForLetterIds)
{
    const QImage kraft = LibraryPreview::decodeTexture(ArtLibrary::paperFile(QStringLiteral("kraft")));
    ASSERT_FALSE(kraft.isNull());
    // The limit applies to the longer side, whichever that is.
    EXPECT_LE(std::max(kraft.width(), kraft.height()), 420);
    EXPECT_TRUE(LibraryPreview::decodeTexture(ArtLibrary::paperFile(QStringLiteral("missing"))).isNull());

    // Only lower-case letters make an id that may become a file name: "../kraft" and "Kraft" must
    // never be asked for. "missing" is well formed, so it is asked for although no texture comes
    // of it.
    QList<QJsonObject> papers{item("paper", "kraft", "Kraft"), item("paper", "../kraft", "Up"),
                              item("paper", "Kraft", "Upper"), item("paper", "missing", "Missing")};
    QStringList many;
    // 26 times 3 gives 78 more papers, from "xaa" to "xzc", far more than the panel can show at
    // once.
    for (char a = 'a'; a <= 'z'; ++a)
        for (char b = 'a'; b <= 'c'; ++b) {
            const QByteArray id = QByteArray("x") + a + b;
            papers.append(item("paper", id.constData(), id.constData()));
        }
    library.reply = answer(papers);
    auto shown = panel();
    shown->show();
    ArtLibraryGrid* grid = shown->grid();
    // Tiles ask for their textures while being painted, and repaint() paints at once instead of
    // waiting for the event loop.
    grid->viewport()->repaint();
    // The picture itself arrives later than the request, so it is awaited.
    ASSERT_TRUE(spinUntil([&] { return !grid->texture(QStringLiteral("kraft")).isNull(); }));
    const QSet<QString>& asked = grid->requestedTextures();
    EXPECT_TRUE(asked.contains(QStringLiteral("missing")));
    EXPECT_FALSE(asked.contains(QStringLiteral("../kraft")));
    EXPECT_FALSE(asked.contains(QStringLiteral("Kraft")));
    EXPECT_FALSE(asked.contains(QStringLiteral("xzc"))); // far below the visible rows
    // Of 82 papers, 80 have usable ids; staying below 30 shows that the tiles out of view were not
    // asked for.
    EXPECT_LT(asked.size(), 30);
    // The set is bound by reference and may grow with the next paint, so its size is noted before
    // scrolling.
    const qsizetype before = asked.size();
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
    grid->viewport()->repaint();
    EXPECT_TRUE(grid->requestedTextures().contains(QStringLiteral("xzc")));
    EXPECT_GT(grid->requestedTextures().size(), before);
    // A new search shows the list from its top.
    shown->setQuery(QStringLiteral("k"));
    EXPECT_EQ(grid->verticalScrollBar()->value(), 0);
}

TEST_F(ArtLibraryPanelTest, AFailedPlacementShowsItsSentenceAndThePanelStaysOpen)
{
    const auto failing = [](QJsonObject, std::shared_ptr<Cancellation>) -> QCoro::Task<void> {
        // The short sleep suspends the coroutine, so the panel is still placing when place()
        // returns and the busy state can be checked before the event loop runs.
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        // Thrown after the suspension, so the failure reaches the panel from the event loop and
        // not from the call to place().
        throw BrevantError(ArtLibrary::notAddedMessage);
    };
    library.reply = answer({iconItem("leaf", "M 0 0 L 24 24")});
    auto shown = panel(false, failing);
    shown->show();
    int closes = 0;
    QObject::connect(shown.get(), &ArtLibraryPanel::closeRequested, [&closes] { ++closes; });
    shown->place(shown->results().first());
    EXPECT_TRUE(shown->placing());
    EXPECT_TRUE(shown->busyCover()->isVisibleTo(shown.get()));
    EXPECT_FALSE(shown->grid()->isEnabled());
    ASSERT_TRUE(spinUntil([&] { return !shown->placing(); }));
    EXPECT_EQ(shown->error(), ArtLibrary::notAddedMessage);
    EXPECT_EQ(shown->messageLine()->text(), ArtLibrary::notAddedMessage);
    EXPECT_FALSE(shown->busyCover()->isVisibleTo(shown.get()));
    EXPECT_TRUE(shown->grid()->isEnabled());
    // Only a successful placement asks to close; after a failure the message has to stay readable.
    EXPECT_EQ(closes, 0);
}

class ArtLibraryButtonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The asset store is shared by the whole program, so the former one is kept and put back
        // in TearDown, before the holding store is destroyed.
        m_previous = EditorServices::assetStore();
        EditorServices::setAssetStore(&store);
        model = std::make_unique<EditorModel>(documentFile(kPage));
        model->choosePage(QStringLiteral("p1"), false);
    }
    void TearDown() override { EditorServices::setAssetStore(m_previous); }

    // Declared before the model, so it is destroyed after it.
    HoldingStore store;
    std::unique_ptr<EditorModel> model;

private:
    AssetStore* m_previous = nullptr;
};

TEST_F(ArtLibraryButtonTest, ALockedPageDisablesTheButton)
{
    ArtLibraryButton button(model.get());
    EXPECT_TRUE(button.isEnabled());
    // The button takes its language from the user's preference rather than from an argument, so
    // the expected text is chosen when the test runs.
    EXPECT_EQ(button.accessibleName(),
              ArtLibraryButton::danishPreferred() ? QStringLiteral("Bibliotek") : QStringLiteral("Library"));
    EXPECT_EQ(button.toolTip(), ArtLibraryButton::danishPreferred() ? QStringLiteral("Bibliotek · Papir og ikoner")
                                                                    : QStringLiteral("Library · Paper and icons"));
    model->command(json(R"({"type": "patch", "id": "p1", "values": {"locked": true}, "label": "Lock"})"));
    // The button follows the document in a deferred call, so its state is checked only after a
    // turn of the event loop.
    turn();
    EXPECT_FALSE(button.isEnabled());
    // A click on a disabled button does nothing, so the popover must stay closed.
    button.click();
    EXPECT_FALSE(button.isOpen());
    model->command(json(R"({"type": "patch", "id": "p1", "values": {"locked": false}, "label": "Unlock"})"));
    turn();
    EXPECT_TRUE(button.isEnabled());
    // Without a model there is no page to insert into.
    EXPECT_FALSE(ArtLibraryButton(nullptr).isEnabled());
}

TEST_F(ArtLibraryButtonTest, AClickedTileInsertsTheIconSelectedAndClosesThePopover)
{
    ArtLibraryButton button(model.get());
    button.show();
    button.click();
    ASSERT_TRUE(button.isOpen());
    EXPECT_EQ(button.popover()->size(), QSize(380, 520));
    EXPECT_TRUE(button.popover()->windowFlags().testFlag(Qt::Popup));
    ArtLibraryPanel* panel = button.panel();
    ASSERT_NE(panel, nullptr);
    // No fake library is involved here: the button builds its panel with the real search.
    EXPECT_FALSE(panel->results().isEmpty()); // the engine's list for an empty query
    panel->setQuery(QStringLiteral("leaf"));
    panel->setFilter(QStringLiteral("icon"));
    ASSERT_FALSE(panel->grid()->groups().isEmpty());
    // The first item of the first group is the one drawn at tileRect(0, 0), which is clicked next.
    const QJsonObject chosen = panel->grid()->groups().first().items.first();
    // A copy from before the click; keys found only in the later document are the layers inserted.
    const QJsonObject before = model->document();
    QTest::mouseClick(panel->grid()->viewport(), Qt::LeftButton, {}, panel->grid()->tileRect(0, 0).center());
    ASSERT_TRUE(spinUntil([&] { return !button.isOpen(); }));
    QStringList added;
    for (auto it = model->document().begin(); it != model->document().end(); ++it)
        if (!before.contains(it.key()))
            added.append(it.key());
    ASSERT_EQ(added.size(), 1);
    EXPECT_EQ(model->selection(), added.first());
    EXPECT_EQ(model->document().value(added.first()).toObject().value(u"name").toString(),
              chosen.value(u"name").toString());

    // The close button closes a new popover, with a fresh panel.
    button.click();
    ASSERT_TRUE(button.isOpen());
    // The earlier popover was left with the query "leaf", so an empty one shows that the panel was
    // built anew.
    EXPECT_EQ(button.panel()->query(), QString());
    button.panel()->closeButton()->click();
    EXPECT_TRUE(spinUntil([&] { return !button.isOpen(); }));
}

TEST_F(ArtLibraryButtonTest, ClosingDuringAnInsertionCancelsItWithNoMessage)
{
    ArtLibraryButton button(model.get());
    button.show();
    button.setOpen(true);
    ASSERT_TRUE(button.isOpen());
    // Turns null by itself when the panel is deleted, which the test waits for below.
    QPointer<ArtLibraryPanel> panel = button.panel();
    const QJsonObject before = model->document();
    panel->place(item("paper", "kraft", "Kraft"));
    // Kraft has to be uploaded first, and the store holds that upload back, so the insertion is
    // now caught halfway.
    ASSERT_TRUE(spinUntil([&] { return bool(store.pending); }));
    // A shared copy, so the cancellation can still be examined after the panel that started it is
    // gone.
    const std::shared_ptr<Cancellation> task = panel->task();
    ASSERT_TRUE(task);
    button.setOpen(false);
    EXPECT_TRUE(task->isCancelled());
    ASSERT_TRUE(spinUntil([&] { return !panel; }));
    turn();
    // The store's late answer adds nothing.
    store.pending(QStringLiteral("brevant-asset:1:") + QString(64, u'a'), std::nullopt);
    turn();
    EXPECT_EQ(model->document(), before);
    EXPECT_FALSE(model->errorMessage());

    // The panel's own cancel ends the progress and writes nothing either.
    store.pending = nullptr;
    button.setOpen(true);
    ArtLibraryPanel* open = button.panel();
    open->place(item("paper", "kraft", "Kraft"));
    ASSERT_TRUE(spinUntil([&] { return bool(store.pending); }));
    open->setError(QStringLiteral("Earlier."));
    open->cancel();
    // This upload is never answered, so the progress can only end through the cancellation.
    ASSERT_TRUE(spinUntil([&] { return !open->placing(); }));
    // Neither the message set just before nor one about the cancellation may remain.
    EXPECT_FALSE(open->error());
    // Unlike closing the popover, the panel's own cancel leaves it open for another choice.
    EXPECT_TRUE(button.isOpen());
    EXPECT_EQ(model->document(), before);
    button.setOpen(false);
    EXPECT_TRUE(spinUntil([&] { return !button.isOpen(); }));
}

TEST(ArtLibraryToolbar, TheLibraryItemStandsBeforeShareAndIsShownByDefault)
{
    // Drops what is stored under the toolbar's identifier, so an arrangement saved earlier cannot
    // affect the result.
    Settings::remove(EditorToolbar::kIdentifier);
    EditorModel model(documentFile(kPage));
    EditorToolbar toolbar(&model);
    const QStringList items = toolbar.availableItems();
    ASSERT_TRUE(items.contains(QStringLiteral("art-library")));
    EXPECT_GT(items.indexOf(QStringLiteral("art-library")), items.indexOf(QStringLiteral("document-actions-space")));
    // Share is not in the list under all conditions, so its place is checked only when it is
    // there; the library then comes directly before it.
    if (items.contains(QStringLiteral("share"))) {
        EXPECT_EQ(items.indexOf(QStringLiteral("art-library")) + 1, items.indexOf(QStringLiteral("share")));
    }
    EXPECT_TRUE(toolbar.defaultItems().contains(QStringLiteral("art-library")));
    // The cast gives null for any other kind of widget, so this also proves that the toolbar made
    // the real button for the item.
    EXPECT_NE(qobject_cast<ArtLibraryButton*>(toolbar.widgetForAction(toolbar.item(QStringLiteral("art-library")))),
              nullptr);
}

} // namespace
