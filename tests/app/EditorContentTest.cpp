/*
 * Runs the whole editor content inside a real main window and checks how it reacts to its model,
 * its launch and the account. Calls that would reach a hosted service go through a replaceable set
 * of hooks, which the recorder below fills with functions that log strings and return fake
 * connections. Tests change the model or the recorder, let the event loop turn, then read covers,
 * columns, sheets, canvas or log. The recorder and the model are declared before the window, so
 * both outlive the widgets that use them. Hooks and sheet panels are shared by the whole process,
 * so each test that installs some takes them out again.
 */
#include "app/EditorContent.h"

#include "AppTestSupport.h"
#include "app/DocumentWindow.h"
#include "app/EditorCanvasPane.h"
#include "app/EditorSheets.h"
#include "app/EditorSplit.h"
#include "app/LayerSidebar.h"
#include "app/PageList.h"
#include "app/Motion.h"
#include "canvas/CanvasToolPalette.h"
#include "canvas/ConstructionEditing.h"
#include "canvas/CanvasView.h"
#include "core/Settings.h"
#include "hosted/PendingHandoff.h"
#include "inspector/InspectorView.h"
#include "model/FeatureState.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QToolBar>
#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

// Records what the content asks of the hosted workspace and the connection.
struct Hosted {
    // Starts empty, which the content treats as nobody signed in. The hook reads it on each call,
    // but a change is only noticed after accountChanged().
    QString account;
    QStringList calls;
    // The connection last handed out by openHosted, kept so that a test can compare it with
    // model.live() and change its role.
    std::shared_ptr<FakeConnection> made;
    // Read afresh whenever the hook is asked. Flipping it notifies nobody, so tests follow it with
    // a status change to make the content look again.
    bool content = false;

    // The hooks capture this object by address. It therefore has to be created before the window
    // and destroyed after it, since hiding or closing a window can still call them.
    Hosted()
    {
        EditorConnections hooks;
        hooks.accountID = [this] { return account; };
        hooks.signIn = [this] { calls.append(QStringLiteral("sign in")); };
        hooks.openHosted = [this](EditorModel&, const SharedLaunch& launch, const QString& id) {
            calls.append(QStringLiteral("open %1 as %2").arg(launch.documentID, id));
            made = std::make_shared<FakeConnection>();
            return made;
        };
        hooks.openExperiment = [this](EditorModel&, const QString& server, const QString&) {
            calls.append(QStringLiteral("experiment ") + server);
            return std::make_shared<FakeConnection>();
        };
        // Stopping is logged apart from hiding, because a hosted session that is merely hidden
        // must not be stopped.
        hooks.stop = [this](LiveLink&) { calls.append(QStringLiteral("stop")); };
        hooks.hasContent = [this](const LiveLink&) { return content; };
        hooks.sessionVisibility = [this](const SharedLaunch& launch, bool visible) {
            calls.append(QStringLiteral("%1 %2").arg(launch.documentID,
                                                     visible ? QStringLiteral("visible") : QStringLiteral("hidden")));
        };
        EditorConnections::install(hooks);
    }
    // Replaces the whole set with empty hooks, including any a test added on top, so that nothing
    // keeps a pointer to this object.
    ~Hosted() { EditorConnections::install({}); }
};

// Launches made here differ only in their document, and two for the same document compare equal,
// which lets a test check a stored launch against a fresh one.
SharedLaunch launch(const char* document)
{
    return SharedLaunch::make(QStringLiteral("https://example.test"), QString::fromLatin1(document),
                              QStringLiteral("one"));
}

struct Window {
    QMainWindow window;
    EditorContent* content;
    Window(EditorModel* model, std::optional<SharedLaunch> shared)
        : content(new EditorContent(model, std::move(shared)))
    {
        // The main window takes ownership of the content, so the raw pointer is valid for as long
        // as this struct lives.
        window.setCentralWidget(content);
        // The content makes its toolbar but the main window has to hold it. Without this line the
        // toolbar would not be shown with the window, and checks of its visibility would mean
        // nothing.
        window.addToolBar(content->toolbar());
        window.resize(1400, 800);
    }
};

} // namespace

TEST(EditorContent, TheSubtitleWarnsOnlyOfOfflineReviewAndStoppedStates)
{
    struct Case {
        const char* status;
        // Whether the document was opened from a launch. The same offline text appears twice in
        // the table, once with a launch and once without, and only the first may warn.
        bool launch;
        bool warns;
    };
    const Case cases[] = {
        {"Connection stopped · changes retained", true, true},
        {"Offline · 3 edits queued", true, true},
        {"2 edits need review", true, true},
        {"Live · 2 people", true, false},
        {"Saved offline", true, false},
        {"Offline · 3 edits queued", false, false},
    };
    // The warning is the status text itself, unshortened, or no value when there is nothing to
    // warn about.
    for (const Case& c : cases) {
        const std::optional<QString> warning = EditorContent::syncWarning(QString::fromUtf8(c.status), c.launch);
        EXPECT_EQ(warning.has_value(), c.warns) << c.status;
        if (warning) {
            EXPECT_EQ(*warning, QString::fromUtf8(c.status));
        }
    }
    EditorModel model(documentFile(kTwoPages));
    Window w(&model, launch("doc"));
    int changes = 0;
    // Counts signals, so one status change that announced itself twice would fail the test even
    // though the subtitle is right.
    QObject::connect(w.content, &EditorContent::titleChanged, [&] { ++changes; });
    model.setCollaborationStatus(QStringLiteral("Offline · 1 edit queued"));
    EXPECT_EQ(w.content->subtitle(), QStringLiteral("Offline · 1 edit queued"));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(w.content->title(), model.title());
}

TEST(EditorContent, AHostedDocumentConnectsOnlyForASignedInAccount)
{
    Hosted hosted;
    EditorModel model(documentFile(kTwoPages));
    Window w(&model, launch("doc"));
    w.window.show();
    turn();
    // Nobody signed in: sign-in instead of a connection bound to no account.
    EXPECT_EQ(hosted.calls, QStringList{QStringLiteral("doc visible")});
    EXPECT_FALSE(model.live());
    EXPECT_FALSE(pendingHandoff(model));
    EXPECT_TRUE(w.content->signInCover()->isVisible());
    EXPECT_FALSE(w.content->openingCover()->isVisible());
    // Takes the first push button found inside the cover, so a second button added there could
    // change which one is pressed.
    w.content->signInCover()->findChild<QPushButton*>()->click();
    EXPECT_EQ(hosted.calls.last(), QStringLiteral("sign in"));

    hosted.account = QStringLiteral("user-7");
    // Setting the account on the recorder is silent. This call makes the content ask for it again
    // and open the document that was waiting.
    w.content->accountChanged();
    EXPECT_EQ(hosted.calls.last(), QStringLiteral("open doc as user-7"));
    EXPECT_EQ(model.live(), hosted.made);
    // The launch is kept with the model while its connection is being made, and it must be the
    // very launch the window was opened with.
    ASSERT_TRUE(pendingHandoff(model));
    EXPECT_EQ(*pendingHandoff(model), launch("doc"));
    // The cover stays while the connection connects and has no content.
    EXPECT_FALSE(w.content->signInCover()->isVisible());
    EXPECT_TRUE(w.content->openingCover()->isVisible());
    // The recorder still reports no content here, so the cover goes because of the role and status
    // alone. The role is set first because the status change is what makes the content look.
    hosted.made->currentRole = QStringLiteral("editor");
    model.setCollaborationStatus(QStringLiteral("Live"));
    EXPECT_FALSE(w.content->openingCover()->isVisible());

    w.window.hide();
    // The last entry is the hidden mark and not a stop, which shows that a hosted connection
    // survives its window.
    EXPECT_EQ(hosted.calls.last(), QStringLiteral("doc hidden"));
    EXPECT_EQ(model.live(), hosted.made); // the session keeps running in the cache
}

TEST(EditorContent, ACachedSessionKeepsItsConnection)
{
    Hosted hosted;
    hosted.account = QStringLiteral("user-7");
    EditorModel model(documentFile(kTwoPages));
    auto running = std::make_shared<FakeConnection>();
    // Set before the window exists, as for a session that is already running. The log then holds
    // no "open" entry, although an account is signed in, and the connection stays the same object.
    model.setLive(running);
    Window w(&model, launch("doc"));
    w.window.show();
    turn();
    EXPECT_EQ(hosted.calls, QStringList{QStringLiteral("doc visible")});
    EXPECT_EQ(model.live(), running);
    EXPECT_FALSE(pendingHandoff(model));
    // Connecting without content shows the cover, content removes it.
    EXPECT_TRUE(w.content->openingCover()->isVisible());
    hosted.content = true;
    model.setCollaborationStatus(QStringLiteral("Live"));
    EXPECT_FALSE(w.content->openingCover()->isVisible());
}

// A session shown before its document arrives (a branch switched to at once) had only
// its empty start to fit: the document is fitted when it comes, and only then.
TEST(EditorContent, ADocumentArrivingUnderTheCoverIsFittedWhenItComes)
{
    Hosted hosted;
    hosted.account = QStringLiteral("user-7");
    EditorModel model(documentFile(kTwoPages));
    model.setLive(std::make_shared<FakeConnection>());
    Window w(&model, launch("doc"));
    w.window.show();
    turn();
    ASSERT_TRUE(w.content->openingCover()->isVisible());
    CanvasView* canvas = w.content->canvas();
    // The window and the page keep their size through the test, so this first fit is also the zoom
    // expected when the document arrives.
    const double fitted = canvas->zoom();
    // The camera of the empty start: the canvas's defaults.
    canvas->setZoom(0.7, QPointF(0, 0));
    turn();
    // Content has to be true before the status changes: the status is the signal on which the
    // content checks for it, lifts the cover and fits the page.
    hosted.content = true;
    model.setCollaborationStatus(QStringLiteral("Live"));
    turn();
    EXPECT_FALSE(w.content->openingCover()->isVisible());
    EXPECT_DOUBLE_EQ(canvas->zoom(), fitted);
    // Later changes keep the camera the user chose.
    canvas->setZoom(2.5, QPointF(0, 0));
    model.setCollaborationStatus(QStringLiteral("Live · 2 people"));
    turn();
    EXPECT_DOUBLE_EQ(canvas->zoom(), 2.5);
}

// While a large document arrives the cover shows how much of it is in, in a sentence and on
// its bar; without a figure the bar only says that something is under way.
TEST(EditorContent, TheOpeningCoverShowsHowMuchOfTheDocumentHasArrived)
{
    Hosted hosted;
    hosted.account = QStringLiteral("user-7");
    std::optional<std::pair<qint64, qint64>> figure;
    // Receives the callback the content passes to watchArrival. Calling it plays the part of a
    // connection reporting progress.
    std::function<void()> moved;
    // Starts from the recorder's hooks and adds two, because install replaces the whole set. It
    // has to happen before the window is built, or the content would not find them when it begins
    // to watch.
    EditorConnections hooks = EditorConnections::installed();
    hooks.arrival = [&figure](const LiveLink&) { return figure; };
    hooks.watchArrival = [&moved](LiveLink&, QObject*, std::function<void()> changed) { moved = std::move(changed); };
    EditorConnections::install(hooks);
    EditorModel model(documentFile(kTwoPages));
    model.setLive(std::make_shared<FakeConnection>());
    Window w(&model, launch("doc"));
    w.window.show();
    turn();
    ASSERT_TRUE(w.content->openingCover()->isVisible());
    ASSERT_TRUE(moved) << "the cover follows the connection's figure";
    auto* line = w.content->openingCover()->findChild<QLabel*>();
    auto* bar = w.content->openingCover()->findChild<QProgressBar*>();
    ASSERT_TRUE(line && bar);
    // The bar counts in units of 1024 bytes while the sentence counts in units of 1048576. For 7
    // of 28 MB that gives a value of 7 * 1024 = 7168 and a maximum of 28 * 1024 + 1 = 28673. The
    // extra one keeps the bar just short of its end even when every byte is in, at 28672 of 28673.
    const struct {
        std::optional<std::pair<qint64, qint64>> figure;
        const char* line;
        int maximum, value;
    } cases[] = {
        {std::pair<qint64, qint64>{0, 28 * 1048576}, "Receiving shared document… 0.0 of 28.0 MB", 28 * 1024 + 1, 0},
        {std::pair<qint64, qint64>{7 * 1048576, 28 * 1048576}, "Receiving shared document… 7.0 of 28.0 MB",
         28 * 1024 + 1, 7 * 1024},
        {std::pair<qint64, qint64>{28 * 1048576, 28 * 1048576}, "Receiving shared document… 28.0 of 28.0 MB",
         28 * 1024 + 1, 28 * 1024},
        {std::nullopt, "Opening shared document…", 0, 0},
    };
    for (const auto& c : cases) {
        figure = c.figure;
        // The callback carries no figure. The content fetches it through the arrival hook, so the
        // figure has to be set first.
        moved();
        EXPECT_EQ(line->text(), QString::fromUtf8(c.line));
        EXPECT_EQ(bar->maximum(), c.maximum);
        // A maximum of 0 puts a QProgressBar into its busy state, where the value has no meaning,
        // so it is not compared.
        if (c.maximum > 0) {
            EXPECT_EQ(bar->value(), c.value);
        }
    }
}

TEST(EditorContent, ACachedSessionKeepsItsCanvasAcrossWindows)
{
    Hosted hosted;
    hosted.account = QStringLiteral("user-7");
    EditorModel model(documentFile(kTwoPages));
    model.setLive(std::make_shared<FakeConnection>());
    // A QPointer turns null when its widget is deleted, so it can tell a canvas handed back from
    // one destroyed together with its window.
    QPointer<CanvasView> kept = new CanvasView;
    EditorConnections hooks = EditorConnections::installed();
    hooks.keptCanvas = [&kept](EditorModel&) { return kept.data(); };
    EditorConnections::install(hooks);
    {
        Window w(&model, launch("doc"));
        w.window.show();
        turn();
        EXPECT_EQ(w.content->canvas(), kept.data());
        EXPECT_TRUE(kept->isVisible());
        kept->setZoom(2.5, QPointF(0, 0));
    }
    ASSERT_TRUE(kept) << "closing the window hands the canvas back";
    // Qt deletes children with their parent, so the content must detach the canvas before it goes.
    // A null parent shows that it did.
    EXPECT_EQ(kept->parentWidget(), nullptr);
    {
        Window again(&model, launch("doc"));
        again.window.show();
        turn();
        EXPECT_EQ(again.content->canvas(), kept.data());
        EXPECT_DOUBLE_EQ(kept->zoom(), 2.5) << "the camera stays with the document";
        // Each window needs the tools overlay on its canvas. Counting direct children shows that
        // the second window did not stack another on top of the first.
        EXPECT_EQ(kept->findChildren<CanvasToolsOverlay*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
    }
    Window local(&model, std::nullopt);
    EXPECT_NE(local.content->canvas(), kept.data()) << "a document without a launch has a canvas of its own";
    // The canvas was detached again when the second window closed, so no parent will delete it and
    // the test has to.
    delete kept.data();
}

TEST(EditorContent, SwitchingDocumentsMarksTheOldHiddenThenTheNewVisible)
{
    Hosted hosted;
    EditorModel model(documentFile(kTwoPages));
    Window w(&model, launch("a"));
    w.content->setLaunch(launch("b"));
    // The window is never shown, so no "a visible" comes first. The order matters: the old
    // document is marked before the new one, and with nobody signed in nothing is opened.
    EXPECT_EQ(hosted.calls, (QStringList{QStringLiteral("a hidden"), QStringLiteral("b visible")}));
}

TEST(EditorContent, ADocumentWithoutLaunchNeverCoversAndStopsItsConnectionWhenItCloses)
{
    Hosted hosted;
    EditorModel model(documentFile(kTwoPages));
    Window w(&model, std::nullopt);
    w.window.show();
    turn();
    // No experiment resource is installed: no connection, no message.
    EXPECT_TRUE(hosted.calls.isEmpty());
    EXPECT_FALSE(model.live());
    EXPECT_FALSE(w.content->openingCover()->isVisible());
    EXPECT_FALSE(w.content->signInCover()->isVisible());
    EXPECT_FALSE(model.errorMessage());
    // Given by hand, since nothing opened a connection here. Without a launch the window is its
    // only user, so hiding the window stops it, where a hosted one would be marked hidden.
    model.setLive(std::make_shared<FakeConnection>());
    w.window.hide();
    EXPECT_EQ(hosted.calls, QStringList{QStringLiteral("stop")});
}

TEST(EditorContent, TheColumnsAndTheToolbarFollowTheInterfaceFlags)
{
    setReduceMotion(true);
    const auto clean = qScopeGuard([] { Settings::remove(QStringLiteral("BrevantReduceMotion")); });
    EditorModel model(documentFile(kTwoPages));
    Window w(&model, std::nullopt);
    w.window.show();
    turn();
    // The accessor gives a less specific widget pointer. The cast proves that the column really is
    // the inspector, and its model can then be checked.
    auto* inspector = qobject_cast<InspectorView*>(w.content->inspector());
    ASSERT_NE(inspector, nullptr);
    EXPECT_EQ(inspector->model(), &model);
    EXPECT_EQ(w.content->canvas()->model(), &model);
    model.setInterfaceHidden(true);
    EXPECT_FALSE(w.content->toolbar()->isVisible());
    EXPECT_TRUE(w.content->split()->sidebarCollapsed());
    EXPECT_TRUE(w.content->split()->inspectorCollapsed());
    EXPECT_TRUE(w.content->canvasPane()->restoreButton()->isVisible());
    // Goes through the button and not the model, so the whole way back is covered: click, cleared
    // flag, toolbar and columns.
    w.content->canvasPane()->restoreButton()->click();
    EXPECT_FALSE(model.interfaceHidden());
    EXPECT_TRUE(w.content->toolbar()->isVisible());
    EXPECT_FALSE(w.content->split()->sidebarCollapsed());
}

// The window asks for room for every column; one made narrower all the same (a window
// manager may ignore what it asks) folds the sidebar and keeps the inspector whole.
TEST(EditorContent, AWindowNarrowerThanItsColumnsFoldsTheSidebarAndKeepsTheInspectorWhole)
{
    setReduceMotion(true);
    const auto clean = qScopeGuard([] { Settings::remove(QStringLiteral("BrevantReduceMotion")); });
    DocumentWindow window(std::make_unique<EditorModel>(documentFile(kTwoPages)), std::nullopt, nullptr);
    window.show();
    turn();
    auto* content = qobject_cast<EditorContent*>(window.content());
    ASSERT_NE(content, nullptr);
    EditorSplit* split = content->split();
    EXPECT_EQ(window.minimumSize(), QSize(1000, 680));
    EXPECT_GE(window.minimumWidth(), EditorSplit::kSidebarMinimum + EditorSplit::kCanvasMinimum
                                         + EditorSplit::kInspectorMinimum + 2 * split->handleWidth());
    // Lifts the window's own minimum of 1000 by 680, which would otherwise stop the resizes below
    // and leave the folding untested.
    window.setMinimumSize(0, 0);
    for (int width : {1000, 900, 800, EditorSplit::kMinimumWidth}) {
        SCOPED_TRACE(width);
        window.resize(width, 700);
        turn();
        ASSERT_EQ(split->width(), width);
        // 942 is the narrowest width that still holds every column: 1000 keeps the sidebar, 900
        // and 800 fold it.
        EXPECT_EQ(split->sidebarFolded(), width < 942);
        QWidget* inspector = split->widget(2);
        EXPECT_GE(inspector->width(), EditorSplit::kInspectorMinimum);
        // QRect::right() names the last pixel inside, so a column that ends exactly at the edge of
        // the split gives width - 1.
        EXPECT_LE(inspector->geometry().right(), split->width() - 1) << "nothing of it cut off";
        // Folding is a matter of room and not a choice by the user, so the model's flag must stay
        // set.
        EXPECT_TRUE(window.model()->showSidebar());
    }
}

TEST(EditorContent, SheetsOpenOnlyWhenBuiltAndClearTheirFlagWhenClosed)
{
    // Start-up in an earlier test may have registered the real panel.
    EditorSheets::unregisterPanel(SheetKind::exportCopy);
    EditorModel model(documentFile(kTwoPages));
    Window w(&model, std::nullopt);
    w.window.show();
    // A raised flag with no panel registered for its kind must leave the host without a sheet, not
    // with an empty dialog.
    featureState<SheetRequests>(model).setShowExport(true);
    turn();
    EXPECT_EQ(w.content->sheets()->sheet(SheetKind::exportCopy), nullptr);

    EditorSheets::registerPanel(SheetKind::trace, [](EditorModel*, QWidget* parent) { return new QWidget(parent); });
    // Registration belongs to the class and not to this window, so the panel would otherwise still
    // be there for later tests.
    const auto clean = qScopeGuard([] { EditorSheets::unregisterPanel(SheetKind::trace); });
    model.setTraceImport(QJsonObject{{QStringLiteral("image"), QStringLiteral("x")}});
    model.setShowTrace(true);
    turn();
    QDialog* sheet = w.content->sheets()->sheet(SheetKind::trace);
    ASSERT_NE(sheet, nullptr);
    // Closing the sheet as the user would has to clear both the flag and the import it was opened
    // for, or the next request would start with old data.
    sheet->reject();
    turn();
    EXPECT_FALSE(model.showTrace());
    EXPECT_FALSE(model.traceImport());
    EXPECT_EQ(w.content->sheets()->sheet(SheetKind::trace), nullptr);

    // A flag cleared elsewhere closes its sheet.
    model.setShowTrace(true);
    turn();
    ASSERT_NE(w.content->sheets()->sheet(SheetKind::trace), nullptr);
    model.setShowTrace(false);
    turn();
    EXPECT_TRUE(spinUntil([&] { return w.content->sheets()->sheet(SheetKind::trace) == nullptr; }));
}

TEST(EditorContent, SheetsAskedForThroughTheirFeaturesStateOpenAndClearItWhenClosed)
{
    // Pairs each sheet with the setter and getter of its flag. The flags live in separate state
    // objects attached to the model, so one loop can put them all through the same steps.
    struct Case {
        SheetKind kind;
        std::function<void(EditorModel&, bool)> set;
        std::function<bool(EditorModel&)> get;
    };
    const Case cases[] = {
        {SheetKind::share, [](EditorModel& m, bool on) { featureState<SheetRequests>(m).setShowShare(on); },
         [](EditorModel& m) { return featureState<SheetRequests>(m).showShare(); }},
        {SheetKind::exportCopy, [](EditorModel& m, bool on) { featureState<SheetRequests>(m).setShowExport(on); },
         [](EditorModel& m) { return featureState<SheetRequests>(m).showExport(); }},
        {SheetKind::construction,
         [](EditorModel& m, bool on) { featureState<ConstructionPanelState>(m).setShowConstruction(on); },
         [](EditorModel& m) { return featureState<ConstructionPanelState>(m).showConstruction(); }},
        {SheetKind::linkedImages,
         [](EditorModel& m, bool on) { featureState<SheetRequests>(m).setShowLinkedImages(on); },
         [](EditorModel& m) { return featureState<SheetRequests>(m).showLinkedImages(); }},
        {SheetKind::newImage, [](EditorModel& m, bool on) { featureState<SheetRequests>(m).setShowNewImage(on); },
         [](EditorModel& m) { return featureState<SheetRequests>(m).showNewImage(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        EditorSheets::registerPanel(c.kind, [](EditorModel*, QWidget* parent) { return new QWidget(parent); });
        const auto clean = qScopeGuard([&] { EditorSheets::unregisterPanel(c.kind); });
        EditorModel model(documentFile(kTwoPages));
        QWidget window;
        window.show();
        // Hosted on a bare widget: sheets need only a model and a parent window, not the whole
        // editor content.
        SheetHost host(&model, &window);
        turn();
        ASSERT_EQ(host.sheet(c.kind), nullptr);
        c.set(model, true);
        ASSERT_TRUE(spinUntil([&] { return host.sheet(c.kind) != nullptr; }));
        host.sheet(c.kind)->reject();
        // Checked without a turn of the event loop, so the flag has to be cleared while reject()
        // is still running.
        EXPECT_FALSE(c.get(model));
        // Another window over the same document sees the same request.
        QWidget other;
        other.show();
        // Both hosts watch one model, so a single flag opens a sheet in each window, and clearing
        // it must close both.
        SheetHost second(&model, &other);
        c.set(model, true);
        EXPECT_TRUE(spinUntil([&] { return second.sheet(c.kind) != nullptr && host.sheet(c.kind) != nullptr; }));
        c.set(model, false);
        EXPECT_TRUE(spinUntil([&] { return !second.sheet(c.kind) && !host.sheet(c.kind); }));
    }
}

TEST(EditorContent, TheAlertOffersCopyMyTextWhileTypedTextWasKept)
{
    EditorModel model(documentFile(kTwoPages));
    Window w(&model, std::nullopt);
    w.window.show();
    const QString lost =
        QStringLiteral("This text changed on another device before your edit could be saved. The shared "
                       "version has been kept. Use Copy My Text to keep your unsubmitted text.");
    // Looks the alert up on each call, because a new message brings up an alert of its own.
    // Callers first check that there is one.
    auto buttons = [&] {
        QStringList texts;
        for (QAbstractButton* button : w.content->sheets()->alert()->buttons())
            texts.append(button->text());
        return texts;
    };
    auto press = [&](const QString& text) {
        for (QAbstractButton* button : w.content->sheets()->alert()->buttons())
            if (button->text() == text)
                button->click();
        turn();
    };

    // Set before the message, so that the text is already there when the alert chooses its
    // buttons.
    model.setTextRecovery(QStringLiteral("my words"));
    model.setErrorMessage(lost);
    turn();
    ASSERT_NE(w.content->sheets()->alert(), nullptr);
    EXPECT_EQ(w.content->sheets()->alert()->windowTitle(), QStringLiteral("Vesk"));
    EXPECT_EQ(w.content->sheets()->alert()->informativeText(), lost);
    EXPECT_EQ(buttons(), (QStringList{QStringLiteral("Copy My Text"), QStringLiteral("OK")}));
    // OK keeps the typed text for the next alert.
    press(QStringLiteral("OK"));
    EXPECT_FALSE(model.errorMessage());
    EXPECT_TRUE(model.textRecovery());

    // Puts other text on the clipboard first, so "my words" can only have come from the button.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    model.setErrorMessage(lost);
    turn();
    ASSERT_NE(w.content->sheets()->alert(), nullptr);
    press(QStringLiteral("Copy My Text"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("my words"));
    EXPECT_FALSE(model.textRecovery());
    EXPECT_FALSE(model.errorMessage());

    // The kept text went with the copy, so this message has nothing to offer and gets OK alone.
    model.setErrorMessage(QStringLiteral("The layer to change no longer exists."));
    turn();
    ASSERT_NE(w.content->sheets()->alert(), nullptr);
    EXPECT_EQ(buttons(), QStringList{QStringLiteral("OK")});
}

TEST(EditorContent, TheCurrentPagesThumbnailAtStartIsTheCanvassFirstFrame)
{
    Hosted hosted;
    EditorModel model(documentFile(kTwoPages));
    // Counts the thumbnails in the process-wide store. Earlier tests may have filled it, so only
    // the difference from the count taken before the window opens is meaningful.
    const auto drawn = [] {
        return PageThumbnailRenderer::shared().withStore([](PageThumbnailStore& store) { return store.count(); });
    };
    const qsizetype before = drawn();
    Window w(&model, std::nullopt);
    w.window.show();
    CanvasView* canvas = w.content->canvas();
    PageList* pages = w.content->sidebar()->pages()->list();
    // Waits until the canvas has shown a frame and the list no longer holds its thumbnails back.
    // The next check follows without another turn, so the picture must already be in place.
    ASSERT_TRUE(spinUntil([&] { return canvas->stillFramesShown() > 0 && !pages->thumbnailsHeld(); }));
    // There as the rows are released, before the worker could have answered.
    EXPECT_FALSE(pages->thumbnail(QStringLiteral("p1")).isNull());
    // Waits for the worker to finish, so that a late result cannot replace the picture after it
    // has been checked.
    ASSERT_TRUE(spinUntil([&] { return PageThumbnailRenderer::shared().pending() == 0; }));
    turn();
    const QImage thumbnail = pages->thumbnail(QStringLiteral("p1"));
    ASSERT_EQ(thumbnail.size(), QSize(192, 96));
    // The red box at (10, 10) to (60, 50) of the 200-wide page.
    EXPECT_EQ(thumbnail.pixelColor(30, 30), QColor(Qt::red));
    EXPECT_EQ(thumbnail.pixelColor(170, 85), QColor(Qt::white));
    // The thumbnail worker drew the other page only.
    EXPECT_LE(drawn(), before + 1);
}
