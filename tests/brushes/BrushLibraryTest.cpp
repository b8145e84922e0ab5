// The brush library's widgets offscreen: rows, checkmarks, favourite stars, the spray hint,
// the empty collection, names from files shown as plain text, the editing form, the
// popover's placement and the pencil opening the vector library by itself.
#include "brushes/BrushLibrary.h"
#include "brushes/BrushLibraryButton.h"
#include "brushes/BrushDynamicsControls.h"
#include "brushes/BrushLibraryStore.h"
#include "core/Settings.h"
#include "inspector/NativeSearchField.h"
#include "model/EditorModel.h"
#include "model/ModelFixtures.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <memory>

using namespace brevant;
using namespace Qt::StringLiterals;

namespace {

// Only the id and name are set; the other fields keep their defaults, so two brushes made here
// differ in nothing else.
BrushSettings brushOf(const QString& id, const QString& name)
{
    BrushSettings brush;
    brush.id = id;
    brush.name = name;
    return brush;
}

// Previews answered at once, so that nothing is left running.
BrushStrokePreview::Requester instantPreviews()
{
    // done runs inside the call itself, before the requester returns, so a widget has its image at
    // once and a test need not wait. The brush, the flag and the context object are ignored.
    return [](const BrushSettings&, bool, QObject*, std::function<void(QImage)> done) {
        QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
        // A QImage made from a size starts with undefined pixels, so it is filled before it is
        // handed on.
        image.fill(Qt::black);
        done(image);
    };
}

// Writes the brushes as a JSON array and returns the path for a store to open. An empty list still
// gives a file, holding an empty array. The local QFile closes on return, so the data is flushed
// before the caller reads it.
QString libraryFile(const QTemporaryDir& dir, const QList<BrushSettings>& brushes)
{
    const QString path = dir.path() + u"/brushes.json"_s;
    QJsonArray array;
    for (const BrushSettings& brush : brushes)
        array.append(brushJson(brush));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(QJsonDocument(array).toJson());
    return path;
}

// Carries both a tag and an ampersand, so each place that shows a name has to treat it properly: a
// label shows it raw, a tooltip escapes it, and a menu doubles the ampersand.
const QString trickyName = u"<img src=x>&Brush"_s;

// A library on its own, without the toolbar button. The order of the fields matters: the store's
// initialiser writes userBrushes into dir, so both must be declared before it. The library reads
// and writes current through the binding, and closed counts how often it asks to be closed.
struct Fixture {
    QTemporaryDir dir;
    QList<BrushSettings> userBrushes;
    BrushLibraryStore store{libraryFile(dir, userBrushes)};
    BrushSettings current = brushOf(u"a"_s, u"Alpha"_s);
    int closed = 0;
    std::unique_ptr<BrushLibrary> library;

    explicit Fixture(bool vector = true, QList<BrushSettings> user = {}) : userBrushes(std::move(user))
    {
        // Favourites and recent brushes live in Settings, outside the fixture, so they are cleared
        // before the library is built; otherwise one test's star would show up in the next.
        Settings::remove(BrushLibraryModel::favouritesKey);
        Settings::remove(BrushLibraryModel::recentKey);
        BrushSettings spray = brushOf(u"s"_s, u"Mist"_s);
        // The medium, not the name, is what sets this brush apart, so it can be recognised as a
        // spray brush whatever it is called.
        spray.medium = u"spray"_s;
        const QList<BrushSettings> presets{brushOf(u"a"_s, u"Alpha"_s), brushOf(u"b"_s, u"Beta"_s), spray};
        // The vector library gets the three small presets above, the pixel one the real preset
        // list. The callbacks capture this, so the fixture has to stay where it was built.
        library = std::make_unique<BrushLibrary>(
            binding(), vector ? presets : BrushSettings::presets(), vector, [this] { ++closed; }, &store, nullptr,
            instantPreviews(), QList<BrushSettings>{});
        library->resize(library->formSize());
        library->show();
    }
    ~Fixture()
    {
        // The library goes first, while the store and the fields its callbacks use still exist,
        // and before the settings are cleared, so that nothing it writes late is left behind.
        library.reset();
        Settings::remove(BrushLibraryModel::favouritesKey);
        Settings::remove(BrushLibraryModel::recentKey);
    }
    BrushBinding binding()
    {
        return {[this] { return current; }, [this](const BrushSettings& b) { current = b; }};
    }
    // Points into the library's own list, which searching or changing the collection refills, so
    // tests look a row up again after each step rather than keep it. The result is null for an id
    // that is not listed, and callers use it unchecked: ask only for rows on show.
    const BrushLibrary::Row* row(const QString& id) const
    {
        for (const BrushLibrary::Row& r : library->rows())
            if (r.brush.id == id)
                return &r;
        return nullptr;
    }
};

// Reads the labels rather than the brushes behind them, so it reports what is displayed, in
// display order.
QStringList rowNames(const BrushLibrary& library)
{
    QStringList out;
    for (const BrushLibrary::Row& row : library.rows())
        out.append(row.name->text());
    return out;
}

} // namespace

TEST(BrushLibraryView, RowsShowTheCurrentBrushAndFavourites)
{
    Fixture f;
    // An assertion rather than an expectation, because the lookups below dereference rows a and b.
    ASSERT_EQ(rowNames(*f.library), (QStringList{u"Alpha"_s, u"Beta"_s, u"Mist"_s}));
    // isVisibleTo tells whether the widget would show if the library did, so the answer does not
    // hang on the state of the window itself.
    EXPECT_TRUE(f.row(u"a"_s)->check->isVisibleTo(f.library.get()));
    EXPECT_FALSE(f.row(u"b"_s)->check->isVisibleTo(f.library.get()));
    EXPECT_EQ(f.row(u"b"_s)->star->accessibleName(), u"Favourite Beta"_s);
    EXPECT_EQ(f.row(u"b"_s)->preview->width(), 128);
    EXPECT_TRUE(f.row(u"b"_s)->preview->compact());

    // Starring changes the label to the opposite action and stores the brush's id; with one
    // favourite the setting is just "b".
    f.row(u"b"_s)->star->click();
    EXPECT_EQ(f.row(u"b"_s)->star->accessibleName(), u"Remove Beta from favourites"_s);
    EXPECT_EQ(Settings::value(BrushLibraryModel::favouritesKey).toString(), u"b"_s);

    // One click on a row does three things: it writes the brush through the binding, asks once to
    // close, and moves the checkmark from a to b.
    f.row(u"b"_s)->select->click();
    EXPECT_EQ(f.current.id, u"b"_s);
    EXPECT_EQ(f.closed, 1);
    EXPECT_TRUE(f.row(u"b"_s)->check->isVisibleTo(f.library.get()));
    EXPECT_FALSE(f.row(u"a"_s)->check->isVisibleTo(f.library.get()));
}

TEST(BrushLibraryView, RowTooltips)
{
    Fixture f(true, {brushOf(u"u"_s, trickyName)});
    EXPECT_EQ(f.row(u"s"_s)->select->toolTip(), BrushLibrary::sprayTip);
    EXPECT_EQ(f.row(u"a"_s)->select->toolTip(), u"Alpha"_s);
    // Qt tooltips turn into rich text when the text looks like markup, so the name must arrive
    // escaped, beginning with &lt;img instead of a tag.
    EXPECT_EQ(f.row(u"u"_s)->select->toolTip(), trickyName.toHtmlEscaped());
}

TEST(BrushLibraryView, EmptyCollectionAndSearch)
{
    Fixture f;
    EXPECT_FALSE(f.library->emptyText()->isVisibleTo(f.library.get()));
    // The segment is found by its text, so the test does not depend on the order of the
    // collections. The fixture has cleared the favourites, so this one is empty.
    for (QAbstractButton* segment : f.library->collection()->buttons())
        if (segment->text() == BrushLibraryModel::favouritesCategory)
            segment->click();
    EXPECT_TRUE(f.library->rows().empty());
    EXPECT_TRUE(f.library->emptyText()->isVisibleTo(f.library.get()));
    EXPECT_EQ(f.library->emptyText()->text(), u"No brushes in this collection"_s);

    // Search works within the chosen collection, so it must be back on all brushes before typing;
    // the favourites would still give no rows. Typing BE then finds Beta, which shows that case is
    // ignored.
    f.library->model().setCategory(BrushLibraryModel::allCategory);
    QTest::keyClicks(f.library->searchField(), u"BE"_s);
    EXPECT_EQ(rowNames(*f.library), QStringList{u"Beta"_s});
    EXPECT_FALSE(f.library->emptyText()->isVisibleTo(f.library.get()));
}

TEST(BrushLibraryView, NamesFromFilesArePlainText)
{
    Fixture f(true, {brushOf(u"u"_s, trickyName)});
    // Making the stored brush current as well lets the end of the test check that a rename reaches
    // both the store and the current brush.
    f.current = f.store.brushes().front();
    f.library->model().setSearch(u"img"_s);
    ASSERT_EQ(f.library->rows().size(), 1u);
    const BrushLibrary::Row& row = f.library->rows().front();
    EXPECT_EQ(row.name->text(), trickyName);
    EXPECT_EQ(row.name->textFormat(), Qt::PlainText);
    EXPECT_EQ(row.star->accessibleName(), u"Favourite "_s + trickyName);

    // The caller owns the menu, hence the unique_ptr.
    std::unique_ptr<QMenu> menu(f.library->contextMenu(row.brush));
    menu->actions().at(2)->trigger(); // "Rename…"
    ASSERT_NE(f.library->renameDialog(), nullptr);
    EXPECT_EQ(f.library->renameField()->text(), trickyName);
    EXPECT_TRUE(f.library->renameButton()->isEnabled());
    // Selects the old name so that the blanks replace it instead of being added to it.
    QTest::keyClick(f.library->renameField(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(f.library->renameField(), u"   "_s);
    // A name of blanks alone cannot be confirmed. Blanks around other characters are kept, though:
    // three spaces followed by "x " are stored as typed, not trimmed.
    EXPECT_FALSE(f.library->renameButton()->isEnabled());
    QTest::keyClicks(f.library->renameField(), u"x "_s);
    f.library->renameButton()->click();
    EXPECT_EQ(f.store.brushes().front().name, u"   x "_s);
    EXPECT_EQ(f.current.name, u"   x "_s);
    // The dialog is deleted through a deferred delete, which normally waits for the event loop.
    // Sending those events by hand lets the next line see that it is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(f.library->renameDialog(), nullptr);

    // In a menu a single ampersand marks the shortcut letter and would vanish from the name; two
    // of them show one.
    EXPECT_EQ(menuText(trickyName), u"<img src=x>&&Brush"_s);
}

TEST(BrushLibraryView, MenusOfferManagingForStoredBrushesOnly)
{
    Fixture f(true, {brushOf(u"u"_s, u"Mine"_s)});
    // The presets a and s can be edited and duplicated but not renamed or deleted; only u comes
    // from the store and allows all four.
    const struct {
        QString id;
        bool managed;
    } cases[] = {{u"a"_s, false}, {u"s"_s, false}, {u"u"_s, true}};
    for (const auto& c : cases) {
        std::unique_ptr<QMenu> menu(f.library->contextMenu(f.row(c.id)->brush));
        QStringList texts;
        for (QAction* action : menu->actions())
            texts.append(action->text());
        // The entries are the same for every brush. What a preset does not allow is disabled, not
        // left out, so the indexes used below hold in each case.
        EXPECT_EQ(texts, (QStringList{u"Edit Brush…"_s, u"Duplicate Brush"_s, u"Rename…"_s, u"Delete Brush"_s}));
        EXPECT_TRUE(menu->actions().at(0)->isEnabled());
        EXPECT_TRUE(menu->actions().at(1)->isEnabled());
        EXPECT_EQ(menu->actions().at(2)->isEnabled(), c.managed) << c.id.toStdString();
        EXPECT_EQ(menu->actions().at(3)->isEnabled(), c.managed) << c.id.toStdString();

        // The manage menu acts on the current brush, unlike the context menu, which is given one.
        // Its actions are brought up to date when it is about to show, so the signal is emitted
        // here in place of opening it.
        f.current = f.row(c.id)->brush;
        Q_EMIT f.library->manageMenu()->aboutToShow();
        const QList<QAction*> manage = f.library->manageMenu()->actions();
        ASSERT_EQ(manage.size(), 3);
        EXPECT_TRUE(manage.at(0)->isEnabled());
        EXPECT_EQ(manage.at(1)->isEnabled(), c.managed) << c.id.toStdString();
        EXPECT_EQ(manage.at(2)->isEnabled(), c.managed) << c.id.toStdString();
    }
    EXPECT_EQ(f.library->manageButton()->toolTip(), u"Manage brushes"_s);
    // The vector library has no import button at all, so the accessor gives null rather than a
    // hidden widget.
    EXPECT_EQ(f.library->importButton(), nullptr);
}

TEST(BrushLibraryView, PixelLibraryImports)
{
    Fixture f(false);
    ASSERT_NE(f.library->importButton(), nullptr);
    EXPECT_EQ(f.library->importButton()->toolTip(), u"Import ABR or GBR brush files"_s);
    EXPECT_EQ(f.library->formSize(), QSize(340, 470));
    EXPECT_TRUE(f.row(BrushSettings::presets().at(1).id)->preview->minimumHeight() >= BrushStrokePreview::rowHeight);
    EXPECT_FALSE(f.row(BrushSettings::presets().at(1).id)->preview->compact());

    // The import may end before importPath returns: the state is seen as it changes.
    int shownWhileImporting = 0;
    // Qt calls slots in the order they were connected, so whatever the library connected in its
    // constructor has run before this one looks. The signal also comes when the import ends; the
    // importing() test leaves that out, hence a count of exactly one.
    QObject::connect(&f.store, &BrushLibraryStore::importingChanged, f.library.get(), [&] {
        if (f.store.importing() && f.library->importingIndicator()->isVisibleTo(f.library.get())
            && !f.library->importButton()->isEnabled())
            ++shownWhileImporting;
    });
    // No such file exists in the temporary folder, so the import has to fail. It must still end
    // tidily: indicator hidden, reason shown, button enabled again.
    f.library->importPath(f.dir.path() + u"/missing.abr"_s);
    QTRY_VERIFY_WITH_TIMEOUT(!f.store.importing(), 10000);
    EXPECT_EQ(shownWhileImporting, 1);
    EXPECT_FALSE(f.library->importingIndicator()->isVisibleTo(f.library.get()));
    EXPECT_EQ(f.library->message()->text(), u"The brush file could not be read."_s);
    EXPECT_TRUE(f.library->message()->isVisibleTo(f.library.get()));
    EXPECT_TRUE(f.library->importButton()->isEnabled());
}

TEST(BrushLibraryView, EditingForm)
{
    Fixture f(true, {brushOf(u"u"_s, u"Mine"_s)});
    EXPECT_EQ(f.library->formSize(), QSize(358, 620));
    EXPECT_FALSE(f.library->backButton()->isVisibleTo(f.library.get()));
    f.library->editButton()->click();
    EXPECT_EQ(f.library->formSize(), QSize(580, 490));
    EXPECT_EQ(f.library->title()->text(), u"Alpha"_s);
    EXPECT_TRUE(f.library->saveButton()->isVisibleTo(f.library.get()));
    ASSERT_NE(f.library->controls(), nullptr);
    EXPECT_EQ(f.library->controls()->section(), u"Stroke"_s);
    ASSERT_EQ(f.library->sectionButtons().size(), 7u);
    EXPECT_TRUE(f.library->sectionButtons().front()->isChecked());

    f.library->sectionButtons().at(1)->click();
    EXPECT_EQ(f.library->controls()->section(), u"Size"_s);
    EXPECT_TRUE(f.library->sectionButtons().at(1)->isChecked());
    EXPECT_FALSE(f.library->sectionButtons().front()->isChecked());

    // An edit through the controls reaches the current brush and the previews at once.
    BrushSettings edited = f.current;
    edited.size = 55;
    // Goes through the model's binding, as the controls do. Assigning f.current directly would
    // change the value without telling the preview.
    f.library->model().binding().set(edited);
    EXPECT_EQ(f.library->editorPreview()->brush().size, 55);

    f.library->saveButton()->click();
    EXPECT_FALSE(f.library->model().editing());
    // Alpha is a preset, so saving cannot overwrite it: a stored brush is added in front of Mine,
    // taking the store from one to two, and it becomes the current brush.
    ASSERT_EQ(f.store.brushes().size(), 2);
    EXPECT_EQ(f.store.brushes().front().size, 55);
    EXPECT_EQ(f.current, f.store.brushes().front());

    // Editing a brush from a row first makes it the current one, since the form works on the
    // current brush.
    f.library->model().editBrush(f.row(u"u"_s)->brush);
    EXPECT_EQ(f.current.id, u"u"_s);
    EXPECT_TRUE(f.library->model().editing());
    f.library->backButton()->click();
    EXPECT_FALSE(f.library->model().editing());
    f.library->doneButton()->click();
    // One close in the whole test: saving and going back only leave the editing form, and Done
    // alone closes the library.
    EXPECT_EQ(f.closed, 1);
}

// The popover opens on the side named by the edge for top and bottom, centred on the button: x is
// 700 + 30 - 179 = 551, y is 20 + 34 = 54. At y 900 it would end at 1554, past 1000, so it flips
// above: 900 - 620 = 280. For left it opens to the right at 760, with y 300 + 17 - 310 = 7. Near
// the right border centring gives 1411, which is pulled back to 1600 - 358 = 1242.
TEST(BrushLibraryButton, PopoverPlacement)
{
    const QRect screen(0, 0, 1600, 1000);
    const QSize size(358, 620);
    const QRect button(700, 300, 60, 34);
    const struct {
        CanvasToolbarEdge edge;
        QRect button;
        QPoint at;
    } cases[] = {
        {CanvasToolbarEdge::bottom, QRect(700, 20, 60, 34), QPoint(551, 54)},
        {CanvasToolbarEdge::bottom, QRect(700, 900, 60, 34), QPoint(551, 280)}, // no room below
        {CanvasToolbarEdge::top, QRect(700, 900, 60, 34), QPoint(551, 280)},
        {CanvasToolbarEdge::top, QRect(700, 20, 60, 34), QPoint(551, 54)}, // no room above
        {CanvasToolbarEdge::left, button, QPoint(760, 7)},
        {CanvasToolbarEdge::right, button, QPoint(342, 7)},
        {CanvasToolbarEdge::left, QRect(1500, 300, 60, 34), QPoint(1142, 7)},
        {CanvasToolbarEdge::bottom, QRect(1580, 20, 20, 34), QPoint(1242, 54)}, // kept on screen
    };
    for (const auto& c : cases)
        EXPECT_EQ(BrushLibraryButton::popoverPosition(c.button, size, c.edge, screen), c.at)
            << ToolbarEdges::rawValue(c.edge).toStdString() << " " << c.button.y();
}

namespace {

// A toolbar button with a real document model behind it. The store's file is never written
// beforehand, so it starts with no brushes. current is a vector preset even when the button is for
// the pixel library.
struct ButtonFixture {
    QTemporaryDir dir;
    BrushLibraryStore store{dir.path() + u"/brushes.json"_s};
    EditorModel model{
        brevant::test::documentFile(R"({"p1": {"kind": "page", "width": 400, "height": 300, "order": 0}})")};
    BrushSettings current = BrushSettings::vectorPresets().front();
    std::unique_ptr<BrushLibraryButton> button;

    explicit ButtonFixture(bool vector, CanvasToolbarEdge edge = CanvasToolbarEdge::bottom)
    {
        button = std::make_unique<BrushLibraryButton>(
            BrushBinding{[this] { return current; }, [this](const BrushSettings& b) { current = b; }},
            vector ? BrushSettings::vectorPresets() : BrushSettings::presets(), vector, &model, edge, nullptr, &store,
            instantPreviews(), QList<BrushSettings>{});
        button->show();
    }
    ~ButtonFixture()
    {
        // The button holds pointers to the store and the model and calls back into current, so it
        // goes before them. Choosing a brush can leave recent entries in Settings, which are
        // cleared afterwards.
        button.reset();
        Settings::remove(BrushLibraryModel::recentKey);
    }
};

} // namespace

TEST(BrushLibraryButton, ShowsTheCurrentBrush)
{
    ButtonFixture f(true, CanvasToolbarEdge::left);
    EXPECT_EQ(f.button->preview()->size(), QSize(48, 28));
    EXPECT_EQ(f.button->size(), QSize(60, 34));
    // The edge can change while the button exists; the preview then widens from 48 to 84 and keeps
    // its height of 28.
    f.button->setEdge(CanvasToolbarEdge::bottom);
    EXPECT_EQ(f.button->preview()->size(), QSize(84, 28));
    EXPECT_TRUE(f.button->preview()->toolbar());
    EXPECT_EQ(f.button->accessibleName(), u"Brush Library"_s);
    EXPECT_EQ(f.button->toolTip(), u"Brush Library — "_s + f.current.name);

    f.current.name = trickyName;
    // The binding has only a getter and a setter and gives no notice of change, so after a change
    // from outside the button has to be told to read it again.
    f.button->refresh();
    EXPECT_EQ(f.button->toolTip(), (u"Brush Library — "_s + trickyName).toHtmlEscaped());
}

TEST(BrushLibraryButton, PopoverOpensClosesAndChoosesARow)
{
    ButtonFixture f(true);
    f.button->click();
    ASSERT_TRUE(f.button->showing());
    ASSERT_NE(f.button->library(), nullptr);
    EXPECT_EQ(f.button->popover()->size(), QSize(358, 620));
    EXPECT_EQ(f.button->library()->rows().size(), size_t(BrushSettings::vectorPresets().size()));

    // The popover follows the form's size in both directions, so the editing form is not squeezed
    // into the list's frame.
    f.button->library()->editButton()->click();
    EXPECT_EQ(f.button->popover()->size(), QSize(580, 490));
    f.button->library()->backButton()->click();

    // A copy, not a reference: the click below closes the popover, and the library goes with it,
    // rows included.
    const BrushSettings chosen = f.button->library()->rows().at(2).brush;
    f.button->library()->rows().at(2).select->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(f.button->showing());
    EXPECT_EQ(f.current.id, chosen.id);
    EXPECT_EQ(f.button->preview()->brush().id, chosen.id);
    EXPECT_EQ(f.button->toolTip(), u"Brush Library — "_s + chosen.name);

    f.button->click();
    ASSERT_TRUE(f.button->showing());
    // Hiding the button must take its popover along, or it would stay open with nothing to belong
    // to.
    f.button->hide();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(f.button->showing());
}

TEST(BrushLibraryButton, ChoosingThePencilOpensTheVectorLibrary)
{
    {
        // Choosing the pencil only raises a request in the model. The button answers from the
        // event loop, so the popover is still closed right after setTool, and opening it clears
        // the request.
        ButtonFixture f(true);
        f.model.setTool(EditorTool::pencil);
        ASSERT_TRUE(f.model.vectorLibraryRequested());
        EXPECT_FALSE(f.button->showing());
        QCoreApplication::processEvents();
        EXPECT_TRUE(f.button->showing());
        EXPECT_FALSE(f.model.vectorLibraryRequested());
    }
    {
        ButtonFixture f(true);
        f.model.setTool(EditorTool::pencil);
        // Moving on to another tool before the event loop runs withdraws the request, so no
        // popover appears for a tool already left.
        f.model.setTool(EditorTool::pen);
        QCoreApplication::processEvents();
        EXPECT_FALSE(f.button->showing());
        EXPECT_FALSE(f.model.vectorLibraryRequested());
    }
    {
        // A button for the pixel library does not answer, and it leaves the request standing
        // rather than using it up.
        ButtonFixture f(false);
        f.model.setTool(EditorTool::pencil);
        QCoreApplication::processEvents();
        EXPECT_FALSE(f.button->showing());
        EXPECT_TRUE(f.model.vectorLibraryRequested());
    }
}

TEST(BrushLibraryButton, PopoverStepsAsideForTheRenameDialog)
{
    ButtonFixture f(true);
    f.button->click();
    ASSERT_TRUE(f.button->showing());
    BrushLibrary* library = f.button->library();
    library->model().duplicateCurrent();
    ASSERT_EQ(f.store.brushes().size(), 1);
    // While the dialog is open the popover is hidden but not closed: showing() stays true and the
    // library lives on, so the pointer taken above remains usable.
    library->model().renameCurrent();
    ASSERT_NE(library->renameDialog(), nullptr);
    EXPECT_TRUE(library->renameDialog()->isVisible());
    EXPECT_FALSE(f.button->popover()->isVisible());
    EXPECT_TRUE(f.button->showing());

    // The field opens with the whole name and the cursor at its end, so the typed text is added:
    // the preset's name, then Copy from duplicating, then Renamed.
    QTest::keyClicks(library->renameField(), u" Renamed"_s);
    library->renameButton()->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(library->renameDialog(), nullptr);
    ASSERT_TRUE(f.button->showing());
    EXPECT_TRUE(f.button->popover()->isVisible());
    EXPECT_EQ(f.store.brushes().front().name, BrushSettings::vectorPresets().front().name + u" Copy Renamed"_s);
    EXPECT_EQ(f.current.name, f.store.brushes().front().name);
    // Closes the popover and runs the queued deletions while the model, the store and the
    // binding's target still exist.
    f.button->setShowing(false);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
