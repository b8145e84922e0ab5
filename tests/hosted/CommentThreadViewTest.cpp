// The comment popover offscreen on a store behind a fake server: what it shows for a
// new, an open and a resolved thread, the send gate, the requests it sends and the
// drafts and request ids it keeps between them, the notice for users who may not
// comment, and the message rows.
#include "CommentViewFakes.h"

#include "collaboration/CommentThreadView.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace comment_test;
using brevant::CommentAnchor;
using brevant::collaboration::CommentStore;
using brevant::collaboration::CommentThreadView;

namespace {

// Passed for existing threads too, so a test can tell a popover that leaves the anchor out from
// one that never had it. The three empty optionals make it a plain point on the page.
const CommentAnchor kAnchor{QStringLiteral("p1"), 40, 60, std::nullopt, std::nullopt, std::nullopt};

// Finds a child by type and object name together. The result is null when either differs, and
// callers use it unchecked, so renaming a widget in the popover crashes these tests instead of
// failing an expectation.
template <typename T> T* part(const QWidget& view, const char* name)
{
    return view.findChild<T*>(QString::fromLatin1(name));
}

QLabel* label(const QWidget& view, const char* name) { return part<QLabel>(view, name); }

// Runs popovers on one store whose requests go to a fake server. The store outlives the popovers a
// test opens, so drafts, request ids and the last snapshot carry over from one table case to the
// next unless the case replaces or clears them.
class CommentThreadViewTest : public ::testing::Test {
protected:
    // Without this closure the store has nowhere to send requests, which the offline part of the
    // members test relies on.
    void SetUp() override { store.setRequest(server.request()); }
    // Every request answered before the fake server goes.
    void TearDown() override { EXPECT_TRUE(server.waitFor(int(server.sent.size()))); }

    // An empty id opens the popover for a new thread. The popover works on the fixture's store, so
    // the returned pointer must not be kept beyond the test body.
    std::unique_ptr<CommentThreadView> open(std::optional<QString> id, std::optional<CommentAnchor> anchor = {})
    {
        auto view = std::make_unique<CommentThreadView>(store, std::move(id), std::move(anchor));
        view->show();
        return view;
    }
    // Replaces the whole text instead of adding to it, so a draft restored from an earlier popover
    // does not mix with the new text.
    static void type(CommentThreadView& view, const QString& text)
    {
        part<QPlainTextEdit>(view, "commentText")->setPlainText(text);
    }
    static bool sendEnabled(const CommentThreadView& view)
    {
        return part<QPushButton>(view, "commentSend")->isEnabled();
    }
    // Waits for the requests sent so far to be answered.
    bool settle()
    {
        // Both waits are needed: the first is for the server to have answered, the second for the
        // store to have taken the answers in. The number of requests is read once, at the call, so
        // a request sent during the wait is not part of the first condition.
        return server.waitFor(int(server.sent.size())) && QTest::qWaitFor([&] { return !store.busy(); });
    }

    // Declared before the store so that it is destroyed after it: the store holds the request
    // closure made by this server.
    FakeServer server;
    CommentStore store;
};

} // namespace

// Checks the popover's three faces: new, open and resolved. The snapshot holds t1 in the "new"
// case as well, so there it is the missing id, not an empty store, that makes the popover a
// composer for a new thread.
TEST_F(CommentThreadViewTest, TheHeaderAndComposerFollowTheThread)
{
    const struct {
        const char* name;
        std::optional<QString> id;
        bool resolved;
        const char* title;
        bool resolveShown;
        const char* resolveName;
        bool composer;
        const char* placeholder;
        const char* button;
    } cases[] = {
        {"new", std::nullopt, false, "New comment", false, "", true, "Write a comment…", "Post"},
        {"open", QStringLiteral("t1"), false, "Comment", true, "Resolve", true, "Write a reply…", "Reply"},
        {"resolved", QStringLiteral("t1"), true, "Resolved comment", true, "Reopen", false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store.snapshot(snapshot(QStringLiteral("owner"),
                                {plainThread(QStringLiteral("t1"), QStringLiteral("me"), 2, 1, c.resolved)}));
        auto view = open(c.id, kAnchor);
        EXPECT_EQ(label(*view, "commentTitle")->text(), QString::fromUtf8(c.title));
        auto* resolve = part<QToolButton>(*view, "commentResolve");
        // isVisibleTo tells whether the button itself is hidden within the popover, whatever the
        // state of the window on the offscreen platform.
        EXPECT_EQ(resolve->isVisibleTo(view.get()), c.resolveShown);
        if (c.resolveShown) {
            EXPECT_EQ(resolve->accessibleName(), QString::fromUtf8(c.resolveName));
            EXPECT_EQ(resolve->toolTip(), QString::fromUtf8(c.resolveName) + QStringLiteral(" thread"));
            EXPECT_FALSE(resolve->icon().isNull());
        }
        // The message area depends on having a thread at all, while the composer below also
        // depends on the thread not being resolved.
        EXPECT_EQ(part<QScrollArea>(*view, "commentMessages")->isVisibleTo(view.get()), c.id.has_value());
        EXPECT_EQ(part<QWidget>(*view, "commentComposer")->isVisibleTo(view.get()), c.composer);
        EXPECT_FALSE(label(*view, "commentNotice")->isVisibleTo(view.get()));
        if (c.composer) {
            // The expected texts are read as UTF-8 because the placeholders end in a one-character
            // ellipsis, which Latin-1 would turn into three characters.
            EXPECT_EQ(part<QPlainTextEdit>(*view, "commentText")->placeholderText(), QString::fromUtf8(c.placeholder));
            EXPECT_EQ(part<QPushButton>(*view, "commentSend")->text(), QString::fromUtf8(c.button));
            EXPECT_EQ(part<QPlainTextEdit>(*view, "commentText")->accessibleName(), QStringLiteral("Comment text"));
        }
        view->close();
        // Opening sends requests of its own. They are answered here, before the next case replaces
        // the snapshot under them.
        ASSERT_TRUE(settle());
    }
}

// The limit is 4000 grapheme clusters, not UTF-16 units. 3990 letters and 10 emoji make 4000
// clusters but 4030 units, and may be sent; one more letter may not. The limit applies to the
// untrimmed text: an x and 4000 spaces would trim to one character, yet is refused. Blank text is
// refused because nothing is left after trimming.
TEST_F(CommentThreadViewTest, TheSendGateCountsClustersAndWaitsWhileBusy)
{
    const QString thumbs = QStringLiteral("👍🏽"); // four UTF-16 units, one cluster
    const struct {
        const char* name;
        QString text;
        bool busy;
        bool sendable;
    } cases[] = {
        {"blank", QStringLiteral("  \n\t \n "), false, false},
        {"exactly 4000 with emoji", QString(3990, u'a') + thumbs.repeated(10), false, true},
        {"4001", QString(3991, u'a') + thumbs.repeated(10), false, false},
        {"4001 of which spaces", QString(4001, u' ').replace(0, 1, QStringLiteral("x")), false, false},
        {"busy", QStringLiteral("Hello"), true, false},
        {"plain", QStringLiteral("  Hello  "), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store.snapshot(snapshot(QStringLiteral("owner")));
        auto view = open(std::nullopt, kAnchor);
        if (c.busy) {
            // Holding comes before the request so that it stays unanswered and the store stays
            // busy while the gate is checked. The request goes to another path, which keeps it out
            // of the count of "comments" below.
            server.hold = true;
            store.perform(QStringLiteral("elsewhere"), QStringLiteral("POST"), QJsonObject());
        }
        type(*view, c.text);
        EXPECT_EQ(sendEnabled(*view), c.sendable);
        // The server's list of requests grows over the cases, so the check is on the difference:
        // one more for a sendable text, none otherwise.
        const qsizetype before = server.to(QStringLiteral("comments")).size();
        // The shortcut has to pass the same gate as the button; a disabled button alone would not
        // stop a key press handled by the text field. The request is counted without waiting, so
        // it must leave during the key event.
        QTest::keyClick(part<QPlainTextEdit>(*view, "commentText"), Qt::Key_Return, Qt::ControlModifier);
        EXPECT_EQ(server.to(QStringLiteral("comments")).size(), before + (c.sendable ? 1 : 0)) << "through Ctrl+Return";
        // The held request has to be released first, or settle would wait for an answer that does
        // not come.
        server.hold = false;
        ASSERT_TRUE(settle());
        view->close();
    }
}

// Follows the composer's choices into the request: the path, the trimmed text, the anchor and the
// recipient.
TEST_F(CommentThreadViewTest, AFirstPostCarriesTheAnchorAndAReplyDoesNot)
{
    const struct {
        const char* name;
        std::optional<QString> id;
        int recipient; // the Notify item chosen; 0 is "Everyone"
        // The thread id goes into the path as one percent-encoded segment. In "a/../b?c" a bare
        // slash would split the path, ".." could climb out of it and "?" would begin a query, so
        // the slashes become %2F and the question mark %3F.
        const char* path;
        bool anchor;
        const char* to;
    } cases[] = {
        {"first post to everyone", std::nullopt, 0, "comments", true, nullptr},
        {"first post notifying", std::nullopt, 2, "comments", true, "u2"},
        {"reply", QStringLiteral("t1"), 0, "comments/t1/messages", false, nullptr},
        {"reply notifying", QStringLiteral("t1"), 1, "comments/t1/messages", false, "u1"},
        {"reply on an odd id", QStringLiteral("a/../b?c"), 0, "comments/a%2F..%2Fb%3Fc/messages", false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Two cases post to "comments" and two to "comments/t1/messages". Clearing the list lets
        // each case expect exactly one request on its path.
        server.sent.clear();
        // Set before the popover opens, because opening is what asks for the members. Of the three
        // people, "me" is left out and "Everyone" is put first: item 1 is u1 and item 2 is u2.
        server.replies.insert(
            QStringLiteral("members"),
            {{QStringLiteral("members"),
              QJsonArray{person(QStringLiteral("u1"), QStringLiteral("Ana")),
                         person(QStringLiteral("u2"), QStringLiteral("Ben")), person(QStringLiteral("me"))}}});
        store.snapshot(
            snapshot(QStringLiteral("owner"), {plainThread(QStringLiteral("t1"), QStringLiteral("me"), 1),
                                               plainThread(QStringLiteral("a/../b?c"), QStringLiteral("me"), 1)}));
        auto view = open(c.id, kAnchor);
        // The Notify list is filled from the members' answer, so an item can be chosen only after
        // this wait.
        ASSERT_TRUE(settle());
        auto* notify = part<QComboBox>(*view, "commentNotify");
        ASSERT_TRUE(notify->isVisibleTo(view.get()));
        ASSERT_EQ(notify->count(), 3) << "the user is not offered";
        EXPECT_EQ(notify->itemText(0), QStringLiteral("Everyone"));
        EXPECT_EQ(notify->itemText(2), QStringLiteral("@Ben"));
        notify->setCurrentIndex(c.recipient);
        // The spaces and the line break around the text must be gone from the request's body.
        type(*view, QStringLiteral("  Move the title up.\n"));
        part<QPushButton>(*view, "commentSend")->click();
        const auto sent = server.to(QString::fromLatin1(c.path));
        ASSERT_EQ(sent.size(), 1);
        // A request without a body becomes an empty object here, so the expectations below fail
        // with a message instead of reading an empty optional.
        const QJsonObject body = sent.first().body.value_or(QJsonObject());
        EXPECT_EQ(body.value(QStringLiteral("body")).toString(), QStringLiteral("Move the title up."));
        EXPECT_FALSE(body.value(QStringLiteral("id")).toString().isEmpty());
        EXPECT_EQ(body.contains(QStringLiteral("anchor")), c.anchor);
        if (c.anchor) {
            EXPECT_EQ(body.value(QStringLiteral("anchor")).toObject(), kAnchor.toJson().value());
        }
        // "Everyone" is expressed by leaving the key out, not by an empty recipient.
        EXPECT_EQ(body.contains(QStringLiteral("recipient")), c.to != nullptr);
        if (c.to) {
            EXPECT_EQ(body.value(QStringLiteral("recipient")).toString(), QString::fromLatin1(c.to));
        }
        ASSERT_TRUE(settle());
        view->close();
        // Drafts and request ids are kept in the store under the thread's key, and the cases share
        // the keys "new" and "t1". Clearing both lets the next case start with nothing kept from
        // this one.
        store.drafts().clear();
        store.draftRequestIDs().clear();
    }
}

// The request id stands for one text on one thread. It is kept over a failure, so that a repeated
// send is recognisable as the same request, and is replaced once the text changes.
TEST_F(CommentThreadViewTest, AFailedPostIsResentWithItsIdAndAnEditedOneWithANewId)
{
    store.snapshot(snapshot(QStringLiteral("owner"), {plainThread(QStringLiteral("t1"), QStringLiteral("me"), 1)}));
    auto view = open(QStringLiteral("t1"));
    const QString path = QStringLiteral("comments/t1/messages");
    // Numbers the sends to this path from 0 in the order they left. It needs a request with a body
    // at that index, so the sizes are asserted before it is used.
    auto sentID = [&](int i) { return server.to(path).at(i).body->value(QStringLiteral("id")).toString(); };
    // Stays in force until cleared, so the three sends below and the one after reopening all fail.
    server.failure = QStringLiteral("The server is not reachable.");
    type(*view, QStringLiteral("Done."));
    view->send();
    ASSERT_TRUE(settle());
    EXPECT_EQ(label(*view, "commentError")->text(), QStringLiteral("The server is not reachable."));
    EXPECT_TRUE(label(*view, "commentError")->isVisibleTo(view.get()));
    EXPECT_EQ(part<QPlainTextEdit>(*view, "commentText")->toPlainText(), QStringLiteral("Done.")) << "text stays";
    // Sends again without touching the text; this is the pair whose ids must match.
    view->send();
    ASSERT_TRUE(settle());
    type(*view, QStringLiteral("Done!"));
    view->send();
    ASSERT_TRUE(settle());
    ASSERT_EQ(server.to(path).size(), 3);
    EXPECT_EQ(sentID(0), sentID(1)) << "the same text is the same request";
    EXPECT_NE(sentID(1), sentID(2)) << "an edited text is a new request";

    // Closed and opened again by a new popover, the failed draft keeps its id too.
    view->close();
    // The new popover is built before the assignment destroys the old one, so both exist for a
    // moment. The old one is closed first, and the new one can take the text from the store alone.
    view = open(QStringLiteral("t1"));
    EXPECT_EQ(part<QPlainTextEdit>(*view, "commentText")->toPlainText(), QStringLiteral("Done!"));
    view->send();
    ASSERT_TRUE(settle());
    ASSERT_EQ(server.to(path).size(), 4);
    // The id matches although another popover sent it, so it comes from the store's
    // draftRequestIDs and not from a field of the view.
    EXPECT_EQ(sentID(3), sentID(2));

    // A successful send forgets the draft and clears the composer.
    server.failure.clear();
    // The fifth send, with the text still unchanged, is the first to succeed.
    view->send();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(part<QPlainTextEdit>(*view, "commentText")->toPlainText().isEmpty());
    EXPECT_FALSE(store.drafts().contains(QStringLiteral("t1")));
    EXPECT_FALSE(store.draftRequestIDs().contains(QStringLiteral("t1")));
    EXPECT_FALSE(label(*view, "commentError")->isVisibleTo(view.get()));
}

// A closed popover can come back as the same object shown again or as a new one on the same store;
// both must show the draft.
TEST_F(CommentThreadViewTest, ADraftSurvivesClosingAndReopening)
{
    store.snapshot(snapshot(QStringLiteral("commenter")));
    auto view = open(std::nullopt, kAnchor);
    type(*view, QStringLiteral("Half a thought"));
    view->close();
    // A thread not yet posted has no id, so its draft is kept under "new". There is one such draft
    // for the store, wherever the anchor is.
    EXPECT_EQ(store.drafts().value(QStringLiteral("new")), QStringLiteral("Half a thought"));
    view->show();
    EXPECT_EQ(part<QPlainTextEdit>(*view, "commentText")->toPlainText(), QStringLiteral("Half a thought"));
    view->close();
    auto other = open(std::nullopt, kAnchor);
    EXPECT_EQ(part<QPlainTextEdit>(*other, "commentText")->toPlainText(), QStringLiteral("Half a thought"));
    // The gate has to be worked out for the restored text as well, not just when the user types.
    EXPECT_TRUE(sendEnabled(*other));
}

// The popover stays open and changes over from "new" to the id in the server's answer, without
// being built again.
TEST_F(CommentThreadViewTest, TheFirstPostTurnsThePopoverIntoTheNewThread)
{
    store.snapshot(snapshot(QStringLiteral("commenter")));
    // Makes "new" the active thread and sets the draft anchor. Both must have moved on after the
    // post: the active id to t9 and the anchor to none.
    store.place(kAnchor);
    ASSERT_EQ(store.activeID(), QStringLiteral("new"));
    // The post's answer carries the whole thread with its one message, which is where the popover
    // gets its new key and its first row.
    server.replies.insert(QStringLiteral("comments"),
                          {{QStringLiteral("thread"), plainThread(QStringLiteral("t9"), QStringLiteral("me"), 1)}});
    auto view = open(std::nullopt, kAnchor);
    type(*view, QStringLiteral("First"));
    view->send();
    ASSERT_TRUE(settle());
    EXPECT_EQ(store.activeID(), QStringLiteral("t9"));
    EXPECT_FALSE(store.draftAnchor().has_value());
    EXPECT_EQ(view->threadKey(), QStringLiteral("t9"));
    EXPECT_EQ(label(*view, "commentTitle")->text(), QStringLiteral("Comment"));
    EXPECT_EQ(part<QPushButton>(*view, "commentSend")->text(), QStringLiteral("Reply"));
    EXPECT_TRUE(part<QToolButton>(*view, "commentResolve")->isVisibleTo(view.get()));
    EXPECT_EQ(view->messages()->count(), 1);
    EXPECT_FALSE(store.drafts().contains(QStringLiteral("new")));

    type(*view, QStringLiteral("Second"));
    view->send();
    ASSERT_TRUE(settle());
    EXPECT_EQ(server.to(QStringLiteral("comments/t9/messages")).size(), 1) << "the next one is a reply";
    // Still one: the second text went to the thread's own path and did not start another thread.
    EXPECT_EQ(server.to(QStringLiteral("comments")).size(), 1);
}

// The right to comment decides whether the composer is shown, and the role decides the wording: a
// viewer gets a text of its own, while a commenter without the right gets the one about the review
// link.
TEST_F(CommentThreadViewTest, UsersWhoMayNotCommentSeeTheNotice)
{
    const QString review =
        QStringLiteral("Open this review link on the web to enter your name and comment, or sign in to Brevant.");
    const struct {
        const char* name;
        // None stands for a store that has had no snapshot yet; it must not offer the composer
        // before the rights are known.
        std::optional<QJsonObject> frame;
        QString notice;
    } cases[] = {
        {"viewer", snapshot(QStringLiteral("viewer"), {}, false),
         QStringLiteral("View only. Ask the owner for a client review link.")},
        {"commenter without the right", snapshot(QStringLiteral("commenter"), {}, false), review},
        {"connecting", std::nullopt, review},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store for each case, since the "connecting" case depends on no earlier snapshot
        // having arrived. It is declared before the view and so outlives it.
        CommentStore fresh;
        if (c.frame)
            fresh.snapshot(*c.frame);
        CommentThreadView view(fresh, std::nullopt, kAnchor);
        view.show();
        EXPECT_EQ(label(view, "commentNotice")->text(), c.notice);
        EXPECT_TRUE(label(view, "commentNotice")->isVisibleTo(&view));
        EXPECT_FALSE(part<QWidget>(view, "commentComposer")->isVisibleTo(&view));
        EXPECT_FALSE(part<QPlainTextEdit>(view, "commentText")->hasFocus());
    }
}

// The four messages pair own and others' with present and removed. The user is the owner of the
// document and the author of the thread, and still may not remove m3, which someone else wrote.
TEST_F(CommentThreadViewTest, OnlyOnesOwnMessageNotRemovedCanBeRemoved)
{
    const QJsonArray messages{message({QStringLiteral("m1"), QStringLiteral("me")}),
                              message({QStringLiteral("m2"), QStringLiteral("me"), QStringLiteral("x"), true}),
                              message({QStringLiteral("m3"), QStringLiteral("them")}),
                              message({QStringLiteral("m4"), QStringLiteral("them"), QStringLiteral("x"), true})};
    store.snapshot(snapshot(QStringLiteral("owner"), {thread(QStringLiteral("t1"), QStringLiteral("me"), messages)}));
    auto view = open(QStringLiteral("t1"));
    auto* list = view->messages();
    ASSERT_EQ(list->count(), 4);
    const bool removable[] = {true, false, false, false};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list->shown(i).removable, removable[i]);
        // The menu is asked for at a point in the list's own coordinates, the way a right click
        // would find it. Rows with nothing to offer give no menu at all instead of an empty one.
        const auto menu = list->menuAt(list->rowRect(i).center());
        ASSERT_EQ(menu != nullptr, removable[i]);
        if (menu) {
            ASSERT_EQ(menu->actions().size(), 1);
            EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("Remove comment"));
        }
    }
    EXPECT_FALSE(list->menuAt(QPoint(1, list->height() + 50))) << "no row there";
    list->menuAt(list->rowRect(0).center())->actions().first()->trigger();
    const auto sent = server.to(QStringLiteral("comments/t1/messages/m1"), QStringLiteral("DELETE"));
    ASSERT_EQ(sent.size(), 1);
    // The body is optional, so this holds only if one was sent and it is an empty object; a
    // request without a body would fail here.
    EXPECT_EQ(sent.first().body, QJsonObject());
    ASSERT_TRUE(settle());
}

// Names and texts come from other people, guests included, and may contain markup. The file
// reference must not be loaded as an image, and "&amp;" must not turn into "&".
TEST_F(CommentThreadViewTest, RowsShowOtherPeoplesTextAsPlainText)
{
    const QJsonArray messages{
        message({QStringLiteral("m1"), QStringLiteral("<b>Eve</b>"), QStringLiteral("<img src=\"file:///x\">&amp;"),
                 false, person(QStringLiteral("g"), QStringLiteral("Gus"), true), true}),
        message({QStringLiteral("m2"), QStringLiteral("me"), QStringLiteral("gone"), true,
                 person(QStringLiteral("g"), QStringLiteral("Gus"))})};
    QJsonObject shown = thread(QStringLiteral("t1"), QStringLiteral("me"), messages);
    // Qt's JSON values are copied on reading, so changing the author means taking the array and
    // the message out, editing them and putting both back. The new author has the guest mark,
    // which the row shows after the name.
    QJsonArray written = shown.value(QStringLiteral("messages")).toArray();
    QJsonObject guest = written[0].toObject();
    guest.insert(QStringLiteral("author"), person(QStringLiteral("e"), QStringLiteral("<b>Eve</b>"), true));
    written[0] = guest;
    shown.insert(QStringLiteral("messages"), written);
    store.snapshot(snapshot(QStringLiteral("owner"), {shown}));
    auto view = open(QStringLiteral("t1"));
    auto* list = view->messages();
    ASSERT_EQ(list->count(), 2);
    // Drawn as text, never read as markup: the reader sees exactly what was written.
    const auto guestRow = list->shown(0);
    EXPECT_EQ(guestRow.author, QStringLiteral("<b>Eve</b> · Guest"));
    EXPECT_EQ(guestRow.recipient, QStringLiteral("@Gus · Guest"));
    EXPECT_EQ(guestRow.body, QStringLiteral("<img src=\"file:///x\">&amp;"));
    EXPECT_TRUE(guestRow.edited);
    EXPECT_FALSE(guestRow.removed);
    EXPECT_FALSE(guestRow.time.isEmpty());
    // The removed message still has a recipient and the text "gone" in the data; the row must hide
    // both. It is the user's own, yet cannot be removed a second time.
    const auto removedRow = list->shown(1);
    EXPECT_FALSE(removedRow.recipient.has_value()) << "a removed message names nobody";
    EXPECT_EQ(removedRow.body, QStringLiteral("Comment removed"));
    EXPECT_TRUE(removedRow.removed);
    EXPECT_FALSE(removedRow.edited);
    EXPECT_FALSE(removedRow.removable);
    // Painted, the rows stack without overlapping.
    EXPECT_FALSE(view->grab().isNull());
    // QRect's bottom is the last row of pixels inside it, so rows that touch pass: one at 0 with
    // height 60 ends at 59 and the next begins at 60.
    EXPECT_LE(list->rowRect(0).bottom(), list->rowRect(1).top());
}

// The area is as tall as its messages until it reaches the limit, and scrolls from there on.
TEST_F(CommentThreadViewTest, TheMessageAreaStopsAtThreeHundredPoints)
{
    store.snapshot(snapshot(QStringLiteral("owner"), {plainThread(QStringLiteral("short"), QStringLiteral("me"), 1),
                                                      plainThread(QStringLiteral("long"), QStringLiteral("me"), 40)}));
    auto brief = open(QStringLiteral("short"));
    auto* area = part<QScrollArea>(*brief, "commentMessages");
    // The text wraps, so the natural height depends on the width; it has to be taken at the
    // popover's own width to be comparable with the area.
    const int natural = brief->messages()->heightForWidth(CommentThreadView::kWidth);
    // Makes sure that the short thread is below the limit, so that the next check is about the
    // natural height and not the cap.
    EXPECT_LT(natural, 300);
    EXPECT_EQ(area->height(), natural);

    auto longer = open(QStringLiteral("long"));
    auto* scrolled = part<QScrollArea>(*longer, "commentMessages");
    EXPECT_EQ(scrolled->height(), CommentThreadView::kMaxMessagesHeight);
    // It ends on the last message.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        // The scroll range is known only after layout. Until then value and maximum are both 0 and
        // would already be equal, hence the check that there is something to scroll.
        return scrolled->verticalScrollBar()->maximum() > 0
               && scrolled->verticalScrollBar()->value() == scrolled->verticalScrollBar()->maximum();
    }));
    ASSERT_TRUE(settle());
}

// The document's owner and the thread's author may change its state; another commenter sees the
// button disabled.
TEST_F(CommentThreadViewTest, TheResolveButtonSendsTheOppositeAndWaitsForTheRight)
{
    const struct {
        const char* name;
        const char* role;
        const char* author;
        bool resolved;
        bool enabled;
    } cases[] = {
        {"owner resolves", "owner", "them", false, true},
        {"author reopens", "commenter", "me", true, true},
        {"commenter on another's thread", "commenter", "them", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The owner's and the author's cases send to the same path, so the earlier request has to
        // go before one is expected again.
        server.sent.clear();
        store.snapshot(snapshot(QString::fromLatin1(c.role),
                                {plainThread(QStringLiteral("t1"), QString::fromLatin1(c.author), 1, 1, c.resolved)}));
        auto view = open(QStringLiteral("t1"));
        // The button is also disabled while the store is busy. Waiting for the opening requests
        // first leaves the user's right as what decides its state.
        ASSERT_TRUE(settle());
        auto* resolve = part<QToolButton>(*view, "commentResolve");
        EXPECT_EQ(resolve->isEnabled(), c.enabled);
        if (!c.enabled)
            continue;
        resolve->click();
        // Checked with no wait in between: the click itself must make the store busy, which keeps
        // a second click from sending the change twice.
        EXPECT_FALSE(resolve->isEnabled()) << "busy";
        const auto sent = server.to(QStringLiteral("comments/t1"), QStringLiteral("PATCH"));
        ASSERT_EQ(sent.size(), 1);
        // The request names the wanted state instead of asking for a toggle: an open thread sends
        // true and a resolved one false.
        EXPECT_EQ(sent.first().body, QJsonObject({{QStringLiteral("resolved"), !c.resolved}}));
        ASSERT_TRUE(settle());
        view->close();
    }
}

// Opening sends two requests, one for the members and one for the read mark, and the failure of
// the first must stay quiet: the Notify list is hidden and the thread remains usable.
TEST_F(CommentThreadViewTest, OpeningAsksForMembersAndMarksTheThreadRead)
{
    // The user wrote first, so the other's later reply is unread.
    const QJsonArray messages{message({QStringLiteral("m1"), QStringLiteral("me")}),
                              message({QStringLiteral("m2"), QStringLiteral("them")})};
    store.snapshot(
        snapshot(QStringLiteral("owner"), {thread(QStringLiteral("t1"), QStringLiteral("me"), messages, 2)}));
    server.failure = QStringLiteral("No members today.");
    auto view = open(QStringLiteral("t1"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(server.to(QStringLiteral("members"), QStringLiteral("GET")).size(), 1);
    EXPECT_FALSE(part<QComboBox>(*view, "commentNotify")->isVisibleTo(view.get()));
    EXPECT_TRUE(store.error().isEmpty()) << "a failed members request is not reported";
    ASSERT_EQ(server.to(QStringLiteral("comments/read")).size(), 1);
    server.failure.clear();

    // A newer version while open is read again.
    QJsonArray more = messages;
    more.append(message({QStringLiteral("m3"), QStringLiteral("them")}));
    // Arrives as a live update while the popover is showing the thread. Version 3 is above the
    // mark of 2 set on opening, so a second mark is sent without the user doing anything.
    store.receive(thread(QStringLiteral("t1"), QStringLiteral("me"), more, 3));
    ASSERT_TRUE(settle());
    const auto reads = server.to(QStringLiteral("comments/read"));
    ASSERT_EQ(reads.size(), 2);
    EXPECT_EQ(reads.last().body->value(QStringLiteral("version")).toInteger(), 3);
    EXPECT_EQ(view->messages()->count(), 3);

    // Without the request closure nothing is asked.
    CommentStore offline;
    offline.snapshot(
        snapshot(QStringLiteral("owner"), {thread(QStringLiteral("t1"), QStringLiteral("me"), messages, 2)}));
    CommentThreadView alone(offline, QStringLiteral("t1"), std::nullopt);
    alone.show();
    part<QPlainTextEdit>(alone, "commentText")->setPlainText(QStringLiteral("Hello"));
    alone.send();
    EXPECT_FALSE(offline.busy());
    // One request for the members and two read marks, all from the first popover; the offline one
    // added none.
    EXPECT_EQ(server.sent.size(), 3);
}

// The unit is the largest one that fits: 14 days give weeks, and 400 days give one year. Where the
// language has a word for the distance it is used in place of a number, so one day back is
// "yesterday" and one year back "last year".
TEST(CommentRelativeTime, IcuWordsTheDistance)
{
    const double now = 1767225600000.0;
    const struct {
        // Negative is the past. The offset is in seconds while relativeTime takes milliseconds,
        // hence the factor of 1000 in the call.
        double offsetSeconds;
        const char* text;
    } cases[] = {
        {-30, "30 seconds ago"},
        {-5 * 60, "5 minutes ago"},
        {-3 * 3600, "3 hours ago"},
        {-2 * 86400, "2 days ago"},
        {-14 * 86400, "2 weeks ago"},
        {-400 * 86400.0, "last year"},
        {-3 * 365 * 86400.0, "3 years ago"},
        {-86400, "yesterday"},
        {0, "now"},
        {3600, "in 1 hour"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The locale is named so that the expected English does not depend on the machine running
        // the test.
        EXPECT_EQ(CommentThreadView::relativeTime(now + c.offsetSeconds * 1000, now, "en"),
                  QString::fromLatin1(c.text));
    }
    // A time that is not a finite number has no distance to word, so the result is an empty text.
    EXPECT_TRUE(CommentThreadView::relativeTime(std::nan(""), now, "en").isEmpty());
    EXPECT_TRUE(CommentThreadView::relativeTime(std::numeric_limits<double>::infinity(), now, "en").isEmpty());
    // The wording follows the machine's locale here, so the check is just that there is some.
    EXPECT_FALSE(CommentThreadView::relativeTime(now, now).isEmpty()) << "the default locale";
}
