// What other participants and the shared editing engine hand over, as the people and
// review views read it. Input starting with "P": the JSON array of peer records. The
// people menu has the "You · " line, "No other people here yet" only without peers, and
// one submenu per peer whose title shows every "&" of a name (doubled); "Here now" lists
// this user's row and each peer with an id; every label there is plain text; initials are
// at most two grapheme clusters. Any other input: an engine queue answer. The count is 0
// unless "conflictCount" is a finite number whose whole part is at least 1; the review
// shows one card per record with an "op" object, named by the record's own position, none
// when "conflicts" is not an array of objects, with one changes line per element of
// "changes" and values of at most 160 grapheme clusters.
#include "collaboration/HostedPeople.h"
#include "collaboration/HostedPersonRow.h"
#include "collaboration/HostedRetainedReview.h"
#include "collaboration/HostedSaveStatus.h"
#include "collaboration/HostedSharePanel.h"
#include "hosted/SessionFakes.h"
#include "model/EditorModel.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMenu>
#include <QTextBoundaryFinder>

#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace brevant;
using namespace brevant::collaboration;

namespace {

const char* const kDocument = R"({"p1": {"kind": "page", "width": 200, "height": 100, "order": 0}})";

EditorModel* g_model = nullptr;

qsizetype clusters(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

void check(bool holds)
{
    if (!holds)
        std::abort();
}

void people(const QByteArray& bytes)
{
    QList<QJsonObject> peers;
    for (const QJsonValue& item : QJsonDocument::fromJson(bytes).array())
        if (item.isObject())
            peers.append(item.toObject());
    g_model->setPeers(peers);
    QMenu menu;
    HostedPeople::fillMenu(&menu, *g_model);
    const QList<QAction*> actions = menu.actions();
    check(!actions.isEmpty() && actions.first()->text().startsWith(QStringLiteral("You · ")));
    check((actions.size() > 1 && actions[1]->text() == QStringLiteral("No other people here yet")) == peers.isEmpty());
    qsizetype submenus = 0;
    for (QAction* action : actions) {
        if (!action->menu())
            continue;
        const QJsonObject& peer = g_model->peers().at(submenus++);
        QString shown = action->text();
        shown.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
        check(!shown.contains(QLatin1Char('&')));
        check(action->text().startsWith(HostedPeople::menuText(peer.value(QLatin1StringView("name")).toString())));
        check(action->menu()->actions().size() == 2);
    }
    check(submenus == peers.size());

    qsizetype listed = 1; // this user's record has an id
    for (const QJsonObject& peer : peers)
        listed += !peer.value(QLatin1StringView("id")).toString().isEmpty();
    HostedSharePanel panel(g_model, [] {});
    check(HostedSharePanel::presentRecords(*g_model).size() == listed);
    const auto rows = panel.findChildren<HostedPersonRow*>();
    check(rows.size() == listed);
    for (const HostedPersonRow* row : rows)
        check(clusters(row->avatarText()) <= 2);
    for (const QLabel* label : panel.findChildren<QLabel*>())
        check(label->textFormat() == Qt::PlainText);
}

void review(const QByteArray& bytes)
{
    // The engine answers text, so bytes that are no UTF-8 reach the model already replaced.
    const QString text = QString::fromUtf8(bytes);
    hosted_test::answerQueue(*g_model, text);
    const QJsonObject answer = QJsonDocument::fromJson(text.toUtf8()).object();
    const QJsonValue count = answer.value(QLatin1StringView("conflictCount"));
    const qint64 counted = HostedSaveStatus::conflictCount(*g_model);
    if (!count.isDouble() || !std::isfinite(count.toDouble()) || std::trunc(count.toDouble()) < 1)
        check(counted <= 0);
    else if (std::trunc(count.toDouble()) < 9.2e18)
        check(counted == qint64(std::trunc(count.toDouble())));

    HostedRetainedReview shown(g_model);
    const QJsonArray list = HostedRetainedReview::conflicts(*g_model);
    check(list == shown.shown());
    const QJsonValue raw = answer.value(QLatin1StringView("conflicts"));
    bool objects = raw.isArray();
    for (const QJsonValue& item : raw.toArray())
        objects = objects && item.isObject();
    check(list.size() == (objects ? raw.toArray().size() : 0));
    QSet<QString> expected;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QJsonValue op = list[i].toObject().value(QLatin1StringView("op"));
        if (!op.isObject())
            continue;
        expected.insert(QStringLiteral("conflict:%1").arg(i));
        const QJsonArray changes = op.toObject().value(QLatin1StringView("changes")).toArray();
        const QString lines = HostedRetainedReview::changeLines(op.toObject());
        check(changes.isEmpty() ? lines.isEmpty() : true);
        for (const QJsonValue& change : changes)
            check(clusters(HostedRetainedReview::valueText(change.toObject())) <= 160);
    }
    QSet<QString> cards;
    for (const QWidget* card : shown.findChildren<QWidget*>())
        if (card->objectName().startsWith(QStringLiteral("conflict:")))
            cards.insert(card->objectName());
    check(cards == expected);
    for (const QLabel* label : shown.findChildren<QLabel*>())
        check(label->textFormat() == Qt::PlainText);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(*argc, *argv);
    g_model = new EditorModel(hosted_test::documentFile(kDocument));
    auto link = std::make_shared<hosted_test::PresentLink>();
    link->ownID = QStringLiteral("me");
    link->own = {{QStringLiteral("id"), QStringLiteral("me")}, {QStringLiteral("name"), QStringLiteral("Mo")}};
    g_model->setLive(link);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (bytes.startsWith('P'))
        people(bytes.mid(1));
    else
        review(bytes);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
