// Comment pins on two accounts' canvases against the test server: a pin dragged on one
// canvas is saved and moves on the other; a move the server refuses puts the pin back
// and opens its thread with the reason.
#include "CommentDevice.h"
#include "HostedEnvironment.h"
#include "MemoryStore.h"

#include "canvas/CanvasTestSupport.h"
#include "canvas/CanvasView.h"
#include "collaboration/CommentPin.h"
#include "collaboration/CommentThreadView.h"
#include "collaboration/CommentPinsView.h"
#include "collaboration/CommentStore.h"
#include "hosted/CollaborationKeys.h"
#include "server/Storage.h"

#include <QMouseEvent>
#include <QUuid>
#include <gtest/gtest.h>
#include <cmath>

using namespace brevant;
using collaboration::CommentPin;
using hosted_test::spinUntil;

namespace {

// Two canvases, each over its own CommentDevice, show one document on the test server. A device is
// built first, open() follows once its document has arrived, drag() then sends mouse events to a
// pin, and present() draws a frame before offBy() measures where the pin stands. Saves and updates
// finish in the event loop, so the test waits with spinUntil between an action and its checks.
struct PinnedDevice {
    PinnedDevice(const QString& base, const QString& document, const QString& account) : device(base, document, account)
    {
        // Runs once for each device, so a test with two canvases calls it twice and install() has
        // to bear repetition.
        collaboration::CommentPinsView::install();
        view = std::make_unique<CanvasView>(test::whitePictures());
        view->resize(800, 600);
    }
    // The view is given a raw pointer to the device's model, so it must go first. Member order
    // gives the same result, as view is declared after device; keep both if the members are
    // rearranged.
    ~PinnedDevice() { view.reset(); }
    // Once the document has arrived: its first page in view at zoom 1.
    void open()
    {
        device.model->choosePage(QStringLiteral("p1"), false);
        view->setModel(device.model.get());
        view->synchronise();
        // At zoom 1 a page unit is one view point, so the distances in the test read the same in
        // both.
        view->setZoom(1, QPointF(0, 0));
        view->show();
        present();
    }
    void present()
    {
        // Changes already queued are handled before the frame is asked for, so the frame can show
        // them.
        QCoreApplication::processEvents();
        view->scheduleFrame();
        view->presentViewport();
    }
    CommentPin* pin(const QString& id) const
    {
        for (auto* each : view->findChildren<CommentPin*>(Qt::FindDirectChildrenOnly))
            if (each->id() == id)
                return each;
        return nullptr;
    }
    // How far the pin's point lies from a page point, in view points.
    double offBy(const QString& id, QPointF page) const
    {
        const CommentPin* shown = pin(id);
        // A missing pin counts as hopelessly far off, so a distance check fails instead of reading
        // through null.
        if (!shown)
            return 1e9;
        const QPointF want = view->pageOrigin() + page * view->zoom();
        // pos() is the pin's top left corner in the view; adding kTip gives the spot it points at,
        // in the same coordinates as `want`.
        const QPointF have = QPointF(shown->pos() + CommentPin::kTip);
        return std::hypot(have.x() - want.x(), have.y() - want.y());
    }
    // A press on the pin, moves by `distance` page units and a release, as a window
    // system reports them.
    void drag(const QString& id, QPointF distance)
    {
        const QPointF by = distance * view->zoom();
        CommentPin* target = pin(id);
        // A failed assertion here leaves only drag(); the test itself carries on after the call.
        ASSERT_TRUE(target);
        // The middle of a pin, which is 34 by 34.
        const QPointF local(17, 17);
        const QPointF start = target->mapToGlobal(local);
        QMouseEvent press(QEvent::MouseButtonPress, local, start, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &press);
        // Both steps are measured from the press: a drag of (210, 190) at zoom 1 sends (105, 95)
        // and then (210, 190).
        for (const QPointF& step : {by / 2, by}) {
            QMouseEvent move(QEvent::MouseMove, local + step, start + step, Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QCoreApplication::sendEvent(target, &move);
        }
        QMouseEvent release(QEvent::MouseButtonRelease, local + by, start + by, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(target, &release);
    }

    hosted_test::CommentDevice device;
    std::unique_ptr<CanvasView> view;
};

// Null until the thread has reached this store, which is what the waits poll for. Look the thread
// up again after the store changes instead of keeping the pointer.
const CommentThread* threadOf(const collaboration::CommentStore& store, const QString& id)
{
    for (const CommentThread& each : store.threads())
        if (each.id == id)
            return &each;
    return nullptr;
}

} // namespace

// One thread goes through three stages, each starting where the last one left it: placed at (40,
// 60), dragged to (250, 250) inside the box, then dragged again by an account that has just lost
// the right to move it.
TEST(CommentPinMoveSync, ADroppedPinMovesOnTheOtherCanvasAndARefusedMoveReturns)
{
    auto keys = std::make_shared<MemoryStore>();
    CollaborationKeys::useStore(keys);
    const QString ownerToken = hosted_test::server().signIn(QStringLiteral("Ana"));
    const QString reviewerToken = hosted_test::server().signIn(QStringLiteral("Ben"));
    const QString document = hosted_test::server().createDocument(
        ownerToken, {{QStringLiteral("p1"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                        {QStringLiteral("order"), 0},
                                                        {QStringLiteral("width"), 420},
                                                        {QStringLiteral("height"), 594}}},
                     {QStringLiteral("box"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("rect")},
                                                         {QStringLiteral("page"), QStringLiteral("p1")},
                                                         {QStringLiteral("order"), 1},
                                                         {QStringLiteral("x"), 200},
                                                         {QStringLiteral("y"), 200},
                                                         {QStringLiteral("width"), 100},
                                                         {QStringLiteral("height"), 100}}}});
    auto storage = hosted_test::server().storage();
    ASSERT_TRUE(storage);
    const QString reviewerID = hosted_test::server().userId(reviewerToken);
    ASSERT_TRUE(storage->grant(document, reviewerID, QStringLiteral("editor")));
    QString reviewerBase = hosted_test::server().base();
    // Sessions are stored under the base address, so two accounts in one process need two
    // spellings of the same server. Were the text to be replaced not in the base, both tokens
    // would go under one key and the second would overwrite the first.
    reviewerBase.replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
    // The tokens must be stored before the devices are built, because a CommentDevice starts its
    // connection in its constructor.
    keys->items[hosted_test::server().base() + QStringLiteral("session")] = ownerToken.toUtf8();
    keys->items[reviewerBase + QStringLiteral("session")] = reviewerToken.toUtf8();
    PinnedDevice owner(hosted_test::server().base(), document, QStringLiteral("ana"));
    PinnedDevice reviewer(reviewerBase, document, QStringLiteral("ben"));
    // Being joined and having the content are separate conditions, and open() needs the page that
    // comes with the content.
    ASSERT_TRUE(spinUntil([&] { return owner.device.joined() && owner.device.model->document().contains(u"box"); }));
    ASSERT_TRUE(
        spinUntil([&] { return reviewer.device.joined() && reviewer.device.model->document().contains(u"box"); }));
    owner.open();
    reviewer.open();

    // The owner's thread at (40, 60).
    const CommentAnchor anchor{QStringLiteral("p1"), 40, 60, std::nullopt, std::nullopt, std::nullopt};
    owner.device.comments->start();
    owner.device.comments->place(anchor);
    owner.device.comments->perform(
        QStringLiteral("comments"), QStringLiteral("POST"),
        QJsonObject{{QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                    {QStringLiteral("anchor"), *anchor.toJson()},
                    {QStringLiteral("body"), QStringLiteral("Here")}});
    ASSERT_TRUE(
        spinUntil([&] { return !owner.device.comments->busy() && !owner.device.comments->threads().isEmpty(); }));
    ASSERT_TRUE(owner.device.comments->error().isEmpty()) << owner.device.comments->error().toStdString();
    // The document is new, so its first thread is the one just posted.
    const QString id = owner.device.comments->threads().first().id;
    owner.device.comments->stopPlacing();
    ASSERT_TRUE(spinUntil([&] { return threadOf(*reviewer.device.comments, id) != nullptr; }));
    owner.present();
    reviewer.present();
    // A widget sits at whole points, so rounding can shift a pin by half a point on each axis,
    // about 0.7 in all; 1.5 leaves room for that.
    EXPECT_LT(owner.offBy(id, {40, 60}), 1.5);
    EXPECT_LT(reviewer.offBy(id, {40, 60}), 1.5);

    // Dropped on the rectangle: saved with the node, and moved on the reviewer's canvas.
    owner.drag(id, QPointF(210, 190));
    // The set empties whether the move was saved or refused, so the error has to be checked as
    // well.
    ASSERT_TRUE(spinUntil([&] { return owner.device.comments->savingMoves().isEmpty(); }));
    ASSERT_TRUE(owner.device.comments->error().isEmpty()) << owner.device.comments->error().toStdString();
    const CommentThread* saved = threadOf(*owner.device.comments, id);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->anchor.node, QStringLiteral("box"));
    // The anchor stays in page units when it has a node: 40 + 210 and 60 + 190 give (250, 250),
    // whereas an offset within the box would be (50, 50).
    EXPECT_NEAR(saved->anchor.x, 250, 1);
    EXPECT_NEAR(saved->anchor.y, 250, 1);
    // The reviewer already has the thread at its old place, so the wait is for the new node and
    // not for the thread.
    ASSERT_TRUE(spinUntil([&] {
        const CommentThread* there = threadOf(*reviewer.device.comments, id);
        return there && there->anchor.node == QStringLiteral("box");
    }));
    reviewer.present();
    EXPECT_LT(reviewer.offBy(id, {250, 250}), 1.5);

    // The reviewer is made a viewer on the server only: their move is refused, the pin
    // goes back and the thread opens with the reason.
    ASSERT_TRUE(storage->grant(document, reviewerID, QStringLiteral("viewer")));
    // The reviewer's store must still allow the move, or the drag would be stopped on the canvas
    // and the server would have nothing to refuse.
    ASSERT_TRUE(reviewer.device.comments->canManage(id)) << "the reviewer's canvas does not know yet";
    reviewer.drag(id, QPointF(-100, -100));
    ASSERT_TRUE(spinUntil([&] { return reviewer.device.comments->savingMoves().isEmpty(); }));
    EXPECT_TRUE(reviewer.device.comments->error().startsWith(QStringLiteral("Couldn’t move comment. ")))
        << reviewer.device.comments->error().toStdString();
    EXPECT_EQ(reviewer.device.comments->activeID(), id);
    EXPECT_TRUE(reviewer.device.comments->movedAnchors().isEmpty());
    reviewer.present();
    // Had the pin stayed where it was dropped, at (150, 150), it would be about 141 points off.
    EXPECT_LT(reviewer.offBy(id, {250, 250}), 1.5);
    EXPECT_NEAR(threadOf(*owner.device.comments, id)->anchor.x, 250, 1);
    // Puts an empty store in place so that later tests in this process do not find these sessions.
    CollaborationKeys::useStore(std::make_shared<MemoryStore>());
}
