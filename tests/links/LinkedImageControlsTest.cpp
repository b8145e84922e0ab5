// The inspector section of a linked layer: what it shows with and without a hosted
// launch, what read-only and locked layers allow, detaching, and an update running
// and failing against the real workspace server; and the inspector showing it in
// place of the image section.
#include "LinkServer.h"

#include "inspector/InspectorSection.h"
#include "inspector/InspectorView.h"
#include "links/LinkedImageControls.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

using namespace brevant;
using namespace links_test;

namespace {

// Has 36 characters in lowercase and does not end in 1. The tests below rely on both facts: one
// swaps the last character to get a second id, another upper-cases the whole string to get a
// different spelling of the same id.
const QString kSource = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");

// A hosted connection with a role and a launch, and no transport.
class RoleSession final : public SessionConnection {
public:
    RoleSession(QString role, SharedLaunch launch) : m_role(std::move(role)), m_launch(std::move(launch)) { }
    QString role() const override { return m_role; }
    // Fixed to true, so a case that needs an unhosted model must leave the session out altogether;
    // no role value can express it.
    bool hosted() const override { return true; }
    void presence(const QJsonObject&) override { }
    QString peerID() const override { return QStringLiteral("me"); }
    // Returns a reference, so the launch has to live in a member that is already an optional.
    // Building the optional here from a plain SharedLaunch would hand out a reference to a
    // temporary.
    const std::optional<SharedLaunch>& launch() const override { return m_launch; }
    void start() override { }
    void stop() override { }
    void setVisible(bool) override { }
    bool idle() const override { return true; }

private:
    QString m_role;
    std::optional<SharedLaunch> m_launch;
};

// Builds an image layer on page-1 that carries a linkedImageID. An empty source still writes the
// key, with an empty string, which is the same state that detaching leaves behind.
QJsonObject linkedLayer(const QString& source, const QJsonObject& extra = {})
{
    QJsonObject values{{QStringLiteral("kind"), QStringLiteral("image")},
                       {QStringLiteral("page"), QStringLiteral("page-1")},
                       {QStringLiteral("x"), 10},
                       {QStringLiteral("y"), 10},
                       {QStringLiteral("width"), 40},
                       {QStringLiteral("height"), 30},
                       {QStringLiteral("src"), pngDataURL(QSize(4, 3), Qt::green)},
                       {QStringLiteral("linkedImageID"), source}};
    // Runs after the defaults because insert() replaces the value of an existing key. An extra
    // such as "locked" is added, while an extra "src" or "width" would win over the value above.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        values.insert(it.key(), it.value());
    return values;
}

// Goes through the model's own "add" command, the same command() entry point for pages and layers.
void add(EditorModel& model, const QString& id, const QJsonObject& values)
{
    model.command({{QStringLiteral("type"), QStringLiteral("add")},
                   {QStringLiteral("id"), id},
                   {QStringLiteral("values"), values},
                   {QStringLiteral("label"), QStringLiteral("Add")}});
}

// A local model holding one page and the given layers.
std::unique_ptr<EditorModel> localModel(const QHash<QString, QJsonObject>& layers)
{
    auto model = std::make_unique<EditorModel>(DocumentSession::defaultData());
    // The page goes in before it is made current and before the layers, whose "page" value names
    // page-1.
    add(*model, QStringLiteral("page-1"), ServerProcess::onePageTable().value(QStringLiteral("page-1")).toObject());
    model->setPageID(QStringLiteral("page-1"));
    // QHash has no defined order, so layers may be added in a different order on another run.
    // Tests have to look them up by id and not by position.
    for (auto it = layers.begin(); it != layers.end(); ++it)
        add(*model, it.key(), it.value());
    return model;
}

// GoogleTest takes the suite name from the fixture class and refuses TEST and TEST_F under one
// suite name. The plain tests already use LinkedImageControls, so the server-backed test needs
// this separate name.
class LinkedSection : public LinkServer { };

} // namespace

TEST(LinkedImageControls, WhatTheSectionShowsAndAllows)
{
    // The open document gets the source id with its final "e" replaced by "1". The two ids differ,
    // so a sourceLaunch() that returned the open document's own launch would fail the checks
    // below.
    const SharedLaunch launch = SharedLaunch::make(QStringLiteral("https://example.test/"), kSource.left(35) + u'1');
    const struct {
        const char* what;
        std::optional<QString> role; // none: not hosted
        QJsonObject layer;
        // The title, Open and Update widgets share linkedRow. Where it is false, as in the
        // unhosted case, the open, update and title columns are not read; detach is checked in
        // each case.
        bool linkedRow, open, update, detach;
        QString title;
    } cases[] = {
        {"not hosted", std::nullopt, linkedLayer(kSource), false, true, true, true, QStringLiteral("Linked Image")},
        {"an editor", QStringLiteral("editor"), linkedLayer(kSource), true, true, true, true,
         QStringLiteral("Linked Image")},
        {"a source that is no UUID", QStringLiteral("editor"), linkedLayer(QStringLiteral("../snapshot")), true, false,
         true, true, QStringLiteral("Linked Image")},
        {"a viewer", QStringLiteral("viewer"), linkedLayer(kSource), true, true, false, false,
         QStringLiteral("Linked Image")},
        {"a locked layer", QStringLiteral("editor"), linkedLayer(kSource, {{QStringLiteral("locked"), true}}), true,
         true, false, true, QStringLiteral("Linked Image")},
        {"a titled layer", QStringLiteral("editor"),
         linkedLayer(kSource, {{QStringLiteral("linkedImageTitle"), QStringLiteral("<b>Poster</b>\nTwo")}}), true, true,
         true, true, QStringLiteral("<b>Poster</b> Two")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto model = localModel({{QStringLiteral("layer"), c.layer}});
        // Without a role no session is attached, and that alone makes the model unhosted.
        if (c.role)
            model->setLive(std::make_shared<RoleSession>(*c.role, launch));
        LinkedImageControls controls(model.get(), QStringLiteral("layer"));
        controls.resize(400, 200);
        controls.show();
        controls.refresh();
        // isVisibleTo() asks whether the widget would show if the controls were shown, so the
        // result does not depend on the state of the window itself.
        EXPECT_EQ(controls.titleLabel()->isVisibleTo(&controls), c.linkedRow);
        EXPECT_EQ(controls.openButton()->isVisibleTo(&controls), c.linkedRow);
        EXPECT_EQ(controls.updateButton()->isVisibleTo(&controls), c.linkedRow);
        EXPECT_TRUE(controls.detachButton()->isVisibleTo(&controls));
        if (c.linkedRow) {
            EXPECT_EQ(controls.openButton()->isEnabled(), c.open);
            EXPECT_EQ(controls.updateButton()->isEnabled(), c.update);
            // Plain text keeps markup in a title literal, and a line break becomes a space:
            // "<b>Poster</b>\nTwo" has to read "<b>Poster</b> Two" on one line.
            EXPECT_EQ(controls.titleLabel()->textFormat(), Qt::PlainText);
            EXPECT_EQ(controls.titleLabel()->text(), c.title);
            EXPECT_FALSE(controls.titleLabel()->wordWrap());
            // "Open Source" asks for the source on the same server, no page or selection.
            const std::optional<SharedLaunch> source = controls.sourceLaunch();
            // Holds for "../snapshot" as well: a launch is still built with that text as its
            // document id, and it is the disabled Open button that keeps it from being used.
            ASSERT_TRUE(source);
            EXPECT_EQ(source->server, launch.server);
            EXPECT_EQ(source->documentID, c.layer.value(QStringLiteral("linkedImageID")).toString());
            EXPECT_EQ(source->instance, source->documentID);
            EXPECT_FALSE(source->pageID);
            EXPECT_FALSE(source->selectionID);
        }
        // Detaching needs no server, so it stays enabled when unhosted. It is also enabled on a
        // locked layer, where Update is not; of these cases only the viewer role disables it.
        EXPECT_EQ(controls.detachButton()->isEnabled(), c.detach);
        EXPECT_EQ(controls.detachButton()->toolTip(),
                  QStringLiteral("Keep the placed layers and edit them independently"));
    }
}

TEST(LinkedImageControls, OpenSourceHandsTheLaunchToTheOpenerEvenInAReadOnlyDocument)
{
    auto model = localModel({{QStringLiteral("layer"), linkedLayer(kSource)}});
    // The open document's launch is made from the same UUID in capitals. The opener must still
    // receive the lowercase spelling stored in the layer.
    model->setLive(std::make_shared<RoleSession>(
        QStringLiteral("viewer"), SharedLaunch::make(QStringLiteral("https://example.test/"), kSource.toUpper())));
    QList<SharedLaunch> opened;
    // The opener is static and shared by all controls, and this one captures a local list by
    // reference, so it must not outlive this test.
    LinkedImageControls::setSourceOpener([&](const SharedLaunch& launch) { opened.append(launch); });
    LinkedImageControls controls(model.get(), QStringLiteral("layer"));
    // click() does nothing on a disabled button, so a recorded launch also shows that Open is
    // enabled for a viewer.
    controls.openButton()->click();
    // Cleared before the ASSERT below, because a failing ASSERT returns at once and would leave
    // the static opener pointing at a list that no longer exists.
    LinkedImageControls::setSourceOpener({});
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].documentID, kSource);
    // Without an opener the press does nothing.
    controls.openButton()->click();
    EXPECT_EQ(opened.size(), 1);
}

TEST(LinkedImageControls, DetachEmptiesBothKeysInOneStepAndLeavesALockedLayer)
{
    auto model = localModel({{QStringLiteral("layer"),
                              linkedLayer(kSource, {{QStringLiteral("linkedImageTitle"), QStringLiteral("Poster")}})},
                             {QStringLiteral("locked"), linkedLayer(kSource, {{QStringLiteral("locked"), true}})}});
    // Taken by value once both layers exist, and compared twice: after the undo and after the
    // press on the locked layer.
    const QJsonObject before = model->document();
    LinkedImageControls controls(model.get(), QStringLiteral("layer"));
    controls.detachButton()->click();
    const QJsonObject detached = model->document().value(QStringLiteral("layer")).toObject();
    // The key must remain with an empty string. A removed key would read as Undefined, which is
    // not equal to a QJsonValue holding an empty string.
    EXPECT_EQ(detached.value(QStringLiteral("linkedImageID")), QJsonValue(QString()));
    EXPECT_EQ(detached.value(QStringLiteral("linkedImageTitle")), QJsonValue(QString()));
    EXPECT_EQ(model->undoLabel(), QStringLiteral("Detach image"));
    // A single undo has to bring back both the id and the title, which shows that they were
    // emptied in one step.
    model->undo();
    EXPECT_EQ(model->document(), before);

    LinkedImageControls locked(model.get(), QStringLiteral("locked"));
    // The lock does not show in the button: it stays enabled, and the press simply leaves the
    // document as it was.
    EXPECT_TRUE(locked.detachButton()->isEnabled());
    locked.detachButton()->click();
    EXPECT_EQ(model->document(), before);
}

TEST_F(LinkedSection, UpdateLinkReadsUpdatingWhileItRunsAndShowsTheModelsFailure)
{
    open();
    // The source is titled "Poster" while the layer starts with "Old", so the title check further
    // down can pass only if the update took the title from the source.
    const QString source = server->createDocument(owner, imageTable(QStringLiteral("Poster")));
    add(*model, QStringLiteral("good"),
        linkedLayer(source, {{QStringLiteral("linkedImageTitle"), QStringLiteral("Old")}}));
    // A source id of the right form that names no document of the server.
    add(*model, QStringLiteral("bad"), linkedLayer(kSource));

    LinkedImageControls controls(model.get(), QStringLiteral("good"));
    controls.refresh();
    ASSERT_TRUE(controls.updateButton()->isEnabled());
    controls.updateButton()->click();
    // Read straight after the click and before the test spins the event loop, so this is the state
    // while the request is still under way. Detach is blocked for that time, but Open stays
    // usable.
    EXPECT_EQ(controls.updateButton()->text(), QStringLiteral("Updating…"));
    EXPECT_FALSE(controls.updateButton()->isEnabled());
    EXPECT_FALSE(controls.detachButton()->isEnabled());
    EXPECT_TRUE(controls.openButton()->isEnabled());
    ASSERT_TRUE(spinUntil([&] { return !controls.busy(); }, 60000));
    EXPECT_EQ(controls.updateButton()->text(), QStringLiteral("Update Link"));
    EXPECT_EQ(model->undoLabel(), QStringLiteral("Update linked image"));
    EXPECT_EQ(model->document().value(QStringLiteral("good")).toObject().value(QStringLiteral("linkedImageTitle")),
              QJsonValue(QStringLiteral("Poster")));
    EXPECT_FALSE(model->errorMessage());

    // Taken after the successful update, so the failing one is measured against the updated
    // document.
    const QJsonObject before = model->document();
    // Points the same widget at the other layer. No refresh() follows, so the click has to act on
    // the new id right away.
    controls.setID(QStringLiteral("bad"));
    controls.updateButton()->click();
    EXPECT_EQ(controls.updateButton()->text(), QStringLiteral("Updating…"));
    ASSERT_TRUE(spinUntil([&] { return !controls.busy(); }, 60000));
    EXPECT_EQ(controls.updateButton()->text(), QStringLiteral("Update Link"));
    // A failure must leave the button ready for another try.
    EXPECT_TRUE(controls.updateButton()->isEnabled());
    // Stops here if there is no message, since the next line dereferences the optional. The
    // wording is left open; it only has to be non-empty.
    ASSERT_TRUE(model->errorMessage());
    EXPECT_FALSE(model->errorMessage()->isEmpty());
    EXPECT_EQ(model->document(), before);
}

TEST(LinkedImageControls, TheInspectorShowsTheSectionInPlaceOfTheImageSectionForALinkedLayer)
{
    // The second layer has the linkedImageID key with an empty value and must count as an ordinary
    // image.
    auto model = localModel(
        {{QStringLiteral("linked"), linkedLayer(kSource)}, {QStringLiteral("detached"), linkedLayer(QString())}});
    // Returns the first linked section that is visible within the view, or null. Sections may
    // exist as hidden children, so finding one is not enough.
    const auto shownControls = [](InspectorView& view) {
        for (LinkedImageControls* controls : view.findChildren<LinkedImageControls*>()) {
            if (controls->isVisibleTo(&view))
                return controls;
        }
        // The cast gives both returns the same type; a bare nullptr would break the lambda's
        // return type deduction.
        return static_cast<LinkedImageControls*>(nullptr);
    };
    const auto imageSectionShown = [](InspectorView& view) {
        for (InspectorSection* section : view.findChildren<InspectorSection*>()) {
            // Sections are recognised by title, so renaming "Image placement" means changing this
            // text too. The checks that expect true would catch a mismatch.
            if (section->title() == u"Image placement" && section->isVisibleTo(&view))
                return true;
        }
        return false;
    };
    {
        // Without the feature installed the ordinary image section shows.
        InspectorView view(model.get());
        view.resize(280, 1100);
        view.show();
        model->select(QStringLiteral("linked"));
        view.refresh();
        EXPECT_EQ(shownControls(view), nullptr);
        EXPECT_TRUE(imageSectionShown(view));
    }
    // Installed after the first view is gone and before the second is built, so each view sees one
    // setting for its whole life.
    InspectorParts::setLinkedImageSection(&LinkedImageControls::section);
    InspectorView view(model.get());
    view.resize(280, 1100);
    view.show();
    model->select(QStringLiteral("linked"));
    view.refresh();
    LinkedImageControls* controls = shownControls(view);
    ASSERT_NE(controls, nullptr);
    EXPECT_EQ(controls->id(), QStringLiteral("linked"));
    EXPECT_FALSE(imageSectionShown(view));
    model->select(QStringLiteral("detached"));
    // The same view has to switch back when the selection moves to an unlinked layer. The sections
    // are searched for again afterwards, and the earlier pointer is not reused.
    view.refresh();
    EXPECT_EQ(shownControls(view), nullptr);
    EXPECT_TRUE(imageSectionShown(view));
    // The hook is shared by the whole process; an empty function restores the uninstalled state
    // for tests that run later.
    InspectorParts::setLinkedImageSection({});
}
