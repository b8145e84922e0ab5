// The image layers panel over sessions opened directly, offscreen: what the header and list show
// for each document and layer count, the film effect menu at the layer limit, the rows' icons,
// the list selection bound to the active layer, drops handed to the session as row moves, the
// undo step of each layer change, and nothing changing while the session saves.
#include "FileDialogs.h"
#include "raster/FakeClock.h"
#include "raster/FilmEffectMenu.h"
#include "raster/ImageLayerRow.h"
#include "raster/ImageLayerSettings.h"
#include "raster/RastrelFormats.h"
#include "raster/RastrelLayers.h"
#include "raster/SessionFixtures.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;
using namespace Qt::StringLiterals;

namespace {

// Short bounded passes: the panel updates its widgets from the event loop, so tests call this
// between changing the session and reading the widgets.
void turn()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
}

// A session whose layers, bottom first, carry the given names; the top one is active.
struct Painting {
    // The session is built straight from a prepared `RastrelGPU`, without loading an image.
    // `imageDocument` picks the document table, and `original` is the node's JSON handed to the
    // session.
    explicit Painting(const QStringList& names, bool imageDocument = false, QJsonObject original = {})
        : model(documentFile(sessionTable(imageDocument)))
    {
        RastrelGPU gpu(300, 200);
        // Layers are added bottom first, so `ids.at(0)` is the bottom layer, which the panel lists
        // last.
        for (const QString& name : names)
            ids.append(gpu.addLayer(name));
        if (!ids.isEmpty())
            gpu.setActiveID(ids.constLast());
        // The layers move into the session here; from now on they are reached through `gpu()`, not
        // through the local.
        session = std::make_shared<RastrelSession>(&model, u"img"_s, std::move(original), std::move(gpu));
        model.setPixelEditor(session);
    }
    ~Painting()
    {
        // Posted events and the session's own work are finished while the model still exists, and
        // only then does the model let go of the session.
        turn();
        drain(*session);
        model.setPixelEditorValue(nullptr);
    }
    RastrelGPU& gpu() { return session->gpu(); }
    // The reference points into the layer list, so fetch it again after anything that adds,
    // removes or restores layers. An unknown id throws, which fails the test.
    const PixelLayer& layer(const QString& id)
    {
        for (const PixelLayer& each : std::as_const(session->gpu()).layers())
            if (each.id == id)
                return each;
        throw std::out_of_range("no such layer");
    }
    // Tests compare this with a count taken just before the action, so steps recorded during setup
    // do not matter.
    qsizetype steps() const { return std::as_const(session->gpu()).history().size(); }
    // Names in the order the session displays them, top first, which is the reverse of the order
    // given to the constructor.
    QStringList shownNames() const
    {
        QStringList out;
        for (const QString& id : session->displayedLayerIDs())
            for (const PixelLayer& each : std::as_const(session->gpu()).layers())
                if (each.id == id)
                    out.append(each.name);
        return out;
    }

    // Declared before the session so that it is destroyed after it; the session was given a
    // pointer to this model.
    EditorModel model;
    std::shared_ptr<RastrelSession> session;
    QStringList ids;
};

QStringList layerNames(int count)
{
    QStringList names;
    for (int i = 0; i < count; ++i)
        names.append(u"Layer %1"_s.arg(i + 1));
    return names;
}

// Fills the caller's menu and finds the action by its text. The menu has to outlive the returned
// action, which is null when there is no such entry.
QAction* deleteAction(ImageLayerRow& row, QMenu& menu)
{
    row.fillContextMenu(&menu);
    for (QAction* action : menu.actions())
        if (action->text() == u"Delete Image Layer"_s)
            return action;
    return nullptr;
}

} // namespace

TEST(ImageLayersPanel, DragAndDeleteNeedTwoLayers)
{
    for (int count : {1, 2, 3}) {
        SCOPED_TRACE(count);
        Painting painting(layerNames(count));
        RastrelLayers panel(painting.session.get(), 24);
        ASSERT_EQ(panel.list()->count(), count);
        EXPECT_EQ(panel.list()->dragEnabled(), count >= 2);
        for (const QString& id : painting.ids) {
            ImageLayerRow* row = panel.row(id);
            ASSERT_NE(row, nullptr);
            // `isVisibleTo` asks whether the handle would show if its row did. The panel is not
            // shown in this test, so plain `isVisible` would be false for every count.
            EXPECT_EQ(row->handle()->isVisibleTo(row), count >= 2);
            EXPECT_EQ(row->handle()->toolTip(), u"Drag to reorder image layers"_s);
            QMenu menu;
            QAction* remove = deleteAction(*row, menu);
            ASSERT_NE(remove, nullptr);
            EXPECT_EQ(remove->isEnabled(), count >= 2);
        }
        // A delete that arrives anyway keeps the last layer.
        panel.row(painting.ids.constFirst())->deleteLayer();
        // With one layer the deletion is refused, max(1, 0) = 1; with three, two remain.
        EXPECT_EQ(painting.gpu().layers().size(), std::max(1, count - 1));
    }
}

TEST(ImageLayersPanel, DeletingALayerIsOneUndoStepAndTheListFollows)
{
    Painting painting({u"A"_s, u"B"_s});
    RastrelLayers panel(painting.session.get(), 24);
    const qsizetype before = painting.steps();
    QMenu menu;
    deleteAction(*panel.row(painting.ids.at(0)), menu)->trigger();
    EXPECT_EQ(painting.steps(), before + 1);
    // The session changes at once but the list follows from the event loop, so its rows are read
    // after a turn.
    turn();
    EXPECT_EQ(panel.list()->ids(), QStringList{painting.ids.at(1)});
    EXPECT_FALSE(panel.list()->dragEnabled());
}

TEST(ImageLayersPanel, AddEffectIsOfferedUpTo255Layers)
{
    struct Case {
        int layers;
        bool enabled;
    };
    // The three counts surround the limit: 254 becomes 255 and the menu stays enabled, 255 becomes
    // 256 and it is disabled, and 256 starts disabled and gains nothing.
    for (const Case c : {Case{254, true}, Case{255, true}, Case{256, false}}) {
        SCOPED_TRACE(c.layers);
        Painting painting(layerNames(c.layers));
        RastrelLayers panel(painting.session.get(), 24);
        FilmEffectMenu* menu = panel.effectMenu();
        EXPECT_EQ(menu->objectName(), u"image-add-effect"_s);
        EXPECT_EQ(menu->text(), u"Add Effect"_s);
        EXPECT_EQ(menu->isEnabled(), c.enabled);
        const qsizetype before = painting.steps();
        // Called directly, past the disabled button, so the limit has to hold in the operation
        // itself and not just in the widget.
        menu->choose(FilmEffect::grain);
        const int added = c.layers < RastrelGPU::layerLimit ? 1 : 0;
        ASSERT_EQ(painting.gpu().layers().size(), c.layers + added);
        EXPECT_EQ(painting.steps(), before + added);
        if (added) {
            EXPECT_EQ(painting.gpu().layers().constLast().film, FilmEffect::grain);
            EXPECT_EQ(painting.gpu().layers().constLast().name, film::title(FilmEffect::grain));
        }
        turn();
        // The menu is judged by the count after the addition, so the middle case goes from enabled
        // to disabled.
        EXPECT_EQ(menu->isEnabled(), c.layers + added <= 255);
    }
}

TEST(ImageLayersPanel, AddEffectListsTheSevenEffectsInOrder)
{
    Painting painting({u"A"_s});
    FilmEffectMenu menu(painting.session.get());
    QStringList titles;
    for (QAction* action : menu.menu()->actions())
        titles.append(action->text());
    EXPECT_EQ(titles, (QStringList{u"Grain"_s, u"Dust"_s, u"Retro"_s, u"Fade"_s, u"Black & White"_s, u"Vignette"_s,
                                   u"Light Leak"_s}));
    // Index 4 is the entry "Black & White", which must map to the mono effect.
    menu.menu()->actions().at(4)->trigger();
    EXPECT_EQ(painting.gpu().layers().constLast().film, FilmEffect::mono);
}

TEST(ImageLayersPanel, AddEffectDoesNothingForASessionTheModelNoLongerHolds)
{
    Painting painting({u"A"_s});
    FilmEffectMenu menu(painting.session.get());
    // A second session on the same model and node with layers of its own. Once the model holds it,
    // the menu still points at the first session, which is no longer current.
    auto other = std::make_shared<RastrelSession>(&painting.model, u"img"_s, QJsonObject{}, RastrelGPU(10, 10));
    painting.model.setPixelEditor(other);
    menu.choose(FilmEffect::dust);
    EXPECT_EQ(painting.gpu().layers().size(), 1);
    // Put back so that the fixture's destructor finds the model holding the session it drains.
    painting.model.setPixelEditor(painting.session);
}

TEST(ImageLayersPanel, HeaderAndViewPickerFollowTheDocumentAndView)
{
    struct Case {
        bool imageDocument;
        bool imageOnly;
        bool back;
        QString backName;
        QString backHelp;
    };
    // In a layout document the back button depends on the view: from image-only it leads to the
    // layout, otherwise to the document. An image document has nowhere to go back to, so it has
    // neither button nor picker.
    const Case cases[] = {
        {false, false, true, u"Back to Document"_s, u"Apply image changes and return to the document"_s},
        {false, true, true, u"Back to Layout"_s, u"Continue painting in the layout"_s},
        {true, true, false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.backName.toStdString());
        Painting painting({u"A"_s}, c.imageDocument);
        painting.session->setImageOnly(c.imageOnly);
        RastrelLayers panel(painting.session.get(), 24);
        EXPECT_EQ(panel.backButton()->isVisibleTo(&panel), c.back);
        EXPECT_EQ(panel.viewPicker()->isVisibleTo(&panel), !c.imageDocument);
        EXPECT_EQ(panel.backButton()->size(), QSize(24, 24));
        EXPECT_EQ(panel.addButton()->size(), QSize(24, 24));
        EXPECT_EQ(panel.addButton()->accessibleName(), u"Add Image Layer"_s);
        // The texts and the picker's index are checked only where the button is shown.
        if (c.back) {
            EXPECT_EQ(panel.backButton()->accessibleName(), c.backName);
            EXPECT_EQ(panel.backButton()->toolTip(), c.backHelp);
            EXPECT_EQ(panel.viewPicker()->currentIndex(), c.imageOnly ? 1 : 0);
        }
    }
}

TEST(ImageLayersPanel, BackToLayoutAndThePickerWriteTheView)
{
    Painting painting({u"A"_s});
    painting.session->setImageOnly(true);
    RastrelLayers panel(painting.session.get(), 24);
    panel.backButton()->click();
    EXPECT_FALSE(painting.session->imageOnly());
    // The view is written at once, but the button's name changes on the next turn of the event
    // loop.
    turn();
    EXPECT_EQ(panel.backButton()->accessibleName(), u"Back to Document"_s);
    // Index 1 is the image-only view, as the header test establishes.
    panel.viewPicker()->setCurrentIndex(1);
    EXPECT_TRUE(painting.session->imageOnly());
}

TEST(ImageLayersPanel, BackToDocumentWritesThePaintingAndLeaves)
{
    EditorModel model(documentFile(sessionTable()));
    // The session gets the image node as the document stores it. It is taken from a separate model
    // made from the same table, because the fixture's own model does not exist yet while its
    // arguments are evaluated.
    Painting painting({u"A"_s}, false, model.document().value(u"img"_s).toObject());
    auto panel = std::make_unique<RastrelLayers>(painting.session.get(), 24);
    panel->backButton()->click();
    // The save runs after the click's own handler, and ends the session.
    EXPECT_EQ(painting.model.pixelEditor(), painting.session);
    ASSERT_TRUE(settle([&] { return !painting.model.pixelEditor(); })) << painting.session->message().toStdString();
    // An available undo shows that the painting went into the document as an edit and was not
    // simply dropped.
    EXPECT_TRUE(painting.model.canUndo());
    // Leaving emptied the model's editor; the session is put back for the fixture's teardown.
    painting.model.setPixelEditor(painting.session);
}

TEST(ImageLayersPanel, AddImageLayerAddsAPaintLayerOnTop)
{
    Painting painting({u"A"_s});
    RastrelLayers panel(painting.session.get(), 24);
    panel.addButton()->click();
    ASSERT_EQ(painting.gpu().layers().size(), 2);
    turn();
    // The new layer is active and comes first, because the list runs from top to bottom.
    EXPECT_EQ(panel.list()->ids().constFirst(), painting.gpu().activeID());
    EXPECT_EQ(panel.list()->selectedItems().size(), 1);
    EXPECT_EQ(panel.list()->row(panel.list()->selectedItems().constFirst()), 0);
}

TEST(ImageLayersPanel, TheTitleIsTheNodesTextNameElseImage)
{
    struct Case {
        const char* node;
        QString title;
    };
    // The rule is the value's type, not whether it is filled in: an empty string is still text and
    // gives an empty title, while a number, a null or a missing name falls back to "Image".
    const Case cases[] = {{R"({"name": "Harbour at dusk"})", u"Harbour at dusk"_s},
                          {R"({"name": ""})", QString()},
                          {R"({"name": 42})", u"Image"_s},
                          {R"({"name": null})", u"Image"_s},
                          {R"({})", u"Image"_s}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        EXPECT_EQ(RastrelLayers::imageName(json(c.node)), c.title);
    }
    // The same fallback seen through the panel, whose label and tooltip must agree.
    Painting painting({u"A"_s}, false, json(R"({"kind": "image", "name": 7})"));
    RastrelLayers panel(painting.session.get(), 24);
    EXPECT_EQ(panel.nameLabel()->text(), u"Image"_s);
    EXPECT_EQ(panel.titleBlock()->toolTip(), u"Image"_s);
}

TEST(ImageLayersPanel, TheImportConfirmationListsWarningsThenTheReplacement)
{
    const QString replaces = u"This replaces the current image draft. Export a PSD first if you want to keep it."_s;
    // With no warnings the text still starts with a line break, since the joined warnings are
    // empty and the break is added regardless.
    EXPECT_EQ(RastrelLayers::importMessage({}), u"\n"_s + replaces);
    EXPECT_EQ(RastrelLayers::importMessage({u"One."_s, u"Two."_s}), u"One.\nTwo.\n"_s + replaces);
}

TEST(ImageLayersPanel, RowIconsShowFilmActiveAndOtherLayers)
{
    Painting painting({u"Paint"_s, u"Other"_s});
    // Added before the panel is built, so the first set of rows already includes the film layer.
    painting.gpu().addFilm(FilmEffect::vignette);
    const QString filmID = painting.gpu().layers().constLast().id;
    struct Case {
        QString active;
        QString paint;
        QString other;
        QString film;
    };
    const QString brush = u"paintbrush.pointed.fill"_s, plain = u"square.3.layers.3d"_s, camera = u"camera.filters"_s;
    // A film layer keeps its camera icon even when active, so in the third case no row shows the
    // brush.
    const Case cases[] = {{painting.ids.at(0), brush, plain, camera},
                          {painting.ids.at(1), plain, brush, camera},
                          {filmID, plain, plain, camera}};
    RastrelLayers panel(painting.session.get(), 24);
    for (const Case& c : cases) {
        painting.session->selectLayer(c.active);
        turn();
        EXPECT_EQ(panel.row(painting.ids.at(0))->shownRole(), c.paint);
        EXPECT_EQ(panel.row(painting.ids.at(1))->shownRole(), c.other);
        EXPECT_EQ(panel.row(filmID)->shownRole(), c.film);
        // Walks the rows in the list, so exactly the chosen one may report itself active.
        for (const QString& id : panel.list()->ids())
            EXPECT_EQ(panel.row(id)->active(), id == c.active);
    }
}

TEST(ImageLayersPanel, TheSelectionIsTheActiveLayerAndAnEmptySelectionKeepsIt)
{
    Painting painting({u"A"_s, u"B"_s, u"C"_s});
    RastrelLayers panel(painting.session.get(), 24);
    ImageLayerList* list = panel.list();
    ASSERT_EQ(list->selectedItems().size(), 1);
    EXPECT_EQ(list->row(list->selectedItems().constFirst()), 0);
    // Choosing the bottom row makes its layer active.
    list->setCurrentRow(2);
    EXPECT_EQ(painting.gpu().activeID(), painting.ids.at(0));
    turn();
    EXPECT_EQ(panel.settings()->layerID(), painting.ids.at(0));
    // A click in empty space clears the selection: nothing is written and the row stays chosen.
    const qsizetype steps = painting.steps();
    list->clearSelection();
    // Checked without turning the event loop: the selection has to be restored before
    // `clearSelection` returns.
    EXPECT_EQ(painting.gpu().activeID(), painting.ids.at(0));
    ASSERT_EQ(list->selectedItems().size(), 1);
    EXPECT_EQ(list->row(list->selectedItems().constFirst()), 2);
    EXPECT_EQ(painting.steps(), steps);
}

TEST(ImageLayersPanel, ADropBecomesTheSessionsMoveOfTheShownRows)
{
    // Bottom to top C, B, A: the list shows A, B, C.
    struct Case {
        const char* where;
        int row; // the row under the drop, -1 for the space below the rows
        bool lowerHalf;
        QStringList shown;
        int steps;
    };
    // The half of the row decides the gap. The upper half of row 0 is gap 0, where A already is,
    // so nothing is recorded; the lower half of row 1 is gap 2, which puts A between B and C; the
    // lower half of row 2 and the space below both mean gap 3.
    const Case cases[] = {
        {"onto its own upper half", 0, false, {u"A"_s, u"B"_s, u"C"_s}, 0},
        {"onto the middle row's lower half", 1, true, {u"B"_s, u"A"_s, u"C"_s}, 1},
        {"onto the bottom row's lower half", 2, true, {u"B"_s, u"C"_s, u"A"_s}, 1},
        {"below the rows", -1, false, {u"B"_s, u"C"_s, u"A"_s}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        Painting painting({u"C"_s, u"B"_s, u"A"_s});
        RastrelLayers panel(painting.session.get(), 24);
        // The panel must be laid out before rows have rectangles to aim at, so this test sizes and
        // shows it.
        panel.resize(260, 700);
        panel.show();
        turn();
        ImageLayerList* list = panel.list();
        QPoint at;
        if (c.row < 0) {
            at = QPoint(40, list->visualItemRect(list->item(2)).bottom() + 12);
        } else {
            const QRect bounds = list->visualItemRect(list->item(c.row));
            // Two pixels inside the edge, clearly in the wanted half yet still on the row.
            at = QPoint(40, c.lowerHalf ? bounds.bottom() - 2 : bounds.top() + 2);
        }
        // A point outside the viewport would not test the drop at all, so a layout that pushes it
        // out stops the test here.
        ASSERT_LT(at.y(), list->viewport()->height());
        const qsizetype before = painting.steps();
        // The payload for dragging the top row, layer A. No real drag runs to take ownership, so
        // the test holds it.
        std::unique_ptr<QMimeData> data(list->dragData({0}));
        QDragEnterEvent enter(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(at), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &drop);
        // The session has the new order as soon as the drop is delivered; the rows catch up after
        // the turn below.
        EXPECT_EQ(painting.shownNames(), c.shown);
        EXPECT_EQ(painting.steps(), before + c.steps);
        turn();
        QStringList rows;
        for (const QString& id : list->ids())
            rows.append(panel.row(id)->nameLabel()->text());
        EXPECT_EQ(rows, c.shown) << "the list is rebuilt from the session";
    }
}

TEST(ImageLayersPanel, ADropOfRowsTheListNoLongerShowsMovesNothing)
{
    Painting painting({u"C"_s, u"B"_s, u"A"_s});
    RastrelLayers panel(painting.session.get(), 24);
    const qsizetype before = painting.steps();
    QMimeData stale;
    // The right type with content that matches none of the current rows.
    stale.setData(ImageLayerList::mimeType, "gone");
    QDragEnterEvent enter(QPoint(10, 10), Qt::MoveAction, &stale, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(panel.list()->viewport(), &enter);
    QDropEvent drop(QPointF(10, 10), Qt::MoveAction, &stale, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(panel.list()->viewport(), &drop);
    // Rows built from an older stack are refused by the session.
    panel.drop({0}, 3);
    // One step in total. The stale drop above recorded nothing, and this direct move of the top
    // row to the end accounts for the single step.
    EXPECT_EQ(painting.steps(), before + 1);
    // The event loop has not turned, so the panel still holds the rows from before the move.
    // Applying index 0 to the changed stack would move a different layer.
    panel.drop({0}, 3);
    EXPECT_EQ(painting.steps(), before + 1) << "the second drop still names the rows before the first";
    turn();
    EXPECT_EQ(panel.list()->ids(), painting.session->displayedLayerIDs());
}

TEST(ImageLayersPanel, VisibilityAndLockEachTakeOneUndoStep)
{
    struct Case {
        const char* field;
        ImageLayerRow::Field which;
        QString before;
        QString after;
    };
    const Case cases[] = {{"visible", ImageLayerRow::Field::visible, u"Hide layer"_s, u"Show layer"_s},
                          {"locked", ImageLayerRow::Field::locked, u"Lock layer"_s, u"Unlock layer"_s}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        Painting painting({u"A"_s, u"B"_s});
        RastrelLayers panel(painting.session.get(), 24);
        // The bottom layer, which is not the active one, so the buttons must act on their own row
        // and not on the active layer.
        ImageLayerRow* row = panel.row(painting.ids.at(0));
        QToolButton* button = c.which == ImageLayerRow::Field::visible ? row->visibilityButton() : row->lockButton();
        EXPECT_EQ(button->accessibleName(), c.before);
        const qsizetype before = painting.steps();
        const qint64 revision = painting.session->revision();
        button->click();
        const PixelLayer& layer = painting.layer(painting.ids.at(0));
        const bool flipped = c.which == ImageLayerRow::Field::visible ? !layer.visible : layer.locked;
        EXPECT_TRUE(flipped);
        EXPECT_EQ(painting.steps(), before + 1);
        // The flag change also has to raise the revision, not just record a step.
        EXPECT_GT(painting.session->revision(), revision);
        turn();
        EXPECT_EQ(button->accessibleName(), c.after);
        // The undo step restores the flag.
        painting.gpu().undo(false);
        // Looked up again because undo may replace the layers the earlier reference pointed into.
        const PixelLayer& restored = painting.layer(painting.ids.at(0));
        // A new layer is visible and unlocked, so the expected value is true for visibility and
        // false for the lock. The comparison gives just that.
        EXPECT_EQ(c.which == ImageLayerRow::Field::visible ? restored.visible : restored.locked,
                  c.which == ImageLayerRow::Field::visible);
    }
}

TEST(ImageLayersPanel, WhileSavingEverythingIsDisabledAndLateActionsDoNothing)
{
    Painting painting({u"A"_s, u"B"_s});
    RastrelLayers panel(painting.session.get(), 24);
    painting.session->setSaving(true);
    turn();
    EXPECT_FALSE(panel.isEnabled());
    EXPECT_FALSE(panel.effectMenu()->isEnabled());
    const qsizetype steps = painting.steps();
    ImageLayerRow* row = panel.row(painting.ids.at(0));
    // These calls go past the disabled widgets, as an action already under way would, so the
    // refusal has to come from the operations themselves.
    row->toggle(ImageLayerRow::Field::visible);
    row->toggle(ImageLayerRow::Field::locked);
    row->deleteLayer();
    panel.effectMenu()->choose(FilmEffect::grain);
    // With two rows, moving row 0 to gap 2 would be a real reorder, so an unchanged step count
    // shows that saving blocked it.
    panel.drop({0}, 2);
    EXPECT_EQ(painting.steps(), steps);
    EXPECT_EQ(painting.gpu().layers().size(), 2);
    EXPECT_TRUE(painting.layer(painting.ids.at(0)).visible);
    EXPECT_FALSE(painting.layer(painting.ids.at(0)).locked);
    painting.session->setSaving(false);
    turn();
    // The panel has to become usable again once saving ends.
    EXPECT_TRUE(panel.isEnabled());
}

TEST(ImageLayersPanel, TheSaveErrorShowsWithRetryDisabledWhileWriting)
{
    Painting painting({u"A"_s}, true);
    RastrelLayers panel(painting.session.get(), 24);
    EXPECT_FALSE(panel.saveError()->isVisibleTo(&panel));
    painting.session->setImageSaveError(RastrelSession::imageNotSavedMessage);
    painting.session->setWritingImage(true);
    // An ordinary message has its own label and must not push out the save error, which stays
    // until it is cleared.
    painting.session->setMessage(u"Exported."_s);
    turn();
    EXPECT_TRUE(panel.saveError()->isVisibleTo(&panel));
    EXPECT_EQ(panel.saveError()->text(), RastrelSession::imageNotSavedMessage);
    // Retrying is held back while a write is running; the error itself stays visible meanwhile.
    EXPECT_FALSE(panel.retryButton()->isEnabled());
    EXPECT_EQ(panel.messageLabel()->text(), u"Exported."_s);
    painting.session->setWritingImage(false);
    painting.session->setImageSaveError(std::nullopt);
    turn();
    EXPECT_FALSE(panel.saveError()->isVisibleTo(&panel));
    EXPECT_TRUE(panel.retryButton()->isEnabled());
}

TEST(ImageLayersPanel, ARowOfAGoneLayerShowsNothingAndTogglesNothing)
{
    Painting painting({u"A"_s, u"B"_s});
    // Built directly with an id no layer has, the state a row can be in between a deletion and the
    // rebuilding of the list.
    ImageLayerRow row(painting.session.get(), u"missing"_s);
    EXPECT_FALSE(row.nameLabel()->isVisibleTo(&row));
    const qsizetype steps = painting.steps();
    row.toggle(ImageLayerRow::Field::visible);
    EXPECT_EQ(painting.steps(), steps);
}

namespace {

// A layered file of one opaque layer, as the converter writes it.
QByteArray layeredFile(const QString& name)
{
    // Smaller than the 300 × 200 painting and differently named, so an imported result cannot be
    // mistaken for the old one.
    QImage image(16, 16, QImage::Format_RGBA8888_Premultiplied);
    image.fill(QColor(40, 90, 160));
    RastrelFormats::Layer layer;
    layer.name = name;
    layer.visible = true;
    layer.image = image;
    QImage composite(16, 16, QImage::Format_RGBA8888_Premultiplied);
    // The flattened picture is left transparent; the colour is in the layer alone.
    composite.fill(Qt::transparent);
    return RastrelFormats::writePSD(16, 16, composite, {layer});
}

QStringList buttonTexts(QMessageBox& box)
{
    QStringList out;
    for (QAbstractButton* button : box.buttons())
        out.append(button->text());
    // Sorted because the order of message box buttons depends on the platform's style.
    out.sort();
    return out;
}

} // namespace

TEST(ImageLayersPanel, AWaitingLayeredFileAsksBeforeReplacingThePainting)
{
    // Three ways of declining and one of accepting. The three must end alike, with the painting
    // untouched.
    enum class Answer { cancel, escape, closed, import };
    for (Answer answer : {Answer::cancel, Answer::escape, Answer::closed, Answer::import}) {
        SCOPED_TRACE(int(answer));
        Painting painting({u"A"_s});
        RastrelLayers panel(painting.session.get(), 24);
        EXPECT_EQ(panel.importAlert(), nullptr);
        painting.session->importPSD(layeredFile(u"From file"_s));
        // The file is read in the background, so the alert appears some turns after `importPSD`.
        ASSERT_TRUE(settle([&] { return panel.importAlert() != nullptr; }))
            << painting.session->message().toStdString();
        QMessageBox* alert = panel.importAlert();
        EXPECT_EQ(alert->windowTitle(), u"Import PSD Layers?"_s);
        // Compared before answering, since any answer clears the pending file that holds the
        // warnings.
        EXPECT_EQ(alert->text(), RastrelLayers::importMessage(painting.session->pendingPSD()->warnings));
        EXPECT_EQ(buttonTexts(*alert), (QStringList{u"Cancel"_s, u"Import"_s}));
        // The alert is deleted once answered. A guarded pointer turns null then, where a plain one
        // would dangle, and the wait below relies on that.
        const QPointer<QMessageBox> shown = alert;
        switch (answer) {
        case Answer::cancel: alert->escapeButton()->click(); break;
        case Answer::escape: QTest::keyClick(alert, Qt::Key_Escape); break;
        case Answer::closed: alert->close(); break;
        case Answer::import:
            for (QAbstractButton* button : alert->buttons())
                if (button->text() == u"Import"_s)
                    button->click();
            break;
        }
        ASSERT_TRUE(settle([&] { return shown.isNull(); }));
        // The pending file is dropped whichever answer was given, so the same question cannot come
        // back.
        EXPECT_FALSE(painting.session->pendingPSD());
        if (answer == Answer::import) {
            ASSERT_TRUE(settle([&] { return painting.model.pixelEditor() != painting.session; }))
                << painting.session->message().toStdString();
            // Importing puts a new session in the model instead of altering the old one, which is
            // why the painting's layers are read from `replaced`.
            auto replaced = std::dynamic_pointer_cast<RastrelSession>(painting.model.pixelEditor());
            ASSERT_NE(replaced, nullptr);
            ASSERT_EQ(std::as_const(replaced->gpu()).layers().size(), 1);
            EXPECT_EQ(std::as_const(replaced->gpu()).layers().constFirst().name, u"From file"_s);
            settle([&] { return !replaced->saving(); });
            // The new session's work is finished before the model lets it go; the fixture's
            // destructor drains only the original one.
            drain(*replaced);
            painting.model.setPixelEditor(painting.session);
        } else {
            EXPECT_EQ(painting.model.pixelEditor(), painting.session);
            EXPECT_EQ(painting.gpu().layers().constFirst().name, u"A"_s);
        }
    }
}

TEST(ImageLayersPanel, TheAlertLeavesWhenTheFileIsDroppedElsewhere)
{
    Painting painting({u"A"_s});
    RastrelLayers panel(painting.session.get(), 24);
    painting.session->importPSD(layeredFile(u"One"_s));
    ASSERT_TRUE(settle([&] { return panel.importAlert() != nullptr; }))
        << painting.session->message().toStdString() << painting.session->pendingPSD().has_value();
    const QPointer<QMessageBox> shown = panel.importAlert();
    // The pending file goes away without an answer, so the alert has to close by itself and must
    // not import.
    painting.session->clearPendingPSD();
    ASSERT_TRUE(settle([&] { return shown.isNull(); }));
    EXPECT_EQ(panel.importAlert(), nullptr);
    EXPECT_EQ(painting.model.pixelEditor(), painting.session);
}

TEST(ImageLayersPanel, TheFileButtonsStartTheirOperations)
{
    Painting painting({u"A"_s});
    RastrelLayers panel(painting.session.get(), 24);
    EXPECT_EQ(panel.exportPNGButton()->text(), u"Export Full-Resolution PNG\u2026"_s);
    EXPECT_EQ(panel.importPSDButton()->text(), u"Import PSD\u2026"_s);
    EXPECT_EQ(panel.exportPSDButton()->text(), u"Export PSD\u2026"_s);
    // The export asks where to write; cancelled, it writes nothing and lets the panel go.
    const auto seen = dialogs::answerNext(std::nullopt);
    panel.exportPNGButton()->click();
    // Waiting for the dialog first matters: `saving()` may still be false just after the click,
    // and the next wait would then pass without the export having asked anything.
    ASSERT_TRUE(settle([&] { return seen->answered; }));
    ASSERT_TRUE(settle([&] { return !painting.session->saving(); }));
    turn();
    EXPECT_TRUE(panel.isEnabled());
}
