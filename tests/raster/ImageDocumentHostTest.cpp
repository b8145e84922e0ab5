// Image documents: opening their image for painting, the host's picture and opening states for
// local and hosted documents, and the pending painting written when the application or the
// window stops being active.
#include "model/ModelFixtures.h"
#include "raster/ImageDocumentHost.h"
#include "raster/RastrelSession.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;
using namespace Qt::StringLiterals;

namespace {

using State = ImageDocumentHost::State;

// PNG is lossless, so the fill colour can be compared exactly when the host's drawing is grabbed
// later.
QString pictureURL(int width, int height)
{
    QImage image(width, height, QImage::Format_RGBA8888);
    image.fill(QColor(200, 40, 90));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return u"data:image/png;base64,"_s + QString::fromLatin1(bytes.toBase64());
}

// An image document of a 40 × 30 picture, or of the image node's values given.
QJsonObject imageDocument(const QJsonObject& image = {}, const QString& imageID = u"img"_s)
{
    // The defaults describe a usable image. Values passed in replace them key by key, so `{"src":
    // ""}` blanks the picture and keeps the page and the 40 × 30 size.
    QJsonObject node{{u"kind"_s, u"image"_s},
                     {u"page"_s, u"p1"_s},
                     {u"width"_s, 40},
                     {u"height"_s, 30},
                     {u"src"_s, pictureURL(40, 30)}};
    for (auto it = image.constBegin(); it != image.constEnd(); ++it)
        node.insert(it.key(), *it);
    // The image node keeps the key "img" whatever `imageID` says; the argument changes only what
    // the project points at. The rect "r" is there to be pointed at as a node of the wrong kind.
    return QJsonObject{
        {u"p1"_s, json(R"({"kind": "page", "width": 400, "height": 300})")},
        {u"img"_s, node},
        {u"r"_s, json(R"({"kind": "rect", "page": "p1"})")},
        {u"project"_s,
         QJsonObject{{u"kind"_s, u"project"_s}, {u"documentType"_s, u"image"_s}, {u"imageID"_s, imageID}}},
    };
}

// A hosted connection whose content arrives when the test says so.
class ArrivingConnection : public FakeConnection {
public:
    // Kept apart from the role, so a test can grant editing rights first and deliver the content
    // afterwards.
    bool content = false;
    bool hasContent() const override { return content; }
};

// Painting that counts its writes into the document.
class CountedPainting : public RasterSession, public SavedPainting {
public:
    bool dirty = false;
    int writes = 0;
    QString id() const override { return u"img"_s; }
    bool imageOnly() const override { return true; }
    void receivePainting(const QString&) override { }
    void stepHistory(bool) override { }
    bool imageDirty() const override { return dirty; }
    void flushImageChanges() override
    {
        // Adds 1 when something was pending and 0 otherwise. Clearing the flag afterwards is what
        // makes a second flush count nothing.
        writes += dirty;
        dirty = false;
    }
};

// A fixed number of passes lets events that post further events run through without waiting for
// anything. It suits checks that nothing happens, where there is no condition to wait for.
void turn()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

bool settle(EditorModel& model)
{
    QDeadlineTimer deadline(20000);
    // The host starts opening from a posted event, so `openingPixelImage` can still be false right
    // after `show`. Without these passes the loop below would end at once and report success too
    // early.
    turn();
    while (model.openingPixelImage() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return !model.openingPixelImage();
}

} // namespace

TEST(ImageDocument, OpeningWithoutItsImageDoesNothing)
{
    struct Case {
        const char* name;
        QJsonObject image;
        QString imageID;
    };
    // Empty image values mean the usual node, so in three of the cases the project's image id
    // alone is at fault.
    const Case cases[] = {
        {"a missing image", {}, u"gone"_s},
        {"a deleted image", json(R"({"deleted": true})"), u"img"_s},
        {"a node that is no image", {}, u"r"_s},
        {"no image id", {}, u""_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorModel model(documentFile(imageDocument(c.image, c.imageID)));
        openImageDocument(model);
        EXPECT_FALSE(model.openingPixelImage());
        EXPECT_FALSE(model.pixelEditor());
        // The refusal is silent: no error message is left for the user.
        EXPECT_EQ(model.errorMessage(), std::nullopt);
        // A writable user sees "Open Image", which does nothing either.
        ImageDocumentHost host(&model);
        host.resize(600, 400);
        host.show();
        turn();
        EXPECT_EQ(host.state(), State::openButton);
        // Repeats the attempt through the button, so the user's path is held to the same outcome
        // as the direct call.
        host.openButton()->click();
        turn();
        EXPECT_FALSE(model.openingPixelImage());
        EXPECT_FALSE(model.pixelEditor());
    }
}

TEST(ImageDocument, OpeningWhileASessionIsOpenOrOpeningDoesNothing)
{
    EditorModel model(documentFile(imageDocument()));
    // The visible library serves as a marker. A successful opening hides it, as the next test
    // checks, so finding it still shown proves the call returned before changing anything.
    model.setShowComponentLibrary(true);
    // Set by hand with no opening under way, so the flag must still be true after the call.
    model.setOpeningPixelImage(true);
    openImageDocument(model);
    EXPECT_TRUE(model.openingPixelImage());
    EXPECT_FALSE(model.pixelEditor());
    EXPECT_TRUE(model.showComponentLibrary());
    model.setOpeningPixelImage(false);
    const auto open = std::make_shared<FakeRaster>();
    model.setPixelEditorValue(open);
    openImageDocument(model);
    EXPECT_FALSE(model.openingPixelImage());
    // Compares the pointer, so replacing the session with an equal one would fail as well.
    EXPECT_EQ(model.pixelEditor(), open);
    EXPECT_TRUE(model.showComponentLibrary());
}

TEST(ImageDocument, ALocalImageDocumentOpensStraightIntoImageOnlyPainting)
{
    EditorModel model(documentFile(imageDocument()));
    model.setShowComponentLibrary(true);
    ImageDocumentHost host(&model);
    host.resize(600, 400);
    EXPECT_FALSE(model.openingPixelImage()) << "not before the host is shown";
    host.show();
    ASSERT_TRUE(settle(model));
    ASSERT_EQ(model.errorMessage(), std::nullopt);
    // The model hands out a general session; the cast checks that a real `RastrelSession` was
    // opened and gives access to its id.
    const auto session = std::dynamic_pointer_cast<RastrelSession>(model.pixelEditor());
    ASSERT_TRUE(session);
    EXPECT_TRUE(session->imageOnly());
    EXPECT_EQ(session->id(), u"img"_s);
    EXPECT_FALSE(model.showComponentLibrary());
    turn();
    EXPECT_EQ(host.state(), State::empty);
    // With painting open the host shows nothing and must let mouse events pass to the widgets
    // beneath it.
    EXPECT_TRUE(host.testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST(ImageDocument, AHostedDocumentLoadsUntilTheSnapshotThenOpens)
{
    struct Case {
        const char* name;
        QJsonObject image;
        State before;
    };
    // `before` is the state until the content arrives. A picture that cannot be decoded counts as
    // none, so it shows the loading state and not an error.
    const Case cases[] = {
        {"a cached picture", {}, State::picture},
        {"no picture yet", json(R"({"src": ""})"), State::loading},
        {"a broken picture", json(R"({"src": "data:image/png;base64,AAAA"})"), State::loading},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorModel model(documentFile(imageDocument(c.image)));
        auto connection = std::make_shared<ArrivingConnection>();
        model.setLive(connection);
        ImageDocumentHost host(&model);
        host.resize(600, 400);
        host.show();
        turn();
        EXPECT_FALSE(ImageDocumentHost::ready(model));
        EXPECT_EQ(host.state(), c.before);
        if (c.before == State::loading) {
            EXPECT_EQ(host.statusLabel()->text(), u"Loading image\u2026"_s);
            EXPECT_FALSE(host.progress()->isHidden());
        } else {
            // The cached picture keeps its own size; it is not stored scaled to the 600 × 400
            // host.
            EXPECT_EQ(host.picture().size(), QSize(40, 30));
        }
        EXPECT_FALSE(model.openingPixelImage());

        // The snapshot: writable, and the content is there.
        connection->currentRole = u"editor"_s;
        EXPECT_FALSE(ImageDocumentHost::ready(model)) << "the role alone is not the content";
        connection->content = true;
        EXPECT_TRUE(ImageDocumentHost::ready(model));
        // The connection's fields were set directly, which announces nothing, so the host is told
        // to look again.
        host.refresh();
        EXPECT_EQ(host.state(), State::openButton);
        QCoreApplication::processEvents(); // the single shot
        // Conditional because a quick opening may already have finished within that single pass,
        // and then there is no opening state to see.
        if (model.openingPixelImage()) {
            host.refresh();
            EXPECT_EQ(host.state(), State::opening);
            EXPECT_EQ(host.statusLabel()->text(), u"Opening image\u2026"_s);
        }
        ASSERT_TRUE(settle(model));
        if (c.before == State::picture) {
            ASSERT_EQ(model.errorMessage(), std::nullopt);
            ASSERT_TRUE(model.pixelEditor());
            EXPECT_TRUE(model.pixelEditor()->imageOnly());
            host.refresh();
            EXPECT_EQ(host.state(), State::empty);
        } else {
            // The opening failed and said so; "Open Image" tries again, nothing else does.
            EXPECT_FALSE(model.pixelEditor());
            // Dismissing the error and refreshing must not start another attempt by itself, or a
            // picture that cannot be opened would be retried on and on.
            model.setErrorMessage(std::nullopt);
            host.refresh();
            turn();
            EXPECT_EQ(host.state(), State::openButton);
            EXPECT_FALSE(model.openingPixelImage());
        }
    }
}

TEST(ImageDocument, ViewersSeeTheStillPicture)
{
    for (const char* role : {"viewer", "commenter"}) {
        SCOPED_TRACE(role);
        EditorModel model(documentFile(imageDocument()));
        auto connection = std::make_shared<ArrivingConnection>();
        connection->currentRole = QString::fromLatin1(role);
        // Content and connection are both in place, so the role is the one thing that keeps
        // painting from opening.
        connection->content = true;
        model.setLive(connection);
        ImageDocumentHost host(&model);
        host.resize(600, 400);
        host.show();
        turn();
        EXPECT_EQ(host.state(), State::picture);
        EXPECT_EQ(host.picture().size(), QSize(40, 30));
        EXPECT_FALSE(model.openingPixelImage());
        EXPECT_FALSE(host.testAttribute(Qt::WA_TransparentForMouseEvents));
        // Drawn fitted inside 32 points of padding: the middle is the picture's colour, the
        // corner the backdrop.
        const QImage shown = host.grab().toImage();
        // The host is 600 × 400, so (300, 200) is its centre. (300, 20) lies above the 32-point
        // padding line and must show the backdrop even though it is centred horizontally.
        EXPECT_EQ(shown.pixelColor(300, 200), QColor(200, 40, 90));
        EXPECT_NE(shown.pixelColor(10, 10), QColor(200, 40, 90));
        EXPECT_NE(shown.pixelColor(300, 20), QColor(200, 40, 90));
    }
}

TEST(ImageDocument, AnOrdinaryDocumentShowsNothingAndLetsInputThrough)
{
    // There is no project node naming an image, so this is not an image document although it
    // contains an image.
    EditorModel model(documentFile(R"({"p1": {"kind": "page"}, "img": {"kind": "image", "page": "p1"}})"));
    ImageDocumentHost host(&model);
    host.resize(200, 100);
    host.show();
    turn();
    EXPECT_EQ(host.state(), State::empty);
    EXPECT_TRUE(host.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(host.openButton()->isHidden());
    EXPECT_FALSE(model.openingPixelImage());
}

TEST(ImageDocument, PendingPaintingIsWrittenWhenTheApplicationOrHostLeaves)
{
    EditorModel model(documentFile(imageDocument()));
    auto painting = std::make_shared<CountedPainting>();
    // Installed before the host exists, so the host finds a session already open and the counter
    // sees its flushes.
    model.setPixelEditorValue(painting);
    {
        ImageDocumentHost host(&model);
        host.show();
        turn();
        painting->dirty = true;
        // Emitted by hand, so the test does not depend on the platform really moving focus.
        Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
        EXPECT_EQ(painting->writes, 1);
        Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationHidden);
        EXPECT_EQ(painting->writes, 1) << "nothing pending the second time";
        Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        // Marked between two active signals. The second writes nothing, so this change is still
        // pending when the host is hidden below, and that gives the second write.
        painting->dirty = true;
        Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        EXPECT_EQ(painting->writes, 1) << "returning to active writes nothing";
        host.hide();
        EXPECT_EQ(painting->writes, 2);
        host.show();
        // Pending again while the host is visible, so the third write can come only from its
        // destruction at the end of this scope.
        painting->dirty = true;
    }
    EXPECT_EQ(painting->writes, 3) << "written when the host goes";
}
