// One live editing client in a process of its own, for tests that kill it mid-work:
// the real model, connection, engine and cache file, in the data folder under $HOME
// that the test keeps from one run to the next.
//
//   live_test_client BASE DOCUMENT ACCOUNT TOKEN CLIENT SEED EDITS INTERVAL_MS FIRST_SERIAL
//
// Makes EDITS random edits (RandomEditor), one every INTERVAL_MS once the document
// is ready, and prints one line for each event: "ready", "issued ID OP-JSON", "acked ID",
// and while everything is answered "settled DOCUMENT-JSON" each time the document
// changes. It runs until it is killed.
#include "MemoryStore.h"
#include "RandomEditor.h"

#include "hosted/CollaborationKeys.h"
#include "hosted/LiveConnection.h"
#include "hosted/SharedLaunch.h"
#include "model/EditorModel.h"

#include <QApplication>
#include <QJsonDocument>
#include <QTimer>

#include <cstdio>

using namespace brevant;

namespace {

void say(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brevant"));
    QApplication::setOrganizationName(QStringLiteral("Brevant"));
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 10) {
        std::fprintf(stderr, "usage: live_test_client BASE DOCUMENT ACCOUNT TOKEN CLIENT SEED EDITS INTERVAL_MS "
                             "FIRST_SERIAL\n");
        return 2;
    }
    const QString base = arguments[1];
    const QString document = arguments[2];
    const QString account = arguments[3];
    auto store = std::make_shared<MemoryStore>();
    store->items[base + QStringLiteral("session")] = arguments[4].toUtf8();
    CollaborationKeys::useStore(store);
    const int client = arguments[5].toInt();
    const int edits = arguments[7].toInt();

    EditorModel model(DocumentSession::defaultData());
    hosted_test::RandomEditor editor(model, client, arguments[6].toUInt(), arguments[9].toInt());
    auto live =
        LiveConnection::forDocument(&model, SharedLaunch::make(base, document, document), std::nullopt, account);
    model.setLive(live);
    live->start();

    int made = 0;
    bool ready = false;
    QByteArray shown;
    QSet<QString> told;
    QTimer tick;
    tick.setInterval(arguments[8].toInt());
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (!ready && live->ready()) {
            ready = true;
            say("ready");
        }
        if (ready && made < edits) {
            editor.edit();
            ++made;
        }
        for (auto it = editor.issued().cbegin(); it != editor.issued().cend(); ++it) {
            if (!told.contains(it.key())) {
                told.insert(it.key());
                say("issued " + it.key().toUtf8() + ' ' + QJsonDocument(it.value()).toJson(QJsonDocument::Compact));
            }
        }
        for (const QString& id : editor.poll())
            say("acked " + id.toUtf8());
        const int pending = model.session().liveQueue(QString()).value(QStringLiteral("pendingCount")).toInt(-1);
        // Once settled, the document again each time others' edits change it.
        if (made == edits && live->ready() && !live->inflight() && pending == 0) {
            const QByteArray text = QJsonDocument(model.document()).toJson(QJsonDocument::Compact);
            if (text != shown) {
                shown = text;
                say("settled " + text);
            }
        }
    });
    tick.start();
    return QApplication::exec();
}
