// The brush library's model over a private store and made-up presets: what is offered in
// each library and collection, the search, selecting in the current colour, the favourite
// and recent settings, saving, renaming and deleting.
#include "brushes/BrushLibraryModel.h"
#include "brushes/BrushLibraryStore.h"
#include "core/Settings.h"
#include "model/BrushSettings.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

using namespace brevant;

namespace {

QString text(const char* utf8) { return QString::fromUtf8(utf8); }

QStringList texts(std::initializer_list<const char*> utf8)
{
    QStringList out;
    for (const char* piece : utf8)
        out.append(QString::fromUtf8(piece));
    return out;
}

// Sets the id, name and colour and leaves the other fields at their BrushSettings defaults, so a
// test names just what it compares.
BrushSettings brushOf(const QString& id, const QString& name, const QString& color = QStringLiteral("#203B30"))
{
    BrushSettings brush;
    brush.id = id;
    brush.name = name;
    brush.color = color;
    return brush;
}

// Takes plain literals, converts them from UTF-8 and hands them to the overload above. Tests that
// compute an id, such as QString::number(i), reach the QString overload directly.
BrushSettings brushOf(const char* id, const char* name, const char* color = "#203B30")
{
    return brushOf(text(id), text(name), text(color));
}

// Keeps the order of the list, so a comparison with the expected ids checks the order of the
// brushes as well as their presence.
QStringList ids(const QList<BrushSettings>& brushes)
{
    QStringList out;
    for (const BrushSettings& brush : brushes)
        out.append(brush.id);
    return out;
}

// A library file holding these brushes under their own ids.
QString libraryFile(const QTemporaryDir& dir, const QList<BrushSettings>& brushes)
{
    // The name is fixed, so a folder holds one library. An empty list still writes a file with an
    // empty array, which makes the store start from a library that was read and not from a missing
    // one.
    const QString path = dir.path() + QStringLiteral("/brushes.json");
    QJsonArray array;
    for (const BrushSettings& brush : brushes)
        array.append(brushJson(brush));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(QJsonDocument(array).toJson());
    return path;
}

// A store on a private file, the current brush held here, and the two settings cleared.
struct Library {
    // The order of these members matters. The store's initialiser needs the folder and the user
    // brushes, so both stand before it. The model points at the store and its binding reaches
    // `current`, so it comes last and is destroyed first.
    QTemporaryDir dir;
    QList<BrushSettings> userBrushes;
    BrushLibraryStore store{libraryFile(dir, userBrushes)};
    BrushSettings current = brushOf(QStringLiteral("a"), QStringLiteral("Alpha"));
    std::unique_ptr<BrushLibraryModel> model;

    // The defaults give three presets a, b and c in a vector library with nothing stored. The user
    // brushes reach the store through the file written while the members are initialised, before
    // this body runs.
    explicit Library(QList<BrushSettings> presets = {brushOf("a", "Alpha"), brushOf("b", "Beta"),
                                                     brushOf("c", "Gamma")},
                     bool vector = true, QList<BrushSettings> illustration = {}, QList<BrushSettings> user = {})
        : userBrushes(std::move(user))
    {
        // The two settings live outside this object and are shared by the tests of one process.
        // They are cleared before the model is built, so choices left by an earlier test cannot
        // show up in this one.
        Settings::remove(BrushLibraryModel::favouritesKey);
        Settings::remove(BrushLibraryModel::recentKey);
        // Both functions of the binding capture `this` and work on `current`. A test can therefore
        // change `current` directly and the model sees it at its next read. The object has to stay
        // where it was built as long as the model lives.
        model = std::make_unique<BrushLibraryModel>(
            BrushBinding{[this] { return current; }, [this](const BrushSettings& b) { current = b; }},
            std::move(presets), vector, &store, nullptr, std::move(illustration));
    }
    // Clears the settings again, so favourites and recent ids made here do not outlast the test.
    ~Library()
    {
        Settings::remove(BrushLibraryModel::favouritesKey);
        Settings::remove(BrushLibraryModel::recentKey);
    }
};

// Reads the stored text itself and not the model's view of it, so tests can check the order and
// the bars between the ids.
QString setting(const QString& key) { return Settings::value(key).toString(); }

} // namespace

// The chosen brush comes in red while blue is the current colour: id and name change, blue stays.
// The second half selects b, c and b again. The repeated id moves to the front and is not listed
// twice, which leaves "b|c".
TEST(BrushLibraryModel, SelectingKeepsThePaintingColour)
{
    Library lib;
    lib.current.color = QStringLiteral("#0000FF");
    lib.model->select(brushOf("b", "Beta", "#FF0000"));
    EXPECT_EQ(lib.current.id, QStringLiteral("b"));
    EXPECT_EQ(lib.current.name, QStringLiteral("Beta"));
    EXPECT_EQ(lib.current.color, QStringLiteral("#0000FF"));
    lib.model->select(brushOf("c", "Gamma"));
    lib.model->select(brushOf("b", "Beta"));
    EXPECT_EQ(setting(BrushLibraryModel::recentKey), QStringLiteral("b|c"));
}

// Thirteen choices with the ids 1 to 13 overflow the list by one. The newest stands first, so 13
// leads, 2 ends the list and 1 has dropped out. None of these ids is a preset, yet they are
// recorded.
TEST(BrushLibraryModel, RecentListKeepsTheLastTwelve)
{
    Library lib;
    for (int i = 1; i <= 13; ++i)
        lib.model->select(brushOf(QString::number(i), QStringLiteral("Brush")));
    const QStringList recent = lib.model->recentIDs();
    ASSERT_EQ(recent.size(), 12);
    EXPECT_EQ(recent.front(), QStringLiteral("13"));
    EXPECT_EQ(recent.back(), QStringLiteral("2"));
}

// Empty pieces vanish wherever they stand, so "a||b|" gives a and b. Pieces are not trimmed: in
// "|x| y |" the second id keeps its spaces.
TEST(BrushLibraryModel, SettingsSplitAtBarsDroppingEmptyPieces)
{
    const struct {
        QString stored;
        QStringList ids;
    } cases[] = {
        {text(""), {}},
        {text("|"), {}},
        {text("a"), texts({"a"})},
        {text("a||b|"), texts({"a", "b"})},
        {text("|x| y |"), texts({"x", " y "})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(brushIDList(c.stored), c.ids) << c.stored.toStdString();
}

// The id "gone" belongs to no offered brush, so the collection passes over it while the setting
// keeps it. Selecting b and then a turns "c|gone|a" into "b|c|gone|a" and then "a|b|c|gone".
TEST(BrushLibraryModel, RecentCollectionFollowsTheLastChoiceAndSkipsUnknownIDs)
{
    Library lib;
    Settings::setValue(BrushLibraryModel::recentKey, QStringLiteral("c|gone|a"));
    lib.model->setCategory(BrushLibraryModel::recentCategory);
    EXPECT_EQ(ids(lib.model->filtered()), (texts({"c", "a"})));
    lib.model->select(brushOf("b", "Beta"));
    EXPECT_EQ(ids(lib.model->filtered()), (texts({"b", "c", "a"})));
    lib.model->select(brushOf("a", "Alpha"));
    EXPECT_EQ(ids(lib.model->filtered()), (texts({"a", "b", "c"})));
    EXPECT_EQ(setting(BrushLibraryModel::recentKey), QStringLiteral("a|b|c|gone"));
}

// Marks b before a and expects "a|b", so the stored order does not depend on the order of the
// clicks. Toggling an id a second time takes it out again, and the open collection follows without
// being chosen anew.
TEST(BrushLibraryModel, FavouritesAreStoredSorted)
{
    Library lib;
    lib.model->toggleFavourite(QStringLiteral("b"));
    lib.model->toggleFavourite(QStringLiteral("a"));
    EXPECT_EQ(setting(BrushLibraryModel::favouritesKey), QStringLiteral("a|b"));
    lib.model->setCategory(BrushLibraryModel::favouritesCategory);
    EXPECT_EQ(ids(lib.model->filtered()), (texts({"a", "b"})));
    lib.model->toggleFavourite(QStringLiteral("a"));
    EXPECT_EQ(setting(BrushLibraryModel::favouritesKey), QStringLiteral("b"));
    EXPECT_EQ(ids(lib.model->filtered()), (texts({"b"})));
    lib.model->toggleFavourite(QStringLiteral("b"));
    EXPECT_TRUE(lib.model->filtered().isEmpty());
}

// Checks which source wins when ids collide. Without the vector flag the foreign preset is left
// out and the illustration brushes are added; with it both presets stay and the illustration
// brushes are left out. User brushes come last in both. Where an id occurs twice, the earlier
// source keeps it, so "Shadowing" and both impostors are dropped.
TEST(BrushLibraryModel, OfferedBrushesByLibrary)
{
    const BrushSettings raster = BrushSettings::presets().at(1);
    const BrushSettings foreign = brushOf("not-raster", "Foreign");
    const QList<BrushSettings> illustration{brushOf("ill-1", "Inker"), brushOf(raster.id, text("Shadowing"))};

    {
        Library pixel({foreign, raster}, false, illustration,
                      {brushOf("user", "Mine"), brushOf(raster.id, text("Impostor"))});
        // Makes sure the store did read both user brushes, so the impostor's absence below comes
        // from the model's list and not from the file.
        ASSERT_EQ(pixel.store.brushes().size(), 2);
        EXPECT_EQ(ids(pixel.model->all()), ((QStringList{raster.id, text("ill-1"), text("user")})));
        EXPECT_EQ(pixel.model->all().front().name, raster.name);
    }
    {
        Library vector({foreign, raster}, true, illustration,
                       {brushOf("user", "Mine"), brushOf("not-raster", "Impostor")});
        EXPECT_EQ(ids(vector.model->all()), ((QStringList{text("not-raster"), raster.id, text("user")})));
        EXPECT_EQ(vector.model->all().front().name, QStringLiteral("Foreign"));
    }
}

// The ids are chosen to catch a search that looks at them: "beta" is the id of Pencil and finds
// nothing, and "ink" does not find Soft Round although its id is soft-INK. An empty search lets
// all three through.
TEST(BrushLibraryModel, SearchMatchesNamesIgnoringCase)
{
    Library lib({brushOf("ink", "Studio Ink"), brushOf("beta", "Pencil"), brushOf("soft-INK", "Soft Round")});
    const struct {
        QString search;
        QStringList ids;
    } cases[] = {
        {text(""), texts({"ink", "beta", "soft-INK"})},
        {text("ink"), texts({"ink"})},
        {text("INK"), texts({"ink"})},
        {text("iNk"), texts({"ink"})},
        {text("o"), texts({"ink", "soft-INK"})},
        {text("zzz"), {}},
        {text("beta"), {}},
    };
    for (const auto& c : cases) {
        lib.model->setSearch(c.search);
        EXPECT_EQ(ids(lib.model->filtered()), c.ids) << c.search.toStdString();
    }
}

// A name of nothing but white space, line breaks and tabs included, is refused, while spaces
// around other text are stored as typed.
TEST(BrushLibraryModel, RenameStoresTheNameAsTypedAndRefusesBlankOnes)
{
    const BrushSettings mine = brushOf("mine", "Mine");
    Library lib({brushOf("a", "Alpha")}, true, {}, {mine});
    // The renamed brush is also the current one, so the last check can show that the new name
    // reaches `current` as well as the store.
    lib.current = mine;
    const struct {
        QString name;
        bool accepted;
    } cases[] = {{text("  Spaced  "), true},
                 {text(""), false},
                 {text("   "), false},
                 {text(" \n\t "), false},
                 {text("x"), true}};
    for (const auto& c : cases)
        EXPECT_EQ(BrushLibraryModel::acceptableName(c.name), c.accepted) << c.name.toStdString();

    // A refused confirmation leaves the rename open and the store untouched. That is why the
    // second attempt needs no new startRename and just sets another name.
    lib.model->startRename(mine);
    lib.model->setName(QStringLiteral("   "));
    lib.model->confirmRename();
    EXPECT_TRUE(lib.model->renaming().has_value());
    EXPECT_EQ(lib.store.brushes().front().name, QStringLiteral("Mine"));

    lib.model->setName(QStringLiteral("  Spaced  "));
    lib.model->confirmRename();
    EXPECT_FALSE(lib.model->renaming().has_value());
    ASSERT_EQ(lib.store.brushes().size(), 1);
    EXPECT_EQ(lib.store.brushes().front().name, QStringLiteral("  Spaced  "));
    EXPECT_EQ(lib.store.brushes().front().id, QStringLiteral("mine"));
    EXPECT_EQ(lib.current.name, QStringLiteral("  Spaced  "));
}

// The two ways of deleting differ in what they do to the current brush. deleteBrush takes the
// stored brush away and leaves `current` holding it. deleteCurrent also moves on to the first
// preset, here a.
TEST(BrushLibraryModel, DeletingARowOrTheCurrentBrush)
{
    const BrushSettings mine = brushOf("mine", "Mine");
    const BrushSettings other = brushOf("other", "Other");
    Library lib({brushOf("a", "Alpha"), brushOf("b", "Beta")}, true, {}, {mine, other});
    lib.model->select(mine);
    lib.model->deleteBrush(mine.id);
    EXPECT_EQ(ids(lib.store.brushes()), texts({"other"}));
    EXPECT_EQ(lib.current.id, QStringLiteral("mine"));

    lib.model->select(other);
    lib.model->deleteCurrent();
    EXPECT_TRUE(lib.store.brushes().isEmpty());
    EXPECT_EQ(lib.current.id, QStringLiteral("a"));

    // With no presets, and the one stored brush deleted, there is nothing left to move on to, so
    // the current brush becomes the Studio Ink default.
    Library bare(QList<BrushSettings>{}, true, {}, {brushOf("x", "X")});
    bare.current = bare.store.brushes().front();
    bare.model->deleteCurrent();
    EXPECT_EQ(bare.current, BrushSettings::studioInk());
}

// An id can be managed when the store holds it. Presets are offered but not stored, so they are
// refused just like an id that nobody knows.
TEST(BrushLibraryModel, ManagingIsForStoredBrushesOnly)
{
    Library lib({brushOf("a", "Alpha"), brushOf("b", "Beta")}, true, {}, {brushOf("mine", "Mine")});
    EXPECT_TRUE(lib.model->canManage(QStringLiteral("mine")));
    for (const QString& id : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("unknown")})
        EXPECT_FALSE(lib.model->canManage(id)) << id.toStdString();
}

// duplicateBrush goes through the same effects as a selection: the copy becomes current, the blue
// painting colour survives the red original, and the copy's id heads the recent list.
TEST(BrushLibraryModel, DuplicatesAndSaving)
{
    Library lib;
    lib.current.color = QStringLiteral("#0000FF");
    lib.model->duplicateBrush(brushOf("b", "Beta", "#FF0000"));
    ASSERT_EQ(lib.store.brushes().size(), 1);
    const BrushSettings copy = lib.store.brushes().front();
    EXPECT_EQ(copy.name, QStringLiteral("Beta Copy"));
    EXPECT_EQ(lib.current.id, copy.id);
    EXPECT_EQ(lib.current.color, QStringLiteral("#0000FF"));
    EXPECT_EQ(lib.model->recentIDs().front(), copy.id);

    // From the manage menu the copy becomes current as it is, without a recent entry.
    lib.model->duplicateCurrent();
    ASSERT_EQ(lib.store.brushes().size(), 2);
    EXPECT_EQ(lib.current, lib.store.brushes().front());
    EXPECT_EQ(lib.model->recentIDs().front(), copy.id);

    // The current brush is a stored one by now. Saving it writes the changed size to the front of
    // the store and ends editing.
    lib.model->setEditing(true);
    lib.current.size = 40;
    EXPECT_TRUE(lib.model->saveCurrent());
    EXPECT_FALSE(lib.model->editing());
    EXPECT_EQ(lib.store.brushes().front().size, 40);
}

// Without dynamics the list has seven sections. A texture and a dual brush each add their own, and
// both go between Colour and Rendering instead of at the end.
TEST(BrushLibraryModel, SectionsFollowTheBrushDynamics)
{
    Library lib;
    EXPECT_EQ(lib.model->sections(), (texts({"Stroke", "Size", "Shape", "Scatter", "Opacity", "Colour", "Rendering"})));
    BrushDynamics dynamics;
    dynamics.texture = BrushDynamics::Texture{};
    dynamics.dual = BrushDynamics::Dual{};
    lib.current.dynamics = dynamics;
    EXPECT_EQ(lib.model->sections(), (texts({"Stroke", "Size", "Shape", "Scatter", "Opacity", "Colour", "Texture",
                                             "Dual Brush", "Rendering"})));
}
