/*
 * Drives a monitor that checks a document again after its revision changes and shows the outcome
 * in a panel over the content. Each test builds a model from kTwoPages and a monitor inside a
 * plain widget, then acts through the revision, checkAgain(), hold() or the panel's flag in
 * PreflightState. Issues travel through that same PreflightState, while the message and list show
 * them. Checks run later on the event loop, so a test that starts one calls settle() before it
 * reads the outcome.
 */
#include "app/PreflightMonitor.h"

#include "AppTestSupport.h"
#include "core/Resource.h"
#include "model/EditorModel.h"
#include "model/FeatureState.h"
#include "output/Preflight.h"

#include <QLabel>
#include <QListView>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

// Waits until the monitor has no check pending or running.
void settle(const PreflightMonitor& monitor)
{
    // Waiting runs the event loop, without which a delayed check could neither start nor finish.
    // ASSERT returns from this helper only, so after a timeout the calling test still goes on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !monitor.checking(); }, 20000));
}

// The issues differ only in their third field, "0" to n - 1; all of them lead to "a" on page "p1",
// which the row click test expects to be selected.
QList<PreflightIssue> issues(int n)
{
    QList<PreflightIssue> out;
    for (int i = 0; i < n; ++i)
        out.append({QStringLiteral("p1"), QStringLiteral("a"), QString::number(i), QStringLiteral("Something"),
                    QStringLiteral("Poster › Box")});
    return out;
}

} // namespace

TEST(PreflightMonitor, ABurstOfChangesGivesOneCheckAndCheckAgainForcesOne)
{
    EditorModel model(documentFile(kTwoPages));
    QWidget content;
    content.resize(1000, 700);
    PreflightMonitor monitor(&model, &content);
    for (int i = 0; i < 3; ++i) {
        model.setRevision(model.revision() + 1);
        // The pause has to stay shorter than the monitor's delay, so that each change falls into
        // the check that is already due.
        QTest::qWait(200);
    }
    settle(monitor);
    EXPECT_EQ(monitor.checks(), 1);
    EXPECT_FALSE(monitor.lastForced());
    monitor.checkAgain();
    // The second call comes before any event has run and must join the first: the count goes from
    // 1 to 2, not to 3.
    monitor.checkAgain();
    settle(monitor);
    EXPECT_EQ(monitor.checks(), 2);
    EXPECT_TRUE(monitor.lastForced());
    // Opening the panel checks again, without force.
    featureState<PreflightState>(model).setShowPreflight(true);
    settle(monitor);
    EXPECT_EQ(monitor.checks(), 3);
    EXPECT_FALSE(monitor.lastForced());
    EXPECT_EQ(monitor.message()->text(), QStringLiteral("No issues found"));
}

TEST(PreflightMonitor, AnImageDocumentHasNoPreflight)
{
    EditorModel model(documentFile(kTwoPages));
    QWidget content;
    PreflightMonitor monitor(&model, &content);
    // Issues and an open panel are put in place first, so that their absence below proves the
    // change of document type cleared them.
    featureState<PreflightState>(model).setPreflight(issues(2));
    featureState<PreflightState>(model).setShowPreflight(true);
    QJsonObject image = model.document();
    image.insert(QStringLiteral("project"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("project")},
                                                        {QStringLiteral("documentType"), QStringLiteral("image")}});
    model.setDocument(image);
    model.setRevision(model.revision() + 1);
    // No settle() comes before this, so the clearing must happen while the model is being changed,
    // not in a later check.
    EXPECT_TRUE(featureState<PreflightState>(model).preflight().isEmpty());
    EXPECT_FALSE(featureState<PreflightState>(model).showPreflight());
    EXPECT_FALSE(monitor.isVisible());
}

TEST(PreflightMonitor, AFailedCheckSaysSoUntilOneSucceeds)
{
    PrintChecks::availableFonts(); // the interface fonts come from the real resources
    EditorModel model(documentFile(kTwoPages));
    QWidget content;
    content.resize(1000, 700);
    // isVisible() is true only when every ancestor is shown too, so the message check below needs
    // the content on screen.
    content.show();
    PreflightMonitor monitor(&model, &content);
    featureState<PreflightState>(model).setShowPreflight(true);
    settle(monitor);
    QTemporaryDir broken;
    QFile rules(broken.filePath(QStringLiteral("preflight.js")));
    ASSERT_TRUE(rules.open(QIODevice::WriteOnly));
    rules.write("function preflightIssues() { throw new Error('no'); }");
    rules.close();
    // Set after the first check has settled, since a successful check replaces the list; the
    // failing one has to leave this issue alone.
    featureState<PreflightState>(model).setPreflight(issues(1));
    Resource::overrideFolder(broken.path());
    {
        const auto restore = qScopeGuard([] { Resource::overrideFolder({}); });
        model.setRevision(model.revision() + 1);
        // Must stay inside the block: the failing check has to finish before the guard brings the
        // real rules back.
        settle(monitor);
    }
    EXPECT_TRUE(monitor.failed());
    EXPECT_TRUE(monitor.message()->isVisible());
    EXPECT_EQ(monitor.message()->text(), QStringLiteral("Check incomplete. Try again."));
    EXPECT_EQ(featureState<PreflightState>(model).preflight().size(), 1) << "the earlier issues stay";
    model.setRevision(model.revision() + 1);
    settle(monitor);
    EXPECT_FALSE(monitor.failed());
    EXPECT_TRUE(featureState<PreflightState>(model).preflight().isEmpty());
    EXPECT_EQ(monitor.message()->text(), QStringLiteral("No issues found"));
}

TEST(PreflightMonitor, TheListGrowsToItsCapAndARowClickSelects)
{
    EditorModel model(documentFile(kTwoPages));
    QWidget content;
    content.resize(1000, 700);
    content.show();
    PreflightMonitor monitor(&model, &content);
    featureState<PreflightState>(model).setShowPreflight(true);
    featureState<PreflightState>(model).setPreflight(issues(3));
    // Three rows take 195, or 65 each. Five would take 325, so the 290 below is the cap.
    EXPECT_EQ(monitor.list()->height(), 195);
    featureState<PreflightState>(model).setPreflight(issues(5));
    EXPECT_EQ(monitor.list()->height(), 290);
    EXPECT_TRUE(monitor.panel()->geometry().right() < content.width());

    featureState<PreflightState>(model).setPreflight(issues(1));
    model.setTool(EditorTool::rect);
    const QRect row = monitor.list()->visualRect(monitor.list()->model()->index(0, 0));
    // An item view takes its mouse events on the viewport, and visualRect() is in the viewport's
    // coordinates.
    QTest::mouseClick(monitor.list()->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(model.tool(), EditorTool::select);
    EXPECT_EQ(model.pageID(), QStringLiteral("p1"));
    EXPECT_EQ(model.selection(), std::optional<QString>(QStringLiteral("a")));
    // An issue about a page that is gone does nothing.
    model.setTool(EditorTool::rect);
    monitor.choose({QStringLiteral("gone"), QStringLiteral("a"), {}, {}, {}});
    EXPECT_EQ(model.tool(), EditorTool::rect);
}

// Held until the window's first frame: changes meanwhile start no check, and the release
// starts one, for all of them.
TEST(PreflightMonitor, AHeldMonitorChecksOnlyOnceReleased)
{
    EditorModel model(documentFile(kTwoPages));
    QWidget content;
    content.resize(1000, 700);
    PreflightMonitor monitor(&model, &content);
    monitor.hold();
    model.setRevision(model.revision() + 1);
    // A fixed wait, because checking() stays true while the monitor is held and settle() would run
    // into its timeout.
    QTest::qWait(900);
    EXPECT_EQ(monitor.checks(), 0);
    EXPECT_TRUE(monitor.checking()) << "a check is due";
    monitor.release();
    monitor.release();
    settle(monitor);
    EXPECT_EQ(monitor.checks(), 1);
    EXPECT_FALSE(monitor.held());
}
