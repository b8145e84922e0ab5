// The painting leaving as files: the full-size PNG written a row of tiles at a time (read back
// by Qt's own PNG reader) and the layered file (read back by the converter), through the real
// file dialogs.
#include "FileDialogs.h"
#include "raster/FakeClock.h"
#include "raster/RastrelFormats.h"
#include "raster/RastrelLayers.h"
#include "raster/SessionFixtures.h"
#include "raster/TiledPNG.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>

using namespace brevant;
using namespace brevant::test;
using namespace Qt::StringLiterals;

namespace {

// Runs the PNG export and the layered export from the call down to the file on disk, and checks
// what state the session is left in. A test opens a session on a prepared painting, queues the
// answer to the save dialog, starts the export and waits with settle until the session stops
// saving or the file exists. The answer is queued first because exportPNG returns while its work
// is still going on. Expected pixels come from the same tilePicture seeds that filled the
// painting, so a tile that is missing, misplaced or taken from a hidden layer shows up as a
// difference.
constexpr int T = TileBuffer::side;

// An unreadable or missing file gives the same empty array as an empty one, so callers compare
// with bytes they know to be there.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only when every byte was accepted; a short write counts as failure. The file is closed when
// `file` goes out of scope, before the caller goes on.
bool write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Where two images first differ, or nothing when they are equal.
std::string difference(const QImage& a, const QImage& b)
{
    // Sizes are compared first because the loop below reads `b` at the coordinates of `a`, which
    // have to exist in both.
    if (a.size() != b.size())
        return "sizes " + std::to_string(a.width()) + "x" + std::to_string(a.height()) + " and "
               + std::to_string(b.width()) + "x" + std::to_string(b.height());
    // Scans row by row, so the position reported is the topmost difference and the leftmost one in
    // that row. QImage::pixel gives unpremultiplied ARGB for either image, which lets images of
    // different formats be compared.
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return "at " + std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(a.pixel(x, y))
                       + " and " + std::to_string(b.pixel(x, y));
    return {};
}

// Hidden files are listed as well, so that a temporary file with a leading dot left behind by an
// export would fail the comparison.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Confirms the question whether to replace an existing file when it comes.
void confirmReplacing()
{
    // The question appears while the export is running, so a timer looks for it every 10 ms. It
    // goes on polling until a visible message box is the active modal widget, hence call this only
    // when the target file already exists.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        // Stopped before the click, so that events handled during the click cannot bring another
        // tick for the same box.
        poll->stop();
        poll->deleteLater();
        box->button(QMessageBox::Yes)->click();
    });
    poll->start(10);
}

// A 300 × 600 painting of three tile rows: row 0 stored, row 1 without tiles in any visible
// layer (the hidden layer has one there), row 2 painted and not stored.
RastrelGPU threeRows()
{
    // With tiles of 256 pixels a side, 300 × 600 needs two columns and three rows; the right
    // column shows 44 pixels of its tiles and the bottom row 88.
    RastrelGPU gpu(300, 600);
    gpu.addLayer(u"Paint"_s);
    // A tile put in `sources` alone has no loaded pixels yet, so the export must load it. The one
    // given to importTile is the opposite case: pixels in memory and no stored copy.
    gpu.layers()[0].sources.insert({0, 0}, tileSource(tilePicture(1)));
    gpu.layers()[0].sources.insert({1, 0}, tileSource(tilePicture(2)));
    gpu.importTile(0, {1, 2}, tileOf(tilePicture(3)));
    gpu.addLayer(u"Hidden"_s);
    gpu.layers()[1].visible = false;
    // If the export took hidden layers into account, this tile would show in the middle row, which
    // threeRowsPicture leaves transparent.
    gpu.layers()[1].sources.insert({0, 1}, tileSource(tilePicture(4)));
    gpu.setActiveID(gpu.layers()[0].id);
    gpu.setViewport(QRectF(0, 0, 300, 600));
    return gpu;
}

// The same painting drawn by hand: opaque tiles, transparent elsewhere.
QImage threeRowsPicture()
{
    QImage image(300, 600, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, tilePicture(1));
    // The picture is wider than the 44 columns left at this position; the painter clips the rest
    // at the image's edge.
    painter.drawImage(T, 0, tilePicture(2));
    painter.drawImage(T, 2 * T, tilePicture(3));
    return image;
}

// Members are destroyed in reverse order, so the fixture's hold on the session goes before the
// model, and the model before the home folder.
class PaintingExport : public ::testing::Test {
protected:
    void TearDown() override
    {
        // A test may have ended and released its session itself, as the mid-export one does.
        // Otherwise a running export is waited for before the remaining work is drained.
        if (session) {
            settle([&] { return !session->saving(); });
            drain(*session);
        }
    }
    void open(RastrelGPU gpu) { session = openSession(model, std::move(gpu)); }
    // Runs the PNG export to its end, answering its dialog with `file`; the messages it set.
    QStringList exportPNG(std::optional<QString> file, bool replacing = false)
    {
        QStringList messages;
        QObject::connect(session.get(), &RastrelSession::messageChanged, session.get(),
                         [&] { messages.append(session->message()); });
        // Queued before exportPNG so that the dialog finds its answer waiting; nullopt stands for
        // cancelling it.
        const auto seen = dialogs::answerNext(file);
        if (replacing)
            confirmReplacing();
        session->exportPNG();
        // Saving is already set when the call returns, before the dialog has been answered, and
        // that holds for an export that is then cancelled too.
        EXPECT_TRUE(session->saving());
        EXPECT_TRUE(settle([&] { return !session->saving(); }));
        EXPECT_TRUE(seen->answered);
        EXPECT_EQ(seen->proposed, "Rastrel.png");
        // The handler above writes to the local `messages`, so it must not outlive this function.
        // Passing nullptr as the slot drops every connection of this signal from the session to
        // itself.
        QObject::disconnect(session.get(), &RastrelSession::messageChanged, session.get(), nullptr);
        return messages;
    }

    dialogs::OwnHome home;
    EditorModel model{documentFile(sessionTable())};
    std::shared_ptr<RastrelSession> session;
};

TEST_F(PaintingExport, APNGIsWrittenRowByRowWithItsProgress)
{
    open(threeRows());
    const QString path = home.folder(u"out"_s) + u"/painting.png"_s;
    const QStringList messages = exportPNG(path);
    // The percentage is the number of finished rows out of three, rounded down: 0/3 gives 0, 1/3
    // gives 33 and 2/3 gives 66. The closing message takes the place of 100%. The empty middle row
    // counts like the others.
    EXPECT_EQ(messages, (QStringList{u"Exporting PNG · 0%"_s, u"Exporting PNG · 33%"_s, u"Exporting PNG · 66%"_s,
                                     u"PNG exported at full resolution."_s}));
    QImageReader reader(path);
    EXPECT_EQ(reader.format(), "png");
    const QImage read = reader.read();
    ASSERT_FALSE(read.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(difference(read.convertToFormat(QImage::Format_ARGB32), threeRowsPicture()), "");
    // Only the file itself is left in the folder.
    EXPECT_EQ(entries(home.folder(u"out"_s)), QStringList{u"painting.png"_s});
    EXPECT_FALSE(session->gpu().flattening());
    // The view is prepared again afterwards: its stored tiles are loaded.
    EXPECT_TRUE(drain(*session));
    EXPECT_TRUE(session->gpu().layers()[0].tiles.contains(PixelTile{0, 0}));
}

TEST_F(PaintingExport, AnExistingFileIsReplaced)
{
    open(threeRows());
    const QString path = home.folder(u"out"_s) + u"/existing.png"_s;
    ASSERT_TRUE(write(path, "before"));
    const QStringList messages = exportPNG(path, true);
    // value() gives an empty string for index -1, so an export that set no message fails here
    // instead of reading outside the list.
    EXPECT_EQ(messages.value(messages.size() - 1), RastrelSession::pngDoneMessage);
    EXPECT_TRUE(contents(path).startsWith("\x89PNG"));
    EXPECT_EQ(entries(home.folder(u"out"_s)), QStringList{u"existing.png"_s});
}

TEST_F(PaintingExport, CancellingTheDialogOnlyClearsSaving)
{
    open(threeRows());
    session->setMessage(u"Before"_s);
    // A copy of the layer list, which keeps the tile map as it was before the export for the
    // comparison below.
    const QList<PixelLayer> before = session->gpu().layers();
    const QStringList messages = exportPNG(std::nullopt);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(session->message(), u"Before"_s);
    EXPECT_FALSE(session->saving());
    EXPECT_EQ(session->gpu().layers()[0].tiles, before[0].tiles);
    EXPECT_TRUE(entries(home.folder(u"out"_s)).isEmpty());
}

TEST_F(PaintingExport, ACancelMidExportLeavesTheOldFileAndNoOther)
{
    // At 33% one row of three is done, so each way of stopping meets an export that has begun its
    // output. The old content must survive and no partial file may stay beside it.
    enum class Stop { cancelled, panelClosed, ended };
    for (const Stop how : {Stop::cancelled, Stop::panelClosed, Stop::ended}) {
        const bool ending = how == Stop::ended;
        open(threeRows());
        const QString folder = home.folder(how == Stop::ended         ? u"ended"_s
                                           : how == Stop::panelClosed ? u"closed"_s
                                                                      : u"cancelled"_s);
        const QString path = folder + u"/kept.png"_s;
        ASSERT_TRUE(write(path, "before"));
        // Once the session is released there is no saving() left to ask; an expired weak pointer
        // then shows that the export let go of its own hold as well.
        std::weak_ptr<RastrelSession> weak = session;
        QPointer<RastrelLayers> panel = new RastrelLayers(session.get(), 24);
        // At the second row: the export is cancelled, its panel closes, or the session ends.
        QObject::connect(session.get(), &RastrelSession::messageChanged, session.get(), [&] {
            if (session && session->message() == u"Exporting PNG · 33%"_s) {
                if (how == Stop::cancelled) {
                    session->cancelExport();
                    return;
                }
                if (how == Stop::panelClosed) {
                    delete panel.data();
                    return;
                }
                model.setPixelEditor(nullptr);
                // Released from the event loop and not right here, because this handler runs
                // inside a signal of the very session that the reset may destroy.
                QTimer::singleShot(0, [&] { session.reset(); });
            }
        });
        const auto seen = dialogs::answerNext(path);
        confirmReplacing();
        session->exportPNG();
        // An ended export is finished when the session is gone, the other two when saving is
        // cleared.
        ASSERT_TRUE(settle([&] { return ending ? weak.expired() : !session->saving(); }));
        if (!ending) {
            EXPECT_EQ(session->message(), RasterCancelled::cancelledMessage);
            EXPECT_TRUE(drain(*session));
        }
        EXPECT_EQ(contents(path), "before");
        EXPECT_EQ(entries(folder), QStringList{u"kept.png"_s});
        // After panelClosed the QPointer is already null, and deleting null does nothing.
        delete panel.data();
    }
}

TEST_F(PaintingExport, NeitherExportStartsWhileSaving)
{
    open(threeRows());
    session->setSaving(true);
    session->setMessage(u"Busy"_s);
    session->exportPNG();
    session->exportPSD();
    // Gives a dialog that was merely queued the chance to open, so that finding no modal widget
    // means something.
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(session->saving());
    EXPECT_EQ(session->message(), u"Busy"_s);
    // Set by hand above, so no export will clear it; TearDown waits for saving to end.
    session->setSaving(false);
}

// The limit counts a megapixel as 1,048,576 pixels: 8,192 × 8,192 = 67,108,864 = 64 × 1,048,576.
// The refusal is immediate, so its message can be read straight after the call.
TEST_F(PaintingExport, TheLayeredExportRefusesMoreThan64Megapixels)
{
    // One pixel more than 8,192 × 8,192 is refused before anything is composited.
    open(RastrelGPU(8193, 8192));
    session->exportPSD();
    EXPECT_FALSE(session->saving());
    EXPECT_EQ(session->message(), RastrelSession::psdSizeMessage);

    // Exactly that many proceed to the save dialog.
    open(RastrelGPU(8192, 8192));
    const auto seen = dialogs::answerNext(std::nullopt);
    session->exportPSD();
    ASSERT_TRUE(settle([&] { return seen->answered; }));
    EXPECT_EQ(seen->proposed, "Rastrel.psd");
    EXPECT_FALSE(session->saving());
    EXPECT_TRUE(session->message().isEmpty());
}

TEST_F(PaintingExport, AVisibleFilmLayerHidesThePaintLayersUnderAnEffectsLayer)
{
    // Both passes use the same painting and differ in whether the film layer is visible. Each has
    // its own file name, so no question about replacing comes up.
    for (const bool filmVisible : {true, false}) {
        RastrelGPU gpu(300, 200);
        gpu.addLayer(u"Base"_s);
        gpu.layers()[0].sources.insert({0, 0}, tileSource(tilePicture(1)));
        gpu.addLayer(u"Hidden"_s);
        gpu.layers()[1].visible = false;
        gpu.layers()[1].opacity = 0.5f;
        gpu.layers()[1].blend = u"screen"_s;
        gpu.layers()[1].locked = true;
        gpu.importTile(1, {1, 0}, tileOf(tilePicture(2)));
        gpu.addFilm(FilmEffect::mono);
        gpu.layers()[2].visible = filmVisible;
        open(std::move(gpu));
        const QString path = home.folder(u"psd"_s) + (filmVisible ? u"/film.psd"_s : u"/plain.psd"_s);
        const auto seen = dialogs::answerNext(path);
        // Seen as the export lets the session go, before the view starts loading what it shows
        // again: by the time the dialog is answered that load may have landed.
        std::optional<std::pair<bool, bool>> released;
        const QMetaObject::Connection watching =
            QObject::connect(session.get(), &RastrelSession::savingChanged, session.get(), [&] {
                // savingChanged also fires when saving begins, which the first condition skips;
                // the second keeps the first release and ignores later ones.
                if (!session->saving() && !released)
                    released = {session->gpu().layers()[0].tiles.isEmpty(),
                                session->gpu().layers()[1].tiles.contains(PixelTile{1, 0})};
            });
        session->exportPSD();
        ASSERT_TRUE(settle([&] { return seen->answered && QFile::exists(path); })) << session->message().toStdString();
        // The handler writes to `released`, which ends with this pass of the loop.
        QObject::disconnect(watching);
        EXPECT_FALSE(session->saving());
        // The stored tiles were loaded a pass at a time and let go again, painted ones stay; the
        // view loads what it shows afterwards.
        ASSERT_TRUE(released);
        EXPECT_TRUE(released->first);
        EXPECT_TRUE(released->second);
        EXPECT_TRUE(drain(*session));
        EXPECT_TRUE(session->gpu().layers()[0].tiles.contains(PixelTile{0, 0}));

        const RastrelFormats::Document read = RastrelFormats::readPSD(contents(path));
        EXPECT_EQ(read.width, 300);
        EXPECT_EQ(read.height, 200);
        QStringList names;
        QList<bool> shown;
        for (const RastrelFormats::Layer& layer : read.layers) {
            names.append(layer.name);
            shown.append(layer.visible);
        }
        // With the film visible, the effects arrive as a layer of their own and the base is
        // written hidden beneath it. With the film hidden, no effects layer is written and the
        // base keeps its visibility.
        if (filmVisible) {
            EXPECT_EQ(names, (QStringList{u"Base"_s, u"Hidden"_s, u"Vesk Effects"_s}));
            EXPECT_EQ(shown, (QList<bool>{false, false, true}));
        } else {
            EXPECT_EQ(names, (QStringList{u"Base"_s, u"Hidden"_s}));
            EXPECT_EQ(shown, (QList<bool>{true, false}));
        }
        ASSERT_GE(read.layers.size(), 2);
        // The file holds opacity as one byte, so 0.5 comes back as 127/255 or 128/255, both within
        // one step.
        EXPECT_NEAR(read.layers[1].opacity, 0.5, 1.0 / 255);
        EXPECT_EQ(read.layers[1].blend, u"screen"_s);
        EXPECT_TRUE(read.layers[1].locked);
        // The hidden layer's own pixels are written too.
        const QImage hidden = read.layers[1].image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        // The layer's image has its own origin, so the canvas position (256, 0) is shifted by it:
        // a layer at x = 0 is read from column 256, one at x = 256 from column 0. The 44 columns
        // are what a 300 pixel wide canvas shows of tile {1, 0}.
        EXPECT_EQ(difference(hidden.copy(QRect(T - read.layers[1].x, -read.layers[1].y, 44, 200)),
                             tilePicture(2).copy(0, 0, 44, 200)),
                  "")
            << read.layers[1].x << "," << read.layers[1].y << " " << hidden.width() << "x" << hidden.height();
        drain(*session);
    }
}

} // namespace
