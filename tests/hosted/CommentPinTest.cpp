// Comment pins offscreen on a store behind a fake server: the avatar's initial, the
// reply badge, the tooltip and accessible name, clicks that open and close the
// popover through the store, and drags reported only for threads the user may move.
#include "CommentViewFakes.h"

#include "collaboration/CommentAvatar.h"
#include "collaboration/CommentPin.h"
#include "collaboration/CommentThreadView.h"

#include <QMouseEvent>
#include <QTextDocument>
#include <gtest/gtest.h>

using namespace comment_test;
using brevant::CommentAnchor;
using brevant::collaboration::CommentAvatar;
using brevant::collaboration::CommentPin;
using brevant::collaboration::CommentStore;

namespace {

// The fixture builds pins directly on a plain widget, over a real CommentStore whose requests go
// to a fake server. A test fills the store with a snapshot, sends mouse events to a pin, and reads
// the outcome from the store's active thread, the pin's popover or the list of moves the pin
// reported. Tests end with settle() where an action may have sent requests. Each pin from the
// fixture gets this same anchor, and its place on the canvas is set by hand.
const CommentAnchor kAnchor{QStringLiteral("p1"), 10, 20, std::nullopt, std::nullopt, std::nullopt};

// One report from a pin. The translation is the whole way from the press, not the last step: after
// (6, 2), a move to (20, 10) arrives as (20, 10) and not (14, 8). `ended` is true for the report
// made on release.
struct Moved {
    QSizeF translation;
    bool ended;
};

class CommentPinTest : public ::testing::Test {
protected:
    void SetUp() override { store.setRequest(server.request()); }
    // Every request answered before the fake server goes.
    void TearDown() override
    {
        // Held requests have to be let go first, or the wait below would run out with them
        // unanswered.
        server.hold = false;
        EXPECT_TRUE(server.waitFor(int(server.sent.size())));
    }

    // The canvas is the pin's parent but the caller owns the pin. It must be destroyed before the
    // canvas, which holds for a local in a test body because fixture members outlive it.
    std::unique_ptr<CommentPin> pin(const QString& id, QPoint at = {40, 40})
    {
        auto made = std::make_unique<CommentPin>(
            store, id, kAnchor,
            [this](QSizeF translation, bool ended) {
                moves.append({translation, ended});
            },
            &canvas);
        made->move(at);
        // A child shown on a hidden canvas is not yet visible. Only the popover test shows the
        // canvas; the others reach the pin with sendEvent, which does not need it on screen.
        made->show();
        return made;
    }
    // A press, moves by each offset in turn, and a release at the last, in global
    // coordinates as a window system reports them.
    static void drag(CommentPin& target, const QList<QPointF>& offsets)
    {
        const QPointF local(17, 17);
        const QPointF start = target.mapToGlobal(local);
        QMouseEvent press(QEvent::MouseButtonPress, local, start, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&target, &press);
        // Offsets count from the press and not from the previous move, so the last one is the
        // length of the whole drag.
        for (const QPointF& offset : offsets) {
            QMouseEvent move(QEvent::MouseMove, local + offset, start + offset, Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QCoreApplication::sendEvent(&target, &move);
        }
        // With no offsets the release falls on the press point, which makes a plain click.
        const QPointF end = offsets.isEmpty() ? QPointF() : offsets.last();
        QMouseEvent release(QEvent::MouseButtonRelease, local + end, start + end, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(&target, &release);
    }
    void settle()
    {
        ASSERT_TRUE(server.waitFor(int(server.sent.size())));
        // An answer from the server is not yet an answer handled by the store, so the store's own
        // state is waited for as well.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !store.busy() && store.savingMoves().isEmpty(); }));
    }

    // Members are destroyed in reverse, so the server outlives the store that sends its requests
    // to it.
    FakeServer server;
    CommentStore store;
    QWidget canvas;
    QList<Moved> moves;
};

} // namespace

TEST(CommentAvatar, TheInitialIsTheFirstClusterUpperCased)
{
    // The initial is cut by what a reader sees as one character, not by code unit. The thumb with
    // its skin tone is two code points in four UTF-16 units, the script A is a surrogate pair, and
    // the accent after "e" is a code point of its own; cutting any of them short would show a
    // broken sign. Upper-casing may lengthen the text, as "ß" becomes "SS", and an empty name
    // gives an empty initial.
    const struct {
        QString name;
        QString shown;
    } cases[] = {
        {QStringLiteral("ada"), QStringLiteral("A")},
        {QStringLiteral("+"), QStringLiteral("+")},
        {QString(), QString()},
        {QStringLiteral("👍🏽 Thumbs"), QStringLiteral("👍🏽")},
        {QStringLiteral("𝒜lice"), QStringLiteral("𝒜")},
        {QStringLiteral("e\u0301mile"), QStringLiteral("E\u0301")},
        {QStringLiteral("ßen"), QStringLiteral("SS")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(CommentAvatar(c.name).text(), c.shown);
    }
    EXPECT_EQ(CommentAvatar(QStringLiteral("ada")).size(), QSize(25, 25));
}

TEST_F(CommentPinTest, BadgeTooltipAndNameFollowTheThread)
{
    // The first message is removed and the second remains, so the pin has to take its tooltip from
    // the second while still naming the thread's author.
    const QJsonArray firstRemoved{
        message({QStringLiteral("m1"), QStringLiteral("ada"), QStringLiteral("gone"), true}),
        message({QStringLiteral("m2"), QStringLiteral("ben"), QStringLiteral("Second <b>word</b> & more")})};
    const QJsonArray allRemoved{message({QStringLiteral("m1"), QStringLiteral("ada"), QStringLiteral("x"), true})};
    store.snapshot(
        snapshot(QStringLiteral("owner"), {plainThread(QStringLiteral("one"), QStringLiteral("ada"), 1),
                                           plainThread(QStringLiteral("three"), QStringLiteral("ada"), 3),
                                           thread(QStringLiteral("removed"), QStringLiteral("ada"), firstRemoved),
                                           thread(QStringLiteral("empty"), QStringLiteral("ada"), allRemoved)}));
    // The badge counts replies, not remaining messages less one: "three" shows 2, and "removed"
    // shows 1 although only one message is left. With no replies it is empty rather than "0". The
    // ids "new" and "gone" are not in the snapshot, and a pin without a thread looks like the
    // user's own draft.
    const struct {
        const char* id;
        QString badge;
        QString tip;
        QString name;
        QString avatar;
    } cases[] = {
        {"one", QString(), QStringLiteral("Message 1"), QStringLiteral("Comment by ada"), QStringLiteral("A")},
        {"three", QStringLiteral("2"), QStringLiteral("Message 1"), QStringLiteral("Comment by ada"),
         QStringLiteral("A")},
        {"removed", QStringLiteral("1"), QStringLiteral("Second <b>word</b> & more"), QStringLiteral("Comment by ada"),
         QStringLiteral("A")},
        {"empty", QString(), QStringLiteral("New comment"), QStringLiteral("Comment by ada"), QStringLiteral("A")},
        {"new", QString(), QStringLiteral("New comment"), QStringLiteral("Comment by you"), QStringLiteral("+")},
        {"gone", QString(), QStringLiteral("New comment"), QStringLiteral("Comment by you"), QStringLiteral("+")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        auto shown = pin(QString::fromLatin1(c.id));
        EXPECT_EQ(shown->badgeText(), c.badge);
        // The tooltip is read as rich text: what the reader sees is the body itself.
        QTextDocument tip;
        tip.setHtml(shown->toolTip());
        // If the body went into the tooltip unescaped, its tags would be read as markup and the
        // text would come out as "Second word & more".
        EXPECT_EQ(tip.toPlainText(), c.tip);
        EXPECT_EQ(shown->accessibleName(), c.name);
        EXPECT_EQ(shown->avatarText(), c.avatar);
        EXPECT_EQ(shown->size(), QSize(34, 34));
    }
    // A reply arriving raises the badge.
    store.receive(plainThread(QStringLiteral("one"), QStringLiteral("ada"), 2, 2));
    // This pin is built after the update and reads the new count from the store: two messages, so
    // one reply.
    EXPECT_EQ(pin(QStringLiteral("one"))->badgeText(), QStringLiteral("1"));
}

// The store's active thread decides which popover is open, so each step checks both the id and the
// popovers. The steps build on one another: each begins with what the previous one left open or
// closed.
TEST_F(CommentPinTest, ClicksOpenCloseAndMoveThePopover)
{
    store.snapshot(snapshot(QStringLiteral("owner"), {plainThread(QStringLiteral("a"), QStringLiteral("me"), 1),
                                                      plainThread(QStringLiteral("b"), QStringLiteral("me"), 1)}));
    canvas.resize(400, 400);
    canvas.show();
    auto first = pin(QStringLiteral("a"), {20, 20});
    auto second = pin(QStringLiteral("b"), {300, 300});
    // The popovers are checked for being visible, so the canvas needs a real window before the
    // first click.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));

    QTest::mouseClick(first.get(), Qt::LeftButton, {}, QPoint(17, 17));
    EXPECT_EQ(store.activeID(), QStringLiteral("a"));
    ASSERT_TRUE(first->popover());
    EXPECT_TRUE(first->popover()->isVisible());
    EXPECT_FALSE(second->popover());

    // A click on the other pin closes this popover and opens that one.
    QTest::mouseClick(second.get(), Qt::LeftButton, {}, QPoint(17, 17));
    EXPECT_EQ(store.activeID(), QStringLiteral("b"));
    // There is a single active id, so making "b" active is what closes the popover of "a".
    EXPECT_FALSE(first->popover());
    ASSERT_TRUE(second->popover());
    EXPECT_TRUE(second->popover()->isVisible());

    // A click on its own pin closes it, and does not open it again.
    QTest::mouseClick(second.get(), Qt::LeftButton, {}, QPoint(17, 17));
    EXPECT_FALSE(store.activeID().has_value());
    EXPECT_FALSE(second->popover());

    // A press outside a popover goes to the popover, which closes; the window system
    // then hands the press on to the widget under it. On its own pin it opens nothing.
    QTest::mouseClick(second.get(), Qt::LeftButton, {}, QPoint(17, 17));
    ASSERT_TRUE(second->popover());
    const QPointF local(17, 17);
    const QPointF global = second->mapToGlobal(local);
    // The position is given in the popover's coordinates but lies over the pin, as it would for a
    // popover that receives presses made outside it.
    QMouseEvent outside(QEvent::MouseButtonPress, second->popover()->mapFromGlobal(global), global, Qt::LeftButton,
                        Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(second->popover(), &outside);
    EXPECT_FALSE(second->popover());
    EXPECT_FALSE(store.activeID().has_value());
    // The same press, now handed to the pin. Taken as a fresh click it would open the popover
    // again at once, and a click on its own pin could never close it.
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(second.get(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(second.get(), &release);
    EXPECT_FALSE(store.activeID().has_value());
    EXPECT_FALSE(second->popover());
    // The next press is a click again.
    QCoreApplication::processEvents();
    QTest::mouseClick(second.get(), Qt::LeftButton, {}, QPoint(17, 17));
    EXPECT_EQ(store.activeID(), QStringLiteral("b"));
    // Closes the popover through the store, so the next click starts with no thread open.
    store.setActiveID(std::nullopt);

    // Closed by the window system, it clears the open thread.
    QTest::mouseClick(first.get(), Qt::LeftButton, {}, QPoint(17, 17));
    ASSERT_TRUE(first->popover());
    // Here the popover closes without the store being told first, so the pin's side has to clear
    // the active id; otherwise the store would name an open thread with nothing on screen.
    first->popover()->close();
    EXPECT_FALSE(store.activeID().has_value());
    settle();
}

TEST_F(CommentPinTest, DragsAreReportedOnlyForThreadsTheUserMayMove)
{
    const struct {
        const char* name;
        const char* role;
        const char* id;
        bool saving;
        bool reported;
    } cases[] = {
        {"owner on any thread", "owner", "theirs", false, true},
        {"commenter on their own", "commenter", "mine", false, true},
        {"commenter on another's", "commenter", "theirs", false, false},
        {"the draft pin", "owner", "new", false, false},
        {"a move being saved", "owner", "mine", true, false},
        {"a viewer", "viewer", "mine", false, false},
    };
    // A snapshot at the start of each case sets the role and both threads anew, and the pin is
    // built after it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        moves.clear();
        store.snapshot(snapshot(QString::fromLatin1(c.role),
                                {plainThread(QStringLiteral("mine"), QStringLiteral("me"), 1),
                                 plainThread(QStringLiteral("theirs"), QStringLiteral("them"), 1)},
                                QByteArrayView(c.role) != "viewer"));
        auto shown = pin(QString::fromLatin1(c.id));
        if (c.saving) {
            // Holding the answer keeps the thread among the moves being saved for the whole drag.
            // The anchor sent does not matter, only that the request is pending.
            server.hold = true;
            store.move(QString::fromLatin1(c.id), kAnchor);
            ASSERT_TRUE(store.savingMoves().contains(QString::fromLatin1(c.id)));
        }
        // The offsets are 3, about 6.3 and about 22.4 points long. With the distance at five, the
        // first is ignored and the other two count as a drag.
        drag(*shown, {{3, 0}, {6, 2}, {20, 10}});
        ASSERT_FALSE(moves.isEmpty());
        EXPECT_TRUE(moves.last().ended) << "the end is always reported";
        // The end comes with its full translation even when the thread may not be moved, so a
        // receiver cannot take an ended report as permission to move.
        EXPECT_EQ(moves.last().translation, QSizeF(20, 10));
        // Leaves out the closing report: an allowed drag makes three entries, two changes and the
        // end, and a disallowed one makes only the end.
        const qsizetype changes = moves.size() - 1;
        EXPECT_EQ(changes, c.reported ? 2 : 0) << "the first move stays under the distance";
        EXPECT_FALSE(store.activeID().has_value()) << "a drag is never a click";
        // The held move must be answered before settle(), which waits for the saving set to empty.
        server.hold = false;
        settle();
    }
}

TEST_F(CommentPinTest, AMoveUnderFivePointsIsAClick)
{
    store.snapshot(snapshot(QStringLiteral("owner"), {plainThread(QStringLiteral("t"), QStringLiteral("me"), 1)}));
    auto shown = pin(QStringLiteral("t"));
    drag(*shown, {{2, 2}, {4, 0}});
    // Lengths of about 2.8 and 4 stay below five, so nothing is reported, not even an end, and the
    // release counts as a click.
    EXPECT_TRUE(moves.isEmpty());
    EXPECT_EQ(store.activeID(), QStringLiteral("t"));
    drag(*shown, {{0, 5}});
    // A move of exactly five points is enough: one change and one end.
    ASSERT_EQ(moves.size(), 2);
    EXPECT_EQ(moves.last().ended, true);
    // The popover was already open from the click above. A second click would have closed it, so
    // the unchanged id shows that this was taken as a drag.
    EXPECT_EQ(store.activeID(), QStringLiteral("t")) << "five points is a drag";
    store.setActiveID(std::nullopt);
    settle();
}
