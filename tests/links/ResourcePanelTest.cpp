// The Links panel: which layers it lists and how, what read-only and locked layers
// allow, the relink texts, the versions reply, packaging into a private folder, and
// pinning, relinking and updating through it against the real workspace server.
#include "LinkServer.h"

#include "core/BrevantError.h"
#include "hosted/DocumentImport.h"
#include "links/RefreshResources.h"
#include "links/ResourcePanel.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>

#include <cmath>
#include <limits>

using namespace brevant;
using namespace links_test;

namespace {

// A lower-case UUID without braces, the form a hosted source id takes here. Tests that need an
// open document apart from this source use kSource.left(35) + u'1', which swaps the last character
// e for 1 and so gives a second well-formed UUID.
const QString kSource = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");

// A hosted connection with a role and a launch, and no transport.
class RoleSession final : public SessionConnection {
public:
    RoleSession(QString role, SharedLaunch launch) : m_role(std::move(role)), m_launch(std::move(launch)) { }
    QString role() const override { return m_role; }
    bool hosted() const override { return true; }
    void presence(const QJsonObject&) override { }
    QString peerID() const override { return QStringLiteral("me"); }
    // Returns a reference to the optional itself, so the launch has to be kept as an optional
    // member. Returning one built from a plain SharedLaunch would leave the caller with a dangling
    // reference.
    const std::optional<SharedLaunch>& launch() const override { return m_launch; }
    void start() override { }
    void stop() override { }
    void setVisible(bool) override { }
    bool idle() const override { return true; }

private:
    QString m_role;
    std::optional<SharedLaunch> m_launch;
};

// Builds the values of an image layer whose linkedImageID is the given source. An Undefined source
// leaves the key out altogether, because QJsonObject does not store undefined values. Cases use
// that for a layer that was never linked, as opposed to linked(QString()), which has the key with
// an empty text.
QJsonObject linked(const QJsonValue& source, const QJsonObject& extra = {})
{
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
                       {QStringLiteral("linkedImageID"), source}};
    // The extras go in last, so they replace defaults of the same name as well as adding new keys:
    // {"page": "gone"} overrides "page-1" and leaves the layer on a page that does not exist.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        values.insert(it.key(), it.value());
    return values;
}

// Sends one add command through the model's command entry point. The node's id travels beside its
// values, not in them, so one set of values can serve under different ids.
void add(EditorModel& model, const QString& id, const QJsonObject& values)
{
    model.command({{QStringLiteral("type"), QStringLiteral("add")},
                   {QStringLiteral("id"), id},
                   {QStringLiteral("values"), values},
                   {QStringLiteral("label"), QStringLiteral("Add")}});
}

// A local model holding a page named "Cover" and the given layers.
std::unique_ptr<EditorModel> localModel(const QHash<QString, QJsonObject>& layers)
{
    // The page goes in first, since the layers name it by id and setPageID selects it. QHash then
    // yields the layers in no fixed order, so a test that expects an order is checking the panel's
    // own ordering and not the order in which the layers were added.
    auto model = std::make_unique<EditorModel>(DocumentSession::defaultData());
    QJsonObject page = ServerProcess::onePageTable().value(QStringLiteral("page-1")).toObject();
    page.insert(QStringLiteral("name"), QStringLiteral("Cover"));
    add(*model, QStringLiteral("page-1"), page);
    model->setPageID(QStringLiteral("page-1"));
    for (auto it = layers.begin(); it != layers.end(); ++it)
        add(*model, it.key(), it.value());
    return model;
}

// The owner's, group's and others' bits of a file's permissions (Qt adds the user's).
constexpr int kOwnerGroupOther = 0x7077;

bool settle(ResourcePanel& panel)
{
    // Passes at once for a panel that is already idle. Callers assert on the result because
    // everything they read next (error, package, versions) is the outcome of finished work, and a
    // false result means that the panel was still busy when the limit ran out.
    return spinUntil([&] { return !panel.busy(); }, 60000);
}

// The row must hold a QLabel with exactly this object name. findChild gives null for anything
// else, and the result is dereferenced directly.
QString labelText(QWidget* row, const char* name) { return row->findChild<QLabel*>(QLatin1StringView(name))->text(); }

// What the panel shows, row by row in its layout's order (each row with its texts, pin and
// rights), then the message and "Update Unpinned".
QStringList shown(const ResourcePanel& panel)
{
    // Rows are recognised by the prefix of their object name, and the search covers all
    // descendants of the panel. The result follows the widget tree, not the screen, which is why
    // the rows are sorted by layout position below.
    QList<QWidget*> rows;
    for (QWidget* widget : panel.findChildren<QWidget*>())
        if (widget->objectName().startsWith(u"row:"))
            rows.append(widget);
    // The position is the row's index in its parent's layout. It is used for sorting and is also
    // printed in the text, so two panels whose rows agree in order but sit at different indexes
    // still compare as different.
    const auto place = [](QWidget* row) { return row->parentWidget()->layout()->indexOf(row); };
    std::sort(rows.begin(), rows.end(), [&](QWidget* a, QWidget* b) { return place(a) < place(b); });
    QStringList out;
    for (QWidget* row : rows) {
        // The menu has two actions in a fixed order, the pin entry at 0 and the relink entry at 1.
        // The text below reads index 1, so a new entry placed before it would change what "relink"
        // reports.
        const QList<QAction*> actions = row->findChild<QToolButton*>(QStringLiteral("linkOptions"))->menu()->actions();
        // The title and caption are passed in one arg() call, which fills both places in a single
        // pass. With two chained calls, a title that contained something like %4 would have that
        // text replaced by the caption.
        out.append(QStringLiteral("%1 at %2: %3 | %4 | pin %5 | relink %6 | enabled %7")
                       .arg(row->objectName())
                       .arg(place(row))
                       .arg(labelText(row, "title"), labelText(row, "caption"))
                       .arg(row->findChild<QCheckBox*>(QStringLiteral("pin"))->isChecked())
                       .arg(actions.at(1)->isEnabled())
                       .arg(row->isEnabled()));
    }
    // isVisibleTo asks whether the label would show if the panel did. This matters because the
    // comparison panel in the tests is never shown, and isVisible() would be false for all of its
    // widgets.
    out.append(QStringLiteral("message %1, update %2")
                   .arg(panel.emptyLabel()->isVisibleTo(&panel))
                   .arg(panel.updateButton()->isEnabled()));
    return out;
}

QStringList chooserEntries(const ResourcePanel& panel)
{
    // An absent chooser and one without entries both give an empty list, so a test that cares
    // about the difference checks chooser() itself. The texts are the raw action texts, with a
    // literal ampersand still doubled.
    QStringList out;
    if (!panel.chooser())
        return out;
    for (QAction* action : panel.chooser()->actions())
        if (!action->isSeparator())
            out.append(action->text());
    return out;
}

// The runtime folder is the test's own, so that the package folder can be checked.
class PackageFolder {
public:
    // Create this before the panel under test, so that it is destroyed after it and the panel can
    // still clear its files from the folder. The old value has to be read before qputenv replaces
    // it. The permissions are set to the owner's alone because that is what Qt expects of
    // XDG_RUNTIME_DIR.
    PackageFolder()
    {
        m_previous = qgetenv("XDG_RUNTIME_DIR");
        QFile::setPermissions(m_runtime.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
    }
    // The variable is put back in the destructor's body, which runs before the members are
    // destroyed, so it stops naming the temporary folder before QTemporaryDir removes it.
    ~PackageFolder() { qputenv("XDG_RUNTIME_DIR", m_previous); }
    QString path() const { return m_runtime.path(); }

private:
    QTemporaryDir m_runtime;
    QByteArray m_previous;
};

// Fixture for the tests that need real replies. Each test calls open() before it touches the
// model, creates its sources on the server as the owner, and then drives a ResourcePanel over the
// fixture's model.
class PanelOnServer : public LinkServer {
protected:
    // Returns the id of the new version, which the pin test compares with the entry that the panel
    // receives. A status other than 200 is recorded as a failure but does not stop the test,
    // because ASSERT cannot be used in a function that returns a value.
    QString saveVersion(const QString& source, const QString& label)
    {
        const HttpReply named = server->api("POST", QStringLiteral("documents/%1/versions").arg(source), owner,
                                            QJsonObject{{QStringLiteral("label"), label}});
        EXPECT_EQ(named.status, 200) << named.raw.constData();
        return named.body.value(QStringLiteral("id")).toString();
    }
    // The source's title changed through a second client: its `edit`th change.
    void edit(const QString& source, const QString& title, int edit = 1)
    {
        // Each call opens a connection of its own and waits for the snapshot before sending. The
        // count must go up by one per source, starting at 1: the first edit sends op-1 with 0, the
        // second op-2 with 1. A failed ASSERT leaves only this helper, so the calling test carries
        // on.
        LiveClient peer(server->liveUrl());
        peer.hello(owner, source, QStringLiteral("actor-e"));
        ASSERT_TRUE(peer.take(QStringLiteral("snapshot")));
        const QString op = QStringLiteral("op-%1").arg(edit);
        peer.send(editFrame(op, QStringLiteral("actor-e"), edit - 1, QStringLiteral("project"), QStringLiteral("title"),
                            title));
        ASSERT_TRUE(peer.answer(op));
    }
    // Reads the document afresh on each call, so the result is a snapshot that later edits do not
    // change. An unknown id gives an empty object, whose values then compare as undefined.
    QJsonObject layer(const QString& id) const { return model->document().value(id).toObject(); }
};

} // namespace

TEST(ResourcePanel, ListsLinkedLayersByIdWithTheirTitlesPagesRevisionsAndRights)
{
    // The open document gets a different id from the source its layers link to, so no row in these
    // cases is a link from a document to itself.
    const SharedLaunch launch = SharedLaunch::make(QStringLiteral("https://example.test/"), kSource.left(35) + u'1');
    struct RowExpect {
        QString id, title, caption;
        bool pinned, relink, enabled;
    };
    // Flags count when they are truthy: deleted: 1 hides a layer and locked: 1 disables its row.
    // Revisions are cut toward zero, 7.9 to 7 and -2.5 to -2, held to the 64-bit range for 1e300,
    // and read as 0 when they are text, even "12". Ids sort by character code, so "C" comes before
    // "a". A missing title falls back to the layer's id, and an unknown page leaves the caption's
    // first part empty.
    const struct {
        const char* what;
        QHash<QString, QJsonObject> layers;
        std::optional<QString> role; // none: a local document
        QList<RowExpect> rows;
        // Expected state of the update button. It is on whenever a row is listed and the document
        // can be edited, even when the only rows are a pinned one and a locked one, and off with
        // no rows or for a viewer.
        bool update;
    } cases[] = {
        {"no links", {{QStringLiteral("plain"), linked(QJsonValue(QJsonValue::Undefined))}}, std::nullopt, {}, false},
        {"deleted, empty and non-string ids are not listed",
         {{QStringLiteral("deleted"), linked(kSource, {{QStringLiteral("deleted"), true}})},
          {QStringLiteral("deletedNumber"), linked(kSource, {{QStringLiteral("deleted"), 1}})},
          {QStringLiteral("empty"), linked(QString())},
          {QStringLiteral("number"), linked(42)},
          {QStringLiteral("object"), linked(QJsonObject{{QStringLiteral("id"), kSource}})},
          {QStringLiteral("kept"), linked(kSource, {{QStringLiteral("deleted"), false}})}},
         std::nullopt,
         {{QStringLiteral("kept"), QStringLiteral("kept"), QStringLiteral("Cover · r0"), false, true, true}},
         true},
        {"ordered by id, not by title or page",
         {{QStringLiteral("b"), linked(kSource, {{QStringLiteral("linkedImageTitle"), QStringLiteral("A title")}})},
          {QStringLiteral("a"), linked(kSource, {{QStringLiteral("linkedImageTitle"), QStringLiteral("Z title")}})},
          {QStringLiteral("C"), linked(kSource, {{QStringLiteral("page"), QStringLiteral("gone")}})}},
         std::nullopt,
         {{QStringLiteral("C"), QStringLiteral("C"), QStringLiteral(" · r0"), false, true, true},
          {QStringLiteral("a"), QStringLiteral("Z title"), QStringLiteral("Cover · r0"), false, true, true},
          {QStringLiteral("b"), QStringLiteral("A title"), QStringLiteral("Cover · r0"), false, true, true}},
         true},
        {"revisions as whole numbers; titles as plain text",
         {{QStringLiteral("frac"), linked(kSource, {{QStringLiteral("linkRevision"), 7.9}})},
          {QStringLiteral("huge"), linked(kSource, {{QStringLiteral("linkRevision"), 1e300}})},
          {QStringLiteral("negative"), linked(kSource, {{QStringLiteral("linkRevision"), -2.5}})},
          {QStringLiteral("text"),
           linked(kSource, {{QStringLiteral("linkRevision"), QStringLiteral("12")},
                            {QStringLiteral("linkedImageTitle"), QStringLiteral("<b>Poster</b> & Co")}})}},
         std::nullopt,
         {{QStringLiteral("frac"), QStringLiteral("frac"), QStringLiteral("Cover · r7"), false, true, true},
          {QStringLiteral("huge"), QStringLiteral("huge"), QStringLiteral("Cover · r9223372036854775807"), false, true,
           true},
          {QStringLiteral("negative"), QStringLiteral("negative"), QStringLiteral("Cover · r-2"), false, true, true},
          {QStringLiteral("text"), QStringLiteral("<b>Poster</b> & Co"), QStringLiteral("Cover · r0"), false, true,
           true}},
         true},
        {"a pinned row cannot be relinked; a locked row is disabled",
         {{QStringLiteral("pinned"), linked(kSource, {{QStringLiteral("linkPinned"), true}})},
          {QStringLiteral("locked"), linked(kSource, {{QStringLiteral("locked"), 1}})}},
         QStringLiteral("editor"),
         {{QStringLiteral("locked"), QStringLiteral("locked"), QStringLiteral("Cover · r0"), false, true, false},
          {QStringLiteral("pinned"), QStringLiteral("pinned"), QStringLiteral("Cover · r0"), true, false, true}},
         true},
        {"read-only disables every row and the update",
         {{QStringLiteral("layer"), linked(kSource, {{QStringLiteral("linkRevision"), 3}})}},
         QStringLiteral("viewer"),
         {{QStringLiteral("layer"), QStringLiteral("layer"), QStringLiteral("Cover · r3"), false, true, false}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto model = localModel(c.layers);
        // The role is set before the panel is built, and no events are processed before the
        // checks, so they read what the constructor and show() produce by themselves.
        if (c.role)
            model->setLive(std::make_shared<RoleSession>(*c.role, launch));
        ResourcePanel panel(model.get());
        panel.resize(500, 400);
        panel.show();
        QStringList ids;
        for (const RowExpect& row : c.rows)
            ids.append(row.id);
        // Compared as whole lists, so a missing row, an extra row and a wrong order all fail here.
        // The loop below looks rows up by id and would not notice the last two.
        EXPECT_EQ(panel.keys(), ids);
        EXPECT_EQ(panel.emptyLabel()->isVisibleTo(&panel), ids.isEmpty());
        EXPECT_EQ(panel.emptyLabel()->text(), QStringLiteral("No linked images in this document."));
        EXPECT_EQ(panel.updateButton()->isEnabled(), c.update);
        // Packaging stays available to every document, read-only ones too.
        EXPECT_TRUE(panel.packageButton()->isEnabled());
        // There is nothing to save until a package has been made, and no relink is open until
        // beginRelink, so both start hidden in every case.
        EXPECT_FALSE(panel.saveButton()->isVisibleTo(&panel));
        EXPECT_FALSE(panel.relinkRow()->isVisibleTo(&panel));
        for (const RowExpect& expected : c.rows) {
            SCOPED_TRACE(expected.id.toStdString());
            QWidget* row = panel.row(expected.id);
            ASSERT_NE(row, nullptr);
            // Titles come from documents. Under automatic text detection QLabel would render
            // "<b>Poster</b> & Co" as bold text, so the format has to be fixed for the title to
            // appear as it was written.
            EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("title"))->textFormat(), Qt::PlainText);
            EXPECT_EQ(labelText(row, "title"), expected.title);
            EXPECT_EQ(labelText(row, "caption"), expected.caption);
            EXPECT_EQ(row->findChild<QCheckBox*>(QStringLiteral("pin"))->isChecked(), expected.pinned);
            auto* options = row->findChild<QToolButton*>(QStringLiteral("linkOptions"));
            EXPECT_EQ(options->accessibleName(), QStringLiteral("Link Options"));
            const QList<QAction*> actions = options->menu()->actions();
            // Stops the test before actions[1] is read, since indexing past the end of the list
            // would crash.
            ASSERT_EQ(actions.size(), 2);
            EXPECT_EQ(actions[0]->text(), QStringLiteral("Pin Saved Version…"));
            EXPECT_TRUE(actions[0]->isEnabled());
            EXPECT_EQ(actions[1]->text(), QStringLiteral("Relink…"));
            // An action is not a child widget and does not take on the row's disabled state. That
            // is why a locked or read-only row expects relink to be true while the row itself is
            // disabled: only the pin turns this action off.
            EXPECT_EQ(actions[1]->isEnabled(), expected.relink);
            EXPECT_EQ(row->isEnabled(), expected.enabled);
        }
    }
}

TEST(ResourcePanel, ThePinFollowsTheDocumentAndPatchesOneUndoStep)
{
    auto model = localModel({{QStringLiteral("layer"), linked(kSource)}});
    ResourcePanel panel(model.get());
    panel.show();
    // This pointer is used again after two clicks and an undo, so the test also requires that the
    // panel keeps the row's widgets across these changes. Rebuilding the row would leave it
    // dangling.
    auto* pin = panel.row(QStringLiteral("layer"))->findChild<QCheckBox*>(QStringLiteral("pin"));
    pin->click();
    // Read straight after the click with no event turn between, so the patch has to reach the
    // document inside the click.
    EXPECT_EQ(model->document().value(QStringLiteral("layer")).toObject().value(QStringLiteral("linkPinned")),
              QJsonValue(true));
    EXPECT_EQ(model->undoLabel(), QStringLiteral("Pin linked image"));
    // Unpinning writes false and does not remove the key, which the comparison with
    // QJsonValue(false) tells apart from an undefined value.
    pin->click();
    EXPECT_EQ(model->document().value(QStringLiteral("layer")).toObject().value(QStringLiteral("linkPinned")),
              QJsonValue(false));
    // An undo elsewhere shows in the panel once the model announces it.
    model->undo();
    // The undo takes back the second click, so the document returns from false to true and the box
    // has to become checked again. The wait is needed because rows are refreshed in a later turn
    // of the event loop.
    ASSERT_TRUE(spinUntil([&] { return pin->isChecked(); }));
    auto* options = panel.row(QStringLiteral("layer"))->findChild<QToolButton*>(QStringLiteral("linkOptions"));
    EXPECT_FALSE(options->menu()->actions().at(1)->isEnabled());
}

TEST(ResourcePanel, RowsKeptFromEachChangeMatchAWalkOfTheWholeDocument)
{
    using Step = std::function<void(EditorModel&)>;
    // Captures by value, because the step runs long after the call that made it has returned and
    // its arguments are gone.
    const auto patch = [](const QString& id, const QJsonObject& values) -> Step {
        return [=](EditorModel& model) { model.patch(values, id, QStringLiteral("Change")); };
    };
    // Moves a layer that has no link. Nothing in the list depends on x, so it serves both as an
    // edit that must change no row and as a way to make the model announce a state.
    const auto move = patch(QStringLiteral("plain"), {{QStringLiteral("x"), 33}});
    // Another document altogether, set as a whole.
    const auto replace = [](EditorModel& model) {
        // The new table reuses the id "m" with other contents: it was pinned at revision 0 and is
        // now unpinned at revision 9. A row kept just because its id survived would show the old
        // pin and caption. The rows "a" and "z" have to go, and "0new" sorts first.
        auto other = localModel({{QStringLiteral("0new"), linked(kSource)},
                                 {QStringLiteral("m"), linked(kSource, {{QStringLiteral("linkRevision"), 9}})}});
        model.setDocument(other->document());
    };
    // The cases give steps but no expected rows. What a step should lead to is worked out by a
    // second panel built from the resulting document, so a new case needs only its edits.
    const struct {
        const char* what;
        QList<Step> steps;
    } cases[] = {
        {"an edit of an unrelated node", {move, patch(QStringLiteral("plain"), {{QStringLiteral("y"), 4}})}},
        {"an unrelated node becoming linked",
         {patch(QStringLiteral("plain"), {{QStringLiteral("linkedImageID"), kSource},
                                          {QStringLiteral("linkedImageTitle"), QStringLiteral("New")}}),
          patch(QStringLiteral("plain"), {{QStringLiteral("linkRevision"), 4}})}},
        {"new linked layers placed among the others by id",
         {[](EditorModel& model) { add(model, QStringLiteral("b"), linked(kSource)); },
          [](EditorModel& model) { add(model, QStringLiteral("0first"), linked(kSource)); },
          [](EditorModel& model) { add(model, QStringLiteral("zlast"), linked(QString())); }}},
        {"links removed: emptied, no text, deleted, deleted again by undo of a restore",
         {patch(QStringLiteral("a"), {{QStringLiteral("linkedImageID"), QString()}}),
          patch(QStringLiteral("m"), {{QStringLiteral("linkedImageID"), 7}}),
          patch(QStringLiteral("z"), {{QStringLiteral("deleted"), true}}),
          patch(QStringLiteral("z"), {{QStringLiteral("deleted"), false}}), [](EditorModel& model) { model.undo(); }}},
        {"a linked layer's title, revision, pin and lock; undo and redo",
         {patch(QStringLiteral("m"), {{QStringLiteral("linkedImageTitle"), QStringLiteral("Renamed")},
                                      {QStringLiteral("linkRevision"), 12.5}}),
          patch(QStringLiteral("a"), {{QStringLiteral("linkPinned"), true}}),
          patch(QStringLiteral("z"), {{QStringLiteral("locked"), true}}), [](EditorModel& model) { model.undo(); },
          [](EditorModel& model) { model.undo(); }, [](EditorModel& model) { model.redo(); }}},
        {"a page renamed, a layer moved to another page",
         {patch(QStringLiteral("page-1"), {{QStringLiteral("name"), QStringLiteral("Front")}}),
          patch(QStringLiteral("a"), {{QStringLiteral("page"), QStringLiteral("page-2")}}),
          patch(QStringLiteral("page-2"), {{QStringLiteral("name"), QStringLiteral("Inside")}})}},
        {"several changes before the panel hears of them", {[](EditorModel& model) {
             // The three patches share one turn, so the panel must gather what all of them
             // touched. "plain" gains a row, "a" loses its own, and the renamed page changes
             // captions of layers that were not patched: "m" goes from "Cover · r0" to "Both ·
             // r0", while "z" on page-2 keeps "Back · r0".
             model.patch({{QStringLiteral("linkedImageID"), kSource}}, QStringLiteral("plain"), QStringLiteral("One"));
             model.patch({{QStringLiteral("deleted"), true}}, QStringLiteral("a"), QStringLiteral("Two"));
             model.patch({{QStringLiteral("name"), QStringLiteral("Both")}}, QStringLiteral("page-1"),
                         QStringLiteral("Three"));
         }}},
        {"the document replaced, then edited through the engine again",
         {replace, move, patch(QStringLiteral("plain"), {{QStringLiteral("linkedImageID"), kSource}})}},
        {"the document replaced and edited before the panel hears of either", {[&](EditorModel& model) {
             // Both changes fall in one turn. The patch names only "m", so a panel that looked at
             // the last change alone would miss "0new" and keep the rows of the old document. The
             // right end state is "0new" at r0 and "m" pinned at r9.
             replace(model);
             model.patch({{QStringLiteral("linkPinned"), true}}, QStringLiteral("m"), QStringLiteral("Pin"));
         }}},
        {"read-only and back",
         {[](EditorModel& model) {
              // Changes the rights and not the document. Every row and the update button must turn
              // off and then on again, although no node has changed.
              model.setLive(std::make_shared<RoleSession>(
                  QStringLiteral("viewer"), SharedLaunch::make(QStringLiteral("https://example.test/"), kSource)));
          },
          [](EditorModel& model) { model.setLive(nullptr); }}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QJsonObject back = ServerProcess::onePageTable().value(QStringLiteral("page-1")).toObject();
        back.insert(QStringLiteral("name"), QStringLiteral("Back"));
        back.insert(QStringLiteral("order"), 2);
        // Start state for each case: rows "a", "m" and "z" in that order, with "z" on the second
        // page, and "plain" present but unlisted. A new model for each case keeps one case's edits
        // and undo steps out of the next.
        auto model = localModel(
            {{QStringLiteral("page-2"), back},
             {QStringLiteral("a"), linked(kSource, {{QStringLiteral("linkedImageTitle"), QStringLiteral("A")}})},
             {QStringLiteral("m"), linked(kSource, {{QStringLiteral("linkPinned"), true}})},
             {QStringLiteral("z"), linked(kSource, {{QStringLiteral("page"), QStringLiteral("page-2")}})},
             {QStringLiteral("plain"), linked(QJsonValue(QJsonValue::Undefined))}});
        ResourcePanel panel(model.get());
        panel.show();
        // The panel trusts the nodes an engine state names once it has seen one state.
        move(*model);
        QCoreApplication::processEvents();
        // Checked after each step and not just at the end, since a later step could repair a row
        // that an earlier one left stale. The index goes into the trace because several steps may
        // share the case's description.
        for (qsizetype i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            c.steps[i](*model);
            // The list follows at once, the rows with the next turn of the event loop.
            EXPECT_EQ(panel.keys().join(u' ').toStdString(),
                      ResourcePanel::keys(model->document()).join(u' ').toStdString());
            QCoreApplication::processEvents();
            // The reference panel is new at each step, so it has seen no changes and must read the
            // whole document. The long-lived panel has to reach the same texts, order, layout
            // indexes and rights by updating. Joining with newlines makes a failure print the
            // lists row by row.
            const ResourcePanel walked(model.get());
            EXPECT_EQ(shown(panel).join(u'\n').toStdString(), shown(walked).join(u'\n').toStdString());
        }
    }
}

TEST(ResourcePanel, RelinkTextsNameTheirSource)
{
    // Only a query item named exactly "doc" replaces the text, and its value is percent-decoded:
    // a%20b gives "a b". The first such item decides, so "?doc=&doc=ID" finds an empty value and
    // returns the whole text. A fragment or "Doc" does not count. Texts that name no source come
    // back untouched, spaces included, and the id's form is not checked here.
    const struct {
        QString text, source;
    } cases[] = {
        {QStringLiteral("https://host/brevant/editor?doc=ID"), QStringLiteral("ID")},
        {QStringLiteral("https://host/brevant/editor?key=K&doc=%1&doc=other").arg(kSource), kSource},
        {QStringLiteral("https://host/brevant/editor?doc=a%20b"), QStringLiteral("a b")},
        {QStringLiteral("https://host/brevant/editor#doc=ID"), QStringLiteral("https://host/brevant/editor#doc=ID")},
        {QStringLiteral("https://host/brevant/editor?doc="), QStringLiteral("https://host/brevant/editor?doc=")},
        {QStringLiteral("https://host/brevant/editor?doc"), QStringLiteral("https://host/brevant/editor?doc")},
        {QStringLiteral("https://host/brevant/editor?doc=&doc=ID"),
         QStringLiteral("https://host/brevant/editor?doc=&doc=ID")},
        {QStringLiteral("https://host/brevant/editor?Doc=ID"), QStringLiteral("https://host/brevant/editor?Doc=ID")},
        {QStringLiteral("  a bare id  "), QStringLiteral("  a bare id  ")},
        {kSource, kSource},
        {QString(), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResourcePanel::relinkSource(c.text), c.source) << c.text.toStdString();
}

TEST(ResourcePanel, AFailedApplyKeepsTheRowAndItsText)
{
    auto model = localModel({{QStringLiteral("layer"), linked(kSource)}});
    // Held for the comparison after the failed apply, which covers the whole document and so would
    // also catch a partial write.
    const QJsonObject before = model->document();
    ResourcePanel panel(model.get());
    panel.show();
    panel.beginRelink(QStringLiteral("layer"));
    EXPECT_TRUE(panel.relinkRow()->isVisibleTo(&panel));
    EXPECT_EQ(panel.relinkField()->text(), kSource);
    EXPECT_EQ(panel.relinkField()->placeholderText(), QStringLiteral("Source URL or image document ID"));
    // beginRelink has filled the field with the layer's current source, and typed keys are added
    // to what is there, so without clearing it the text would be the old id followed by the new
    // one.
    panel.relinkField()->clear();
    QTest::keyClicks(panel.relinkField(), QStringLiteral(" typed id "));
    // The replacement follows the field key by key and keeps the outer spaces, so the user gets
    // back exactly what was typed when the apply fails.
    EXPECT_EQ(panel.replacement(), QStringLiteral(" typed id "));
    panel.applyButton()->click();
    ASSERT_TRUE(settle(panel));
    // Not hosted: refused, the document and the row as they were.
    EXPECT_EQ(panel.error(), RefreshResources::notHostedMessage);
    EXPECT_TRUE(panel.errorLabel()->isVisibleTo(&panel));
    EXPECT_EQ(panel.errorLabel()->text(), RefreshResources::notHostedMessage);
    EXPECT_EQ(panel.target(), QStringLiteral("layer"));
    EXPECT_TRUE(panel.relinkRow()->isVisibleTo(&panel));
    EXPECT_EQ(panel.relinkField()->text(), QStringLiteral(" typed id "));
    EXPECT_EQ(model->document(), before);
    panel.cancelButton()->click();
    EXPECT_FALSE(panel.relinkRow()->isVisibleTo(&panel));
    // Closing the row must also forget the target, since an empty target is how the panel says
    // that no relink is open.
    EXPECT_EQ(panel.target(), QString());
}

TEST(ResourcePanel, PinningASourceThatIsNoHostedUuidAsksNothing)
{
    const SharedLaunch launch = SharedLaunch::make(QStringLiteral("http://127.0.0.1:9/"), kSource.left(35) + u'1');
    // Each source fails for its own reason. The first is a proper UUID, but the document has no
    // session. The others have a session but an id that is not a bare UUID. The braced form
    // matters because QUuid would parse it, so parsing alone is not a sufficient check.
    const struct {
        const char* what;
        bool hosted;
        QString source;
    } cases[] = {
        {"a local document", false, kSource},
        {"a path", true, QStringLiteral("../snapshot")},
        {"a UUID with a query", true, kSource + QStringLiteral("?x")},
        {"a braced UUID", true, u'{' + kSource + u'}'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto model = localModel({{QStringLiteral("layer"), linked(c.source)}});
        if (c.hosted)
            model->setLive(std::make_shared<RoleSession>(QStringLiteral("editor"), launch));
        ResourcePanel panel(model.get());
        panel.show();
        panel.pinSavedVersion(QStringLiteral("layer"));
        // Refused before any request: no port-9 connection failure, and no wait.
        EXPECT_FALSE(panel.busy());
        EXPECT_EQ(panel.error(), QStringLiteral("Open a hosted image link first."));
        EXPECT_EQ(panel.chooser(), nullptr);
    }
}

TEST(ResourcePanel, VersionRepliesGiveEntriesOrTheSentence)
{
    const auto reply = [](const char* json) { return QJsonDocument::fromJson(json).object(); };
    using Entries = QList<std::pair<QString, QString>>;
    // The reply must have a non-empty array made up of objects; the single 3 after a good entry
    // rejects the whole reply. Inside an object the fields are lenient: a missing id or label is
    // empty, as is the label 5, and the text "7" counts as revision 0. Numbers are cut and held to
    // range, so 4.7 shows as r4 and 1e30 as r9223372036854775807.
    const struct {
        const char* json;
        std::optional<Entries> entries; // none: the sentence
    } cases[] = {
        {R"({})", std::nullopt},
        {R"({"versions": []})", std::nullopt},
        {R"({"versions": {}})", std::nullopt},
        {R"({"versions": "v"})", std::nullopt},
        {R"({"versions": [{"id": "a", "label": "A", "revision": 1}, 3]})", std::nullopt},
        {R"({"versions": [{"id": "a", "label": "One & Two", "revision": 4.7}, {"revision": "7"}, {"label": 5}]})",
         Entries{{QStringLiteral("a"), QStringLiteral("One & Two · r4")},
                 {QString(), QStringLiteral(" · r0")},
                 {QString(), QStringLiteral(" · r0")}}},
        {R"({"versions": [{"id": "b", "label": "Big", "revision": 1e30}, {"id": "c", "revision": -1e30}]})",
         Entries{{QStringLiteral("b"), QStringLiteral("Big · r9223372036854775807")},
                 {QStringLiteral("c"), QStringLiteral(" · r-9223372036854775808")}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // Checks both directions. A reply that returns must have expected entries, and one that
        // throws must have none, so neither a missing error nor an unexpected one can pass. An
        // exception of another type is not caught here and fails the test.
        try {
            const QList<ResourcePanel::Version> got = ResourcePanel::versionEntries(reply(c.json));
            ASSERT_TRUE(c.entries);
            Entries pairs;
            // These titles keep a single ampersand. Doubling it for the menu belongs to the
            // chooser, which the pin test on the server checks.
            for (const auto& entry : got)
                pairs.append({entry.id, entry.title});
            EXPECT_EQ(pairs, *c.entries);
        } catch (const BrevantError& error) {
            EXPECT_FALSE(c.entries);
            EXPECT_EQ(QString::fromUtf8(error.what()), QStringLiteral("Name a version in the source image first."));
        }
    }
    // Called directly because JSON text cannot express NaN. It has to become 0 since converting
    // NaN to an integer is undefined in C++. The boolean true counts as 1, unlike text, which
    // counts as 0.
    EXPECT_EQ(ResourcePanel::wholeRevision(QJsonValue(std::numeric_limits<double>::quiet_NaN())), 0);
    EXPECT_EQ(ResourcePanel::wholeRevision(QJsonValue(true)), 1);
}

TEST(ResourcePanel, PackagingPinsEveryLinkOfAPrivateCopyAndLeavesTheDocument)
{
    // Declared ahead of the model and panel so that it outlives both.
    PackageFolder runtime;
    // Three kinds of layer: linked, linked but deleted, and one with an empty link id. The panel
    // lists just the first, yet the package must pin the first two and leave the third without a
    // linkPinned key.
    auto model = localModel({{QStringLiteral("linked"), linked(kSource)},
                             {QStringLiteral("deletedLink"), linked(kSource, {{QStringLiteral("deleted"), true}})},
                             {QStringLiteral("plain"), linked(QString())}});
    // A viewer packages too.
    model->setLive(std::make_shared<RoleSession>(QStringLiteral("viewer"),
                                                 SharedLaunch::make(QStringLiteral("https://example.test/"), kSource)));
    const QJsonObject before = model->document();
    const QString undoBefore = model->undoLabel();
    // Held by pointer so that the test can destroy the panel partway and then look at the disk.
    auto panel = std::make_unique<ResourcePanel>(model.get());
    panel->show();

    QStringList packages;
    // Packaging twice with one panel shows that a second package gets a name of its own and that
    // the button comes back on after the first. Both paths are kept for the clean-up check at the
    // end.
    for (int i = 0; i < 2; ++i) {
        panel->packageButton()->click();
        // These states must already hold when the click returns, before any event is processed.
        // With the button off, a second click cannot start another package while the first is
        // being written.
        EXPECT_TRUE(panel->busy());
        EXPECT_TRUE(panel->busyIndicator()->isVisibleTo(panel.get()));
        EXPECT_FALSE(panel->packageButton()->isEnabled());
        ASSERT_TRUE(settle(*panel));
        EXPECT_EQ(panel->error(), QString());
        ASSERT_TRUE(panel->package());
        packages.append(*panel->package());
    }
    EXPECT_FALSE(panel->busyIndicator()->isVisibleTo(panel.get()));
    EXPECT_TRUE(panel->saveButton()->isVisibleTo(panel.get()));
    EXPECT_EQ(panel->saveButton()->text(), QStringLiteral("Save Package As…"));
    EXPECT_NE(packages[0], packages[1]);
    // An upper-case UUID without braces between a fixed prefix and suffix. The anchors make the
    // whole file name match, not just part of it.
    static const QRegularExpression name(
        QStringLiteral("^Artwork-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.brevant$"));
    const QFileInfo file(packages[1]);
    EXPECT_TRUE(name.match(file.fileName()).hasMatch()) << file.fileName().toStdString();
    const QString folder = file.absolutePath();
    EXPECT_TRUE(folder.startsWith(runtime.path() + u'/')) << folder.toStdString();
    // Qt reports the current user's rights a second time in the bits 0x0700, which the mask drops.
    // A folder open to its owner alone reads as 0x7700 and becomes 0x7000, the three owner flags.
    // Any right for the group or others would survive the mask and break the equality. For the
    // file, 0x6600 becomes 0x6000.
    EXPECT_EQ(QFileInfo(folder).permissions() & kOwnerGroupOther,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)
        << std::hex << int(QFileInfo(folder).permissions());
    EXPECT_EQ(file.permissions() & kOwnerGroupOther, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    QFile read(packages[1]);
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    const QByteArray bytes = read.readAll();
    const QJsonObject package = QJsonDocument::fromJson(bytes).object();
    // QJsonObject returns its keys sorted, so this list is alphabetical whatever the order of
    // writing, and it also fails if the package gains a further top-level key.
    EXPECT_EQ(package.keys(),
              (QStringList{QStringLiteral("document"), QStringLiteral("format"), QStringLiteral("version")}));
    EXPECT_EQ(package.value(QStringLiteral("format")), QJsonValue(QStringLiteral("brevant-prototype")));
    EXPECT_EQ(package.value(QStringLiteral("version")), QJsonValue(1));
    // Parsing and writing the package again must give the same bytes, which holds only if the file
    // is compact JSON with no spaces, line breaks or trailing text.
    EXPECT_EQ(QJsonDocument(package).toJson(QJsonDocument::Compact), bytes);
    const QJsonObject document = package.value(QStringLiteral("document")).toObject();
    EXPECT_EQ(document.value(QStringLiteral("linked")).toObject().value(QStringLiteral("linkPinned")),
              QJsonValue(true));
    EXPECT_EQ(document.value(QStringLiteral("deletedLink")).toObject().value(QStringLiteral("linkPinned")),
              QJsonValue(true));
    EXPECT_FALSE(document.value(QStringLiteral("plain")).toObject().contains(QStringLiteral("linkPinned")));
    // The pins belong to the copy alone. The document must be equal as a whole, and the undo label
    // unchanged, so packaging may not even leave a step that was undone again.
    EXPECT_EQ(model->document(), before);
    EXPECT_EQ(model->undoLabel(), undoBefore);

    // "Save Package As…" copies the same bytes, which Home's import reads with the link pinned.
    QTemporaryDir chosen;
    // The copy goes to a folder outside the runtime one, and is read back through the import code
    // to show that the pin and the source id survive the round trip.
    const QString copy = chosen.filePath(QStringLiteral("Shared.brevant"));
    ASSERT_TRUE(panel->savePackageTo(copy));
    QFile saved(copy);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), bytes);
    const QJsonObject imported = DocumentImport::nodeTable(DocumentImport::contents(copy));
    EXPECT_EQ(imported.value(QStringLiteral("linked")).toObject().value(QStringLiteral("linkPinned")),
              QJsonValue(true));
    EXPECT_EQ(imported.value(QStringLiteral("linked")).toObject().value(QStringLiteral("linkedImageID")),
              QJsonValue(kSource));
    // A place that cannot be written says why and keeps the package on offer.
    EXPECT_FALSE(panel->savePackageTo(chosen.filePath(QStringLiteral("missing/Shared.brevant"))));
    EXPECT_TRUE(panel->error().startsWith(QStringLiteral("The package could not be saved: ")));
    EXPECT_EQ(panel->package(), packages[1]);

    // The folder and every package in it go with the panel.
    panel.reset();
    // The first package was replaced on offer by the second but must still be removed, so the
    // panel has to clear the whole folder and not just its latest file.
    EXPECT_FALSE(QFileInfo::exists(packages[0]));
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST(ResourcePanel, ADocumentWithoutLinksPackagesToo)
{
    PackageFolder runtime;
    auto model = localModel({});
    ResourcePanel panel(model.get());
    panel.show();
    EXPECT_FALSE(panel.updateButton()->isEnabled());
    // Started by the method and not the button, the other way into the same work. With no layers
    // at all the update is off, yet packaging must still succeed and contain the page.
    panel.packageDocument();
    ASSERT_TRUE(settle(panel));
    EXPECT_EQ(panel.error(), QString());
    ASSERT_TRUE(panel.package());
    QFile read(*panel.package());
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    const QJsonObject document =
        QJsonDocument::fromJson(read.readAll()).object().value(QStringLiteral("document")).toObject();
    EXPECT_TRUE(document.contains(QStringLiteral("page-1")));
}

TEST_F(PanelOnServer, PinningThroughTheChooserWritesThePinAndTheVersionsRevisionInOneStep)
{
    open();
    const QString source = server->createDocument(owner, imageTable(QStringLiteral("Saved & title")));
    // The order matters: the title becomes "Named", a version is saved, and then the title changes
    // again. The source now has one title in the version and another in its current state, so the
    // title that ends up in the layer tells which of the two was copied.
    edit(source, QStringLiteral("Named"));
    const QString version = saveVersion(source, QStringLiteral("Proof & print"));
    edit(source, QStringLiteral("Later title"), 2);
    add(*model, QStringLiteral("layer"),
        linked(source,
               {{QStringLiteral("linkedImageTitle"), QStringLiteral("Old")}, {QStringLiteral("linkRevision"), 0}}));
    // Taken after the layer is added, so that the single undo at the end should lead exactly here,
    // to the old title, revision 0 and no pin.
    const QJsonObject before = model->document();
    ResourcePanel panel(model.get());
    panel.show();

    panel.pinSavedVersion(QStringLiteral("layer"));
    EXPECT_TRUE(panel.busy());
    ASSERT_TRUE(settle(panel));
    ASSERT_EQ(panel.error(), QString());
    ASSERT_EQ(panel.versions().size(), 1);
    const QJsonObject entry = panel.versions().at(0).toObject();
    EXPECT_EQ(entry.value(QStringLiteral("id")).toString(), version);
    const qint64 revision = ResourcePanel::wholeRevision(entry.value(QStringLiteral("revision")));
    // The version was saved after one edit, so its revision is above the layer's starting 0.
    // Finding it in the layer later proves that it was written and not simply left as it was.
    EXPECT_GE(revision, 1);
    EXPECT_EQ(panel.pinTarget(), QStringLiteral("layer"));
    EXPECT_EQ(panel.pinSource(), source);
    ASSERT_NE(panel.chooser(), nullptr);
    EXPECT_EQ(panel.chooser()->title(), QStringLiteral("Pin Saved Version"));
    // A single ampersand in an action's text marks a keyboard shortcut and is not drawn, so it has
    // to be doubled for "Proof & print" to read correctly in the menu.
    EXPECT_EQ(chooserEntries(panel), QStringList{QStringLiteral("Proof && print · r%1").arg(revision)});
    // Fetching the versions and opening the chooser must not write anything. The document changes
    // only once an entry is chosen.
    EXPECT_EQ(model->document(), before);

    // Takes the last action because only separators are expected besides the one version.
    // Triggering it runs the choice without the menu having to be on screen.
    QAction* choice = panel.chooser()->actions().last();
    choice->trigger();
    ASSERT_TRUE(settle(panel));
    EXPECT_EQ(panel.error(), QString());
    const QJsonObject pinned = layer(QStringLiteral("layer"));
    EXPECT_EQ(pinned.value(QStringLiteral("linkPinned")), QJsonValue(true));
    EXPECT_EQ(pinned.value(QStringLiteral("linkRevision")).toDouble(), double(revision));
    EXPECT_EQ(pinned.value(QStringLiteral("linkedImageTitle")).toString(), QStringLiteral("Named"));
    EXPECT_EQ(model->undoLabel(), RefreshResources::label);
    ASSERT_TRUE(spinUntil(
        [&] { return panel.row(QStringLiteral("layer"))->findChild<QCheckBox*>(QStringLiteral("pin"))->isChecked(); }));
    // One step: one undo takes the pin and the copy back together.
    model->undo();
    EXPECT_EQ(model->document(), before);
}

TEST_F(PanelOnServer, ASourceWithoutSavedVersionsOpensNoChooser)
{
    open();
    const QString source = server->createDocument(owner, imageTable(QStringLiteral("Poster")));
    // The upper-case id must pass as a hosted UUID. If it did not, the error would be the one
    // about opening a hosted link, and the server would never have been asked for its versions.
    add(*model, QStringLiteral("layer"), linked(source.toUpper()));
    ResourcePanel panel(model.get());
    panel.show();
    panel.pinSavedVersion(QStringLiteral("layer"));
    ASSERT_TRUE(settle(panel));
    EXPECT_EQ(panel.error(), QStringLiteral("Name a version in the source image first."));
    EXPECT_EQ(panel.chooser(), nullptr);
    EXPECT_TRUE(panel.versions().isEmpty());
}

TEST_F(PanelOnServer, RelinkingBySharingLinkAndUpdatingTheUnpinnedLayers)
{
    open();
    const QString first = server->createDocument(owner, imageTable(QStringLiteral("First")));
    const QString second = server->createDocument(owner, imageTable(QStringLiteral("Second"), 320, 240));
    add(*model, QStringLiteral("a"), linked(first, {{QStringLiteral("linkedImageTitle"), QStringLiteral("Old")}}));
    // Layer "b" links to the same source as "a" did but is pinned, which makes it the control for
    // the update at the end.
    add(*model, QStringLiteral("b"),
        linked(first,
               {{QStringLiteral("linkedImageTitle"), QStringLiteral("Old")}, {QStringLiteral("linkPinned"), true}}));
    ResourcePanel panel(model.get());
    panel.show();

    panel.beginRelink(QStringLiteral("a"));
    // Names the second source in the query and the first in the fragment. Layer "a" already links
    // to the first, so reading the fragment would leave its source unchanged and fail the checks
    // below.
    panel.setReplacement(server->base() + QStringLiteral("editor?doc=") + second + QStringLiteral("#doc=") + first);
    panel.applyButton()->click();
    ASSERT_TRUE(settle(panel));
    EXPECT_EQ(panel.error(), QString());
    EXPECT_EQ(panel.target(), QString());
    EXPECT_FALSE(panel.relinkRow()->isVisibleTo(&panel));
    EXPECT_EQ(layer(QStringLiteral("a")).value(QStringLiteral("linkedImageID")).toString(), second);
    EXPECT_EQ(layer(QStringLiteral("a")).value(QStringLiteral("linkedImageTitle")).toString(),
              QStringLiteral("Second"));
    // The document is already right at this point, but the row's label follows in a later turn of
    // the event loop, hence the wait.
    ASSERT_TRUE(spinUntil([&] { return labelText(panel.row(QStringLiteral("a")), "title") == u"Second"; }));

    // Relinking to the open document fails and leaves the row open.
    panel.beginRelink(QStringLiteral("a"));
    panel.setReplacement(doc);
    panel.applyButton()->click();
    ASSERT_TRUE(settle(panel));
    EXPECT_EQ(panel.error(), RefreshResources::separateMessage);
    EXPECT_TRUE(panel.relinkRow()->isVisibleTo(&panel));
    panel.cancelRelink();

    // Both sources get their first edit, so the default count of 1 is right for each. Both must
    // change: if the first stayed as it was, layer "b" keeping its data would prove nothing about
    // the pin.
    edit(second, QStringLiteral("Second, later"));
    edit(first, QStringLiteral("First, later"));
    panel.updateButton()->click();
    // Off while the update runs, read before any event is processed, so that a second click cannot
    // start another round over the same layers.
    EXPECT_FALSE(panel.updateButton()->isEnabled());
    ASSERT_TRUE(settle(panel));
    EXPECT_EQ(panel.error(), QString());
    EXPECT_EQ(layer(QStringLiteral("a")).value(QStringLiteral("linkedImageTitle")).toString(),
              QStringLiteral("Second, later"));
    // The pinned layer keeps "Old" although its source now reads "First, later", so the update
    // passed over it, while "a" in the same run took the new title of the source it had been
    // relinked to.
    EXPECT_EQ(layer(QStringLiteral("b")).value(QStringLiteral("linkedImageTitle")).toString(), QStringLiteral("Old"));
}
