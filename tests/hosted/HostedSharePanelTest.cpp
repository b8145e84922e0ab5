// The share sheet on hosted documents of the real workspace server: what the owner
// and the others see, renaming, and the role links made, copied and revoked.
#include "HostedEnvironment.h"
#include "MemoryStore.h"

#include "collaboration/HostedSharePanel.h"
#include "hosted/CollaborationKeys.h"
#include "hosted/LiveConnection.h"
#include "hosted/SharedLaunch.h"
#include "model/EditorModel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUuid>
#include <gtest/gtest.h>

using namespace brevant;
using brevant::collaboration::HostedSharePanel;
using hosted_test::spinUntil;

namespace {

const QString kClientReview =
    QStringLiteral("Client review link copied. Recipients can comment without editing the design.");

class SharePanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        CollaborationKeys::useStore(store);
        owner = hosted_test::server().signIn(QStringLiteral("Owner"));
        QJsonObject nodes = ServerProcess::onePageTable();
        nodes.insert(QStringLiteral("project"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("project")},
                                                            {QStringLiteral("title"), QStringLiteral("Poster")}});
        doc = hosted_test::server().createDocument(owner, nodes);
        ASSERT_FALSE(doc.isEmpty());
        QGuiApplication::clipboard()->clear();
    }
    void TearDown() override
    {
        panel.reset();
        if (live)
            live->stop();
        model.reset();
        CollaborationKeys::useStore(std::make_shared<MemoryStore>());
    }

    // The document opened by the token's account, past its snapshot unless not started.
    void open(const QString& token, bool start = true)
    {
        store->items[hosted_test::server().base() + QStringLiteral("session")] = token.toUtf8();
        model = std::make_unique<EditorModel>(DocumentSession::defaultData());
        live = LiveConnection::forDocument(model.get(), SharedLaunch::make(hosted_test::server().base(), doc, doc),
                                           std::nullopt, hosted_test::server().userId(token));
        ASSERT_TRUE(live);
        model->setLive(live);
        if (!start)
            return;
        live->start();
        ASSERT_TRUE(spinUntil([&] { return live->ready(); }));
    }
    void show()
    {
        panel = std::make_unique<HostedSharePanel>(model.get(), [this] { ++dismissals; });
        panel->show();
    }
    // A member of the document with the role, through a link the owner makes.
    QString member(const QString& name, const QString& role)
    {
        const QString token = hosted_test::server().signIn(name);
        EXPECT_EQ(hosted_test::claimThroughLink(doc, owner, token, role), 200);
        return token;
    }
    QPushButton* button(const QString& text) const
    {
        for (QPushButton* candidate : panel->findChildren<QPushButton*>()) {
            if (candidate->text() == text)
                return candidate;
        }
        return nullptr;
    }
    QStringList rowLabels() const
    {
        QStringList labels;
        auto* rows = panel->findChild<QWidget*>(QStringLiteral("roleLinks"));
        if (!rows)
            return labels;
        for (QLabel* label : rows->findChildren<QLabel*>())
            labels.append(label->text());
        return labels;
    }
    void click(const QString& text)
    {
        QPushButton* found = button(text);
        ASSERT_TRUE(found) << text.toStdString();
        ASSERT_TRUE(found->isEnabled()) << text.toStdString();
        found->click();
    }
    bool linkFieldShown() const
    {
        auto* row = panel->findChild<QWidget*>(QStringLiteral("sharingLink"));
        return row && row->isVisibleTo(panel.get());
    }

    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    QString owner, doc;
    std::unique_ptr<EditorModel> model;
    std::shared_ptr<LiveConnection> live;
    std::unique_ptr<HostedSharePanel> panel;
    int dismissals = 0;
};

} // namespace

TEST_F(SharePanel, TheOwnerSeesTheRoleLinksInTheirOrder)
{
    for (const char* role : {"viewer", "commenter"}) {
        ASSERT_EQ(hosted_test::server()
                      .api("POST", QStringLiteral("documents/%1/invites").arg(doc), owner,
                           QJsonObject{{QStringLiteral("role"), QString::fromLatin1(role)}})
                      .status,
                  200);
    }
    // A link of a role this client does not know, as a newer server may list it.
    ASSERT_TRUE(hosted_test::server().query(
        QStringLiteral("INSERT INTO invites VALUES ('%1', '%2', 'guest', 'x', 99999999999999, 'someone', 0)")
            .arg(QUuid::createUuid().toString(QUuid::WithoutBraces), doc)));
    open(owner);
    show();
    ASSERT_TRUE(spinUntil([&] { return panel->invites().size() == 3; }));
    EXPECT_EQ(rowLabels(), (QStringList{QStringLiteral("View only link"), QStringLiteral("Can comment link"),
                                        QStringLiteral("Connecting link")}));
    EXPECT_FALSE(panel->findChild<QLabel*>(QStringLiteral("yourAccess")));
    for (const char* text : {"Copy Client Review Link", "Copy Edit Link", "Copy View-Only Link"})
        EXPECT_TRUE(button(QString::fromLatin1(text))) << text;
    EXPECT_FALSE(linkFieldShown());
    EXPECT_TRUE(panel->message().isEmpty());
    // Every label that shows data shows it as it is.
    for (QLabel* label : panel->findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
}

TEST_F(SharePanel, AnyoneElseSeesTheirOwnAccessAndNoLinks)
{
    const struct {
        const char* what;
        QString role; // empty: no live connection; "connecting": not yet greeted
        QString line;
    } cases[] = {
        {"editor", QStringLiteral("editor"), QStringLiteral("Can edit")},
        {"commenter", QStringLiteral("commenter"), QStringLiteral("Can comment")},
        {"viewer", QStringLiteral("viewer"), QStringLiteral("View only")},
        {"no connection", QString(), QStringLiteral("Connecting")},
        {"before the snapshot", QStringLiteral("connecting"), QStringLiteral("Connecting")},
    };
    for (const auto& c : cases) {
        panel.reset();
        if (live)
            live->stop();
        live.reset();
        if (c.role.isEmpty()) {
            model = std::make_unique<EditorModel>(DocumentSession::defaultData());
        } else if (c.role == QLatin1StringView("connecting")) {
            open(owner, false);
        } else {
            open(member(QString::fromLatin1(c.what), c.role));
        }
        show();
        auto* access = panel->findChild<QLabel*>(QStringLiteral("yourAccess"));
        ASSERT_TRUE(access) << c.what;
        EXPECT_EQ(access->text(), QStringLiteral("Your access: ") + c.line
                                      + QStringLiteral(". Ask the owner for a new invitation link."))
            << c.what;
        EXPECT_EQ(access->textFormat(), Qt::PlainText);
        EXPECT_FALSE(button(QStringLiteral("Copy Client Review Link"))) << c.what;
        EXPECT_FALSE(panel->findChild<QWidget*>(QStringLiteral("roleLinks"))) << c.what;
        EXPECT_FALSE(panel->findChild<QWidget*>(QStringLiteral("personalInvitations"))) << c.what;
        // Nothing is asked of the server for them.
        EXPECT_FALSE(spinUntil([&] { return !panel->message().isEmpty(); }, 300)) << c.what;
    }
}

TEST_F(SharePanel, RenameSendsTheNameAsTypedAndNotOnlySpaces)
{
    open(owner);
    show();
    auto* field = panel->findChild<QLineEdit*>(QStringLiteral("documentName"));
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), QStringLiteral("Poster"));
    QPushButton* rename = button(QStringLiteral("Rename"));
    ASSERT_TRUE(rename);
    field->selectAll();
    field->insert(QStringLiteral("  \t "));
    EXPECT_FALSE(rename->isEnabled());
    field->selectAll();
    field->insert(QStringLiteral("  Spring poster "));
    ASSERT_TRUE(rename->isEnabled());
    rename->click();
    ASSERT_TRUE(spinUntil([&] { return model->title() == QLatin1StringView("  Spring poster "); }))
        << model->title().toStdString();
    EXPECT_TRUE(spinUntil([&] { return model->undoLabel().contains(QStringLiteral("Rename document")); }))
        << model->undoLabel().toStdString();
    // The server holds the name as typed too.
    EXPECT_TRUE(spinUntil([&] {
        const auto stored = hosted_test::server().query(
            QStringLiteral("SELECT body FROM nodes WHERE document_id = '%1' AND node_id = 'project'").arg(doc));
        return stored && !stored->isEmpty()
               && stored->first().first().contains(QLatin1StringView("\"title\":\"  Spring poster \""));
    }));
    // A viewer sees the panel but cannot rename.
    panel.reset();
    live->stop();
    open(member(QStringLiteral("Viewer"), QStringLiteral("viewer")));
    show();
    field = panel->findChild<QLineEdit*>(QStringLiteral("documentName"));
    ASSERT_TRUE(field);
    EXPECT_FALSE(field->isEnabled());
    EXPECT_FALSE(button(QStringLiteral("Rename"))->isEnabled());
}

TEST_F(SharePanel, CreatingCopiesTheLinkAndSaysWhatItIsFor)
{
    open(owner);
    show();
    ASSERT_TRUE(spinUntil([&] { return !panel->busy(); }));
    const struct {
        const char* button;
        QString message;
        QString role;
    } cases[] = {
        {"Copy Client Review Link", kClientReview, QStringLiteral("commenter")},
        {"Copy Edit Link", QStringLiteral("Link copied. Can edit."), QStringLiteral("editor")},
        {"Copy View-Only Link", QStringLiteral("Link copied. View only."), QStringLiteral("viewer")},
    };
    qsizetype made = 0;
    for (const auto& c : cases) {
        click(QString::fromLatin1(c.button));
        // Only the creation group waits: renaming and the rest stay usable.
        EXPECT_TRUE(panel->busy());
        EXPECT_FALSE(panel->findChild<QWidget*>(QStringLiteral("linkCreation"))->isEnabled());
        EXPECT_TRUE(panel->findChild<QLineEdit*>(QStringLiteral("documentName"))->isEnabled());
        EXPECT_TRUE(button(QStringLiteral("Done"))->isEnabled());
        for (QPushButton* revoke : panel->findChildren<QPushButton*>()) {
            if (revoke->text() == QLatin1StringView("Revoke")) {
                EXPECT_TRUE(revoke->isEnabled());
            }
        }
        ASSERT_TRUE(spinUntil([&] { return !panel->busy(); })) << c.button;
        ++made;
        EXPECT_EQ(panel->message(), c.message);
        ASSERT_EQ(panel->invites().size(), made);
        EXPECT_EQ(panel->invites().last().value(QStringLiteral("role")).toString(), c.role);
        // What is copied is a sharing link of this document that the reader takes.
        const QString copied = QGuiApplication::clipboard()->text();
        EXPECT_EQ(copied, panel->link());
        const SharedLaunch::Link read = SharedLaunch::parse(copied);
        EXPECT_EQ(read.launch.documentID, doc);
        EXPECT_TRUE(read.key.startsWith(panel->invites().last().value(QStringLiteral("id")).toString()));
        EXPECT_TRUE(linkFieldShown());
        EXPECT_EQ(panel->findChild<QWidget*>(QStringLiteral("sharingLink"))->findChild<QLineEdit*>()->text(), copied);
    }
    // Showing the panel again starts without the link.
    show();
    EXPECT_TRUE(panel->link().isEmpty());
    EXPECT_FALSE(linkFieldShown());
    ASSERT_TRUE(spinUntil([&] { return panel->invites().size() == made; }));
}

TEST_F(SharePanel, RevokingReloadsTheListAndARefusalIsSaid)
{
    for (const char* role : {"editor", "viewer"}) {
        hosted_test::server().api("POST", QStringLiteral("documents/%1/invites").arg(doc), owner,
                                  QJsonObject{{QStringLiteral("role"), QString::fromLatin1(role)}});
    }
    open(owner);
    show();
    ASSERT_TRUE(spinUntil([&] { return panel->invites().size() == 2; }));
    const QString first = panel->invites().first().value(QStringLiteral("id")).toString();
    auto revokeOf = [&](const QString& id) { return panel->findChild<QPushButton*>(QStringLiteral("revoke:") + id); };
    ASSERT_TRUE(revokeOf(first));
    revokeOf(first)->click();
    ASSERT_TRUE(spinUntil([&] { return panel->message() == QLatin1StringView("Link revoked."); }));
    ASSERT_EQ(panel->invites().size(), 1);
    EXPECT_EQ(rowLabels(), QStringList{QStringLiteral("View only link")});

    // Revoked elsewhere meanwhile: the server's sentence, and the list as it was.
    const QString second = panel->invites().first().value(QStringLiteral("id")).toString();
    ASSERT_EQ(hosted_test::server()
                  .api("DELETE", QStringLiteral("documents/%1/invites/%2").arg(doc, second), owner, QJsonObject{})
                  .status,
              200);
    ASSERT_TRUE(spinUntil([&] { return revokeOf(second) != nullptr; }));
    revokeOf(second)->click();
    ASSERT_TRUE(spinUntil([&] { return panel->message() != QLatin1StringView("Link revoked."); }));
    EXPECT_EQ(panel->message(), QStringLiteral("This link does not exist or was already revoked."));
    EXPECT_EQ(panel->invites().size(), 1);
}

TEST_F(SharePanel, APanelClosedDuringACreationStillCopiesTheLink)
{
    open(owner);
    show();
    ASSERT_TRUE(spinUntil([&] { return !panel->busy(); }));
    click(QStringLiteral("Copy Client Review Link"));
    panel.reset();
    ASSERT_TRUE(spinUntil([&] { return !QGuiApplication::clipboard()->text().isEmpty(); }));
    EXPECT_EQ(SharedLaunch::parse(QGuiApplication::clipboard()->text()).launch.documentID, doc);
    const auto links = hosted_test::server().api("GET", QStringLiteral("documents/%1/invites").arg(doc), owner);
    EXPECT_EQ(links.body.value(QStringLiteral("invites")).toArray().size(), 1);
}

TEST_F(SharePanel, AClickAfterTheConnectionHasGoneSaysSoAndEndsBusy)
{
    open(owner);
    show();
    ASSERT_TRUE(spinUntil([&] { return !panel->busy(); }));
    live->stop();
    model->setLive(nullptr);
    live.reset();
    click(QStringLiteral("Copy Edit Link"));
    ASSERT_TRUE(spinUntil([&] { return !panel->busy(); }));
    EXPECT_EQ(panel->message(), QStringLiteral("Open a hosted document."));
    EXPECT_TRUE(panel->link().isEmpty());
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
}

TEST(SharePanelRows, OnlyObjectsWithATextIdBecomeRows)
{
    const auto rows = [](const char* json) {
        return HostedSharePanel::inviteRows(QJsonDocument::fromJson(json).object()).size();
    };
    const struct {
        const char* reply;
        qsizetype rows;
    } cases[] = {
        {R"({})", 0},
        {R"({"invites": {"id": "a"}})", 0},
        {R"({"invites": "a"})", 0},
        {R"({"invites": [1, "a", null, [], {"role": "viewer"}, {"id": 3}, {"id": null}]})", 0},
        {R"({"invites": [{"id": "a"}, {"id": ""}, {"id": "b", "role": 5}, 7]})", 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rows(c.reply), c.rows) << c.reply;
}

namespace {

// The owner's connection as the model sees it, for replies no server gives.
class OwnerLink final : public LiveLink {
public:
    QString role() const override { return QStringLiteral("owner"); }
    bool hosted() const override { return true; }
    void presence(const QJsonObject&) override { }
    QString peerID() const override { return {}; }
};

QCoro::Task<QJsonObject> canned(QJsonObject reply) { co_return reply; }

} // namespace

TEST(SharePanelReplies, ACreationWithoutALinkCopiesNothingAndSaysSo)
{
    EditorModel model(DocumentSession::defaultData());
    model.setLive(std::make_shared<OwnerLink>());
    const QString made = QStringLiteral("http://127.0.0.1:1/brevant/editor?doc=0f8fad5b-d9cb-469f-a165-70867728950e"
                                        "#key=a.b");
    const struct {
        const char* reply;
        QString message;
    } cases[] = {
        {R"({})", QStringLiteral("The server did not return a link.")},
        {R"({"url": ""})", QStringLiteral("The server did not return a link.")},
        {R"({"url": 5})", QStringLiteral("The server did not return a link.")},
        {R"({"url": null})", QStringLiteral("The server did not return a link.")},
        {R"({"url": "http://127.0.0.1:1/brevant/editor?doc=0f8fad5b-d9cb-469f-a165-70867728950e#key=a.b"})",
         QStringLiteral("Link copied. Can edit.")},
    };
    for (const auto& c : cases) {
        HostedSharePanel panel(&model, [] {});
        const QJsonObject reply = QJsonDocument::fromJson(c.reply).object();
        panel.setRequest([reply](QString, QString method, std::optional<QJsonObject>) {
            return canned(method == u"POST" ? reply : QJsonObject{{QStringLiteral("invites"), QJsonArray{}}});
        });
        QGuiApplication::clipboard()->setText(QStringLiteral("held before"));
        QPushButton* edit = nullptr;
        for (QPushButton* button : panel.findChildren<QPushButton*>()) {
            if (button->text() == QLatin1StringView("Copy Edit Link"))
                edit = button;
        }
        ASSERT_TRUE(edit);
        edit->click();
        ASSERT_TRUE(spinUntil([&] { return !panel.busy(); })) << c.reply;
        EXPECT_EQ(panel.message(), c.message) << c.reply;
        const bool copied = c.message != QLatin1StringView("The server did not return a link.");
        EXPECT_EQ(QGuiApplication::clipboard()->text(), copied ? made : QStringLiteral("held before")) << c.reply;
        EXPECT_EQ(panel.link(), copied ? made : QString()) << c.reply;
        EXPECT_EQ(panel.findChild<QWidget*>(QStringLiteral("sharingLink"))->isVisibleTo(&panel), copied) << c.reply;
    }
}

TEST(SharePanelReplies, ARevokedIdIsOneSegmentOfThePath)
{
    EditorModel model(DocumentSession::defaultData());
    model.setLive(std::make_shared<OwnerLink>());
    HostedSharePanel panel(&model, [] {});
    QStringList paths;
    panel.setRequest([&paths](QString path, QString, std::optional<QJsonObject>) {
        paths.append(path);
        return canned({});
    });
    panel.takeInvites(QJsonDocument::fromJson(R"({"invites": [{"id": "../../x?y#z", "role": "viewer"}]})").object());
    auto* revoke = panel.findChild<QPushButton*>(QStringLiteral("revoke:../../x?y#z"));
    ASSERT_TRUE(revoke);
    revoke->click();
    ASSERT_TRUE(spinUntil([&] { return panel.message() == QLatin1StringView("Link revoked."); }));
    ASSERT_FALSE(paths.isEmpty());
    EXPECT_EQ(paths.first(), QStringLiteral("invites/..%2F..%2Fx%3Fy%23z"));
}
