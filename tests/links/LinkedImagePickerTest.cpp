// The linked image picker over the real workspace server: which documents it lists, the
// search, its empty state, busy line and error line, and linking and cancelling from it.
#include "LinkServer.h"

#include "links/LinkImage.h"
#include "links/LinkedImagePicker.h"

#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUuid>

#include <cmath>
#include <limits>

using namespace brevant;
using namespace links_test;

namespace {

// GoogleTest builds a new fixture for each test, so the dismissal count starts at zero every time.
class Picker : public LinkServer {
protected:
    std::unique_ptr<LinkedImagePicker> make()
    {
        // The callback only counts. It does not delete the picker, so a test can still query the
        // picker after it has asked to be closed.
        auto picker = std::make_unique<LinkedImagePicker>(model.get(), [this] { ++dismissed; });
        // Needed for the isVisible() checks, which are true only when the widget and all its
        // parents are shown.
        picker->show();
        return picker;
    }
    int dismissed = 0;
};

// An Undefined argument leaves its key out, so entry(id) has no documentType and entry(Undefined)
// is an empty object.
QJsonObject entry(const QJsonValue& id, const QJsonValue& type = QJsonValue::Undefined)
{
    QJsonObject out;
    if (!id.isUndefined())
        out.insert(QStringLiteral("id"), id);
    if (!type.isUndefined())
        out.insert(QStringLiteral("documentType"), type);
    return out;
}

} // namespace

TEST(LinkedImagePickerReplies, CandidatesLeaveOutTheOpenDocumentAndOtherTypes)
{
    const QString open = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
    // "b" without a type and "d" with a number as type both stay, while "c" and the capitalised
    // "Image" are dropped. The open id is dropped in either case. The loose string and the entry
    // without an id together give just one empty id.
    const QJsonObject reply{
        {QStringLiteral("documents"),
         QJsonArray{entry(QStringLiteral("a"), QStringLiteral("image")), entry(QStringLiteral("b")),
                    entry(QStringLiteral("c"), QStringLiteral("design")), entry(QStringLiteral("d"), 5),
                    entry(QStringLiteral("e"), QStringLiteral("Image")), entry(open, QStringLiteral("image")),
                    entry(open.toUpper()), QStringLiteral("loose"), entry(QJsonValue::Undefined)}}};
    EXPECT_EQ(LinkedImagePicker::candidates(reply, open),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("d"), QString()}));
    // A missing list, a number and an object in place of the array must each give an empty result.
    for (const QJsonObject& odd : {QJsonObject(), QJsonObject{{QStringLiteral("documents"), 3}},
                                   QJsonObject{{QStringLiteral("documents"), QJsonObject()}}})
        EXPECT_TRUE(LinkedImagePicker::candidates(odd, open).isEmpty());
}

TEST(LinkedImagePickerReplies, PixelSizesAreWholeAndBounded)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Fractions are cut, so 12.9 gives 12 and 0.5 gives 0. Negative, non-numeric, NaN and infinite
    // values give 0. Finite values that are too large, here 1e300 and 9.3e18, stop at the largest
    // signed 64-bit number; converting them unbounded would be undefined in C++.
    const struct {
        QJsonValue width;
        QJsonValue height;
        const char* shown;
    } cases[] = {
        {2480, 3508, "2480 \u00d7 3508 px"},
        {QJsonValue::Undefined, QJsonValue::Undefined, "0 \u00d7 0 px"},
        {12.9, 0.5, "12 \u00d7 0 px"},
        {-4, QStringLiteral("40"), "0 \u00d7 0 px"},
        {nan, inf, "0 \u00d7 0 px"},
        {1e300, 9.3e18, "9223372036854775807 \u00d7 9223372036854775807 px"},
        {9007199254740992.0, true, "9007199254740992 \u00d7 0 px"},
    };
    for (const auto& c : cases) {
        QJsonObject node;
        // Undefined stands for a missing key, which must read as 0.
        if (!c.width.isUndefined())
            node.insert(QStringLiteral("naturalWidth"), c.width);
        if (!c.height.isUndefined())
            node.insert(QStringLiteral("naturalHeight"), c.height);
        EXPECT_EQ(LinkedImagePicker::pixelSize(node), QString::fromUtf8(c.shown));
    }
}

TEST_F(Picker, ListsTheWorkspacesImageDocumentsButNeverTheOpenOne)
{
    // The open document is an image document itself.
    open(imageTable(QStringLiteral("Open one")));
    // The source documents are created before the picker, so they exist when it asks for its list.
    const QString first = server->createDocument(owner, imageTable(QStringLiteral("Beach"), 2480, 3508));
    server->createDocument(owner, ServerProcess::onePageTable()); // a layout
    const QString second = server->createDocument(owner, imageTable(QStringLiteral("Harbour <i>"), 10, 10));
    // Another account's image is not in this workspace.
    server->createDocument(server->signIn(QStringLiteral("Otto")), imageTable(QStringLiteral("Foreign")));

    auto picker = make();
    // Checked before the event loop spins, while the listing is still running: the busy line
    // shows, and the empty state must not appear early.
    EXPECT_TRUE(picker->loading());
    EXPECT_FALSE(picker->statusLabel()->isHidden());
    EXPECT_TRUE(picker->statusLabel()->isVisible());
    EXPECT_EQ(picker->statusLabel()->text(), LinkedImagePicker::findingText);
    EXPECT_FALSE(picker->emptyState()->isVisible());
    ASSERT_TRUE(spinUntil([&] { return !picker->loading(); }));
    EXPECT_FALSE(picker->statusLabel()->isVisible());
    QStringList ids;
    for (const LinkedImage& image : picker->images())
        ids.append(image.id);
    // Both lists are sorted, so the test fixes which documents appear but not their order.
    ids.sort();
    QStringList expected{first, second};
    expected.sort();
    EXPECT_EQ(ids, expected);
    EXPECT_TRUE(picker->error().isEmpty());
    EXPECT_FALSE(picker->emptyState()->isVisible());

    // Titles are plain text; the size line reads the natural size.
    QWidget* row = picker->row(second);
    ASSERT_TRUE(row);
    QStringList texts;
    // Labels without text are skipped. The rest are compared in child order, so the title has to
    // come before the size line.
    for (QLabel* label : row->findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            texts.append(label->text());
        }
    }
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Harbour <i>"), QStringLiteral("10 \u00d7 10 px")}));

    // Searching narrows the rows case-insensitively; no match shows neither rows nor the empty state.
    picker->searchField()->setText(QStringLiteral("bEAC"));
    // "bEAC" matches "Beach" despite its case and does not match "Harbour <i>".
    EXPECT_EQ(picker->shownIDs(), QStringList{first});
    picker->searchField()->setText(QStringLiteral("nothing like it"));
    EXPECT_TRUE(picker->shownIDs().isEmpty());
    // The listing did find images, so an empty search result must not look like an empty
    // workspace.
    EXPECT_FALSE(picker->emptyState()->isVisible());
}

TEST_F(Picker, TheEmptyStateOnlyWhenTheFinishedListingFoundNothing)
{
    open();
    auto picker = make();
    EXPECT_FALSE(picker->emptyState()->isVisible());
    ASSERT_TRUE(spinUntil([&] { return !picker->loading(); }));
    EXPECT_TRUE(picker->emptyState()->isVisible());
    picker->searchField()->setText(QStringLiteral("x"));
    // The empty state depends on the listing and not on the search text, so typing does not hide
    // it.
    EXPECT_TRUE(picker->emptyState()->isVisible());

    // Without a hosted connection: the sentence, no empty state.
    live->stop();
    model->setLive(nullptr);
    auto offline = make();
    // No spinning here: without a connection the picker must have its error set, and not be
    // loading, as soon as it is built.
    EXPECT_FALSE(offline->loading());
    EXPECT_EQ(offline->error(), brevant::LinkImage::notHostedMessage);
    EXPECT_TRUE(offline->errorLabel()->isVisible());
    EXPECT_FALSE(offline->emptyState()->isVisible());
}

TEST_F(Picker, AClickLinksTheRowAndClosesAFailureStaysUntilTheNextClick)
{
    open();
    const QString source = server->createDocument(owner, imageTable(QStringLiteral("Poster")));
    auto picker = make();
    ASSERT_TRUE(spinUntil([&] { return !picker->loading(); }));
    ASSERT_EQ(picker->shownIDs(), QStringList{source});

    // A failing link: the message in the error line, the sheet open.
    picker->choose(QStringLiteral("not-a-document"));
    // The id given to choose() is not one of the listed rows, so this also covers an id the
    // listing never offered.
    ASSERT_TRUE(spinUntil([&] { return !picker->placing(); }));
    EXPECT_EQ(picker->error(), LinkedImage::invalidLinkMessage);
    EXPECT_TRUE(picker->errorLabel()->isVisible());
    EXPECT_EQ(dismissed, 0);

    // Taken after the failed attempt, so the size check at the end counts only what the successful
    // link adds.
    const QJsonObject before = model->document();
    auto* row = qobject_cast<QPushButton*>(picker->row(source));
    ASSERT_TRUE(row);
    row->click();
    // State right after the click: the earlier error is gone, the status line now carries the
    // linking text, and the row is disabled so that a second click cannot start another link.
    EXPECT_TRUE(picker->placing());
    EXPECT_TRUE(picker->error().isEmpty());
    EXPECT_FALSE(picker->errorLabel()->isVisible());
    EXPECT_EQ(picker->statusLabel()->text(), LinkedImagePicker::linkingText);
    EXPECT_FALSE(row->isEnabled());
    ASSERT_TRUE(spinUntil([&] { return !picker->placing(); }, 60000));
    // Exactly one dismissal, and only for the link that succeeded; the failure before it left the
    // count at 0.
    EXPECT_EQ(dismissed, 1);
    EXPECT_TRUE(picker->error().isEmpty());
    // The link adds a single entry to the document.
    EXPECT_EQ(model->document().size(), before.size() + 1);
}

TEST_F(Picker, CancelDuringALinkClosesAndPlacesNothing)
{
    open();
    const QString source = server->createDocument(owner, imageTable(QStringLiteral("Poster")));
    auto picker = make();
    ASSERT_TRUE(spinUntil([&] { return !picker->loading(); }));
    const QJsonObject before = model->document();
    picker->choose(source);
    // Makes sure the link is still running; otherwise the cancel below would test nothing.
    ASSERT_TRUE(picker->placing());
    picker->cancelButton()->click();
    // Cancelling takes effect at once, with no event loop turn between the click and these checks.
    EXPECT_EQ(dismissed, 1);
    EXPECT_FALSE(picker->placing());
    // The link noticed and changed nothing, however long it is given.
    QTest::qWait(1500);
    // qWait() keeps processing events for 1500 ms, so a late reply has the chance to arrive and
    // would show up here as a changed document.
    EXPECT_EQ(model->document(), before);

    // Closing the sheet mid-link stops it too.
    auto closing = make();
    ASSERT_TRUE(spinUntil([&] { return !closing->loading(); }));
    // The picker is destroyed while its link is running. Whatever finishes later must neither
    // touch the deleted picker nor place a layer.
    closing->choose(source);
    closing.reset();
    QTest::qWait(1500);
    EXPECT_EQ(model->document(), before);
}
