/*
 * Feeds a collaborator's records to `RemoteMotion` at chosen times and checks the values it
 * returns for drawing. Small builders make the record and the document, a table runs whole
 * sequences of samples, and the later tests go step by step through cursors, page changes,
 * deletion, resets and previews of several objects. The motion object remembers what it drew last,
 * so a result depends on the samples before it and their order matters. Time is an argument of
 * `sample`, so nothing waits for a real clock. Expected positions follow from one rule: a step of
 * dt seconds covers 1 - exp(-dt / 0.04) of the remaining distance.
 */
#include "canvas/RemoteMotion.h"

#include "model/ModelFixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using brevant::RemoteMotion;
using brevant::test::json;

namespace {

// A collaborator "p" on page "p1" with node "a" selected and the given preview values
// (none: no preview) and cursor.
QJsonObject peer(const QJsonValue& values, const QJsonValue& cursor = QJsonValue::Null,
                 const QString& page = QStringLiteral("p1"))
{
    // The selection is "a" whatever the preview holds, which lets a test pair the selected node
    // with a preview of another one.
    QJsonObject record{{QStringLiteral("id"), QStringLiteral("p")},
                       {QStringLiteral("page"), page},
                       {QStringLiteral("selection"), QStringLiteral("a")},
                       {QStringLiteral("cursor"), cursor},
                       {QStringLiteral("name"), QStringLiteral("Ann")}};
    // Anything but an object becomes an explicit null preview. Passing null after earlier values
    // is how the tests play a collaborator letting go of a drag.
    record.insert(QStringLiteral("preview"), values.isObject()
                                                 ? QJsonValue(QJsonObject{{QStringLiteral("id"), QStringLiteral("a")},
                                                                          {QStringLiteral("values"), values}})
                                                 : QJsonValue(QJsonValue::Null));
    return record;
}

// `a` is the JSON of the node itself, the committed state that previews start from and ease back
// to.
QJsonObject doc(const char* a)
{
    return QJsonObject{{QStringLiteral("a"), json(a)}, {QStringLiteral("p1"), json(R"({"kind":"page"})")}};
}

// Gives Undefined when there is no record, no preview or no such key, because each missing level
// reads as an empty object. Callers can thus tell "not drawn" from a drawn 0. Only the first
// record is read.
QJsonValue drawnValue(const QList<QJsonObject>& drawn, const char* key)
{
    if (drawn.isEmpty())
        return QJsonValue::Undefined;
    return drawn[0]
        .value(QStringLiteral("preview"))
        .toObject()
        .value(QStringLiteral("values"))
        .toObject()
        .value(QLatin1String(key));
}

const double kFrame = 1.0 / 60;
// The share of the distance covered in one 60 Hz frame: 1 - exp(-0.0167 / 0.04) is about 0.341, so
// a value going from 0 to 100 is drawn at 34.1 after its first frame.
const double kStep60 = 1 - std::exp(-kFrame / 0.04);

} // namespace

// Sequences of samples of one collaborator moving "a": at each time, the records, and
// what the drawn x (or rotation) must be.
TEST(RemoteMotion, SampleSequences)
{
    // One sample and what to check after it. An empty `active` leaves the moving state unchecked
    // for that step.
    struct Step {
        double time;
        QJsonObject record;
        const char* key;
        std::function<bool(const QJsonValue&)> expect;
        std::optional<bool> active = std::nullopt;
    };
    struct Case {
        const char* name;
        const char* node;
        QList<Step> steps;
    };
    // The fallback of 1e9 makes a missing or non-numeric value fail. With the usual fallback of 0,
    // a value that was not drawn would pass for one expected at 0.
    const auto near = [](double want) {
        return [want](const QJsonValue& v) { return std::abs(v.toDouble(1e9) - want) < 1e-6; };
    };
    // Tests for Undefined, which is what `drawnValue` gives once the preview has gone, and not for
    // a JSON null.
    const auto isNull = [](const QJsonValue& v) { return v.isUndefined(); };
    // In the first case 0.1 s covers 1 - exp(-2.5), so x is 91.8, and the next frame takes 34% of
    // the 8.2 left, giving 94.6. Rotation climbs from 170 to 176.8 towards 190, the same angle as
    // -170, instead of turning back 340 degrees. A full second counts as a long pause: with
    // something moving the goal is reached, with nothing moving only 1/120 s is counted, so x
    // becomes 18.8. After a release before the commit, 50 is held at first and is easing towards 0
    // by 0.125 s.
    const QList<Case> cases{
        {"a 60 Hz frame covers about 34% of the distance",
         R"({"x": 0})",
         {{0, peer(json(R"({"x": 0})")), "x", near(0)},
          {0.1, peer(json(R"({"x": 100})")), "x", near(100 * (1 - std::exp(-0.1 / 0.04)))},
          {0.1 + kFrame, peer(json(R"({"x": 100})")), "x",
           near(100 * (1 - std::exp(-0.1 / 0.04)) + (100 - 100 * (1 - std::exp(-0.1 / 0.04))) * kStep60), true}}},
        {"the first frame draws where it starts",
         R"({"x": 10})",
         {{5, peer(json(R"({"x": 50})")), "x", near(10), true}}},
        {"within 0.01 of the goal is the goal, and nothing keeps moving",
         R"({"x": 0})",
         {{0, peer(json(R"({"x": 100})")), "x", near(0)},
          {0.2, peer(json(R"({"x": 100})")), "x", [](const QJsonValue&) { return true; }},
          {0.2 + 1.0, peer(json(R"({"x": 100})")), "x", near(100)},
          {0.2 + 1.0 + kFrame, peer(json(R"({"x": 100.005})")), "x", near(100.005), false}}},
        {"rotation takes the short way through 180",
         R"({"rotation": 170})",
         {{0, peer(json(R"({"rotation": -170})")), "rotation", near(170)},
          {kFrame, peer(json(R"({"rotation": -170})")), "rotation", near(170 + 20 * kStep60)}}},
        {"path geometry is drawn at once while opacity eases",
         R"({"x": 0, "opacity": 0, "path": "M0 0"})",
         {{0, peer(json(R"({"x": 0, "opacity": 0, "path": "M1 1"})")), "x", near(0)},
          {kFrame, peer(json(R"({"x": 40, "opacity": 1, "path": "M1 1"})")), "x", near(40)},
          {2 * kFrame, peer(json(R"({"x": 40, "opacity": 1, "path": "M1 1"})")), "opacity",
           near(kStep60 + (1 - kStep60) * kStep60)}}},
        {"Booleans and strings are drawn at their targets",
         R"({"hidden": false, "fill": "#000000"})",
         {{0, peer(json(R"({"hidden": true, "fill": "#FFFFFF"})")), "fill",
           [](const QJsonValue& v) { return v == QStringLiteral("#FFFFFF"); }},
          {kFrame, peer(json(R"({"hidden": true, "fill": "#FFFFFF"})")), "hidden",
           [](const QJsonValue& v) { return v == true; }}}},
        {"after a long pause with something moving, everything arrives",
         R"({"x": 0})",
         {{0, peer(json(R"({"x": 0})")), "x", near(0)},
          {kFrame, peer(json(R"({"x": 100})")), "x", near(100 * kStep60), true},
          {kFrame + 1, peer(json(R"({"x": 100})")), "x", near(100)}}},
        {"after a long pause with nothing moving, one 120 Hz frame passes",
         R"({"x": 0})",
         {{0, peer(json(R"({"x": 0})")), "x", near(0), false},
          {1, peer(json(R"({"x": 100})")), "x", near(100 * (1 - std::exp(-(1.0 / 120) / 0.04)))}}},
        {"released onto a document that holds the values: eases and disappears",
         R"({"x": 100})",
         {{0, peer(json(R"({"x": 0})")), "x", near(100)},
          {kFrame, peer(json(R"({"x": 0})")), "x", near(100 - 100 * kStep60)},
          {2 * kFrame, peer(QJsonValue::Null), "x",
           [](const QJsonValue& v) { return v.toDouble() > 40 && v.toDouble() < 100; }},
          {2 * kFrame + 1, peer(QJsonValue::Null), "x", isNull}}},
        {"released before the document caught up: held, then eased to the committed value",
         R"({"x": 0})",
         {{0, peer(json(R"({"x": 50})")), "x", near(0)},
          {0.3, peer(json(R"({"x": 50})")), "x", near(50)},
          {0.3 + kFrame, peer(QJsonValue::Null), "x", near(50), true},
          {0.3 + 2 * kFrame, peer(QJsonValue::Null), "x", near(50), true},
          {0.3 + kFrame + 0.125, peer(QJsonValue::Null), "x",
           [](const QJsonValue& v) { return v.toDouble() < 50 && v.toDouble() > 0; }},
          {0.3 + kFrame + 0.125 + 1, peer(QJsonValue::Null), "x", isNull}}},
    };
    for (const Case& c : cases) {
        // One motion object for all steps of a case, since each step builds on the state the last
        // one left, and a new one for the next case.
        RemoteMotion motion;
        int index = 0;
        for (const Step& step : c.steps) {
            const QList<QJsonObject> drawn = motion.sample({step.record}, doc(c.node), QStringLiteral("p1"), step.time);
            // The later lookups go to the first record, so the number of records is settled before
            // a value is judged.
            ASSERT_EQ(drawn.size(), 1) << c.name;
            const QJsonValue value = drawnValue(drawn, step.key);
            EXPECT_TRUE(step.expect(value)) << c.name << ", step " << index << ": " << value.toDouble();
            // Read after `sample`, because it tells whether the frame just drawn still has
            // somewhere to go.
            if (step.active) {
                EXPECT_EQ(motion.active(), *step.active) << c.name << ", step " << index;
            }
            ++index;
        }
    }
}

TEST(RemoteMotion, CursorsAreSmoothedAndMissingOnesAreNull)
{
    RemoteMotion motion;
    // The first sample only sets the starting point, and its result is not needed. The node has no
    // values and the record no preview, so the cursor is all that can move. One frame later it
    // stands at 10 × 0.341, about 3.4.
    motion.sample({peer(QJsonValue::Null, json(R"({"x": 0, "y": 0})"))}, doc("{}"), QStringLiteral("p1"), 0);
    QList<QJsonObject> drawn =
        motion.sample({peer(QJsonValue::Null, json(R"({"x": 10, "y": 0})"))}, doc("{}"), QStringLiteral("p1"), kFrame);
    EXPECT_NEAR(drawn[0].value(QStringLiteral("cursor")).toObject().value(QStringLiteral("x")).toDouble(), 10 * kStep60,
                1e-9);
    EXPECT_EQ(drawn[0].value(QStringLiteral("name")), QStringLiteral("Ann")) << "other keys as received";
    // The key is taken out altogether, unlike the null that `peer` writes by default. The drawn
    // record must still carry a cursor key holding null.
    QJsonObject without = peer(QJsonValue::Null);
    without.remove(QStringLiteral("cursor"));
    drawn = motion.sample({without}, doc("{}"), QStringLiteral("p1"), 2 * kFrame);
    EXPECT_TRUE(drawn[0].value(QStringLiteral("cursor")).isNull());
}

TEST(RemoteMotion, OtherPagesDeletedNodesAndResets)
{
    RemoteMotion motion;
    motion.sample({peer(json(R"({"x": 50})"))}, doc(R"({"x": 0})"), QStringLiteral("p1"), 0);
    // One state for the one collaborator on the drawn page.
    EXPECT_EQ(motion.states().size(), 1);
    // A collaborator on another page is not drawn and its state goes.
    EXPECT_TRUE(motion
                    .sample({peer(json(R"({"x": 50})"), QJsonValue::Null, QStringLiteral("p2"))}, doc(R"({"x": 0})"),
                            QStringLiteral("p1"), kFrame)
                    .isEmpty());
    EXPECT_TRUE(motion.states().isEmpty());

    // A deleted node has no preview at once, while the cursor is still smoothed.
    motion.sample({peer(json(R"({"x": 50})"), json(R"({"x": 0, "y": 0})"))}, doc(R"({"x": 0})"), QStringLiteral("p1"),
                  0.5);
    const QList<QJsonObject> drawn = motion.sample({peer(json(R"({"x": 50})"), json(R"({"x": 10, "y": 0})"))},
                                                   doc(R"({"x": 0, "deleted": true})"), QStringLiteral("p1"),
                                                   0.5 + kFrame);
    EXPECT_TRUE(drawn[0].value(QStringLiteral("preview")).isNull());
    EXPECT_NEAR(drawn[0].value(QStringLiteral("cursor")).toObject().value(QStringLiteral("x")).toDouble(), 10 * kStep60,
                1e-9);

    // After a reset (or a page change) the first frame draws where things start.
    motion.reset();
    // Resetting forgets the movement that was under way, so nothing asks for further frames.
    EXPECT_FALSE(motion.active());
    const QList<QJsonObject> again =
        motion.sample({peer(json(R"({"x": 50})"))}, doc(R"({"x": 0})"), QStringLiteral("p1"), 9);
    // Drawn at the committed 0 and not at 50: without remembered state the preview starts from the
    // document again.
    EXPECT_DOUBLE_EQ(drawnValue(again, "x").toDouble(), 0);
    // Here the page being viewed changes, while the record stays on "p1". The collaborator is no
    // longer on the drawn page and drops out of the result.
    const QList<QJsonObject> moved =
        motion.sample({peer(json(R"({"x": 50})"))}, doc(R"({"x": 0})"), QStringLiteral("p2"), 9.01);
    EXPECT_TRUE(moved.isEmpty());
}

TEST(RemoteMotion, APreviewOfSeveralObjectsIsOneRecordWithItems)
{
    const QJsonObject document = json(R"({"a": {"x": 0}, "b": {"x": 0}, "c": {"x": 0}, "p1": {"kind": "page"}})");
    // "a" is the main preview at x 5 and "b" is an item in either form. Only "c" comes and goes
    // with the flag.
    const auto record = [](bool withC) {
        QJsonArray items{json(R"({"id": "b", "values": {"x": 10}})")};
        if (withC)
            items.append(json(R"({"id": "c", "values": {"x": 20}})"));
        QJsonObject r = peer(json(R"({"x": 5})"));
        // `toObject` returns a copy, so the extended preview has to be inserted into the record
        // again to take effect.
        QJsonObject preview = r.value(QStringLiteral("preview")).toObject();
        preview.insert(QStringLiteral("items"), items);
        r.insert(QStringLiteral("preview"), preview);
        return r;
    };
    // Keyed by id, so the comparison does not depend on the order in which the items are returned.
    const auto items = [](const QList<QJsonObject>& drawn) {
        QHash<QString, double> out;
        for (const QJsonValue& item :
             drawn[0].value(QStringLiteral("preview")).toObject().value(QStringLiteral("items")).toArray())
            out.insert(
                item.toObject().value(QStringLiteral("id")).toString(),
                item.toObject().value(QStringLiteral("values")).toObject().value(QStringLiteral("x")).toDouble());
        return out;
    };
    RemoteMotion motion;
    motion.sample({record(true)}, document, QStringLiteral("p1"), 0);
    // A second with something moving counts as a long pause, so all three values arrive in one
    // sample and can be compared without a tolerance.
    QList<QJsonObject> drawn = motion.sample({record(true)}, document, QStringLiteral("p1"), 1);
    ASSERT_EQ(drawn.size(), 1);
    EXPECT_EQ(drawnValue(drawn, "x").toDouble(), 5);
    EXPECT_EQ(items(drawn), (QHash<QString, double>{{QStringLiteral("b"), 10}, {QStringLiteral("c"), 20}}));

    // "c" leaves the preview: it eases back to its committed value, then leaves the items.
    drawn = motion.sample({record(false)}, document, QStringLiteral("p1"), 1 + kFrame);
    EXPECT_EQ(items(drawn).size(), 2);
    EXPECT_NEAR(items(drawn).value(QStringLiteral("c")), 20, 1e-9) << "held while the document catches up";
    // Some 0.18 s after "c" left, the hold is over and it is easing back. The long gap to 2 then
    // brings it to its committed 0, where it leaves the items. This first result is overwritten
    // unread; the sample matters for the state it leaves.
    drawn = motion.sample({record(false)}, document, QStringLiteral("p1"), 1.2);
    drawn = motion.sample({record(false)}, document, QStringLiteral("p1"), 2);
    EXPECT_EQ(items(drawn), (QHash<QString, double>{{QStringLiteral("b"), 10}}));
}

TEST(RemoteMotion, APreviewOfAnotherNodeGivesNoLiveValuesForTheSelection)
{
    QJsonObject record = peer(QJsonValue::Null);
    // Replaces the null preview with one whose main node is "z", although "a" is selected.
    record.insert(QStringLiteral("preview"),
                  json(R"({"id": "z", "values": {"x": 9}, "items": [{"id": "b", "values": {"x": 3}}]})"));
    const QJsonObject document = json(R"({"a": {"x": 0}, "b": {"x": 0}, "z": {"x": 0}})");
    RemoteMotion motion;
    motion.sample({record}, document, QStringLiteral("p1"), 0);
    const QList<QJsonObject> drawn = motion.sample({record}, document, QStringLiteral("p1"), 1);
    const QJsonObject preview = drawn[0].value(QStringLiteral("preview")).toObject();
    // The drawn preview is named after the selection, not after the node in the received preview.
    // Its values stay empty, so the 9 meant for "z" is not drawn on "a".
    EXPECT_EQ(preview.value(QStringLiteral("id")), QStringLiteral("a"));
    EXPECT_TRUE(preview.value(QStringLiteral("values")).toObject().isEmpty());
    const QJsonArray items = preview.value(QStringLiteral("items")).toArray();
    // "b" alone is kept as an item; "z" does not move into the list.
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].toObject().value(QStringLiteral("id")), QStringLiteral("b"));
    // Counted from the record as received, without regard to the selection: "z" and "b" make two.
    // A null preview gives none.
    EXPECT_EQ(RemoteMotion::previews(record).size(), 2);
    EXPECT_TRUE(RemoteMotion::previews(peer(QJsonValue::Null)).isEmpty());
}
