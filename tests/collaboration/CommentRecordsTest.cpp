#include "collaboration/CommentRecords.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include <cmath>

using namespace brevant;

namespace {

QJsonObject json(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

const char* const kThread = R"({"id":"t1","anchor":{"page":"p","x":1,"y":2},"author":{"id":"u1","name":"Ann"},
  "created":10,"updated":11,"version":3,"resolved":false,
  "messages":[{"id":"m1","author":{"id":"u1","name":"Ann"},"body":"Hi","created":10}]})";

QJsonObject without(QJsonObject object, const QString& key)
{
    object.remove(key);
    return object;
}

QJsonObject with(QJsonObject object, const QString& key, const QJsonValue& value)
{
    object.insert(key, value);
    return object;
}

} // namespace

TEST(CommentRecords, AThreadDecodesOnlyWithEveryRequiredKeyOfItsKind)
{
    const QJsonObject good = json(kThread);
    ASSERT_TRUE(CommentThread::decode(good));
    for (const char* key : {"id", "anchor", "author", "created", "updated", "version", "resolved", "messages"})
        EXPECT_FALSE(CommentThread::decode(without(good, QLatin1String(key)))) << key << " missing";
    const QJsonObject message = good.value(QStringLiteral("messages")).toArray().at(0).toObject();
    const auto withMessage = [&](const QJsonObject& changed) {
        return with(good, QStringLiteral("messages"), QJsonArray{changed});
    };
    const struct {
        const char* what;
        QJsonObject thread;
    } bad[] = {
        {"version 2.5", with(good, QStringLiteral("version"), 2.5)},
        {"version beyond 2^53", with(good, QStringLiteral("version"), 1e17)},
        {"version a string", with(good, QStringLiteral("version"), QStringLiteral("3"))},
        {"resolved a number", with(good, QStringLiteral("resolved"), 0)},
        {"created a string", with(good, QStringLiteral("created"), QStringLiteral("10"))},
        {"anchor without page", with(good, QStringLiteral("anchor"), json(R"({"x":1,"y":2})"))},
        {"anchor node a number", with(good, QStringLiteral("anchor"), json(R"({"page":"p","x":1,"y":2,"node":4})"))},
        {"author without name", with(good, QStringLiteral("author"), json(R"({"id":"u1"})"))},
        {"message without body", withMessage(without(message, QStringLiteral("body")))},
        {"message version 1.5", withMessage(with(message, QStringLiteral("version"), 1.5))},
        {"message deleted a number", withMessage(with(message, QStringLiteral("deleted"), 1))},
        {"recipient without id", withMessage(with(message, QStringLiteral("recipient"), json(R"({"name":"B"})")))},
        {"message not an object", with(good, QStringLiteral("messages"), QJsonArray{3})},
    };
    for (const auto& c : bad)
        EXPECT_FALSE(CommentThread::decode(c.thread)) << c.what;
}

TEST(CommentRecords, OptionalKeysAbsentOrNullAreAbsentAndExtraKeysIgnored)
{
    QJsonObject message = json(R"({"id":"m","author":{"id":"u","name":"A","guest":null},"body":"x","created":1,
        "edited":null,"deleted":null,"recipient":null,"version":null,"extra":[1]})");
    const auto decoded = CommentMessage::decode(message);
    ASSERT_TRUE(decoded);
    EXPECT_FALSE(decoded->edited || decoded->deleted || decoded->recipient || decoded->version
                 || decoded->author.guest);
    EXPECT_EQ(decoded->toJson(), json(R"({"id":"m","author":{"id":"u","name":"A"},"body":"x","created":1})"));
    EXPECT_TRUE(CommentThread::decode(with(json(kThread), QStringLiteral("extra"), true)));

    const auto anchor = CommentAnchor::decode(json(R"({"page":"p","x":1,"y":2,"node":null,"u":null})"));
    ASSERT_TRUE(anchor);
    EXPECT_FALSE(anchor->toJson()->contains(QStringLiteral("node")));
    EXPECT_FALSE(anchor->toJson()->contains(QStringLiteral("u")));
    const CommentAnchor notFinite{QStringLiteral("p"), std::nan(""), 0, {}, {}, {}};
    EXPECT_FALSE(notFinite.toJson());
    // What is encoded decodes to the same thread.
    const auto thread = CommentThread::decode(json(kThread));
    EXPECT_EQ(CommentThread::decode(thread->toJson()), thread);
}

namespace {

QJsonObject nodeTable(double rotation, double width = 100, double height = 50)
{
    return {{QStringLiteral("r"), QJsonObject{{QStringLiteral("page"), QStringLiteral("p")},
                                              {QStringLiteral("x"), 10},
                                              {QStringLiteral("y"), 20},
                                              {QStringLiteral("width"), width},
                                              {QStringLiteral("height"), height},
                                              {QStringLiteral("rotation"), rotation}}}};
}

void expectNear(QPointF a, QPointF b, const char* what)
{
    EXPECT_NEAR(a.x(), b.x(), 1e-9) << what;
    EXPECT_NEAR(a.y(), b.y(), 1e-9) << what;
}

} // namespace

TEST(CommentAnchors, APinFollowsItsNodeAndMakeIsItsInverse)
{
    const QPointF centre(60, 45);
    for (const double rotation : {0.0, 37.0, -90.0}) {
        const QJsonObject table = nodeTable(rotation);
        const CommentAnchor middle{QStringLiteral("p"), 0, 0, QStringLiteral("r"), 0.5, 0.5};
        expectNear(middle.point(table), centre, "the centre whatever the rotation");
        // A point inside the turned frame comes back as it went in.
        const double a = rotation * M_PI / 180;
        const QPointF inside(centre.x() + 20 * std::cos(a) - 10 * std::sin(a),
                             centre.y() + 20 * std::sin(a) + 10 * std::cos(a));
        const CommentAnchor made = CommentAnchor::make(table, QStringLiteral("p"), inside, QStringLiteral("r"));
        ASSERT_TRUE(made.u && made.v);
        EXPECT_NEAR(*made.u, 0.7, 1e-9);
        EXPECT_NEAR(*made.v, 0.7, 1e-9);
        expectNear(made.point(table), inside, "round trip");
    }
    // At 0 degrees a corner fraction is the corner itself.
    const CommentAnchor corner{QStringLiteral("p"), 0, 0, QStringLiteral("r"), 0, 1};
    expectNear(corner.point(nodeTable(0)), QPointF(10, 70), "bottom left");
}

TEST(CommentAnchors, AnUnusableNodeGivesTheStoredPoint)
{
    const CommentAnchor anchor{QStringLiteral("p"), 3, 4, QStringLiteral("r"), 0.5, 0.5};
    QJsonObject deleted = nodeTable(0);
    deleted[QStringLiteral("r")] = with(deleted.value(QStringLiteral("r")).toObject(), QStringLiteral("deleted"), true);
    QJsonObject moved = nodeTable(0);
    moved[QStringLiteral("r")] =
        with(moved.value(QStringLiteral("r")).toObject(), QStringLiteral("page"), QStringLiteral("q"));
    CommentAnchor halfAttached = anchor;
    halfAttached.v.reset();
    const struct {
        const char* what;
        CommentAnchor anchor;
        QJsonObject table;
    } cases[] = {
        {"deleted", anchor, deleted},
        {"on another page", anchor, moved},
        {"missing", anchor, {}},
        {"without v", halfAttached, nodeTable(0)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.anchor.point(c.table), QPointF(3, 4)) << c.what;

    // Fractions from the server are held to the frame; a node too large for a pin
    // leaves it at the stored point rather than at infinity.
    const CommentAnchor farOut{QStringLiteral("p"), 3, 4, QStringLiteral("r"), 1e300, -2};
    EXPECT_EQ(farOut.point(nodeTable(0)), QPointF(110, 20));
    QJsonObject huge = nodeTable(0, 1.7e308, 1.7e308);
    huge[QStringLiteral("r")] = with(huge.value(QStringLiteral("r")).toObject(), QStringLiteral("x"), 1.5e308);
    EXPECT_EQ((CommentAnchor{QStringLiteral("p"), 3, 4, QStringLiteral("r"), 1.0, 1.0}).point(huge), QPointF(3, 4));

    const CommentAnchor flat = CommentAnchor::make(nodeTable(0, 0), QStringLiteral("p"), {5, 6}, QStringLiteral("r"));
    EXPECT_EQ(flat, (CommentAnchor{QStringLiteral("p"), 5, 6, {}, {}, {}}));
    const CommentAnchor elsewhere = CommentAnchor::make(moved, QStringLiteral("p"), {5, 6}, QStringLiteral("r"));
    EXPECT_FALSE(elsewhere.node);
    // Outside the frame: the fractions are clamped, the point kept.
    const CommentAnchor outside =
        CommentAnchor::make(nodeTable(0), QStringLiteral("p"), {-500, 900}, QStringLiteral("r"));
    EXPECT_EQ(outside, (CommentAnchor{QStringLiteral("p"), -500, 900, QStringLiteral("r"), 0.0, 1.0}));
    const CommentAnchor notANumber =
        CommentAnchor::make(nodeTable(0), QStringLiteral("p"), {std::nan(""), 45}, QStringLiteral("r"));
    EXPECT_EQ(notANumber.u, 0.0);
}
