// The save status entries of the share menu and the review of retained edits, over
// engine queue answers faked for the cases the real engine does not give.
#include "collaboration/HostedRetainedReview.h"
#include "collaboration/HostedSaveStatus.h"
#include "collaboration/HostedSharePanel.h"

#include "hosted/SessionFakes.h"
#include "model/EditorModel.h"

#include <QAction>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMap>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace brevant;
using brevant::collaboration::HostedRetainedReview;
using brevant::collaboration::HostedSaveStatus;

namespace {

// One empty page is enough, as these tests depend on the queue's replies and not on what the
// document holds.
const char* const kDocument = R"({
  "p1": {"kind": "page", "name": "One", "width": 200, "height": 100, "order": 0}
})";

// Both members have default initializers, so they are ready when the constructor body connects the
// model. Tests adjust the link afterwards, for instance its role or its opened document, before
// they create the object under test.
struct Hosted {
    Hosted() { model.setLive(link); }
    std::shared_ptr<hosted_test::PresentLink> link = std::make_shared<hosted_test::PresentLink>();
    EditorModel model{hosted_test::documentFile(kDocument)};
};

// Turns an object into the text form that answerQueue takes, for replies that are easier to build
// than to write as literals.
QString json(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The cards as "<position>: <label> / <error> / <changes>", by position.
QStringList cards(const HostedRetainedReview& review)
{
    // Keyed by the number, so the result is in position order whatever order the child search
    // returns.
    QMap<int, QString> out;
    for (QWidget* card : review.findChildren<QWidget*>()) {
        // The search goes through all descendants, labels and buttons included; the name prefix
        // picks out the cards. isHidden is used because, unlike isVisible, it does not depend on
        // the parents being on screen, and the review is not shown in these tests.
        if (!card->objectName().startsWith(QStringLiteral("conflict:")) || card->isHidden())
            continue;
        // The label with the changes does not exist until a card is first opened, so it is opened
        // here to have a text to read. This is a side effect: cards listed by this function have
        // their changes label afterwards, and a later step in a test may rely on it.
        if (!card->findChild<QLabel*>(QStringLiteral("changes")))
            card->findChild<QToolButton*>(QStringLiteral("myChanges"))->click();
        // "conflict:" is nine characters long, so "conflict:12" gives 12.
        const int position = card->objectName().mid(9).toInt();
        out.insert(position, QString::number(position) + QStringLiteral(": ")
                                 + card->findChild<QLabel*>(QStringLiteral("label"))->text() + QStringLiteral(" / ")
                                 + card->findChild<QLabel*>(QStringLiteral("error"))->text() + QStringLiteral(" / ")
                                 + card->findChild<QLabel*>(QStringLiteral("changes"))->text());
    }
    return out.values();
}

} // namespace

TEST(HostedSaveStatus, ReviewIsOfferedOnlyForAWholeCountOfAtLeastOne)
{
    // The count must be a JSON number; the string "2" is not converted. A fraction does not rule
    // it out as long as the value reaches one: 3.9 is offered, 0.5 is not. The values of 1e300 in
    // both directions lie far outside the range of an int and must not turn into an offer.
    const struct {
        const char* reply;
        bool offered;
    } cases[] = {
        {R"({"conflictCount":0})", false},     {R"({"conflictCount":0.5})", false},
        {R"({"conflictCount":1})", true},      {R"({"conflictCount":3.9})", true},
        {R"({"pendingCount":2})", false},      {"[]", false}, // the engine call throws
        {R"({"conflictCount":1e300})", false}, {R"({"conflictCount":-1e300})", false},
        {R"({"conflictCount":-2})", false},    {R"({"conflictCount":"2"})", false},
        {R"({"conflictCount":null})", false},
    };
    for (const auto& c : cases) {
        Hosted hosted;
        hosted_test::answerQueue(hosted.model, QString::fromUtf8(c.reply));
        // The same text is set for all replies, so the status entry is shown to come from the
        // model and not from the count in the reply.
        hosted.model.setCollaborationStatus(QStringLiteral("1 edit needs review"));
        QMenu menu;
        // An entry that is already there, to show that the status entries are put in front of it.
        menu.addAction(QStringLiteral("Invite and Manage Access…"));
        int opened = 0;
        HostedSaveStatus status(&menu, &hosted.model, [&] { ++opened; });
        Q_EMIT menu.aboutToShow();
        EXPECT_EQ(menu.actions().first(), status.statusAction()) << c.reply;
        // The size is the same whether or not a review is offered: status, review, separator and
        // the entry added above. The review action is only made invisible, so the positions do not
        // shift. This is an assertion that stops the test because the next line reads position 2.
        ASSERT_EQ(menu.actions().size(), 4) << c.reply;
        EXPECT_TRUE(menu.actions().at(2)->isSeparator()) << c.reply;
        EXPECT_FALSE(status.statusAction()->isEnabled()) << c.reply;
        EXPECT_EQ(status.statusAction()->text(), QStringLiteral("1 edit needs review")) << c.reply;
        // An action's visibility is its own flag, so it can be read without the menu being on
        // screen.
        EXPECT_EQ(status.reviewAction()->isVisible(), c.offered) << c.reply;
        if (c.offered) {
            status.reviewAction()->trigger();
            EXPECT_EQ(opened, 1) << c.reply;
        }
    }
}

TEST(HostedSaveStatus, IsEmptyWithoutAHostedConnectionAndReviewSaysWhyItCannotOpen)
{
    Hosted hosted;
    // The link stays in place but has no opened document. The reply below has a count of 2, which
    // would otherwise be enough for an offer, so the empty menu is due to this line.
    hosted.link->opened.reset();
    hosted_test::answerQueue(hosted.model, QStringLiteral(R"({"conflictCount":2})"));
    QMenu menu;
    int opened = 0;
    HostedSaveStatus status(&menu, &hosted.model, [&] { ++opened; });
    Q_EMIT menu.aboutToShow();
    EXPECT_TRUE(menu.actions().isEmpty());
    // Called directly, since there is no entry to trigger. The callback must not run; the reason
    // goes to the model's error message instead.
    status.review();
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(hosted.model.errorMessage(), QStringLiteral("Open a document from your hosted workspace to share it."));
}

TEST(HostedRetainedReview, ValuesReadAsTextAndAreCutToWholeCharacters)
{
    // One visible character made of two code points, an emoji and its skin tone modifier, each a
    // surrogate pair in UTF-16. It therefore takes four QChars, and 160 of them take 640, so a cut
    // that counted QChars or code points would give a different text.
    const QString thumbs = QStringLiteral("\U0001F44D\U0001F3FD");
    const struct {
        const char* what;
        // Without a value the key is left out of the change altogether, which reads as "Reset".
        // That is different from a JSON null, which is present and reads as "null".
        std::optional<QJsonValue> value;
        QString text;
    } cases[] = {
        {"text", QJsonValue(QStringLiteral("Poster")), QStringLiteral("Poster")},
        {"a whole number", QJsonValue(12), QStringLiteral("12")},
        {"a fraction", QJsonValue(0.5), QStringLiteral("0.5")},
        {"a large number in plain decimal", QJsonValue(1e21), QStringLiteral("1000000000000000000000")},
        {"missing", std::nullopt, QStringLiteral("Reset")},
        {"a bool", QJsonValue(true), QStringLiteral("true")},
        {"null", QJsonValue(QJsonValue::Null), QStringLiteral("null")},
        {"an array", QJsonValue(QJsonArray{1, QStringLiteral("a")}), QStringLiteral(R"([1,"a"])")},
        {"an object", QJsonValue(QJsonObject{{QStringLiteral("x"), 1}}), QStringLiteral(R"({"x":1})")},
        {"long text", QJsonValue(QString(200, QLatin1Char('w'))), QString(160, QLatin1Char('w'))},
        {"160 emoji exactly", QJsonValue(thumbs.repeated(160)), thumbs.repeated(160)},
        {"long emoji text", QJsonValue(thumbs.repeated(170)), thumbs.repeated(160)},
    };
    for (const auto& c : cases) {
        QJsonObject change{{QStringLiteral("id"), QStringLiteral("a")}, {QStringLiteral("key"), QStringLiteral("k")}};
        if (c.value)
            change.insert(QStringLiteral("value"), *c.value);
        EXPECT_EQ(HostedRetainedReview::valueText(change), c.text) << c.what;
    }
}

TEST(HostedRetainedReview, OnlyAnArrayOfObjectsIsAList)
{
    // A single element that is not an object empties the whole list: an object followed by 3 gives
    // 0, not 1. An empty object does count here, even though the review makes no card for it,
    // because positions are counted over this list.
    const struct {
        const char* reply;
        qsizetype size;
    } cases[] = {
        {R"({"conflicts":[{"op":{}},{}]})", 2},
        {R"({"conflicts":[{"op":{}},3]})", 0},
        {R"({"conflicts":{"op":{}}})", 0},
        {R"({"conflictCount":1})", 0},
        {"[]", 0}, // the engine call throws
    };
    for (const auto& c : cases) {
        Hosted hosted;
        hosted_test::answerQueue(hosted.model, QString::fromUtf8(c.reply));
        EXPECT_EQ(HostedRetainedReview::conflicts(hosted.model).size(), c.size) << c.reply;
    }
}

TEST(HostedRetainedReview, CardsShowEachEditWithItsOwnPositionAndDecide)
{
    // The middle entry has no operation and gets no card, but it keeps its place, so "Rename" must
    // appear at 2 and not at 1. The second change of the first entry has no value, to bring out
    // the "Reset" text.
    const QJsonArray conflicts{
        QJsonObject{{QStringLiteral("op"),
                     QJsonObject{{QStringLiteral("label"), QStringLiteral("Move <b>box</b>")},
                                 {QStringLiteral("changes"),
                                  QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("a")},
                                                         {QStringLiteral("key"), QStringLiteral("x")},
                                                         {QStringLiteral("value"), 12}},
                                             QJsonObject{{QStringLiteral("id"), QStringLiteral("a")},
                                                         {QStringLiteral("key"), QStringLiteral("fill")}}}}}},
                    {QStringLiteral("error"), QStringLiteral("Someone changed x first.")}},
        QJsonObject{{QStringLiteral("error"), QStringLiteral("no operation")}},
        QJsonObject{{QStringLiteral("op"), QJsonObject{{QStringLiteral("label"), QStringLiteral("Rename")}}},
                    {QStringLiteral("error"), QStringLiteral("Taken.")}},
    };
    const QString reply = json({{QStringLiteral("conflictCount"), 3}, {QStringLiteral("conflicts"), conflicts}});
    const struct {
        const char* what;
        const char* role;
        bool applyEnabled;
    } roles[] = {{"an editor", "editor", true}, {"a viewer", "viewer", false}};
    for (const auto& r : roles) {
        Hosted hosted;
        // The role has to be in place before the review is built, as the test does not refresh it
        // afterwards.
        hosted.link->currentRole = QString::fromUtf8(r.role);
        hosted_test::answerQueue(hosted.model, reply);
        HostedRetainedReview review(&hosted.model);
        EXPECT_FALSE(review.isHidden()) << r.what;
        // Changes read as "id · key: value", one to a line. "Rename" has none, so its text ends
        // after the last slash. The tags in the first label are expected back unaltered.
        EXPECT_EQ(
            cards(review),
            (QStringList{QStringLiteral("0: Move <b>box</b> / Someone changed x first. / a · x: 12\na · fill: Reset"),
                         QStringLiteral("2: Rename / Taken. / ")}))
            << r.what;
        QWidget* second = review.findChild<QWidget*>(QStringLiteral("conflict:2"));
        ASSERT_TRUE(second) << r.what;
        auto* apply = second->findChild<QPushButton*>(QStringLiteral("apply"));
        EXPECT_EQ(apply->isEnabled(), r.applyEnabled) << r.what;
        // The changes are closed at first, open through the disclosure and close again.
        QWidget* first = review.findChild<QWidget*>(QStringLiteral("conflict:0"));
        // Present and open because cards() has just clicked the disclosure.
        auto* changes = first->findChild<QLabel*>(QStringLiteral("changes"));
        EXPECT_TRUE(changes && !changes->isHidden()) << r.what;
        first->findChild<QToolButton*>(QStringLiteral("myChanges"))->click();
        // Closing hides the label rather than deleting it, so the pointer is still good for the
        // check that follows.
        EXPECT_TRUE(changes->isHidden()) << r.what;
        EXPECT_TRUE(changes->textInteractionFlags() & Qt::TextSelectableByMouse) << r.what;
        // A second review over the same reply starts closed, and there the label has not been made
        // at all.
        HostedRetainedReview closed(&hosted.model);
        EXPECT_EQ(closed.findChild<QLabel*>(QStringLiteral("changes")), nullptr) << r.what;

        second->findChild<QPushButton*>(QStringLiteral("keep"))->click();
        // Clicking a disabled button does nothing in Qt, so for the viewer only the decision from
        // "keep" is recorded.
        apply->click();
        QList<QJsonObject> expected{HostedRetainedReview::decision(2, false)};
        if (r.applyEnabled)
            expected.append(HostedRetainedReview::decision(2, true));
        EXPECT_EQ(hosted.link->actions, expected) << r.what;
        // The comparison above uses decision() for its expected values, so it would hold for any
        // format. This pins the actual content: the queue position under "review" and false under
        // "retry" for keeping.
        EXPECT_EQ(expected.first(), (QJsonObject{{QStringLiteral("review"), 2}, {QStringLiteral("retry"), false}}))
            << r.what;
    }
}

TEST(HostedRetainedReview, IsHiddenWithoutEditsAndRebuiltOnlyWhenTheListChanges)
{
    Hosted hosted;
    hosted_test::answerQueue(hosted.model, QStringLiteral(R"({"conflicts":[]})"));
    HostedRetainedReview empty(&hosted.model);
    EXPECT_TRUE(empty.isHidden());

    hosted_test::answerQueue(hosted.model,
                             QStringLiteral(R"({"conflicts":[{"op":{"label":"Move","changes":[]},"error":"e"}]})"));
    HostedRetainedReview review(&hosted.model);
    // Taken after construction, so the test does not fix how many builds creating the review
    // costs, only that refreshing over an unchanged reply adds none.
    const int builds = review.builds();
    review.refresh();
    review.refresh();
    EXPECT_EQ(review.builds(), builds);
    hosted_test::answerQueue(hosted.model, QStringLiteral(R"({"conflicts":[]})"));
    review.refresh();
    // The change from one edit to none is itself one build, and it also hides the review.
    EXPECT_EQ(review.builds(), builds + 1);
    EXPECT_TRUE(review.isHidden());
}

TEST(HostedRetainedReview, CardsStillListedAreKeptAndDecideAtTheirNewPosition)
{
    Hosted hosted;
    const auto edit = [](const char* label) {
        return QJsonObject{{QStringLiteral("op"), QJsonObject{{QStringLiteral("label"), QString::fromUtf8(label)}}},
                           {QStringLiteral("error"), QStringLiteral("e")}};
    };
    // Replaces the whole reply; the review takes no notice until refresh() is called.
    const auto list = [&](QJsonArray conflicts) {
        hosted_test::answerQueue(hosted.model, json({{QStringLiteral("conflicts"), conflicts}}));
    };
    // Positions are A 0, the empty object 1, B 2 and C 3. The empty object has no operation, so
    // three cards are made.
    list({edit("A"), QJsonObject{}, edit("B"), edit("C")});
    HostedRetainedReview review(&hosted.model);
    EXPECT_EQ(review.cardsMade(), 3);
    // A decided: the others move up one place and are not made again.
    list({QJsonObject{}, edit("B"), edit("C")});
    review.refresh();
    // cardsMade() is a running total, so an unchanged 3 means that B and C kept their cards while
    // moving from 2 and 3 to 1 and 2.
    EXPECT_EQ(review.cardsMade(), 3);
    EXPECT_EQ(cards(review), (QStringList{QStringLiteral("1: B / e / "), QStringLiteral("2: C / e / ")}));
    // This is the card for C, made when C was at 3. It must send 2, so the position has to follow
    // the list and not be fixed when the card is made.
    review.findChild<QWidget*>(QStringLiteral("conflict:2"))->findChild<QPushButton*>(QStringLiteral("keep"))->click();
    EXPECT_EQ(hosted.link->actions, QList<QJsonObject>{HostedRetainedReview::decision(2, false)});
    // A new edit in front and one changed: only those two are made.
    list({edit("D"), QJsonObject{}, edit("B"), edit("C2")});
    review.refresh();
    EXPECT_EQ(review.cardsMade(), 5);
    EXPECT_EQ(cards(review), (QStringList{QStringLiteral("0: D / e / "), QStringLiteral("2: B / e / "),
                                          QStringLiteral("3: C2 / e / ")}));
}
