// Layered files replacing the painting: files made by the converter's own writer, converted,
// held for confirmation and installed as a new session, with the refusals that leave the old
// session as it was.
#include "FileDialogs.h"
#include "core/BrevantError.h"
#include "hosted/CollaborationKeys.h"
#include "hosted/LiveConnection.h"
#include "hosted/MemoryStore.h"
#include "hosted/SharedLaunch.h"
#include "raster/ArchiveFixtures.h"
#include "raster/FakeClock.h"
#include "raster/RastrelFormats.h"
#include "raster/SessionFixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QPainter>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace brevant;
using namespace brevant::test;
using brevant::testing::outcome;
using namespace Qt::StringLiterals;

namespace {

// An opaque pattern of the size, distinct for each seed.
QImage pattern(int width, int height, int seed)
{
    // The bytes are written in the format's memory order, red, green, blue, alpha, and alpha 255
    // makes the premultiplied values equal to the plain ones. The casts wrap at 256: with seed 1,
    // the red at x = 100 is 340 - 256 = 84.
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            row[x * 4] = uchar(x * 3 + seed * 40);
            row[x * 4 + 1] = uchar(y * 5 + seed);
            row[x * 4 + 2] = uchar((x ^ y) + seed * 9);
            row[x * 4 + 3] = 255;
        }
    }
    return image;
}

// Opacity, blend and lock keep the struct's own defaults here, so a test sets just the properties
// it is about. The image may be null where only names or layer counts matter.
RastrelFormats::Layer fileLayer(const QString& name, QImage image, int x = 0, int y = 0)
{
    RastrelFormats::Layer layer;
    layer.name = name;
    layer.visible = true;
    layer.x = x;
    layer.y = y;
    layer.image = std::move(image);
    return layer;
}

// A file as the converter writes it.
QByteArray psdFile(int width, int height, const QList<RastrelFormats::Layer>& layers)
{
    // The merged image is fully transparent while the layers carry the opaque patterns, so a
    // pattern found after a conversion must have come from a layer record.
    QImage composite(width, height, QImage::Format_RGBA8888_Premultiplied);
    composite.fill(Qt::transparent);
    return RastrelFormats::writePSD(width, height, composite, layers);
}

// The session the model holds now.
std::shared_ptr<RastrelSession> held(EditorModel& model)
{
    // The cast gives null when the model holds no pixel editor or one of another type, which is
    // why TearDown tests the result before using it.
    return std::dynamic_pointer_cast<RastrelSession>(model.pixelEditor());
}

// The pixels of the whole layer at `index`, every stored tile loaded first.
QImage layerImage(RastrelSession& session, int index)
{
    // After an install the layer lists its tiles in `sources` and holds none in `tiles`, so the
    // image can be put together only once this load has finished. waitFor runs the event loop
    // until then.
    const QCoro::Task<void> loading = session.ensure(session.gpu().allKeys(), true);
    QCoro::waitFor(loading);
    return session.gpu().image(session.gpu().layers().at(index).tiles);
}

class LayeredImport : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No brush library file unless a test writes one.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_data.path()));
        // No file in these tests is 300 by 200, so the size alone tells the starting painting from
        // an installed one.
        RastrelGPU gpu(300, 200);
        gpu.addLayer(u"Old"_s);
        gpu.importTile(0, {0, 0}, tileOf(tilePicture(3)));
        old = openSession(model, std::move(gpu));
    }
    void TearDown() override
    {
        // The model is asked again on each turn because an install may exchange the session during
        // the wait. The session it holds at the end, old or new, is the one drained.
        settle([&] { return !held(model) || !held(model)->saving(); });
        if (const auto current = held(model))
            drain(*current);
        // The variable is unset after the draining, so session work still under way keeps seeing
        // the test's folder, and before `m_data` is destroyed and deletes that folder.
        qunsetenv("XDG_DATA_HOME");
    }

    // Converts the file on the session and waits for the outcome.
    void import(const QByteArray& bytes)
    {
        // A conversion ends with a waiting file or with a new message. The wait therefore needs a
        // start without a waiting file, which would end it at once, and a refusal whose sentence
        // differs from the message already there. A failed assertion leaves only this helper, so
        // the tests check `pendingPSD()` themselves.
        const QString before = old->message();
        old->importPSD(bytes);
        ASSERT_TRUE(settle([&] { return old->pendingPSD() || old->message() != before; }));
    }
    // Confirms the waiting file and waits for the install to end.
    void accept()
    {
        // The wait below means something only if `saving()` is already true when this call
        // returns. It ends for a failed install too, so callers compare the model's session with
        // `old` to learn which it was.
        old->acceptPSD();
        ASSERT_TRUE(settle([&] { return !old->saving(); }));
    }

    // Declared first and so destroyed last: the folder outlives the model and the session.
    QTemporaryDir m_data;
    EditorModel model{documentFile(sessionTable())};
    // This reference keeps the first session alive after the model has moved on to another, so its
    // message, saving state and waiting file can still be read.
    std::shared_ptr<RastrelSession> old;
};

TEST_F(LayeredImport, AConfirmedFileReplacesTheSessionLayerForLayer)
{
    // The lower layer fills the document with default properties. The upper one is smaller,
    // offset, hidden, half opaque, multiplied and locked, so a property lost or given to the wrong
    // layer shows up below.
    RastrelFormats::Layer base = fileLayer(u"Base"_s, pattern(512, 300, 1));
    RastrelFormats::Layer top = fileLayer(u"Top"_s, pattern(64, 64, 2), 40, 30);
    top.visible = false;
    top.opacity = 0.5;
    top.blend = u"multiply"_s;
    top.locked = true;
    import(psdFile(512, 300, {base, top}));
    ASSERT_TRUE(old->pendingPSD()) << old->message().toStdString();
    EXPECT_EQ(old->pendingPSD()->layers.size(), 2);
    // Nothing changes before the confirmation.
    EXPECT_EQ(held(model), old);

    // Both are set after the conversion and before the confirmation, so the new session must take
    // them from the old one as it is at the install, not from the file.
    old->setImportedBrushes({BrushSettings::studioInk()});
    old->setImageOnly(true);
    accept();
    const auto next = held(model);
    ASSERT_NE(next, old) << old->message().toStdString();
    EXPECT_FALSE(old->pendingPSD());
    EXPECT_EQ(next->gpu().width(), 512);
    EXPECT_EQ(next->gpu().height(), 300);
    ASSERT_EQ(next->gpu().layers().size(), 2);
    const PixelLayer& first = next->gpu().layers().at(0);
    const PixelLayer& second = next->gpu().layers().at(1);
    EXPECT_EQ(first.name, u"Base"_s);
    EXPECT_TRUE(first.visible);
    EXPECT_EQ(first.role, u"paint"_s);
    EXPECT_EQ(second.name, u"Top"_s);
    EXPECT_FALSE(second.visible);
    // The file keeps opacity in one byte. 0.5 × 255 = 127.5 has to become 127 or 128, half a step
    // away, and the tolerance is one whole step.
    EXPECT_NEAR(second.opacity, 0.5, 1.0 / 255);
    EXPECT_EQ(second.blend, u"multiply"_s);
    EXPECT_TRUE(second.locked);
    // Tiles are stored, not resident.
    EXPECT_TRUE(first.tiles.isEmpty());
    // Tiles are 256 pixels a side: 512 columns fill two exactly, and 300 rows need a second row of
    // tiles of which 44 pixels are used, so 2 × 2 = 4.
    EXPECT_EQ(first.sources.size(), 4);
    EXPECT_EQ(layerImage(*next, 0), pattern(512, 300, 1));
    // The replacement is another object for the same picture: the id and the original carry over,
    // while size and layers come from the file.
    EXPECT_EQ(next->id(), old->id());
    EXPECT_EQ(next->original(), old->original());
    EXPECT_TRUE(next->imageOnly());
    EXPECT_EQ(next->importedBrushes(), old->importedBrushes());
    EXPECT_EQ(next->imageGeneration(), 1);
    EXPECT_FALSE(next->gpu().preview().isNull());
    EXPECT_FALSE(old->saving());
}

TEST_F(LayeredImport, TheConvertersWarningsWaitWithTheFile)
{
    // A blend mode the painting has no counterpart for (colour dodge) is set to normal with a
    // remark: the written multiply key is changed into it.
    RastrelFormats::Layer dodged = fileLayer(u"Dodge"_s, pattern(64, 64, 2));
    dodged.blend = u"multiply"_s;
    QByteArray file = psdFile(64, 64, {fileLayer(u"Kept"_s, pattern(64, 64, 1)), dodged});
    // The replacement below changes every match, so the key must occur once, in the record of the
    // “Dodge” layer. Both keys are eight bytes long, which keeps the lengths stored in the file
    // right.
    ASSERT_EQ(file.count("8BIMmul "), 1);
    file.replace("8BIMmul ", "8BIMdiv ");
    import(file);
    ASSERT_TRUE(old->pendingPSD()) << old->message().toStdString();
    EXPECT_EQ(old->pendingPSD()->layers.size(), 2);
    EXPECT_EQ(old->pendingPSD()->layers.at(1).blend, u"normal"_s);
    EXPECT_EQ(old->pendingPSD()->warnings,
              QStringList{u"The blend mode of “Dodge” cannot be kept and was set to normal."_s});
    old->clearPendingPSD();
    EXPECT_FALSE(old->pendingPSD());
    EXPECT_EQ(held(model), old);
}

TEST_F(LayeredImport, AFileWithoutLayersInstallsAnEmptyImageOfItsSize)
{
    // The converter gives a file without layer records its merged image as one layer; a
    // document that still has none installs an empty image of its size.
    import(psdFile(700, 90, {}));
    ASSERT_TRUE(old->pendingPSD()) << old->message().toStdString();
    EXPECT_EQ(old->pendingPSD()->layers.size(), 1);
    // A copy is emptied, so the waiting document stays as converted. Width and height stay in the
    // copy and are all the install has to go by. installPSD is called directly, without the
    // confirmation that acceptPSD stands for.
    RastrelFormats::Document empty = *old->pendingPSD();
    empty.layers.clear();
    const auto installed = outcome(old->installPSD(empty));
    ASSERT_TRUE(installed.value) << installed.failure->toStdString();
    const auto next = held(model);
    ASSERT_NE(next, old);
    EXPECT_EQ(next->gpu().width(), 700);
    EXPECT_EQ(next->gpu().height(), 90);
    EXPECT_TRUE(next->gpu().layers().isEmpty());
}

TEST_F(LayeredImport, AnOffsetLayerLandsAcrossTiles)
{
    import(psdFile(800, 600, {fileLayer(u"Moved"_s, pattern(300, 200, 4), 300, 170)}));
    ASSERT_TRUE(old->pendingPSD()) << old->message().toStdString();
    accept();
    const auto next = held(model);
    ASSERT_NE(next, old) << old->message().toStdString();
    // The layer covers x 300 to 599 and y 170 to 369. With tiles of 256 that is columns 300 / 256
    // = 1 to 599 / 256 = 2 and rows 0 to 1; tiles the layer does not touch get no entry.
    const PixelLayer& layer = next->gpu().layers().at(0);
    // Columns 1 and 2, rows 0 and 1.
    EXPECT_EQ(QSet<PixelTile>(layer.sources.keyBegin(), layer.sources.keyEnd()),
              (QSet<PixelTile>{{1, 0}, {2, 0}, {1, 1}, {2, 1}}));
    QImage expected(800, 600, QImage::Format_RGBA8888_Premultiplied);
    expected.fill(Qt::transparent);
    // The painter is a temporary that ends with this statement, so the drawing is complete before
    // the images are compared.
    QPainter(&expected).drawImage(300, 170, pattern(300, 200, 4));
    EXPECT_EQ(layerImage(*next, 0), expected);
}

TEST_F(LayeredImport, ConfirmingTwiceInstallsOnce)
{
    import(psdFile(64, 64, {fileLayer(u"One"_s, pattern(64, 64, 1))}));
    ASSERT_TRUE(old->pendingPSD());
    int replaced = 0;
    // Connected after SetUp has opened the first session, so that change is not counted and one
    // install gives exactly 1.
    QObject::connect(&model, &EditorModel::pixelEditorChanged, [&] { ++replaced; });
    old->acceptPSD();
    // No event loop runs between the two calls, so the second confirmation arrives before the
    // first install can have been seen to end.
    old->acceptPSD();
    ASSERT_TRUE(settle([&] { return !old->saving(); }));
    EXPECT_EQ(replaced, 1);
    EXPECT_NE(held(model), old);
}

TEST_F(LayeredImport, ALaterFileReplacesTheWaitingOne)
{
    import(psdFile(64, 64, {fileLayer(u"First"_s, pattern(64, 64, 1))}));
    ASSERT_TRUE(old->pendingPSD());
    // The import helper would return at once here, since the first file is still waiting. The wait
    // below looks for the second file's width of 32 instead.
    old->importPSD(psdFile(32, 32, {fileLayer(u"Second"_s, pattern(32, 32, 2))}));
    ASSERT_TRUE(settle([&] { return old->pendingPSD() && old->pendingPSD()->width == 32; }));
    EXPECT_EQ(old->pendingPSD()->layers.at(0).name, u"Second"_s);
}

TEST_F(LayeredImport, AnUnreadableFileSetsTheConvertersSentence)
{
    import(QByteArray("8BPS not really"));
    EXPECT_FALSE(old->pendingPSD());
    EXPECT_FALSE(old->message().isEmpty());
    EXPECT_EQ(held(model), old);
}

TEST_F(LayeredImport, OutOfRangeOpacityAndUnknownBlendsAreMendedWithWarnings)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each mended property adds one warning. Opacity is clamped to 0 to 1, so 7.5 becomes 1 and
    // -0.5 becomes 0, while NaN becomes 1; a blend that is not known becomes normal. The last row
    // needs both repairs and so counts two.
    const struct {
        double opacity;
        QString blend;
        double wantOpacity;
        QString wantBlend;
        int warnings;
    } cases[] = {
        {0.25, u"screen"_s, 0.25, u"screen"_s, 0},  {nan, u"normal"_s, 1, u"normal"_s, 1},
        {7.5, u"darken"_s, 1, u"darken"_s, 1},      {-0.5, u"lighten"_s, 0, u"lighten"_s, 1},
        {0.5, u"colorBurn"_s, 0.5, u"normal"_s, 1}, {std::numeric_limits<double>::infinity(), u""_s, 1, u"normal"_s, 2},
    };
    for (const auto& c : cases) {
        RastrelFormats::Document document;
        document.width = 10;
        document.height = 10;
        RastrelFormats::Layer layer = fileLayer(u"L"_s, pattern(10, 10, 1));
        layer.opacity = c.opacity;
        layer.blend = c.blend;
        document.layers = {layer};
        RastrelSession::normalisePSD(document);
        EXPECT_EQ(document.layers[0].opacity, c.wantOpacity) << c.opacity;
        EXPECT_EQ(document.layers[0].blend, c.wantBlend) << c.blend.toStdString();
        EXPECT_EQ(document.warnings.size(), c.warnings) << c.opacity << " " << c.blend.toStdString();
        // A second pass finds nothing more to mend.
        RastrelSession::normalisePSD(document);
        EXPECT_EQ(document.warnings.size(), c.warnings);
    }
    RastrelFormats::Document named;
    // 600 characters are more than the limit, and the name is cut to exactly that length.
    named.layers = {fileLayer(QString(600, u'n'), QImage())};
    RastrelSession::normalisePSD(named);
    EXPECT_EQ(named.layers[0].name.size(), RastrelSession::psdNameLimit);

    // The install mends a crafted document the same way: its archive stays readable.
    RastrelFormats::Document crafted;
    crafted.width = 64;
    crafted.height = 64;
    RastrelFormats::Layer layer = fileLayer(u"Crafted"_s, pattern(64, 64, 1));
    layer.opacity = nan;
    layer.blend = u"dissolve"_s;
    crafted.layers = {layer};
    const auto installed = outcome(old->installPSD(crafted));
    ASSERT_TRUE(installed.value) << installed.failure->toStdString();
    const auto next = held(model);
    ASSERT_NE(next, old);
    EXPECT_EQ(next->gpu().layers().at(0).opacity, 1.0f);
    EXPECT_EQ(next->gpu().layers().at(0).blend, u"normal"_s);
}

TEST_F(LayeredImport, MoreThan256LayersAreRefusedBeforeAnythingIsInstalled)
{
    // The order matters: 256 is the largest count accepted, and the session it installs is the one
    // the 257 layers are then tried on. Still finding 256 layers afterwards shows that the refusal
    // changed nothing.
    for (const int count : {256, 257}) {
        RastrelFormats::Document document;
        document.width = 16;
        document.height = 16;
        for (int i = 0; i < count; ++i)
            document.layers.append(fileLayer(u"L%1"_s.arg(i), QImage()));
        const auto installed = outcome(held(model)->installPSD(document));
        if (count == 256) {
            EXPECT_TRUE(installed.value);
            EXPECT_EQ(held(model)->gpu().layers().size(), 256);
        } else {
            EXPECT_EQ(installed.failure, RastrelSession::psdLayerLimitMessage);
            EXPECT_EQ(held(model)->gpu().layers().size(), 256);
        }
    }
}

TEST_F(LayeredImport, TheNewSessionReadsNoBrushesWithoutALibraryFile)
{
    // SetUp points XDG_DATA_HOME at a fresh folder and this test writes nothing into it, so the
    // library read below has no file to find.
    old->importPSD(psdFile(16, 16, {}));
    ASSERT_TRUE(settle([&] { return old->pendingPSD().has_value(); }));
    // The library the new session starts from, had it been read again: none.
    EXPECT_TRUE(RastrelSession::readBrushLibrary().isEmpty());
    accept();
    const auto next = held(model);
    ASSERT_NE(next, old);
    EXPECT_TRUE(next->importedBrushes().isEmpty());
}

TEST_F(LayeredImport, TheOpenDialogReadsTheChosenFile)
{
    dialogs::OwnHome home;
    const QString path = home.folder(u"in"_s) + u"/layers.psd"_s;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(psdFile(40, 20, {fileLayer(u"Chosen"_s, pattern(40, 20, 1))}));
    file.close();
    // The answer has to be in place before choosePSD opens the dialog. `answered` then shows that
    // the path really came through the dialog.
    const auto seen = dialogs::answerNext(path);
    old->choosePSD();
    ASSERT_TRUE(settle([&] { return old->pendingPSD().has_value(); }));
    EXPECT_TRUE(seen->answered);
    EXPECT_EQ(old->pendingPSD()->layers.at(0).name, u"Chosen"_s);
}

TEST_F(LayeredImport, AFileThatCannotBeReadGivesTheSystemsSentence)
{
    dialogs::OwnHome home;
    // Opened, but no byte of it can be read.
    const QString unreadable = u"/proc/self/mem"_s;
    const auto seen = dialogs::answerNext(unreadable);
    old->choosePSD();
    ASSERT_TRUE(settle([&] { return !old->message().isEmpty(); }));
    EXPECT_TRUE(seen->answered);
    // The same failing read is made here to get the expected sentence from the system, so the test
    // does not depend on its wording or language.
    QFile probe(unreadable);
    ASSERT_TRUE(probe.open(QIODevice::ReadOnly));
    probe.read(16);
    EXPECT_EQ(old->message(), probe.errorString());
    EXPECT_FALSE(old->pendingPSD());
}

TEST_F(LayeredImport, CancellingTheOpenDialogChangesNothing)
{
    dialogs::OwnHome home;
    const auto cancelled = dialogs::answerNext(std::nullopt);
    old->choosePSD();
    // A cancelled dialog leaves no message and no waiting file to wait for, so the dialog's own
    // flag is watched. The extra round of events lets whatever follows the answer run before the
    // checks.
    ASSERT_TRUE(settle([&] { return cancelled->answered; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(old->message().isEmpty());
    EXPECT_FALSE(old->pendingPSD());
    EXPECT_EQ(held(model), old);
}

// A hosted document's server on the loopback interface that refuses every request.
class RefusingServer {
public:
    static inline const QString refusal = QStringLiteral("The asset store is full.");
    RefusingServer()
    {
        // Without a port given the system picks a free one, which `base()` reads back, so the
        // address is valid only after this call.
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // One buffer for each connection, shared with the handler, because a request can
                // arrive in several pieces and each readyRead brings only the newest.
                auto received = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
                    // The whole request first: closing while the client still sends makes it retry.
                    received->append(socket->readAll());
                    const qsizetype headerEnd = received->indexOf("\r\n\r\n");
                    if (headerEnd < 0)
                        return;
                    qsizetype length = 0;
                    // Splitting at the line feed leaves a carriage return at the end, which
                    // trimmed() removes. The header name with its colon is 15 characters long.
                    // Without this header the length stays 0 and the request ends with its
                    // headers.
                    for (const QByteArray& line : received->left(headerEnd).split('\n'))
                        if (line.toLower().startsWith("content-length:"))
                            length = line.mid(15).trimmed().toLongLong();
                    // The 4 is the blank line's "\r\n\r\n". With headers ending at 120 and a
                    // length of 500, the answer waits for 624 bytes.
                    if (received->size() < headerEnd + 4 + length)
                        return;
                    received->clear();
                    ++requests;
                    const QByteArray body =
                        QJsonDocument(QJsonObject{{u"error"_s, refusal}}).toJson(QJsonDocument::Compact);
                    socket->write("HTTP/1.1 507 Insufficient Storage\r\nContent-Type: application/json\r\n"
                                  "Connection: close\r\nContent-Length: "
                                  + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    // The socket closes only after the bytes written above have gone out, so the
                    // client gets the whole answer.
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString base() const { return u"http://127.0.0.1:%1/"_s.arg(m_server.serverPort()); }
    int requests = 0;

private:
    QTcpServer m_server;
};

TEST_F(LayeredImport, AFailedUploadKeepsTheOldPaintingWithTheSentence)
{
    auto store = std::make_shared<MemoryStore>();
    CollaborationKeys::useStore(store);
    RefusingServer server;
    const QString document = u"3b241101-e2bb-4255-8caf-4136c566a962"_s;
    const auto live = LiveConnection::forDocument(&model, SharedLaunch::make(server.base(), document, document),
                                                  std::nullopt, u"a"_s);
    ASSERT_TRUE(live);
    model.setLive(live);
    // Taken before any upload, as the state that both passes must leave in place.
    const QList<PixelLayer> before = old->gpu().layers();

    // One layer, and several cut together, whose uploads are refused while the others' are
    // still under way.
    for (const int count : {1, 5}) {
        SCOPED_TRACE(count);
        QList<RastrelFormats::Layer> layers;
        // Each layer is 300 pixels wide and so spans two tiles, and each has its own seed, so no
        // two layers have the same pixels.
        for (int i = 0; i < count; ++i)
            layers.append(fileLayer(u"Upload %1"_s.arg(i), pattern(300, 64, i + 1)));
        server.requests = 0;
        // The sentence of the previous pass is removed, so the one found at the end belongs to
        // this pass.
        old->setMessage(QString());
        import(psdFile(300, 64, layers));
        ASSERT_TRUE(old->pendingPSD()) << old->message().toStdString();
        accept();
        EXPECT_EQ(held(model), old);
        // Only a lower bound holds: how many uploads reach the server before the first refusal
        // stops the install depends on timing.
        EXPECT_GE(server.requests, 1);
        EXPECT_EQ(old->message(), RefusingServer::refusal);
        ASSERT_EQ(old->gpu().layers().size(), 1);
        EXPECT_EQ(old->gpu().layers().at(0).name, before.at(0).name);
        EXPECT_EQ(old->gpu().layers().at(0).tiles, before.at(0).tiles);
    }
    model.setLive(nullptr);
    live->stop();
    CollaborationKeys::useStore(std::make_shared<MemoryStore>());
}

} // namespace
