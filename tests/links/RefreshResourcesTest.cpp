// Refreshing, relinking and pinning linked layers in a hosted layout on the real
// workspace server: which layers are updated, one copy per source, the pin written
// with the copy in one step, and the refusals that leave every layer as it was.
#include "LinkServer.h"

#include "core/BrevantError.h"
#include "hosted/CollaborationAPI.h"
#include "links/RefreshResources.h"

#include <QJsonArray>

using namespace brevant;
using namespace links_test;

namespace {

// The values a copy may write into a layer. linkPinned isn't among them, so an unpinned refresh
// that touched the pin, or another value such as x, fails the comparison built on this list.
const QStringList kLinkKeys{QStringLiteral("src"),           QStringLiteral("rastrel"),
                            QStringLiteral("naturalWidth"),  QStringLiteral("naturalHeight"),
                            QStringLiteral("linkedImageID"), QStringLiteral("linkedImageTitle"),
                            QStringLiteral("linkRevision")};

class Refreshing : public LinkServer {
protected:
    // A linked layer as an earlier link left it: an old picture and title.
    void addLinked(const QString& id, const QString& source, const QJsonObject& extra = {})
    {
        // The width of 4 and the title Old differ from what the sources here hand over, so a layer
        // left alone can be told from an updated one. The extra values are laid on top and can
        // replace any of these.
        QJsonObject values{{QStringLiteral("kind"), QStringLiteral("image")},
                           {QStringLiteral("page"), QStringLiteral("page-1")},
                           {QStringLiteral("x"), 10},
                           {QStringLiteral("y"), 10},
                           {QStringLiteral("width"), 40},
                           {QStringLiteral("height"), 30},
                           {QStringLiteral("order"), 1},
                           {QStringLiteral("src"), pngDataURL(QSize(4, 3), Qt::green)},
                           {QStringLiteral("naturalWidth"), 4},
                           {QStringLiteral("naturalHeight"), 3},
                           {QStringLiteral("linkedImageID"), source},
                           {QStringLiteral("linkedImageTitle"), QStringLiteral("Old")},
                           {QStringLiteral("linkRevision"), 0}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            values.insert(it.key(), it.value());
        model->command({{QStringLiteral("type"), QStringLiteral("add")},
                        {QStringLiteral("id"), id},
                        {QStringLiteral("values"), values},
                        {QStringLiteral("label"), QStringLiteral("Add")}});
        ASSERT_TRUE(model->document().contains(id));
    }

    // Runs refreshResources to its end: its failure's sentence, none on success.
    std::optional<QString> refresh(const QHash<QString, QString>& links = {},
                                   const std::optional<QString>& version = std::nullopt,
                                   const std::function<void()>& meanwhile = {})
    {
        std::optional<QString> failure;
        bool done = false;
        // The coroutine gets everything as parameters because captures would live in the lambda
        // object and not in the coroutine's frame. It writes to failure and done by reference, so
        // both have to outlive it.
        auto runner = [](QCoro::Task<void> task, std::optional<QString>& out, bool& finished) -> QCoro::Task<void> {
            try {
                co_await task;
            } catch (const std::exception& error) {
                out = describeFailure(error);
            }
            finished = true;
        };
        // A QCoro task starts at once and runs up to its first wait, so meanwhile() acts while the
        // call is already under way. The loop below then drives it to its end, for at most 60
        // seconds.
        auto running = runner(refreshResources(*model, links, version), failure, done);
        if (meanwhile)
            meanwhile();
        EXPECT_TRUE(spinUntil([&] { return done; }, 60000));
        return failure;
    }

    QJsonObject layer(const QString& id) const { return model->document().value(id).toObject(); }

    // The source gets a new title and picture through a second client.
    void edit(const QString& source, const QString& title)
    {
        LiveClient peer(server->liveUrl());
        peer.hello(owner, source, QStringLiteral("actor-e"));
        ASSERT_TRUE(peer.take(QStringLiteral("snapshot")));
        peer.send(editFrame(QStringLiteral("op-1"), QStringLiteral("actor-e"), 0, QStringLiteral("project"),
                            QStringLiteral("title"), title));
        // Waiting for the answer means that a refresh started afterwards finds the new title. The
        // operation id and the 0 are fixed, and each source is edited at most once in these tests.
        ASSERT_TRUE(peer.answer(QStringLiteral("op-1")));
    }

    // Saves the source as it stands now, so a test that wants the version to differ from the
    // current state has to call this before edit().
    QString saveVersion(const QString& source)
    {
        const HttpReply named = server->api("POST", QStringLiteral("documents/%1/versions").arg(source), owner,
                                            QJsonObject{{QStringLiteral("label"), QStringLiteral("First")}});
        EXPECT_EQ(named.status, 200) << named.raw.constData();
        return named.body.value(QStringLiteral("id")).toString();
    }
};

} // namespace

TEST_F(Refreshing, CallsThatUpdateNothingOrAreRefusedLeaveTheDocumentAsItWas)
{
    open();
    const QString source = server->createDocument(owner, imageTable(QStringLiteral("Poster")));
    const QString other = server->createDocument(owner, imageTable(QStringLiteral("Other")));
    // A well-formed id that no source here has. In the cases that break another rule the sentence
    // for that rule is expected, so just the last one gets as far as the server's answer.
    const QString unknownVersion = QStringLiteral("5b3c1f6e-2d4a-4b8e-9c7d-0a1b2c3d4e5f");
    addLinked(QStringLiteral("pinned"), source, {{QStringLiteral("linkPinned"), true}});
    // The number 1 counts as locked, just as true does in the update test below. The detached
    // layer is marked by its empty linkedImageID.
    addLinked(QStringLiteral("locked"), source, {{QStringLiteral("locked"), 1}});
    addLinked(QStringLiteral("deleted"), source, {{QStringLiteral("deleted"), true}});
    addLinked(QStringLiteral("detached"), QString(), {{QStringLiteral("linkedImageTitle"), QString()}});
    addLinked(QStringLiteral("live"), source);
    // Taken after the layers are added, since adding them is labelled as well. Comparing it later
    // catches a step that enters the undo list without changing a value.
    const QString undoBefore = model->undoLabel();
    // A relink needs a layer that is present, already linked and neither pinned, locked nor
    // deleted. A version goes with exactly one link, and that link has to name the source the
    // layer has now, so pinning can't relink in the same call.
    const struct {
        const char* what;
        QHash<QString, QString> links;
        std::optional<QString> version;
        std::optional<QString> failure;
    } cases[] = {
        {"relinking a pinned layer",
         {{QStringLiteral("pinned"), other}},
         std::nullopt,
         RefreshResources::layerChangedMessage},
        {"relinking a locked layer",
         {{QStringLiteral("locked"), other}},
         std::nullopt,
         RefreshResources::layerChangedMessage},
        {"relinking a deleted layer",
         {{QStringLiteral("deleted"), other}},
         std::nullopt,
         RefreshResources::layerChangedMessage},
        {"relinking a detached layer",
         {{QStringLiteral("detached"), other}},
         std::nullopt,
         RefreshResources::layerChangedMessage},
        {"relinking a missing layer",
         {{QStringLiteral("gone"), other}},
         std::nullopt,
         RefreshResources::layerChangedMessage},
        {"relinking to the open document",
         {{QStringLiteral("live"), doc}},
         std::nullopt,
         RefreshResources::separateMessage},
        {"relinking to the open document in upper case",
         {{QStringLiteral("live"), doc.toUpper()}},
         std::nullopt,
         RefreshResources::separateMessage},
        {"a version with two links",
         {{QStringLiteral("live"), source}, {QStringLiteral("pinned"), source}},
         unknownVersion,
         RefreshResources::oneLinkMessage},
        {"a version without links", {}, unknownVersion, RefreshResources::oneLinkMessage},
        {"pinning to a source the layer does not link",
         {{QStringLiteral("live"), other}},
         unknownVersion,
         RefreshResources::relinkedMessage},
        {"pinning a version the source does not have",
         {{QStringLiteral("live"), source}},
         unknownVersion,
         QStringLiteral("This version does not exist in this document.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QJsonObject before = model->document();
        EXPECT_EQ(refresh(c.links, c.version), c.failure);
        EXPECT_EQ(model->document(), before);
        EXPECT_EQ(model->undoLabel(), undoBefore);
    }

    // Without the connection nothing is asked.
    const QJsonObject before = model->document();
    // The layer called live could still be updated, so the refusal comes from the missing
    // connection and not from a lack of work.
    live->stop();
    model->setLive(nullptr);
    EXPECT_EQ(refresh(), RefreshResources::notHostedMessage);
    EXPECT_EQ(model->document(), before);
}

// Having nothing to update is a success and not a failure, but it mustn't leave an empty step in
// the undo list.
TEST_F(Refreshing, ADocumentWithoutLinksSubmitsNothing)
{
    open();
    const QString undoBefore = model->undoLabel();
    const QJsonObject before = model->document();
    EXPECT_EQ(refresh(), std::nullopt);
    EXPECT_EQ(model->document(), before);
    EXPECT_EQ(model->undoLabel(), undoBefore);
}

TEST_F(Refreshing, UpdateUnpinnedSkipsPinnedLockedDeletedAndDetachedLayersAndCopiesEachSourceOnce)
{
    open();
    const QString source = server->createDocument(owner, imageTable(QStringLiteral("Poster")));
    const QString second = server->createDocument(owner, imageTable(QStringLiteral("Second"), 320, 240));
    edit(source, QStringLiteral("Poster, later"));
    for (const QString& id : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")})
        addLinked(id, id == u"b" ? source.toUpper() : source); // ids in either case are one source
    addLinked(QStringLiteral("d"), second);
    addLinked(QStringLiteral("pinned"), source, {{QStringLiteral("linkPinned"), true}});
    addLinked(QStringLiteral("locked"), source, {{QStringLiteral("locked"), true}});
    addLinked(QStringLiteral("deleted"), source, {{QStringLiteral("deleted"), 1}});
    addLinked(QStringLiteral("detached"), QString());
    const QJsonObject before = model->document();

    ASSERT_EQ(refresh(), std::nullopt);
    EXPECT_EQ(model->undoLabel(), RefreshResources::label);
    for (const QString& id :
         {QStringLiteral("pinned"), QStringLiteral("locked"), QStringLiteral("deleted"), QStringLiteral("detached")})
        EXPECT_EQ(layer(id), before.value(id).toObject()) << id.toStdString();
    const QJsonObject a = layer(QStringLiteral("a"));
    EXPECT_EQ(a.value(QStringLiteral("linkedImageTitle")).toString(), QStringLiteral("Poster, later"));
    // The one edit moved the source from revision 0 to 1, and the width of 640 is the source's, in
    // place of the 4 that addLinked() wrote.
    EXPECT_EQ(a.value(QStringLiteral("linkRevision")).toDouble(), 1);
    EXPECT_EQ(a.value(QStringLiteral("naturalWidth")).toDouble(), 640);
    // The reference names the layout and not the source: the picture's bytes were copied into the
    // open document.
    EXPECT_TRUE(a.value(QStringLiteral("src")).toString().startsWith(QStringLiteral("brevant-asset:") + doc));
    // One copy serves every layer of the source: the same values, whatever case the id has.
    for (const QString& id : {QStringLiteral("b"), QStringLiteral("c")}) {
        // linkedImageID is in the list, so b, which was added with an upper-case id, must now hold
        // the same spelling as a.
        for (const QString& key : kLinkKeys)
            EXPECT_EQ(layer(id).value(key), a.value(key)) << id.toStdString() << " " << key.toStdString();
    }
    const QJsonObject d = layer(QStringLiteral("d"));
    EXPECT_EQ(d.value(QStringLiteral("linkedImageTitle")).toString(), QStringLiteral("Second"));
    EXPECT_EQ(d.value(QStringLiteral("naturalWidth")).toDouble(), 320);
    // Only link values changed, and one undo restores all four layers.
    for (auto it = a.begin(); it != a.end(); ++it) {
        if (!kLinkKeys.contains(it.key())) {
            EXPECT_EQ(it.value(), before.value(QStringLiteral("a")).toObject().value(it.key()))
                << it.key().toStdString();
        }
    }
    // A single undo suffices only if the four layers, fed by two sources, were written as one
    // step.
    model->undo();
    EXPECT_EQ(model->document(), before);
}

// The order matters: the version is saved under the first title and the source is edited
// afterwards, so Saved title can come from the version alone and Later title from the current
// state.
TEST_F(Refreshing, PinningWritesThePinWithTheVersionsCopyInOneStep)
{
    open();
    const QString source = server->createDocument(owner, imageTable(QStringLiteral("Saved title")));
    const QString version = saveVersion(source);
    edit(source, QStringLiteral("Later title"));
    addLinked(QStringLiteral("layer"), source);
    addLinked(QStringLiteral("neighbour"), source);
    const QJsonObject before = model->document();

    ASSERT_EQ(refresh({{QStringLiteral("layer"), source}}, version), std::nullopt);
    EXPECT_EQ(model->undoLabel(), RefreshResources::label);
    const QJsonObject pinned = layer(QStringLiteral("layer"));
    EXPECT_EQ(pinned.value(QStringLiteral("linkPinned")), QJsonValue(true));
    EXPECT_EQ(pinned.value(QStringLiteral("linkedImageTitle")).toString(), QStringLiteral("Saved title"));
    EXPECT_EQ(layer(QStringLiteral("neighbour")), before.value(QStringLiteral("neighbour")).toObject());
    // One undo has to take away the copy and the pin together; the redo brings both back for the
    // second half.
    model->undo();
    EXPECT_EQ(model->document(), before);
    model->redo();

    // A pinned layer can be pinned again; "Update Unpinned" then leaves it alone.
    const QJsonObject once = layer(QStringLiteral("layer"));
    // The source is matched whatever its case, and repeating the same version gives the same link
    // values. This is where pinning differs from a relink, which is refused for a pinned layer.
    ASSERT_EQ(refresh({{QStringLiteral("layer"), source.toUpper()}}, version), std::nullopt);
    for (const QString& key : kLinkKeys)
        EXPECT_EQ(layer(QStringLiteral("layer")).value(key), once.value(key)) << key.toStdString();
    ASSERT_EQ(refresh(), std::nullopt);
    EXPECT_EQ(layer(QStringLiteral("layer")).value(QStringLiteral("linkedImageTitle")).toString(),
              QStringLiteral("Saved title"));
    EXPECT_EQ(layer(QStringLiteral("neighbour")).value(QStringLiteral("linkedImageTitle")).toString(),
              QStringLiteral("Later title"));
}

TEST_F(Refreshing, ATargetChangedDuringTheCopiesFailsTheWholeCall)
{
    open();
    const QString source = server->createDocument(owner, imageTable(QStringLiteral("Poster")));
    edit(source, QStringLiteral("Poster, later"));
    addLinked(QStringLiteral("a"), source);
    addLinked(QStringLiteral("b"), source);
    const QJsonObject before = model->document();
    // Moving b while the copies are being made touches no link value, yet it fails the call: a
    // target has to be the same layer it was at the start.
    const std::optional<QString> failure = refresh({}, std::nullopt, [&] {
        model->patch({{QStringLiteral("x"), 99}}, QStringLiteral("b"), QStringLiteral("Move"));
    });
    EXPECT_EQ(failure, RefreshResources::layerChangedMessage);
    // The layer a didn't change, but the call writes its targets together or not at all, so it
    // keeps its old values too.
    EXPECT_EQ(layer(QStringLiteral("a")), before.value(QStringLiteral("a")).toObject());
    EXPECT_EQ(layer(QStringLiteral("b")).value(QStringLiteral("x")).toDouble(), 99);
    EXPECT_EQ(layer(QStringLiteral("b")).value(QStringLiteral("linkedImageTitle")).toString(), QStringLiteral("Old"));
    EXPECT_EQ(model->undoLabel(), QStringLiteral("Move"));

    // A change of account while the copies are made stops the call as well.
    const QByteArray token = keys->items.value(server->base() + QStringLiteral("session"));
    const QJsonObject moved = model->document();
    EXPECT_EQ(refresh({}, std::nullopt,
                      [&] { keys->items[server->base() + QStringLiteral("session")] = QByteArray("another-account"); }),
              RefreshResources::changedMessage);
    EXPECT_EQ(model->document(), moved);
    keys->items[server->base() + QStringLiteral("session")] = token;
}
