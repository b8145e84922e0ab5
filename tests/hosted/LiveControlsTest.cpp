/*
 * Checks how a lab connection comes out of a resource file in the program's resource folder, and
 * how the panel's buttons then act on the document. The tests write and delete that file
 * themselves, so they depend on nothing left there before. The second test hands the session a
 * snapshot directly, then follows each click through to the document, the connection's source text
 * and the collaboration status.
 */
#include "HostedEnvironment.h"

#include "core/NodeAccess.h"
#include "core/Resource.h"
#include "hosted/LiveConnection.h"
#include "hosted/LiveControls.h"
#include "model/EditorModel.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace brevant;

namespace {

QString labResource() { return QDir(Resource::folder()).filePath(QStringLiteral("usd-lab.json")); }

// Matches the exact label, so a button must be fetched before a click renames it. Gives null when
// no label fits.
QPushButton* button(QWidget& panel, const QString& text)
{
    for (QPushButton* candidate : panel.findChildren<QPushButton*>())
        if (candidate->text() == text)
            return candidate;
    return nullptr;
}

} // namespace

TEST(LabControls, WithoutTheResourceThereIsNoLabConnection)
{
    // A file left by an earlier run would yield a connection and defeat the first check.
    QFile::remove(labResource());
    EditorModel model(DocumentSession::defaultData());
    EXPECT_EQ(startLabConnection(&model), nullptr);
    EXPECT_FALSE(model.live());
    EXPECT_FALSE(LiveControls::shows(model));
    QFile broken(labResource());
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // Valid JSON but an array, not an object, so parsing alone is not enough to get a connection.
    broken.write("[1, 2]");
    broken.close();
    EXPECT_EQ(startLabConnection(&model), nullptr);
    QFile::remove(labResource());
}

TEST(LabControls, ThePanelRunsTheLabActionsThroughTheReplica)
{
    QFile file(labResource());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"server": "http://127.0.0.1:9", "key": "lab-key"})");
    file.close();
    EditorModel model(DocumentSession::defaultData());
    const std::shared_ptr<LiveConnection> lab = startLabConnection(&model);
    // Removed before the assertions, so that a failing one cannot leave the file for another test.
    QFile::remove(labResource());
    ASSERT_TRUE(lab);
    EXPECT_FALSE(lab->hosted());
    EXPECT_EQ(lab->key(), QStringLiteral("lab-key"));
    EXPECT_TRUE(lab->cache().endsWith(QStringLiteral("/Brevant/LiveExperiment/queue.json")));
    EXPECT_TRUE(LiveControls::shows(model));
    EXPECT_FALSE(model.readOnly()) << "a lab document is editable while connecting";

    // What a lab server's snapshot provides: a heading that inherits the brand colour.
    model.session().liveReceive(QJsonDocument::fromJson(R"({"type": "snapshot", "revision": 0,
        "document": {"poster_alt_title": {"kind": "text", "fill": "#203B30"}},
        "versions": {"brand": {"Heading": {"fill": "#203B30"}}},
        "provenance": {"poster_alt_title/fill": {"local": false, "source": "brand/Heading"}}})")
                                    .object());

    LiveControls panel(&model);
    QPushButton* reset = button(panel, QStringLiteral("Reset selected overrides"));
    QPushButton* offline = button(panel, QStringLiteral("Go offline"));
    ASSERT_TRUE(reset && offline);
    model.setSelection(std::nullopt);
    EXPECT_FALSE(reset->isEnabled());
    EXPECT_EQ(lab->source(), QStringLiteral("Select an element to inspect its source."));

    // Going offline first keeps the edits below in the queue, where they can be counted from 0.
    offline->click();
    EXPECT_EQ(offline->text(), QStringLiteral("Reconnect"));
    EXPECT_EQ(model.collaborationStatus(), QStringLiteral("Offline · 0 queued edits"));
    button(panel, QStringLiteral("Change shared heading colour"))->click();
    const auto fill = [&] {
        return text(model.document().value(QStringLiteral("poster_alt_title")).toObject(), QLatin1StringView("fill"));
    };
    EXPECT_EQ(fill(), QStringLiteral("#764BA2"));
    // The second click puts the first colour back, yet it is an edit of its own: two clicks give
    // two queued edits, not none.
    button(panel, QStringLiteral("Change shared heading colour"))->click();
    EXPECT_EQ(fill(), QStringLiteral("#203B30"));
    EXPECT_EQ(model.collaborationStatus(), QStringLiteral("Offline · 2 queued edits"));

    model.setSelection(QStringLiteral("poster_alt_title"));
    EXPECT_TRUE(reset->isEnabled());
    EXPECT_EQ(lab->source(), QStringLiteral("Inherited · brand/Heading"));
    EXPECT_EQ(panel.findChild<QLabel*>(QStringLiteral("live-status"))->text(), model.collaborationStatus());
    lab->stop();
}
