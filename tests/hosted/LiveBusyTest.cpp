// A live connection that a busy server turns away says why, and comes back
// later, each time a little later.
#include "HostedEnvironment.h"
#include "MemoryStore.h"

#include "core/CoreBridge.h"
#include "hosted/CollaborationKeys.h"
#include "hosted/SharedLaunch.h"
#include "hosted/LiveConnection.h"
#include "model/EditorModel.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace brevant;
using hosted_test::spinUntil;

// The test fills the server with idle sockets, starts one live connection against it and counts
// its hello frames for six seconds, then frees the sockets and waits for the connection to become
// ready.
TEST(LiveBusy, ABusyServersSentenceIsShownAndTheConnectionBacksOffUntilItIsTaken)
{
    auto store = std::make_shared<MemoryStore>();
    CollaborationKeys::useStore(store);
    ServerProcess server;
    ASSERT_TRUE(server.start());
    const QString token = server.signIn(QStringLiteral("Owner"));
    const QString document = server.createDocument(token);
    store->items[server.base() + QStringLiteral("session")] = token.toUtf8();

    // Sockets of this address that never say hello take all of its share.
    std::vector<std::unique_ptr<RawPeer>> holders;
    for (int i = 0; i < 64; ++i) {
        // The vector keeps the sockets open; they stay connected until it is cleared near the end.
        holders.push_back(std::make_unique<RawPeer>(server.port()));
        ASSERT_TRUE(holders.back()->upgrade(QStringLiteral("127.0.0.1:%1").arg(server.port())));
    }

    EditorModel model(CoreBridge::defaultData());
    auto live = LiveConnection::forDocument(&model, SharedLaunch::make(server.base(), document, document), std::nullopt,
                                            server.userId(token));
    // Counted from the sent signal, connected before start() so that the first hello is included.
    int hellos = 0;
    QObject::connect(live.get(), &LiveConnection::sent, [&](const QJsonObject& frame) {
        hellos += frame.value(QStringLiteral("type")) == QStringLiteral("hello") ? 1 : 0;
    });
    model.setLive(live);
    QElapsedTimer busy;
    busy.start();
    live->start();
    const QString sentence = QStringLiteral("The server is busy. Try again in a moment.");
    EXPECT_TRUE(spinUntil([&] { return model.errorMessage() == sentence; }, 5000))
        << model.errorMessage().value_or(QStringLiteral("(no message)")).toStdString();
    // The predicate is never true, so this runs the event loop for the rest of the six seconds: if
    // the sentence came after 1 s, it waits 5 s more.
    spinUntil([] { return false; }, 6000 - int(busy.elapsed()));
    EXPECT_FALSE(live->ready());
    // At a steady 0.8 s it would have asked seven times.
    EXPECT_LE(hellos, 4) << "attempts in the first 6 s";
    // Two hellos or more show that the connection asked again after being turned away.
    EXPECT_GE(hellos, 2);

    // Destroying the holders frees their places. The long wait that follows leaves time for a
    // retry delay that has already grown.
    holders.clear();
    EXPECT_TRUE(spinUntil([&] { return live->ready(); }, 40000)) << "taken once the server has room";
    EXPECT_FALSE(model.errorMessage().has_value()) << "the sentence goes once it no longer holds";
    live->stop();
    CollaborationKeys::useStore(std::make_shared<MemoryStore>());
}
