// A role links list reply, as the server's bytes, taken in by the owner's share panel:
// one row per "invites" element that is an object with a text id, in order, none when
// "invites" is no array; each row reads its role's label and " link"; every label of
// the panel shows its text as plain text.
// The same bytes as the reply to an invitation, taken in by the personal invitations
// section: its grants are the "people" objects (none unless "people" is an array of
// objects), one row each with its role chosen or none; the feedback and the document
// link follow "delivery", "id" and "url"; listing sends no other request; every label
// shows plain text.
// The same bytes as a branch list, taken in by the branches item: one entry per
// "branches" object in order, "active" for a status that is no text; one menu row per
// entry with "&" doubled, the label the current entry's name or "Workspaces".
// The same bytes as a merge review, taken in by the branches item: the review kept as
// received with no choices, the summary counting the entries (none unless "entries"
// is an array of objects), each row's lines with its value texts (at most 300
// characters the reader sees, "Inherited / absent" for null or missing), a picker
// exactly on the conflicting rows, and the merge gate closed exactly while a conflict
// has no choice; every label shows plain text.
#include "collaboration/BranchReview.h"
#include "collaboration/HostedBranches.h"
#include "collaboration/HostedSharePanel.h"
#include "collaboration/PersonalInvitations.h"
#include "model/EditorModel.h"
#include "hosted/CollaborationKeys.h"
#include "hosted/HostedSessions.h"
#include "hosted/MemoryStore.h"
#include "hosted/SessionServices.h"
#include "model/EditorServices.h"

#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTextBoundaryFinder>

#include <cstdint>
#include <cstdlib>

using namespace brevant;
using brevant::collaboration::HostedBranches;
using brevant::collaboration::HostedSharePanel;
using brevant::collaboration::PersonalInvitations;

namespace {

// The owner's connection as the model sees it; no request reaches a server.
class OwnerLink final : public LiveLink {
public:
    QString role() const override { return QStringLiteral("owner"); }
    bool hosted() const override { return true; }
    void presence(const QJsonObject&) override { }
    QString peerID() const override { return {}; }
};

// A hosted document's connection with its launch; the item's requests are the test's.
class HostedLink final : public SessionConnection {
public:
    QString role() const override { return QStringLiteral("editor"); }
    bool hosted() const override { return true; }
    void presence(const QJsonObject&) override { }
    QString peerID() const override { return {}; }
    const std::optional<SharedLaunch>& launch() const override { return m_launch; }
    void start() override { }
    void stop() override { }
    void setVisible(bool) override { }
    bool idle() const override { return true; }

private:
    std::optional<SharedLaunch> m_launch = SharedLaunch{QStringLiteral("http://127.0.0.1:1/brevant/"),
                                                        QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"),
                                                        QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"),
                                                        {},
                                                        {}};
};

HostedSharePanel* g_panel = nullptr;
collaboration::HostedBranches* g_branches = nullptr;
HostedSessions* g_sessions = nullptr;
PersonalInvitations* g_people = nullptr;
QJsonObject g_reply;
int g_requests = 0;

QCoro::Task<QJsonObject> people(QString, QString, std::optional<QJsonObject>)
{
    ++g_requests;
    co_return QJsonObject(g_reply); // a copy: the task takes what it returns
}

int levelOf(const QJsonValue& role)
{
    const QString text = role.toString();
    if (text == QLatin1StringView("editor"))
        return 0;
    if (text == QLatin1StringView("commenter"))
        return 1;
    return text == QLatin1StringView("viewer") ? 2 : -1;
}

void checkPeople(const QJsonObject& reply)
{
    g_reply = reply;
    g_requests = 0;
    g_people->change(QStringLiteral("people"), QStringLiteral("POST"),
                     QJsonObject{{QStringLiteral("email"), QStringLiteral("a@b.c")},
                                 {QStringLiteral("role"), QStringLiteral("viewer")}});
    for (int turn = 0; g_people->busy() && turn < 100; ++turn)
        QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (g_people->busy() || g_requests != 1)
        std::abort();
    QList<QJsonObject> grants;
    const QJsonValue list = reply.value(QLatin1StringView("people"));
    bool objects = list.isArray();
    for (const QJsonValue& item : list.toArray()) {
        objects = objects && item.isObject();
        grants.append(item.toObject());
    }
    if (!objects)
        grants.clear();
    if (g_people->grants() != grants)
        std::abort();
    const bool sent = reply.value(QLatin1StringView("delivery")) == QJsonValue(QStringLiteral("sent"));
    const QString feedback = sent ? QStringLiteral("Invitation sent.")
                                  : PersonalInvitations::invitedFeedback(reply, grants);
    const QString url = sent ? QString() : reply.value(QLatin1StringView("url")).toString();
    if (g_people->feedback() != feedback || g_people->copyURL() != url || !g_people->email().isEmpty())
        std::abort();
    QList<int> chosen;
    for (const QComboBox* picker : g_people->findChildren<QComboBox*>()) {
        if (picker->objectName().startsWith(QLatin1StringView("role:")))
            chosen.append(picker->currentIndex());
    }
    if (chosen.size() != grants.size())
        std::abort();
    for (qsizetype i = 0; i < grants.size(); ++i) {
        if (chosen[i] != levelOf(grants[i].value(QLatin1StringView("role"))))
            std::abort();
    }
    qsizetype removers = 0;
    for (const QPushButton* button : g_people->findChildren<QPushButton*>())
        removers += button->objectName().startsWith(QLatin1StringView("remove:"));
    if (removers != grants.size())
        std::abort();
    for (const QLabel* label : g_people->findChildren<QLabel*>()) {
        if (label->textFormat() != Qt::PlainText)
            std::abort();
    }
}

void checkBranches(const QJsonObject& reply)
{
    g_reply = reply;
    bool done = false;
    auto running = [](bool& finished) -> QCoro::Task<void> {
        co_await g_branches->refresh();
        finished = true;
    }(done);
    for (int turn = 0; !done && turn < 100; ++turn)
        QCoreApplication::processEvents();
    if (!done)
        std::abort();
    QList<collaboration::BrevantBranch> expected;
    for (const QJsonValue& item : reply.value(QLatin1StringView("branches")).toArray()) {
        if (!item.isObject())
            continue;
        const QJsonObject entry = item.toObject();
        const auto field = [&](QLatin1StringView key) {
            return entry.value(key).isString() ? entry.value(key).toString() : QString();
        };
        const QJsonValue status = entry.value(QLatin1StringView("status"));
        expected.append({field(QLatin1StringView("id")), field(QLatin1StringView("name")),
                         field(QLatin1StringView("parent")),
                         status.isString() ? status.toString() : QStringLiteral("active")});
    }
    if (g_branches->branches() != expected)
        std::abort();
    g_branches->fillMenu();
    QStringList rows;
    for (const QAction* action : g_branches->branchMenu()->actions()) {
        if (action->isSeparator())
            break;
        rows.append(action->text());
    }
    QStringList wanted;
    QString label = QStringLiteral("Workspaces");
    for (const auto& branch : expected) {
        QString text = branch.name;
        if (branch.status != QLatin1StringView("active"))
            text += QStringLiteral(" · ") + branch.status;
        wanted.append(text.replace(QLatin1Char('&'), QStringLiteral("&&")));
        if (label == QLatin1StringView("Workspaces")
            && branch.id == QLatin1StringView("0f8fad5b-d9cb-469f-a165-70867728950e"))
            label = branch.name;
    }
    if (rows != wanted || g_branches->labelText() != label || g_branches->accessibleName() != label)
        std::abort();
}

qsizetype clusters(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

void checkReview(const QJsonObject& reply)
{
    g_reply = reply;
    bool done = false;
    auto running = [](bool& finished) -> QCoro::Task<void> {
        co_await g_branches->loadReview();
        finished = true;
    }(done);
    for (int turn = 0; !done && turn < 100; ++turn)
        QCoreApplication::processEvents();
    if (!done || g_branches->busy() || !g_branches->reviewSheet() || g_branches->review() != reply
        || !g_branches->choices().isEmpty())
        std::abort();
    const QJsonValue list = reply.value(QLatin1StringView("entries"));
    QList<QJsonObject> entries;
    bool objects = list.isArray();
    for (const QJsonValue& item : list.toArray()) {
        objects = objects && item.isObject();
        entries.append(item.toObject());
    }
    if (!objects)
        entries.clear();
    const QJsonValue target = reply.value(QLatin1StringView("targetName"));
    const QString targetName = target.isString() ? target.toString() : QString();
    collaboration::BranchReviewSheet* sheet = g_branches->reviewDialog();
    if (!sheet
        || sheet->summary()->text()
               != QString::number(entries.size()) + QStringLiteral(" changed properties · destination: ") + targetName
        || sheet->mergeButton()->text()
               != QStringLiteral("Merge into ") + QString(targetName).replace(QLatin1Char('&'), QStringLiteral("&&")))
        std::abort();
    bool conflicts = false;
    QStringList addresses;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QJsonValue flag = entries[i].value(QLatin1StringView("conflict"));
        const bool conflict = flag.isBool() ? flag.toBool() : (flag.isDouble() && flag.toDouble() != 0);
        conflicts = conflicts || conflict;
        const QJsonValue address = entries[i].value(QLatin1StringView("address"));
        if (conflict)
            addresses.append(address.isString() ? address.toString() : QString());
        if (i >= 3)
            continue;
        if ((sheet->picker(int(i)) != nullptr) != conflict)
            std::abort();
        for (const char* side : {"source", "target"}) {
            const QJsonValue value = entries[i].value(QLatin1StringView(side));
            const QString shown = HostedBranches::value(value);
            if ((value.isNull() || value.isUndefined()) != (shown == QLatin1StringView("Inherited / absent")))
                std::abort();
            if (clusters(shown) > 300)
                std::abort();
        }
    }
    if (g_branches->mayMerge() == conflicts)
        std::abort();
    for (const QString& address : std::as_const(addresses))
        g_branches->setChoice(address, QStringLiteral("source"));
    if (!g_branches->mayMerge())
        std::abort();
    for (const QLabel* label : sheet->findChildren<QLabel*>()) {
        if (label->textFormat() != Qt::PlainText)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(*argc, *argv);
    auto* model = new EditorModel(DocumentSession::defaultData());
    model->setLive(std::make_shared<OwnerLink>());
    g_panel = new HostedSharePanel(model, [] {});
    if (!g_panel->isOwner())
        std::abort();
    g_people = new PersonalInvitations(model);
    g_people->setRequest(people);
    // Keys stay in memory and prewarmed sessions get no connection: nothing leaves the process.
    CollaborationKeys::useStore(std::make_shared<MemoryStore>());
    g_sessions = new HostedSessions([] { return QStringLiteral("fuzz"); });
    auto* hosted = new EditorModel(DocumentSession::defaultData());
    hosted->setLive(std::make_shared<HostedLink>());
    g_branches = new collaboration::HostedBranches(hosted);
    g_branches->setSessions(g_sessions);
    g_branches->setRequest(people);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QJsonObject reply =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size))).object();
    g_panel->takeInvites(reply);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QStringList expected; // the labels of the rows, in order
    QStringList ids;
    for (const QJsonValue& item : reply.value(QLatin1StringView("invites")).toArray()) {
        const QJsonObject invite = item.toObject();
        if (!item.isObject() || !invite.value(QLatin1StringView("id")).isString())
            continue;
        ids.append(invite.value(QLatin1StringView("id")).toString());
        expected.append(HostedSharePanel::accessLabel(invite.value(QLatin1StringView("role")).toString())
                        + QStringLiteral(" link"));
    }
    if (g_panel->invites().size() != ids.size())
        std::abort();
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (g_panel->invites()[i].value(QLatin1StringView("id")).toString() != ids[i])
            std::abort();
    }
    auto* rows = g_panel->findChild<QWidget*>(QStringLiteral("roleLinks"));
    if (!rows)
        std::abort();
    QStringList shown;
    for (const QLabel* label : rows->findChildren<QLabel*>()) {
        if (label->objectName().startsWith(QLatin1StringView("invite:")))
            shown.append(label->text());
    }
    if (rows->findChildren<QPushButton*>().size() != ids.size())
        std::abort();
    if (shown != expected)
        std::abort();
    for (const QLabel* label : g_panel->findChildren<QLabel*>()) {
        if (label->textFormat() != Qt::PlainText)
            std::abort();
    }
    checkPeople(reply);
    checkBranches(reply);
    checkReview(reply);
    return 0;
}
