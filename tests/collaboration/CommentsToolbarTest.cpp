// The comments button and its list: which threads are listed and in what order, what a
// row says, the unread dot, "New comment", and a row opening its thread on the canvas.
#include "collaboration/CommentsToolbar.h"

#include "CommentCanvasSupport.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFrame>
#include <QJsonArray>
#include <QListView>
#include <QStackedWidget>
#include <gtest/gtest.h>

using namespace brevant;
using namespace comment_test;
using collaboration::CommentsToolbar;

namespace {

QJsonObject withUpdated(QJsonObject thread, double updated)
{
    thread.insert(QStringLiteral("updated"), updated);
    return thread;
}

// Mine, then a reply of someone else's: unread until read.
QJsonObject answered(const QString& id, double updated)
{
    return withUpdated(thread(id, QStringLiteral("me"),
                              {message({QStringLiteral("m1"), QStringLiteral("me")}, 1),
                               message({QStringLiteral("m2"), QStringLiteral("ben")}, 2)},
                              2),
                       updated);
}

// Without a recipient such a thread does not concern the user, so it counts as read even with no
// mark. Addressed to me, it becomes personal.
QJsonObject theirs(const QString& id, double updated, bool toMe = false)
{
    Message m{QStringLiteral("m1"), QStringLiteral("ben")};
    if (toMe)
        m.recipient = person(QStringLiteral("me"));
    return withUpdated(thread(id, QStringLiteral("ben"), {message(m)}), updated);
}

QStringList idsOf(const QList<CommentThread>& rows)
{
    QStringList ids;
    for (const CommentThread& row : rows)
        ids.append(row.id);
    return ids;
}

// Feeds the store its snapshot before the button is built, so the button starts from a filled
// store. The callback given to the button captures this object, which must therefore stay where it
// was constructed.
struct Toolbar {
    explicit Toolbar(const QJsonArray& threads, const QJsonObject& reads = {}, bool canComment = true)
    {
        QJsonObject frame = snapshot(QStringLiteral("commenter"), threads, canComment);
        // Inserted even when empty, so the frame states the read marks in each case.
        frame.insert(QStringLiteral("commentReads"), reads);
        store->setRequest(server.request());
        store->snapshot(frame);
        button = std::make_unique<CommentsToolbar>(store, [this] { ++newComments; });
        button->show();
    }
    // Takes the rows from the model behind the open list, so they can be compared with what the
    // static rows function works out from the store.
    QStringList listed()
    {
        QStringList ids;
        for (const CommentThread& row : button->listed().rows())
            ids.append(row.id);
        return ids;
    }

    // Declared first and so destroyed last, after the button and this object's hold on the store
    // that was given its request function.
    FakeServer server;
    std::shared_ptr<collaboration::CommentStore> store = std::make_shared<collaboration::CommentStore>();
    std::unique_ptr<CommentsToolbar> button;
    int newComments = 0;
};

} // namespace

TEST(CommentsToolbar, RowsAreFilteredAndListedUnreadFirstThenNewest)
{
    // A mark of 10 lies above the message numbers 1 and 2 used by answered, so r1 is read in each
    // case that has it, while u has no mark and is unread.
    const QJsonObject readR1{{QStringLiteral("r1"), 10}};
    // Being unread outranks the time: u, updated at 1, comes before the read r1, updated at 5.
    // Among read threads the later update comes first, so 9, 4, 1 gives new, mid, old.
    const struct {
        const char* name;
        QJsonArray threads;
        bool personal;
        bool resolved;
        // The id of the active thread. A resolved thread stays in the list while it is the open
        // one, even with the resolved switch off, so that it does not vanish under the user.
        std::optional<QString> open;
        QStringList expected;
    } cases[] = {
        {"unread above a read one updated later",
         {answered(QStringLiteral("r1"), 5), answered(QStringLiteral("u"), 1)},
         false,
         false,
         std::nullopt,
         {QStringLiteral("u"), QStringLiteral("r1")}},
        {"read ones newest first",
         {theirs(QStringLiteral("old"), 1), theirs(QStringLiteral("new"), 9), theirs(QStringLiteral("mid"), 4)},
         false,
         false,
         std::nullopt,
         {QStringLiteral("new"), QStringLiteral("mid"), QStringLiteral("old")}},
        {"For Me keeps what I wrote or what names me",
         {theirs(QStringLiteral("other"), 9), theirs(QStringLiteral("named"), 2, true),
          answered(QStringLiteral("r1"), 1)},
         true,
         false,
         std::nullopt,
         {QStringLiteral("named"), QStringLiteral("r1")}},
        {"resolved left out",
         {plainThread(QStringLiteral("done"), QStringLiteral("me"), 1, 1, true), theirs(QStringLiteral("open"), 1)},
         false,
         false,
         std::nullopt,
         {QStringLiteral("open")}},
        {"resolved with Resolved on",
         {withUpdated(plainThread(QStringLiteral("done"), QStringLiteral("me"), 1, 1, true), 5),
          theirs(QStringLiteral("open"), 1)},
         false,
         true,
         std::nullopt,
         {QStringLiteral("done"), QStringLiteral("open")}},
        {"resolved while open",
         {plainThread(QStringLiteral("done"), QStringLiteral("me"), 1, 1, true), theirs(QStringLiteral("open"), 3)},
         false,
         false,
         QStringLiteral("done"),
         {QStringLiteral("open"), QStringLiteral("done")}},
        {"For Me with nothing for me", {theirs(QStringLiteral("other"), 1)}, true, false, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        Toolbar t(c.threads, readR1);
        // Both settings live in the store and shape the rows, so they are set before the rows are
        // computed. The personal filter is the button's own and is passed to the static function
        // as an argument.
        t.store->setShowResolved(c.resolved);
        t.store->setActiveID(c.open);
        EXPECT_EQ(idsOf(CommentsToolbar::rows(*t.store, c.personal)), c.expected) << c.name;
        // The list shows the same rows, or its empty state.
        t.button->setPersonal(c.personal);
        t.button->click();
        // Asserted, because the checks below look inside the list and mean little if the click did
        // not open it.
        ASSERT_TRUE(t.button->expanded()) << c.name;
        EXPECT_EQ(t.listed(), c.expected) << c.name;
        auto* content = t.button->list()->findChild<QStackedWidget*>();
        ASSERT_TRUE(content);
        // The stack holds a page for the rows and one for the empty state. Comparing the current
        // page's name shows that an empty result switches the page and does not just leave a blank
        // list.
        EXPECT_EQ(content->currentWidget()->objectName(),
                  c.expected.isEmpty() ? QStringLiteral("commentsEmpty") : QStringLiteral("commentsRows"))
            << c.name;
        // The height may shrink with few rows and has an upper bound, while the width is fixed.
        EXPECT_LE(t.button->list()->height(), CommentsToolbar::kListMaxHeight);
        EXPECT_EQ(t.button->list()->width(), CommentsToolbar::kListWidth);
        t.button->click();
        EXPECT_FALSE(t.button->expanded()) << c.name;
    }
}

TEST(CommentsToolbar, ARowSaysTheNewestMessageAndTheReplies)
{
    // The text is that of the last message not removed, so with the third one gone it falls back
    // to "Second". The replies are the messages after the first, removed ones included: three
    // messages give 2. An empty thread gives 0, not -1.
    const struct {
        const char* name;
        QJsonArray messages;
        const char* newest;
        const char* replies;
    } cases[] = {
        {"no messages", {}, "Comment removed", "0 replies"},
        {"one",
         {message({QStringLiteral("m1"), QStringLiteral("ben"), QStringLiteral("First")})},
         "First",
         "0 replies"},
        {"two",
         {message({QStringLiteral("m1"), QStringLiteral("ben"), QStringLiteral("First")}),
          message({QStringLiteral("m2"), QStringLiteral("me"), QStringLiteral("Second")})},
         "Second",
         "1 replies"},
        {"three, the last removed",
         {message({QStringLiteral("m1"), QStringLiteral("ben"), QStringLiteral("First")}),
          message({QStringLiteral("m2"), QStringLiteral("me"), QStringLiteral("Second")}),
          message({QStringLiteral("m3"), QStringLiteral("me"), QStringLiteral("Third"), true})},
         "Second",
         "2 replies"},
        {"all removed",
         {message({QStringLiteral("m1"), QStringLiteral("ben"), QStringLiteral("Gone"), true})},
         "Comment removed",
         "0 replies"},
    };
    for (const auto& c : cases) {
        // A thread with an empty message list still decodes, so the row functions have to cope
        // with one.
        const auto decoded = CommentThread::decode(thread(QStringLiteral("t"), QStringLiteral("ben"), c.messages));
        ASSERT_TRUE(decoded) << c.name;
        EXPECT_EQ(CommentsToolbar::newestText(*decoded), QString::fromUtf8(c.newest)) << c.name;
        EXPECT_EQ(CommentsToolbar::repliesText(*decoded), QString::fromUtf8(c.replies)) << c.name;
    }
}

TEST(CommentsToolbar, TheDotAndNewCommentFollowTheStore)
{
    // The dot depends on the threads and read marks: a thread that does not concern the user
    // leaves it off, and so does a resolved one with a reply. The right to comment affects the
    // "New comment" button instead.
    const struct {
        const char* name;
        QJsonArray threads;
        QJsonObject reads;
        bool canComment;
        bool personal;
        bool dot;
    } cases[] = {
        {"unread", {answered(QStringLiteral("u"), 1)}, {}, true, false, true},
        {"read", {answered(QStringLiteral("u"), 1)}, {{QStringLiteral("u"), 10}}, true, false, false},
        {"nothing of mine", {theirs(QStringLiteral("x"), 1)}, {}, false, false, false},
        // The button looks at every thread, whatever the list is filtered to.
        {"unread under For Me",
         {theirs(QStringLiteral("x"), 9), answered(QStringLiteral("u"), 1)},
         {},
         true,
         true,
         true},
        {"resolved with a reply",
         {plainThread(QStringLiteral("d"), QStringLiteral("ben"), 2, 1, true)},
         {},
         true,
         false,
         false},
    };
    for (const auto& c : cases) {
        Toolbar t(c.threads, c.reads, c.canComment);
        t.button->setPersonal(c.personal);
        // Checked before the click, so the dot has to be right without the list ever having been
        // opened.
        EXPECT_EQ(t.button->hasUnread(), c.dot) << c.name;
        t.button->click();
        auto* newComment = t.button->list()->findChild<QAbstractButton*>(QStringLiteral("newComment"));
        ASSERT_TRUE(newComment);
        EXPECT_EQ(newComment->isEnabled(), c.canComment) << c.name;
        // Clicking a disabled button does nothing in Qt, so the count and the closing are checked
        // just where commenting is allowed.
        if (c.canComment) {
            newComment->click();
            EXPECT_EQ(t.newComments, 1) << c.name;
            EXPECT_FALSE(t.button->expanded()) << c.name << ": New comment closes the list";
        }
    }
    // Reading the thread takes the dot away.
    Toolbar t({answered(QStringLiteral("u"), 1)});
    ASSERT_TRUE(t.button->hasUnread());
    t.store->markRead(*CommentThread::decode(answered(QStringLiteral("u"), 1)));
    // Nothing has run the event loop since markRead, so the dot follows the mark set locally and
    // does not wait for an answer.
    EXPECT_FALSE(t.button->hasUnread());
    EXPECT_EQ(t.button->toolTip(), QStringLiteral("Browse all comments"));
}

TEST(CommentsToolbar, TheCheckBoxesAreTheStoresSwitches)
{
    Toolbar t({theirs(QStringLiteral("x"), 1)});
    t.button->click();
    auto* pins = t.button->list()->findChild<QCheckBox*>(QStringLiteral("commentsShowPins"));
    auto* resolved = t.button->list()->findChild<QCheckBox*>(QStringLiteral("commentsShowResolved"));
    ASSERT_TRUE(pins && resolved);
    // The boxes take their first state from the store's defaults: pins shown, resolved threads
    // hidden.
    EXPECT_TRUE(pins->isChecked());
    EXPECT_FALSE(resolved->isChecked());
    pins->click();
    resolved->click();
    EXPECT_FALSE(t.store->showPins());
    EXPECT_TRUE(t.store->showResolved());
    // The other direction: a change made in the store, not through the box, has to show on the box
    // as well.
    t.store->setShowPins(true);
    EXPECT_TRUE(pins->isChecked());
}

TEST(CommentsToolbar, ARowTurnsPinsOnAndOpensItsThreadOnItsPage)
{
    PinCanvas canvas(R"({
      "p1": {"kind": "page", "width": 400, "height": 300, "order": 0},
      "p2": {"kind": "page", "width": 300, "height": 150, "order": 1}
    })",
                     {anchoredThread(QStringLiteral("here"), QStringLiteral("me"), at("p1", 10, 10), 1, false, 1),
                      anchoredThread(QStringLiteral("there"), QStringLiteral("me"), at("p2", 30, 40), 2, false, 5)});
    // Hidden first, so that choosing a row has to turn the pins on. Otherwise the opened thread
    // would have no visible pin to hang from.
    canvas.store->setShowPins(false);
    CommentsToolbar button(canvas.store, {});
    button.show();
    button.click();
    ASSERT_EQ(button.listed().rows().size(), 2);
    // The chosen row must be the thread on p2, because choosing one on the page already shown
    // would not prove that the page changes.
    ASSERT_EQ(button.listed().thread(0).id, QStringLiteral("there"));
    button.choose(0);
    EXPECT_FALSE(button.expanded());
    EXPECT_TRUE(canvas.store->showPins());
    EXPECT_EQ(canvas.model.pageID(), QStringLiteral("p2"));
    EXPECT_EQ(canvas.store->activeID(), QStringLiteral("there"));
    canvas.present();
    auto* pin = canvas.pin(QStringLiteral("there"));
    ASSERT_TRUE(pin);
    EXPECT_TRUE(pin->isVisible());
    EXPECT_TRUE(pin->popover()) << "the thread opens at its pin";
    // The pin sits at whole pixels while the anchor maps to a fractional point, so the tip may be
    // off by up to 2 pixels, x and y differences added together.
    EXPECT_LE((PinCanvas::tip(*pin) - canvas.viewPoint(30, 40).toPoint()).manhattanLength(), 2);

    // A thread no longer in the store opens nothing.
    canvas.store->setActiveID(std::nullopt);
    canvas.store->openThread(QStringLiteral("gone"));
    EXPECT_EQ(canvas.model.pageID(), QStringLiteral("p2"));
    EXPECT_FALSE(canvas.store->activeID());
}
