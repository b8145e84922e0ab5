// Linking and updating linked images in a hosted layout on the real workspace server:
// refusals before any request, the new layer's order, name, size and selection, the
// checks after each wait (page, account, the layer itself), and cancellation.
#include "LinkServer.h"

#include "core/BrevantError.h"
#include "hosted/CollaborationAPI.h"
#include "canvas/CanvasInsertMenu.h"
#include "links/LinkImage.h"

#include <QAction>
#include <QJsonArray>
#include <QMenu>

using namespace brevant;
using namespace links_test;

namespace {

// An update may change these keys of a layer and no others. The update test compares each key
// outside this list with its value before the update, so a link value that is written but not
// listed here shows up there as a stray change.
const QStringList kLinkKeys{QStringLiteral("src"),           QStringLiteral("rastrel"),
                            QStringLiteral("naturalWidth"),  QStringLiteral("naturalHeight"),
                            QStringLiteral("linkedImageID"), QStringLiteral("linkedImageTitle"),
                            QStringLiteral("linkRevision")};

// Without an order the node has no "order" key at all, rather than a null, which is what the case
// with one missing order needs.
QJsonObject rect(const QString& page, const std::optional<double>& order)
{
    QJsonObject node{{QStringLiteral("kind"), QStringLiteral("rect")},
                     {QStringLiteral("page"), page},
                     {QStringLiteral("x"), 10},
                     {QStringLiteral("y"), 10},
                     {QStringLiteral("width"), 20},
                     {QStringLiteral("height"), 20}};
    if (order)
        node.insert(QStringLiteral("order"), *order);
    return node;
}

// The new nodes of the document since `before`.
QStringList added(const QJsonObject& before, const QJsonObject& after)
{
    // Compares keys only: a node whose values changed is not reported, and neither is one that was
    // removed.
    QStringList out;
    for (auto it = after.begin(); it != after.end(); ++it) {
        if (!before.contains(it.key()))
            out.append(it.key());
    }
    return out;
}

// Adds a blocking way to run the linkImage coroutine, so that a test can act in the middle of a
// link and still read the result as a plain value.
class Linking : public LinkServer {
protected:
    // Runs linkImage to its end: its failure's sentence, none on success.
    std::optional<QString> link(const QString& source, const std::optional<QString>& replacing = std::nullopt,
                                std::shared_ptr<Cancellation> cancellation = {},
                                const std::function<void()>& meanwhile = {})
    {
        // The runner writes both of these through references; `done` is what the wait below
        // watches, and `failure` stays empty on success.
        std::optional<QString> failure;
        bool done = false;
        // The lambda captures nothing and takes its state as parameters, because a coroutine keeps
        // its parameters in its own frame but reaches captures through the lambda object. It
        // catches the exception so that `done` is set after a failure too; otherwise a refused
        // link would look like one that never ends.
        auto runner = [](QCoro::Task<void> task, std::optional<QString>& out, bool& finished) -> QCoro::Task<void> {
            try {
                co_await task;
            } catch (const std::exception& error) {
                out = describeFailure(error);
            }
            finished = true;
        };
        // A QCoro task starts at once, so linkImage has already run to its first suspension when
        // this line returns. `meanwhile` therefore falls within that wait, before the event loop
        // below can deliver an answer.
        auto running = runner(linkImage(*model, source, replacing, std::move(cancellation)), failure, done);
        if (meanwhile)
            meanwhile();
        // The limit is three times the usual 20 seconds of spinUntil, since one link may take
        // several requests to the server process.
        EXPECT_TRUE(spinUntil([&] { return done; }, 60000));
        return failure;
    }
};

} // namespace

// The layout's own id as the source is refused with the same sentence as a document without a
// connection. The upper-case id must be refused too, so the comparison may not depend on letter
// case.
TEST_F(Linking, LinkingTheOpenDocumentOrWithoutAConnectionIsRefusedBeforeAnyRequest)
{
    open();
    const QJsonObject before = model->document();
    for (const QString& id : {doc, doc.toUpper()})
        EXPECT_EQ(link(id), brevant::LinkImage::notHostedMessage) << id.toStdString();

    // Without the connection (a document that is not hosted) nothing is asked either.
    live->stop();
    // The fixture keeps its own pointer to the connection, so TearDown calls stop() on it a second
    // time.
    model->setLive(nullptr);
    // The source really exists on the server, which rules out an unknown document as the cause of
    // the refusal.
    const QString source = server->createDocument(owner, imageTable(QStringLiteral("Poster")));
    EXPECT_EQ(link(source), brevant::LinkImage::notHostedMessage);
    EXPECT_EQ(model->document(), before);
}

// The new order is the highest one on the page plus 1, with an empty page counting as 0. Orders 0,
// 3 and 7 give 8, and the node without an order does not disturb that. Orders -4 and -2 give -1,
// which shows that the highest order is not raised to 0 first.
TEST_F(Linking, ANewLayerTakesTheNextOrderTheTitleAndTheFittedNaturalSize)
{
    const struct {
        const char* what;
        QList<std::optional<double>> orders;
        double expected;
    } cases[] = {
        {"an empty page", {}, 1},
        {"orders 0, 3, 7 and one missing", {0, 3, 7, std::nullopt}, 8},
        {"negative orders", {-4, -2}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QJsonObject layout = ServerProcess::onePageTable();
        for (qsizetype i = 0; i < c.orders.size(); ++i)
            layout.insert(QStringLiteral("rect-%1").arg(i), rect(QStringLiteral("page-1"), c.orders[i]));
        // A layer of another page never counts.
        layout.insert(QStringLiteral("page-2"), ServerProcess::onePageTable().value(QStringLiteral("page-1")));
        // Were this layer counted, every case would expect 51.
        layout.insert(QStringLiteral("far"), rect(QStringLiteral("page-2"), 50));
        open(layout);
        // The markup in the title must come back letter for letter in the layer's name and linked
        // title, neither stripped nor escaped.
        const QString source = server->createDocument(owner, imageTable(QStringLiteral("Poster <b>1</b>"), 1680, 840));
        const QJsonObject before = model->document();
        const std::optional<QString> failure = link(source);
        // The streamed message is evaluated only when the assertion fails, and then `failure`
        // holds a value to dereference.
        ASSERT_FALSE(failure) << failure->toStdString();
        const QStringList ids = added(before, model->document());
        // This must end the test on any other count, because ids[0] is read next.
        ASSERT_EQ(ids.size(), 1);
        const QJsonObject node = model->document().value(ids[0]).toObject();
        EXPECT_EQ(node.value(QStringLiteral("kind")).toString(), QStringLiteral("image"));
        EXPECT_EQ(node.value(QStringLiteral("page")).toString(), QStringLiteral("page-1"));
        EXPECT_EQ(node.value(QStringLiteral("order")).toDouble(), c.expected);
        EXPECT_EQ(node.value(QStringLiteral("name")).toString(), QStringLiteral("Poster <b>1</b>"));
        EXPECT_EQ(node.value(QStringLiteral("linkedImageID")).toString(), source);
        EXPECT_EQ(node.value(QStringLiteral("linkedImageTitle")).toString(), QStringLiteral("Poster <b>1</b>"));
        EXPECT_EQ(node.value(QStringLiteral("naturalWidth")).toDouble(), 1680);
        EXPECT_EQ(node.value(QStringLiteral("naturalHeight")).toDouble(), 840);
        // 1680 × 840 on a 420 × 594 page: a quarter, centred.
        EXPECT_DOUBLE_EQ(node.value(QStringLiteral("width")).toDouble(), 420);
        // The width decides the scale: 420 / 1680 = 0.25 is smaller than 594 / 840, about 0.71.
        // The height is then 840 × 0.25 = 210, and the 384 left over is split into 192 above and
        // 192 below, with nothing left at the sides.
        EXPECT_DOUBLE_EQ(node.value(QStringLiteral("height")).toDouble(), 210);
        EXPECT_DOUBLE_EQ(node.value(QStringLiteral("x")).toDouble(), 0);
        EXPECT_DOUBLE_EQ(node.value(QStringLiteral("y")).toDouble(), 192);
        // The source was created and never edited, so its revision is still 0.
        EXPECT_EQ(node.value(QStringLiteral("linkRevision")).toDouble(), 0);
        // The copy is the layout's own: both references name this document.
        const QString prefix = QStringLiteral("brevant-asset:") + doc + QLatin1Char(':');
        EXPECT_TRUE(node.value(QStringLiteral("src")).toString().startsWith(prefix));
        EXPECT_TRUE(node.value(QStringLiteral("rastrel")).toString().startsWith(prefix));
        // Selected, with the select tool, in one undo step.
        EXPECT_EQ(model->selectionIDs(), QSet<QString>{ids[0]});
        EXPECT_EQ(model->tool(), EditorTool::select);
        EXPECT_EQ(model->undoLabel(), QStringLiteral("Link image"));
        // Called by hand because the next case calls open() again, and the old connection has to
        // stop before its model is replaced. The framework calls it once more after the last case,
        // when `live` is already null and there is nothing to stop.
        TearDown();
    }
}

// A source without a title gives both the name and the linked title the word "Image". The revision
// must be the one the source has when it is linked: 0 for the untouched document, 1 after one
// accepted edit.
TEST_F(Linking, AnUntitledSourceIsImageAndTheRevisionIsTheSources)
{
    open();
    const QString untitled = server->createDocument(owner, imageTable(std::nullopt));
    ASSERT_FALSE(link(untitled));
    const QString edited = server->createDocument(owner, imageTable(QStringLiteral("First")));
    {
        LiveClient peer(server->liveUrl());
        peer.hello(owner, edited, QStringLiteral("actor-p"));
        ASSERT_TRUE(peer.take(QStringLiteral("snapshot")));
        peer.send(editFrame(QStringLiteral("op-1"), QStringLiteral("actor-p"), 0, QStringLiteral("project"),
                            QStringLiteral("title"), QStringLiteral("Second")));
        // Waiting for the answer makes sure the server has taken the edit before the link reads
        // the source. Without it the link could still find "First" at revision 0.
        ASSERT_TRUE(peer.answer(QStringLiteral("op-1")));
    }
    ASSERT_FALSE(link(edited));
    // Both layers sit in the same document and only the later one is still selected, so they are
    // told apart by their source. Nodes that link nothing share one empty key that is not looked
    // up.
    QHash<QString, QJsonObject> linked;
    for (const QJsonObject& node : nodes())
        linked.insert(node.value(QStringLiteral("linkedImageID")).toString(), node);
    EXPECT_EQ(linked.value(untitled).value(QStringLiteral("linkedImageTitle")).toString(), QStringLiteral("Image"));
    EXPECT_EQ(linked.value(untitled).value(QStringLiteral("name")).toString(), QStringLiteral("Image"));
    EXPECT_EQ(linked.value(untitled).value(QStringLiteral("linkRevision")).toDouble(), 0);
    EXPECT_EQ(linked.value(edited).value(QStringLiteral("linkedImageTitle")).toString(), QStringLiteral("Second"));
    EXPECT_EQ(linked.value(edited).value(QStringLiteral("linkRevision")).toDouble(), 1);
}

// Each change is made while linkImage waits, so it has to be noticed by a check after the wait.
// Every block puts back what it changed, because the next block, and the successful link at the
// end, start from the same state.
TEST_F(Linking, AChangeOfPageOrAccountOrACancellationDuringTheCopyPlacesNothing)
{
    open();
    QJsonObject second = ServerProcess::onePageTable().value(QStringLiteral("page-1")).toObject();
    model->command({{QStringLiteral("type"), QStringLiteral("add")},
                    {QStringLiteral("id"), QStringLiteral("page-2")},
                    {QStringLiteral("values"), second},
                    {QStringLiteral("label"), QStringLiteral("Add page")}});
    // The link has to start on page-1, whichever page is current after the add.
    model->choosePage(QStringLiteral("page-1"), false);
    const QString source = server->createDocument(owner, imageTable(QStringLiteral("Poster")));
    const QJsonObject before = model->document();

    // page-2 is a real, usable page, so what is refused here is the change itself and not the lack
    // of a page to place on.
    EXPECT_EQ(link(source, std::nullopt, {}, [&] { model->choosePage(QStringLiteral("page-2"), false); }),
              brevant::LinkImage::pageChangedMessage);
    EXPECT_EQ(model->document(), before);

    model->choosePage(QStringLiteral("page-1"), false);
    // Kept so that the real session can be put back; with the replaced one the later links of this
    // test would be refused as well.
    const QByteArray token = keys->items.value(server->base() + QStringLiteral("session"));
    EXPECT_EQ(link(source, std::nullopt, {},
                   [&] { keys->items[server->base() + QStringLiteral("session")] = QByteArray("another-account"); }),
              brevant::LinkImage::changedMessage);
    EXPECT_EQ(model->document(), before);
    keys->items[server->base() + QStringLiteral("session")] = token;

    // A raster session being opened stops the link as well.
    EXPECT_EQ(link(source, std::nullopt, {}, [&] { model->setOpeningPixelImage(true); }),
              brevant::LinkImage::changedMessage);
    model->setOpeningPixelImage(false);
    EXPECT_EQ(model->document(), before);

    // The test and linkImage share this one object, so cancelling it here reaches the running
    // link. Only the fact of a failure is checked, not its sentence.
    auto cancellation = std::make_shared<Cancellation>();
    const std::optional<QString> cancelled = link(source, std::nullopt, cancellation, [&] { cancellation->cancel(); });
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(model->document(), before);

    // And with nothing in the way the same source links.
    EXPECT_FALSE(link(source));
    // One new node also proves that the refusals above came from the changes and not from an
    // unusable source.
    EXPECT_EQ(added(before, model->document()).size(), 1);
}

// An update passes the layer's id as `replacing`. The layer is first given a position and a name
// of its own, so an update that placed it afresh, or copied the title into the name again, would
// be caught.
TEST_F(Linking, AnUpdateWritesOnlyTheSevenLinkValuesOfAnUnchangedLayer)
{
    open();
    const QString source = server->createDocument(owner, imageTable(QStringLiteral("Poster"), 300, 200));
    ASSERT_FALSE(link(source));
    // A successful link leaves its new layer selected, which is how the test learns the id.
    const QString layer = *model->selection();
    model->patch({{QStringLiteral("x"), 33}, {QStringLiteral("name"), QStringLiteral("Mine")}}, layer,
                 QStringLiteral("Move"));
    // Taken after the patch, so the user's own x and name are part of what must survive.
    const QJsonObject placed = model->document().value(layer).toObject();

    // The source changes: a new title, size and picture.
    {
        LiveClient peer(server->liveUrl());
        peer.hello(owner, source, QStringLiteral("actor-u"));
        ASSERT_TRUE(peer.take(QStringLiteral("snapshot")));
        peer.send(editFrame(QStringLiteral("op-1"), QStringLiteral("actor-u"), 0, QStringLiteral("project"),
                            QStringLiteral("title"), QStringLiteral("Poster, later")));
        ASSERT_TRUE(peer.answer(QStringLiteral("op-1")));
        peer.send(editFrame(QStringLiteral("op-2"), QStringLiteral("actor-u"), 1, QStringLiteral("image-1"),
                            QStringLiteral("src"), pngDataURL(QSize(5, 5), Qt::blue)));
        // Two accepted edits take the source from revision 0 to 2, the number expected of the
        // updated layer below.
        ASSERT_TRUE(peer.answer(QStringLiteral("op-2")));
    }
    const QJsonObject before = model->document();
    const std::optional<QString> failure = link(source, layer);
    ASSERT_FALSE(failure) << failure->toStdString();
    const QJsonObject updated = model->document().value(layer).toObject();
    EXPECT_EQ(model->undoLabel(), QStringLiteral("Update linked image"));
    EXPECT_EQ(updated.value(QStringLiteral("linkedImageTitle")).toString(), QStringLiteral("Poster, later"));
    EXPECT_EQ(updated.value(QStringLiteral("linkRevision")).toDouble(), 2);
    // The source's picture has other bytes now, so the layer must refer to another stored copy.
    EXPECT_NE(updated.value(QStringLiteral("src")), placed.value(QStringLiteral("src")));
    EXPECT_FALSE(updated.contains(QStringLiteral("linkPinned")));
    for (auto it = placed.begin(); it != placed.end(); ++it) {
        if (!kLinkKeys.contains(it.key())) {
            EXPECT_EQ(updated.value(it.key()), it.value()) << it.key().toStdString();
        }
    }
    // The loop above walks the old keys and cannot see one that the update added; the equal count
    // covers that.
    EXPECT_EQ(updated.size(), placed.size());
    // No other node changed.
    for (auto it = before.begin(); it != before.end(); ++it) {
        if (it.key() != layer) {
            EXPECT_EQ(model->document().value(it.key()), it.value()) << it.key().toStdString();
        }
    }
}

// A layer is updated only if it is still as it was when the update began. Even a change that has
// nothing to do with the link, such as x = 77, ends it, and the user's change stays in place.
TEST_F(Linking, AnUpdateOfALayerChangedMeanwhileOrNotLinkedThereKeepsTheOldCopy)
{
    open();
    const QString source = server->createDocument(owner, imageTable(QStringLiteral("Poster")));
    const QString other = server->createDocument(owner, imageTable(QStringLiteral("Other")));
    ASSERT_FALSE(link(source));
    const QString layer = *model->selection();
    const struct {
        const char* what;
        QJsonObject change;
    } meanwhile[] = {
        {"moved", {{QStringLiteral("x"), 77}}},
        {"renamed", {{QStringLiteral("name"), QStringLiteral("Renamed")}}},
        {"locked", {{QStringLiteral("locked"), true}}},
        {"pinned", {{QStringLiteral("linkPinned"), true}}},
    };
    for (const auto& c : meanwhile) {
        SCOPED_TRACE(c.what);
        const std::optional<QString> failure =
            link(source, layer, {}, [&] { model->patch(c.change, layer, QStringLiteral("Change")); });
        EXPECT_EQ(failure, brevant::LinkImage::updateChangedMessage);
        const QJsonObject now = model->document().value(layer).toObject();
        for (auto it = c.change.begin(); it != c.change.end(); ++it)
            EXPECT_EQ(now.value(it.key()), it.value());
        // A refused update adds no undo step of its own, so a single undo takes back the patch and
        // the next case starts from the linked layer again.
        model->undo();
    }
    // Already locked or pinned, linked to another source, or gone: refused as well.
    const QJsonObject kept = model->document().value(layer).toObject();
    // The other source exists on the server; it is refused because this layer links a different
    // one.
    EXPECT_EQ(link(other, layer), brevant::LinkImage::updateChangedMessage);
    EXPECT_EQ(link(source, QStringLiteral("no-such-layer")), brevant::LinkImage::updateChangedMessage);
    model->patch({{QStringLiteral("linkPinned"), true}}, layer, QStringLiteral("Pin"));
    EXPECT_EQ(link(source, layer), brevant::LinkImage::updateChangedMessage);
    model->undo();
    EXPECT_EQ(model->document().value(layer).toObject(), kept);
}

// Calls applyImageLink directly, without a copy or a request, to reach refusals that depend on the
// values and the page alone.
TEST_F(Linking, TheApplyStepRefusesAReadOnlyPageAndAnEngineThatPlacesNothing)
{
    open();
    QJsonObject values{
        {QStringLiteral("src"), QStringLiteral("x")}, {QStringLiteral("rastrel"), QStringLiteral("{}")},
        {QStringLiteral("naturalWidth"), 0},          {QStringLiteral("naturalHeight"), 10},
        {QStringLiteral("linkedImageID"), doc},       {QStringLiteral("linkedImageTitle"), QStringLiteral("T")},
        {QStringLiteral("linkRevision"), 0}};
    const QJsonObject before = model->document();
    // The engine refuses a size of 0: its sentence passes through and nothing is added.
    try {
        applyImageLink(*model, values, std::nullopt, std::nullopt);
        // Reached only when nothing was thrown; without it a wrongly placed image would let the
        // test pass.
        ADD_FAILURE() << "a size of 0 was placed";
    } catch (const BrevantError& error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral("The image width and height must be whole numbers from 1 to 131,072 pixels."));
    }
    EXPECT_EQ(model->document(), before);
    // The values still hold the width of 0, so getting the page's sentence this time shows that
    // the page is checked before the size.
    model->choosePage(QStringLiteral("no-page"), false);
    try {
        applyImageLink(*model, values, std::nullopt, std::nullopt);
        ADD_FAILURE() << "placed without a page";
    } catch (const BrevantError& error) {
        EXPECT_EQ(error.message(), brevant::LinkImage::notEditableMessage);
    }
}

// The item appears once a picker is registered, and is then present but disabled whenever the
// model cannot take a new image. Registration is static and outlives a test, so the unregistered
// state has to be checked first.
TEST_F(Linking, TheInsertMenuOffersLinkImageWhileANewImageCanGoOnThePage)
{
    open();
    // Finds the item by its exact text, which ends in the single ellipsis character and not in
    // three dots. Null means the item is not offered.
    const auto linkItem = [](QMenu& menu) -> QAction* {
        for (QAction* action : menu.actions()) {
            if (action->text() == QStringLiteral("Link Image\u2026"))
                return action;
        }
        return nullptr;
    };
    {
        // Not offered before the picker is registered.
        QMenu menu;
        CanvasInsertMenu::fill(&menu, model.get());
        EXPECT_FALSE(linkItem(menu));
    }
    int opened = 0;
    CanvasInsertMenu::setOffersLinkedImages([&](EditorModel&) { ++opened; });
    const struct {
        const char* what;
        std::function<void()> set;
        std::function<void()> reset;
        bool enabled;
    } cases[] = {
        {"a live page of a writable layout", [] {}, [] {}, true},
        {"a raster session being opened", [&] { model->setOpeningPixelImage(true); },
         [&] { model->setOpeningPixelImage(false); }, false},
        {"no page", [&] { model->choosePage(QStringLiteral("no-page"), false); },
         [&] { model->choosePage(QStringLiteral("page-1"), false); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.set();
        EXPECT_EQ(model->canCreateImageCanvas(), c.enabled);
        QMenu menu;
        // Filled into a new menu after the case has set its state, so the item reflects that state
        // and no earlier items are in the way.
        CanvasInsertMenu::fill(&menu, model.get());
        QAction* item = linkItem(menu);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->isEnabled(), c.enabled);
        const int before = opened;
        // A disabled QAction ignores trigger(), so the count must stay as it was in the two
        // disabled cases.
        item->trigger();
        EXPECT_EQ(opened, before + (c.enabled ? 1 : 0));
        c.reset();
    }
    // The registered callback refers to the local `opened`, so it must be withdrawn before this
    // frame ends.
    CanvasInsertMenu::setOffersLinkedImages({});
}
