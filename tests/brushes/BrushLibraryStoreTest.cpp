// The brush library store over a private library folder: saving, copying, removing and
// importing brushes, the size limits, and a library file that did not read whole, which is
// kept beside the new one rather than overwritten.
#include "brushes/BrushLibraryStore.h"
#include "core/BrevantError.h"
#include "model/BrushSettings.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSet>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

using namespace brevant;

namespace {

// The same text is expected from a refused save and from an import that does not fit.
const QString tooLargeLibrary = QStringLiteral("The brush library exceeds 128 MB.");
const QString unreadableLibrary =
    QStringLiteral("The brush library could not be read. It will be kept beside the new one when you save a brush.");

// A private data folder holding the library file below "Brevant/Rastrel".
struct Folder {
    // Removes the folder and all it holds when the test ends, so a file kept aside in one test is
    // not found by another.
    QTemporaryDir dir;
    QString library() const { return dir.path() + QStringLiteral("/Brevant/Rastrel/brushes.json"); }
    QString rastrel() const { return dir.path() + QStringLiteral("/Brevant/Rastrel"); }
    // The assertions sit in a void function, so a failure is recorded and leaves this helper, but
    // the calling test goes on.
    void write(const QByteArray& bytes) const
    {
        // The two folder levels are missing in a fresh temporary folder, and opening a file for
        // writing does not create them.
        QDir().mkpath(rastrel());
        QFile file(library());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    // The files kept beside the library.
    QStringList kept() const
    {
        return QDir(rastrel()).entryList({QStringLiteral("brushes.json.damaged-*")}, QDir::Files, QDir::Name);
    }
};

// A file that cannot be opened gives the same empty bytes as an empty file. Tests that must tell
// the two apart ask QFileInfo::exists instead.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Matches a UUID in capitals without braces. The short ids written by hand in these tests, such as
// "x" or "m", do not match, so a replaced id can be told from a kept one.
bool isNewID(const QString& id)
{
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    return uuid.match(id).hasMatch();
}

QStringList names(const QList<BrushSettings>& brushes)
{
    QStringList out;
    for (const BrushSettings& brush : brushes)
        out.append(brush.name);
    return out;
}

// Starts from Studio Ink, so the result is a full brush that can go through the file, with just
// its id and name replaced.
BrushSettings named(const QString& id, const QString& name)
{
    BrushSettings brush = BrushSettings::studioInk();
    brush.id = id;
    brush.name = name;
    return brush;
}

BrushTip tipOf(qint64 bytes)
{
    // Uninitialised: the limits are checked before any byte is read.
    return BrushTip{int(bytes), 1, QByteArray(bytes, Qt::Uninitialized)};
}

// A brush whose tip, texture tip and dual tip hold these many bytes.
BrushSettings withTips(qint64 tip, qint64 texture, qint64 dual)
{
    BrushSettings brush = BrushSettings::studioInk();
    brush.tip = tipOf(tip);
    brush.dynamics = BrushDynamics{};
    brush.dynamics->texture = BrushDynamics::Texture{};
    brush.dynamics->texture->tip = tipOf(texture);
    // Gives each tip bytes of its own, which fills the uninitialised memory with fixed values
    // before it is written to a file. A texture tip, dual tip or main tip that changed places
    // would then show when the library is read back.
    brush.dynamics->texture->tip.alpha.fill('\x10');
    brush.dynamics->dual = BrushDynamics::Dual{};
    brush.dynamics->dual->tip = tipOf(dual);
    brush.dynamics->dual->tip->alpha.fill('\x20');
    brush.tip->alpha.fill('\x30');
    return brush;
}

// The compact form, which tests compare byte for byte with the file the store writes.
QByteArray libraryText(const QJsonArray& array) { return QJsonDocument(array).toJson(QJsonDocument::Compact); }

// What the same file gives a store made afresh.
QList<BrushSettings> reloaded(const QString& path) { return BrushLibraryStore(path).brushes(); }

// The end of an import reaches the store through this thread's event loop, so the loop has to turn
// while the test waits; sleeping would not let it finish. After a minute the wait gives up and
// returns false, so a stuck worker fails the test and does not hang it.
bool waitIdle(const BrushLibraryStore& store)
{
    QDeadlineTimer deadline(60000);
    while (store.importing() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return !store.importing();
}

// Root writes into read-only folders: while one of these lives, this thread cannot (the
// effective capabilities that bypass file modes are lowered, and raised again at the end).
class WithoutOverride {
public:
    WithoutOverride()
    {
        // Other users are already bound by the file modes, so nothing has to be lowered for them.
        if (::geteuid() != 0)
            return;
        // Process id 0 in the header means the calling thread. Version 3 of the interface passes
        // the capability sets in two structures of 32 bits each, hence the arrays of two.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        if (::syscall(SYS_capget, &header, m_saved) != 0)
            return;
        __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
        // The three capabilities have the numbers 1, 2 and 3, so the mask is 2 + 4 + 8 = 14 and
        // lies in the first structure. The shifts bind tighter than the bars. Just the effective
        // set is cut; the permitted set stays, and that is what allows the destructor to raise
        // them again.
        lowered[0].effective &= ~(1U << CAP_DAC_OVERRIDE | 1U << CAP_DAC_READ_SEARCH | 1U << CAP_FOWNER);
        m_lowered = ::syscall(SYS_capset, &header, lowered) == 0;
        m_root = true;
    }
    ~WithoutOverride()
    {
        // Restores the saved sets only where the constructor managed to lower them.
        if (m_lowered) {
            __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
            ::syscall(SYS_capset, &header, m_saved);
        }
    }
    bool holds() const { return !m_root || m_lowered; }

private:
    // The sets as capget returned them, kept unchanged for the destructor. The constructor lowers
    // a copy.
    __user_cap_data_struct m_saved[2]{};
    bool m_root = false;
    bool m_lowered = false;
};

// A folder that refuses new files while the object lives.
class ReadOnlyFolder {
public:
    // Read and execute permission still lets the owner list the folder and open its files, while
    // creating, renaming or deleting an entry is refused. The modes of the files inside are left
    // alone.
    explicit ReadOnlyFolder(QString path) : m_path(std::move(path))
    {
        QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    // Gives the write permission back, which later saves need and also the temporary folder when
    // it deletes its contents. The object must therefore end before the Folder it works on.
    ~ReadOnlyFolder()
    {
        QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

private:
    QString m_path;
};

// A decoder answering fixed presets and warnings, or failing, counting its calls.
struct FakeDecoder {
    // The tests fill these fields by position, so presets, warnings and failure have to stay the
    // first three, in this order.
    QList<QJsonObject> presets;
    QStringList warnings;
    QString failure;
    // Shared because the decoder works on a copy of this struct: the test reads the count through
    // its own copy. Atomic because the calls come from the import's worker.
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<QSemaphore> gate; // when set, every call waits for one release

    // Copies the whole struct into the function, so the decoder does not depend on the fake
    // staying alive. Changes made to the fake afterwards are not seen, so a gate has to be set
    // before this is called.
    BrushLibraryStore::Decoder decoder() const
    {
        return [*this](const QByteArray&) {
            // Counted before waiting at the gate, so a call that is still held up already shows in
            // the count.
            ++*calls;
            if (gate)
                gate->acquire();
            // The text of this error is what the store is expected to show as its message.
            if (!failure.isEmpty())
                throw BrevantError(failure);
            return RastrelFormats::BrushLibrary{presets, warnings};
        };
    }
};

// Writes the highest byte first: 300 becomes 0, 0, 1, 44. The shift binds tighter than the mask,
// so each round takes the low eight bits of the shifted value.
void put32(QByteArray& out, quint32 v)
{
    for (const int shift : {24, 16, 8, 0})
        out += char(v >> shift & 255);
}

// A version 2 GBR file of a grey tip.
QByteArray gbr(const QByteArray& name, quint32 width, quint32 height, const QByteArray& pixels)
{
    QByteArray out;
    // The header length: seven fields of four bytes make 28, then the name and its closing zero.
    // For "Chalk" that is 28 + 5 + 1 = 34.
    put32(out, quint32(28 + name.size() + 1));
    put32(out, 2);
    put32(out, width);
    put32(out, height);
    // One byte a pixel, which makes this a grey tip.
    put32(out, 1);
    out += "GIMP";
    put32(out, 40);
    out += name;
    // The closing zero counted in the header length above. The pixels must begin right after it.
    out += char(0);
    return out + pixels;
}

} // namespace

TEST(BrushLibraryStore, TheLibraryFileLivesInTheUsersDataFolder)
{
    EXPECT_EQ(brushLibraryPath(), QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                                      + QStringLiteral("/Brevant/Rastrel/brushes.json"));
}

// A missing library is no error, so no message appears, and opening the store does not create even
// the folder. The first save creates both folder and file.
TEST(BrushLibraryStore, AMissingFileIsAnEmptyLibraryAndTheFirstSaveCreatesIt)
{
    Folder folder;
    BrushLibraryStore store(folder.library());
    EXPECT_TRUE(store.brushes().isEmpty());
    EXPECT_EQ(store.message(), QString());
    EXPECT_FALSE(store.importing());
    EXPECT_FALSE(QFileInfo::exists(folder.dir.path() + QStringLiteral("/Brevant")));

    // Attached after the store has loaded, so the single signal counted below belongs to the save.
    QSignalSpy changed(&store, &BrushLibraryStore::brushesChanged);
    const std::optional<BrushSettings> saved = store.save(BrushSettings::studioInk(), false);
    ASSERT_TRUE(saved);
    EXPECT_EQ(changed.size(), 1);
    EXPECT_TRUE(QFileInfo(folder.rastrel()).isDir());
    // Written compactly, in the brush file format, and nothing kept beside it.
    EXPECT_EQ(contents(folder.library()), libraryText(QJsonArray{brushJson(*saved)}));
    EXPECT_TRUE(folder.kept().isEmpty());
    EXPECT_EQ(reloaded(folder.library()), store.brushes());
    EXPECT_EQ(store.message(), QString());
}

// A preset saved for the first time gets a new id, so the library never shares an id with the
// preset it came from. Ink and then marker gives the order marker, ink; saving the edited ink
// under its stored id brings it back to the front, with two brushes still in the list.
TEST(BrushLibraryStore, SavingGivesNewBrushesAnIDAndPutsTheSavedOneFirst)
{
    Folder folder;
    BrushLibraryStore store(folder.library());
    const std::optional<BrushSettings> ink = store.save(BrushSettings::studioInk(), false);
    ASSERT_TRUE(ink);
    EXPECT_TRUE(isNewID(ink->id)) << ink->id.toStdString();
    EXPECT_EQ(ink->name, QStringLiteral("Studio Ink"));
    EXPECT_FALSE(ink->medium);

    const std::optional<BrushSettings> marker = store.save(BrushSettings::presets()[1], false);
    ASSERT_TRUE(marker);
    EXPECT_NE(marker->id, ink->id);
    EXPECT_EQ(names(store.brushes()), (QStringList{QStringLiteral("Marker"), QStringLiteral("Studio Ink")}));

    // Saved again under its stored id: replaced in place of the old one and moved to the front.
    BrushSettings edited = *ink;
    edited.size = 30;
    edited.name = QStringLiteral("Wide Ink");
    const std::optional<BrushSettings> again = store.save(edited, false);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, edited);
    EXPECT_EQ(store.brushes(), (QList<BrushSettings>{edited, *marker}));
    EXPECT_EQ(reloaded(folder.library()), store.brushes());
}

// The id of a natural-media preset doubles as the name of its medium, and saving replaces that id
// with a new one. The medium keeps the link. A preset outside vectorMedia has no such name, so the
// "paint" set here stays.
TEST(BrushLibraryStore, NaturalMediaPresetsNameTheirMedium)
{
    for (const BrushSettings& preset : BrushSettings::vectorPresets()) {
        SCOPED_TRACE(preset.id.toStdString());
        Folder folder;
        BrushLibraryStore store(folder.library());
        BrushSettings brush = preset;
        brush.medium = QStringLiteral("paint"); // replaced by the preset's own
        const std::optional<BrushSettings> saved = store.save(brush, false);
        ASSERT_TRUE(saved);
        EXPECT_TRUE(isNewID(saved->id));
        const QString medium = BrushSettings::vectorMedia().contains(preset.id) ? preset.id : QStringLiteral("paint");
        EXPECT_EQ(saved->medium, medium);
    }
}

TEST(BrushLibraryStore, DuplicatingAddsACopyAndKeepsTheOriginal)
{
    Folder folder;
    BrushLibraryStore store(folder.library());
    const std::optional<BrushSettings> original = store.save(named(QStringLiteral("x"), QStringLiteral("Nib")), false);
    ASSERT_TRUE(original);
    // The second argument asks for a copy. The id is already stored, and without it this save
    // would replace the original instead of adding a second brush.
    const std::optional<BrushSettings> copy = store.save(*original, true);
    ASSERT_TRUE(copy);
    EXPECT_TRUE(isNewID(copy->id));
    EXPECT_NE(copy->id, original->id);
    EXPECT_EQ(copy->name, QStringLiteral("Nib Copy"));
    EXPECT_EQ(store.brushes(), (QList<BrushSettings>{*copy, *original}));
    // A copy of a natural-media preset names its medium too.
    const std::optional<BrushSettings> spray = store.save(BrushSettings::vectorPresets().back(), true);
    ASSERT_TRUE(spray);
    EXPECT_EQ(spray->medium, QStringLiteral("spray"));
    EXPECT_EQ(spray->name, QStringLiteral("Spray Copy"));
}

// The file holds the id a twice, and loading keeps both. Removing an unknown id leaves the list as
// it is but still writes, which shows because the indented file turns compact. Removing a then
// takes both of its brushes at once.
TEST(BrushLibraryStore, RemovingDeletesEveryBrushOfTheIDAndRewritesTheFileEvenWithoutOne)
{
    Folder folder;
    const BrushSettings a = named(QStringLiteral("a"), QStringLiteral("A"));
    const BrushSettings b = named(QStringLiteral("b"), QStringLiteral("B"));
    // Written by hand, indented: a rewrite gives the compact form of the same list.
    folder.write(QJsonDocument(QJsonArray{brushJson(a), brushJson(b), brushJson(a)}).toJson(QJsonDocument::Indented));
    BrushLibraryStore store(folder.library());
    ASSERT_EQ(store.brushes(), (QList<BrushSettings>{a, b, a}));

    store.remove(QStringLiteral("none"));
    EXPECT_EQ(store.brushes(), (QList<BrushSettings>{a, b, a}));
    EXPECT_EQ(contents(folder.library()), libraryText(QJsonArray{brushJson(a), brushJson(b), brushJson(a)}));

    store.remove(QStringLiteral("a"));
    EXPECT_EQ(store.brushes(), QList<BrushSettings>{b});
    EXPECT_EQ(reloaded(folder.library()), QList<BrushSettings>{b});
    EXPECT_EQ(store.message(), QString());
}

// The limit here is 100 bytes and the first brush holds 50 + 30 + 20 = 100, which still fits.
TEST(BrushLibraryStore, APayloadAtTheLimitIsWrittenAndOneByteMoreIsRefused)
{
    Folder folder;
    BrushLibraryStore store(folder.library(), 100);
    // Tip, texture tip and dual tip all count.
    const std::optional<BrushSettings> full = store.save(withTips(50, 30, 20), false);
    ASSERT_TRUE(full);
    const QByteArray written = contents(folder.library());
    EXPECT_EQ(reloaded(folder.library()), store.brushes());

    // One more byte makes 101. A refused save must leave the list, the file and the listeners as
    // they were, so all three are checked, with the spy attached after the first save.
    QSignalSpy changed(&store, &BrushLibraryStore::brushesChanged);
    BrushSettings more = BrushSettings::studioInk();
    more.tip = tipOf(1);
    more.tip->alpha.fill('\0');
    EXPECT_FALSE(store.save(more, false));
    EXPECT_EQ(store.message(), tooLargeLibrary);
    EXPECT_EQ(store.brushes(), QList<BrushSettings>{*full});
    EXPECT_EQ(contents(folder.library()), written);
    EXPECT_TRUE(changed.isEmpty());

    // A texture or dual tip held alone counts as well.
    EXPECT_FALSE(store.save(withTips(50, 31, 20), true));
    EXPECT_FALSE(store.save(withTips(50, 30, 21), true));
    EXPECT_EQ(contents(folder.library()), written);
}

TEST(BrushLibraryStore, TheRealLimitIs128MiBSummedWithoutOverflow)
{
    EXPECT_EQ(BrushLibraryStore::kPayloadLimit, 134217728);
    EXPECT_EQ(BrushLibraryStore::kImportLimit, 134217728);
    Folder folder;
    BrushLibraryStore store(folder.library());
    // 64 + 32 + 32 MiB and one byte.
    EXPECT_FALSE(store.save(withTips(67108864, 33554432, 33554433), false));
    EXPECT_EQ(store.message(), tooLargeLibrary);
    EXPECT_FALSE(QFileInfo::exists(folder.library()));
    // Shared tips count once a brush: twenty of 128 MiB pass 2^31.
    const QList<BrushSettings> many(20, withTips(134217728, 0, 0));
    EXPECT_EQ(BrushLibraryStore::payload(many), qint64(20) * 134217728);
}

// The message is built in a fixed order: the number imported, then the converter's warnings line
// by line, then the number of presets that could not be read. One brush is singular and zero is
// plural. When the converter fails, its own text stands alone.
TEST(BrushLibraryStore, ImportsSumUpWhatTheyStored)
{
    const QJsonObject good = brushJson(named(QStringLiteral("p"), QStringLiteral("Pastel")));
    QJsonObject broken = good;
    // Without its size the preset is still valid JSON but no longer reads as a brush. It is
    // counted and left out, and the good one beside it is still imported.
    broken.remove(QStringLiteral("size"));
    const struct {
        const char* name;
        QList<QJsonObject> presets;
        QStringList warnings;
        QString failure;
        QString message;
        int added;
    } cases[] = {
        {"one brush", {good}, {}, {}, QStringLiteral("Imported 1 brush"), 1},
        {"three brushes and two warnings",
         {good, good, good},
         {QStringLiteral("Texture dropped."), QStringLiteral("Dual tip dropped.")},
         {},
         QStringLiteral("Imported 3 brushes\nTexture dropped.\nDual tip dropped."),
         3},
        {"none", {}, {}, {}, QStringLiteral("Imported 0 brushes"), 0},
        {"a preset that is no brush",
         {good, broken},
         {QStringLiteral("Note.")},
         {},
         QStringLiteral("Imported 1 brush\nNote.\n1 brush in this file could not be read."),
         1},
        {"two presets that are no brush",
         {broken, broken},
         {},
         {},
         QStringLiteral("Imported 0 brushes\n2 brushes in this file could not be read."),
         0},
        {"the converter fails",
         {},
         {},
         QStringLiteral("This brush file is cut short or damaged."),
         QStringLiteral("This brush file is cut short or damaged."),
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        FakeDecoder fake{c.presets, c.warnings, c.failure};
        BrushLibraryStore store(folder.library(), BrushLibraryStore::kPayloadLimit, fake.decoder());
        // A brush stored beforehand shows that an import adds behind the existing list, while a
        // save puts its brush in front.
        const std::optional<BrushSettings> mine = store.save(named(QStringLiteral("m"), QStringLiteral("Mine")), false);
        ASSERT_TRUE(mine);
        // What `importing` read at each announcement: on before the work, off after it,
        // however soon the worker finishes.
        QList<bool> importing;
        // The slot runs on each change and records the value at that moment. Reading the flag
        // after importFile returns would depend on how far the worker had come.
        QObject::connect(&store, &BrushLibraryStore::importingChanged, &store,
                         [&] { importing.append(store.importing()); });
        store.importFile("bytes");
        ASSERT_TRUE(waitIdle(store));
        EXPECT_EQ(importing, (QList<bool>{true, false}));
        EXPECT_EQ(*fake.calls, 1);
        EXPECT_EQ(store.message(), c.message);
        ASSERT_EQ(store.brushes().size(), 1 + c.added);
        EXPECT_EQ(store.brushes().front(), *mine); // imported brushes come after the stored ones
        // The same preset may come several times in one import, yet each brush needs an id of its
        // own. With three imported brushes the set must reach 4: theirs and that of the stored
        // one.
        QSet<QString> ids{mine->id};
        for (qsizetype i = 1; i < store.brushes().size(); ++i) {
            EXPECT_TRUE(isNewID(store.brushes()[i].id));
            EXPECT_EQ(store.brushes()[i].name, QStringLiteral("Pastel"));
            ids.insert(store.brushes()[i].id);
        }
        EXPECT_EQ(ids.size(), store.brushes().size());
        EXPECT_EQ(reloaded(folder.library()), store.brushes());
    }
}

// The gate holds the first import inside the decoder, so it is certainly still running when the
// other two are asked for. They are dropped and not queued, which is why one brush is stored in
// the end.
TEST(BrushLibraryStore, ASecondImportWhileOneRunsIsIgnored)
{
    Folder folder;
    FakeDecoder fake{{brushJson(BrushSettings::studioInk())}, {}, {}};
    // Set before decoder() is called below, since the decoder takes its copy of the fake at that
    // moment.
    fake.gate = std::make_shared<QSemaphore>();
    BrushLibraryStore store(folder.library(), BrushLibraryStore::kPayloadLimit, fake.decoder());
    store.importFile("first");
    store.importFile("second");
    store.importPath(folder.library());
    // Three permits, so no call could hang here even if all the imports ran. The first import uses
    // one, and the import after the wait takes another of those left; with a single permit it
    // would block.
    fake.gate->release(3);
    ASSERT_TRUE(waitIdle(store));
    EXPECT_EQ(*fake.calls, 1);
    EXPECT_EQ(store.brushes().size(), 1);
    // Once it ended, the next one runs.
    store.importFile("third");
    ASSERT_TRUE(waitIdle(store));
    EXPECT_EQ(*fake.calls, 2);
    EXPECT_EQ(store.brushes().size(), 2);
}

// The tip of 11 bytes passes the decoder and exceeds the store's limit of 10 when the brushes are
// to be stored. The message is the one a refused save gives, and neither the list nor the disk
// changes.
TEST(BrushLibraryStore, AnImportThatCannotBeStoredChangesNothing)
{
    Folder folder;
    BrushSettings large = BrushSettings::studioInk();
    large.tip = BrushTip{11, 1, QByteArray(11, 'a')};
    FakeDecoder fake{{brushJson(large)}, {}, {}};
    BrushLibraryStore store(folder.library(), 10, fake.decoder());
    store.importFile("bytes");
    ASSERT_TRUE(waitIdle(store));
    EXPECT_EQ(store.message(), tooLargeLibrary);
    EXPECT_TRUE(store.brushes().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder.library()));
}

TEST(BrushLibraryStore, ABrushFileOver128MiBNeverReachesTheDecoder)
{
    Folder folder;
    FakeDecoder fake;
    BrushLibraryStore store(folder.library(), BrushLibraryStore::kPayloadLimit, fake.decoder());
    // One byte over the limit. The bytes stay uninitialised because the size alone decides.
    store.importFile(QByteArray(BrushLibraryStore::kImportLimit + 1, Qt::Uninitialized));
    ASSERT_TRUE(waitIdle(store));
    EXPECT_EQ(store.message(), QStringLiteral("Brush file exceeds 128 MB."));

    // On disk it is measured, never read: a sparse file holds no memory.
    const QString sparse = folder.dir.path() + QStringLiteral("/large.abr");
    {
        QFile file(sparse);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(BrushLibraryStore::kImportLimit + 1));
    }
    // The next refusal has the same text as the last one. Clearing the message makes sure the
    // check below sees the one set by importPath.
    store.setMessage(QString());
    store.importPath(sparse);
    ASSERT_TRUE(waitIdle(store));
    EXPECT_EQ(store.message(), QStringLiteral("Brush file exceeds 128 MB."));
    EXPECT_EQ(*fake.calls, 0);

    store.importPath(folder.dir.path() + QStringLiteral("/missing.gbr"));
    ASSERT_TRUE(waitIdle(store));
    EXPECT_EQ(store.message(), QStringLiteral("The brush file could not be read."));
    // A folder exists but cannot be read as a brush file, so it gets the same message as a missing
    // path.
    store.importPath(folder.dir.path());
    ASSERT_TRUE(waitIdle(store));
    EXPECT_EQ(store.message(), QStringLiteral("The brush file could not be read."));
    EXPECT_EQ(*fake.calls, 0);
    EXPECT_FALSE(QFileInfo::exists(folder.library()));
}

// No decoder is passed, so the store uses its own converter. The twelve pixels run from 0 to 220
// in steps of 20 and fill a tip of 4 by 3. They must arrive unchanged, so an inverted or reordered
// tip would show.
TEST(BrushLibraryStore, TheRealConverterImportsAGreyTip)
{
    QByteArray pixels;
    for (int i = 0; i < 12; ++i)
        pixels += char(i * 20);
    const QByteArray file = gbr("Chalk", 4, 3, pixels);
    Folder folder;
    BrushLibraryStore store(folder.library());
    store.importFile(file);
    ASSERT_TRUE(waitIdle(store));
    EXPECT_EQ(store.message(), QStringLiteral("Imported 1 brush"));
    ASSERT_EQ(store.brushes().size(), 1);
    const BrushSettings chalk = store.brushes().front();
    EXPECT_TRUE(isNewID(chalk.id));
    EXPECT_EQ(chalk.name, QStringLiteral("Chalk"));
    EXPECT_EQ(chalk.color, QStringLiteral("#203B30"));
    ASSERT_TRUE(chalk.tip);
    EXPECT_EQ(chalk.tip->alpha, pixels);

    // The same file from disk.
    const QString path = folder.dir.path() + QStringLiteral("/chalk.gbr");
    {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(file);
    }
    // Importing the same file again adds a second brush with another id and an equal tip; it does
    // not replace the first.
    store.importPath(path);
    ASSERT_TRUE(waitIdle(store));
    ASSERT_EQ(store.brushes().size(), 2);
    EXPECT_NE(store.brushes()[1].id, chalk.id);
    EXPECT_EQ(store.brushes()[1].tip, chalk.tip);
    EXPECT_EQ(reloaded(folder.library()), store.brushes());
}

// The states decide what a later save does with the old file. A missing file differs from an empty
// one, which is unreadable, and from an empty list, which was read. An object is valid JSON but
// not a list. An entry that is no brush, such as the number 3, is skipped without spoiling the
// rest.
TEST(BrushLibraryStore, ReadingTellsWhatTheFileWas)
{
    using State = BrushLibraryRead::State;
    const QJsonObject good = brushJson(named(QStringLiteral("g"), QStringLiteral("Good")));
    const struct {
        const char* name;
        std::optional<QByteArray> file;
        State state;
        int brushes;
        int skipped;
    } cases[] = {
        {"missing", std::nullopt, State::missing, 0, 0},
        {"empty list", QByteArray("[]"), State::read, 0, 0},
        {"two brushes and a number", libraryText({good, 3, good}), State::read, 2, 1},
        {"an object", QJsonDocument(good).toJson(), State::notAList, 0, 0},
        {"no JSON", QByteArray("not json"), State::unreadable, 0, 0},
        {"cut short", libraryText({good}).chopped(1), State::unreadable, 0, 0},
        {"empty file", QByteArray(), State::unreadable, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        if (c.file)
            folder.write(*c.file);
        const BrushLibraryRead read = readBrushLibrary(folder.library());
        EXPECT_EQ(read.state, c.state);
        EXPECT_EQ(read.brushes.size(), c.brushes);
        EXPECT_EQ(read.skipped, c.skipped);
    }
    Folder folder;
    // The path exists, so it does not count as missing, but there is no file to read behind it.
    QDir().mkpath(folder.library()); // a folder where the file should be
    EXPECT_EQ(readBrushLibrary(folder.library()).state, State::unreadable);
}

TEST(BrushLibraryStore, SkippedBrushesAreKeptInACopyOfTheOldFile)
{
    const QJsonObject first = brushJson(named(QStringLiteral("1"), QStringLiteral("First")));
    const QJsonObject second = brushJson(named(QStringLiteral("2"), QStringLiteral("Second")));
    QJsonObject broken = first;
    // The size is present but is text, not a number, so the entry does not read as a brush.
    broken.insert(QStringLiteral("size"), QStringLiteral("large"));
    for (const auto& [list, message] :
         {std::pair{QJsonArray{first, broken, second}, QStringLiteral("1 brush could not be read.")},
          std::pair{QJsonArray{broken, first, 7, second}, QStringLiteral("2 brushes could not be read.")}}) {
        SCOPED_TRACE(message.toStdString());
        Folder folder;
        // Indented, unlike what the store writes, so the comparison further down shows that the
        // kept copy has the old bytes and is not a rewritten library.
        const QByteArray original = QJsonDocument(list).toJson(QJsonDocument::Indented);
        folder.write(original);
        BrushLibraryStore store(folder.library());
        EXPECT_EQ(names(store.brushes()), (QStringList{QStringLiteral("First"), QStringLiteral("Second")}));
        EXPECT_EQ(store.message(), message);
        EXPECT_TRUE(folder.kept().isEmpty()); // loading changes nothing on disk

        // The first write after a partly read library. The skipped entries would be lost with it,
        // so the old file is copied under a name with date and time before the new list takes its
        // place.
        const std::optional<BrushSettings> saved = store.save(named(QStringLiteral("n"), QStringLiteral("New")), false);
        ASSERT_TRUE(saved);
        const QStringList kept = folder.kept();
        ASSERT_EQ(kept.size(), 1);
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("^brushes\\.json\\.damaged-\\d{8}-\\d{6}$")).match(kept[0]).hasMatch())
            << kept[0].toStdString();
        EXPECT_EQ(contents(folder.rastrel() + QLatin1Char('/') + kept[0]), original);
        EXPECT_EQ(names(reloaded(folder.library())),
                  (QStringList{QStringLiteral("New"), QStringLiteral("First"), QStringLiteral("Second")}));
        // Kept once: the next write just writes.
        store.remove(saved->id);
        EXPECT_EQ(folder.kept(), kept);
        EXPECT_EQ(names(reloaded(folder.library())), (QStringList{QStringLiteral("First"), QStringLiteral("Second")}));
    }
}

// Here nothing could be read, so the store starts empty and the whole old file is put aside at the
// first save. The brush inside the "not a list" case is not recovered either; the reloaded library
// holds just the new one.
TEST(BrushLibraryStore, AnUnreadableLibraryIsMovedAsideAtTheFirstWrite)
{
    const QJsonObject good = brushJson(named(QStringLiteral("g"), QStringLiteral("Good")));
    const struct {
        const char* name;
        QByteArray file;
        qint64 sparse; // or a file of this size
    } cases[] = {
        {"no JSON", QByteArray("not json"), 0},
        {"not a list", QJsonDocument(good).toJson(), 0},
        {"too large", QByteArray(), kMaxBrushLibraryFileBytes + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        folder.write(c.file);
        // Stretching the empty file gives it a size one byte over the limit without writing data.
        // Later its size alone is compared, which avoids loading it.
        if (c.sparse) {
            ASSERT_TRUE(QFile::resize(folder.library(), c.sparse));
        }
        BrushLibraryStore store(folder.library());
        EXPECT_TRUE(store.brushes().isEmpty());
        EXPECT_EQ(store.message(), unreadableLibrary);

        const std::optional<BrushSettings> saved = store.save(BrushSettings::studioInk(), false);
        ASSERT_TRUE(saved);
        const QStringList kept = folder.kept();
        ASSERT_EQ(kept.size(), 1);
        const QString aside = folder.rastrel() + QLatin1Char('/') + kept[0];
        if (c.sparse) {
            EXPECT_EQ(QFileInfo(aside).size(), c.sparse);
        } else {
            EXPECT_EQ(contents(aside), c.file);
        }
        EXPECT_EQ(reloaded(folder.library()), QList<BrushSettings>{*saved});
        EXPECT_EQ(store.message(), unreadableLibrary); // a successful save keeps the message
        // Writes once more to show that the old file is put aside a single time.
        store.remove(saved->id);
        EXPECT_EQ(folder.kept(), kept);
    }
}

TEST(BrushLibraryStore, AFolderThatRefusesWritesLeavesTheFileAsItWas)
{
    // Created first and alive through the whole loop, because for root the folder's mode would
    // otherwise refuse nothing.
    WithoutOverride lowered;
    if (!lowered.holds())
        GTEST_SKIP() << "root's file access cannot be lowered here";
    const QJsonObject good = brushJson(named(QStringLiteral("g"), QStringLiteral("Good")));
    const struct {
        const char* name;
        QByteArray file;
        QString prefix;
    } cases[] = {
        {"a library read whole", libraryText({good}), QStringLiteral("The brush library could not be saved (")},
        {"a library that cannot be kept aside", QByteArray("not json"),
         QStringLiteral("The brush library could not be saved, because its old file could not be kept aside (")},
        {"a copy that cannot be kept", libraryText({good, 1}),
         QStringLiteral("The brush library could not be saved, because its old file could not be kept aside (")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        folder.write(c.file);
        BrushLibraryStore store(folder.library());
        const QList<BrushSettings> before = store.brushes();
        {
            // Lives in a block of its own, so the folder is writable again before the retry at the
            // end and before the Folder is deleted.
            ReadOnlyFolder readOnly(folder.rastrel());
            QSignalSpy changed(&store, &BrushLibraryStore::brushesChanged);
            EXPECT_FALSE(store.save(BrushSettings::studioInk(), false));
            EXPECT_TRUE(store.message().startsWith(c.prefix)) << store.message().toStdString();
            EXPECT_TRUE(store.message().endsWith(QStringLiteral(").")));
            // The 2 stands for the closing bracket and full stop. A message longer than the prefix
            // and these two has at least one character of reason between them.
            EXPECT_GT(store.message().size(), c.prefix.size() + 2); // the platform's reason inside
            EXPECT_EQ(store.brushes(), before);
            EXPECT_TRUE(changed.isEmpty());
        }
        EXPECT_EQ(contents(folder.library()), c.file);
        // No half-written or kept file may be left behind by the failed attempt, so the library is
        // the one file in the folder.
        EXPECT_EQ(QDir(folder.rastrel()).entryList(QDir::Files), QStringList{QStringLiteral("brushes.json")});
        // Writable again, the save goes through and keeps the old file as before.
        EXPECT_TRUE(store.save(BrushSettings::studioInk(), false));
    }
}

// JSON has no form for infinity, so the save is refused and the brush is not written with some
// other value. The brush stored before stays, in the list and on disk.
TEST(BrushLibraryStore, AValueThatCannotBeSavedRefusesTheWholeList)
{
    Folder folder;
    BrushLibraryStore store(folder.library());
    ASSERT_TRUE(store.save(named(QStringLiteral("a"), QStringLiteral("A")), false));
    const QByteArray written = contents(folder.library());
    BrushSettings bad = BrushSettings::studioInk();
    bad.size = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(store.save(bad, false));
    EXPECT_EQ(store.message(), QStringLiteral("This brush holds a value that cannot be saved."));
    EXPECT_EQ(store.brushes().size(), 1);
    EXPECT_EQ(contents(folder.library()), written);
}

// Compares the store's output byte for byte with QJsonDocument over brushes picked for their
// awkward text and tips, then reads the file back to see that nothing was lost.
TEST(BrushLibraryStore, TheFileIsWhatQtsJsonWriterWrites)
{
    QList<BrushSettings> brushes;
    brushes.append(BrushSettings::studioInk());
    BrushSettings all = withTips(5, 7, 3);
    // The name holds quotes, a backslash, an accented letter and a character outside the 16-bit
    // range. It also contains text that looks like a JSON key with an empty value. All of it must
    // be escaped as plain content and not be taken for structure.
    all.name = QStringLiteral("\"alpha\":\"\" \\ \u00E9\U0001F58C");
    all.medium = QStringLiteral("\"alpha\":\"\"");
    brushes.append(all);
    BrushSettings tipOnly = BrushSettings::studioInk();
    // The length is given because the data starts with a zero byte; without it the literal would
    // end there and the tip would be empty.
    tipOnly.tip = BrushTip{2, 2, QByteArray("\x00\xFF\x7F\x80", 4)};
    brushes.append(tipOnly);
    BrushSettings dualWithoutTip = withTips(1, 2, 0);
    // A dual brush without a tip is not the same as one whose tip has no bytes, as in the next
    // case. Both have to survive the way through the file as what they were.
    dualWithoutTip.dynamics->dual->tip.reset();
    brushes.append(dualWithoutTip);
    BrushSettings emptyTips = withTips(0, 0, 0);
    brushes.append(emptyTips);

    Folder folder;
    BrushLibraryStore store(folder.library());
    // Saved as copies, so ids and names change and the latest comes first. The expected text is
    // therefore built from the store's own list and not from `brushes`.
    for (const BrushSettings& brush : brushes)
        ASSERT_TRUE(store.save(brush, true));
    QJsonArray array;
    for (const BrushSettings& brush : store.brushes())
        array.append(brushJson(brush));
    EXPECT_EQ(contents(folder.library()), libraryText(array));
    EXPECT_EQ(reloaded(folder.library()), store.brushes());
}
