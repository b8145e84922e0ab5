/*
 * Checks that comment threads, messages and anchors survive the trip from JSON to typed records
 * and back, and that an anchor places its pin on a node of a page. Strict decoding is pinned first
 * with one hand-written thread that the cases alter one piece at a time. The geometry tests then
 * use a table holding a single node whose frame is easy to work out by hand. The last part treats
 * parsing with Qt and then decoding as the reference, and requires the direct text reader to agree
 * with it, on listed spellings first and then on texts generated from seeds.
 */
#include "collaboration/CommentRecords.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include <cmath>

using namespace brevant;

namespace {

// Malformed text gives a null document and therefore an empty object, so a typo in a fixture shows
// up as a refused decode and not as a parse error.
QJsonObject json(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

// Later cases find pieces of this text byte for byte, so its spacing and line breaks are part of
// the fixture. The message in it has to stay spelled exactly like the copy in the text reading
// test.
const char* const kThread = R"({"id":"t1","anchor":{"page":"p","x":1,"y":2},"author":{"id":"u1","name":"Ann"},
  "created":10,"updated":11,"version":3,"resolved":false,
  "messages":[{"id":"m1","author":{"id":"u1","name":"Ann"},"body":"Hi","created":10}]})";

// The object is taken by value, so the caller's fixture stays whole and can be altered again for
// the next case.
QJsonObject without(QJsonObject object, const QString& key)
{
    object.remove(key);
    return object;
}

// Inserting under a key that exists replaces its value, so this serves both to add a key and to
// change one.
QJsonObject with(QJsonObject object, const QString& key, const QJsonValue& value)
{
    object.insert(key, value);
    return object;
}

} // namespace

TEST(CommentRecords, AThreadDecodesOnlyWithEveryRequiredKeyOfItsKind)
{
    const QJsonObject good = json(kThread);
    // The untouched thread has to decode first; otherwise each refusal below could come from the
    // fixture and not from the change made to it.
    ASSERT_TRUE(CommentThread::decode(good));
    for (const char* key : {"id", "anchor", "author", "created", "updated", "version", "resolved", "messages"})
        EXPECT_FALSE(CommentThread::decode(without(good, QLatin1String(key)))) << key << " missing";
    const QJsonObject message = good.value(QStringLiteral("messages")).toArray().at(0).toObject();
    // Replaces the whole list with one altered message. A refusal then shows that a single bad
    // message makes its entire thread undecodable, not that the message is dropped from the list.
    const auto withMessage = [&](const QJsonObject& changed) {
        return with(good, QStringLiteral("messages"), QJsonArray{changed});
    };
    // Each row differs from the good thread in one place. Values are not converted between kinds:
    // 0 is not false and "3" is not 3. An optional key such as the anchor's node may be absent or
    // null, but a value of the wrong kind there still refuses the thread. A version has to be a
    // whole number that a double holds exactly, which is why 2.5 and 1e17 both fail.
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
    // Null stands under every optional key here, including the guest mark nested in the author,
    // next to one key the decoder does not know.
    QJsonObject message = json(R"({"id":"m","author":{"id":"u","name":"A","guest":null},"body":"x","created":1,
        "edited":null,"deleted":null,"recipient":null,"version":null,"extra":[1]})");
    const auto decoded = CommentMessage::decode(message);
    ASSERT_TRUE(decoded);
    EXPECT_FALSE(decoded->edited || decoded->deleted || decoded->recipient || decoded->version
                 || decoded->author.guest);
    // Encoding leaves absent values out instead of writing null, and the unknown key is not
    // carried through, so only the required keys come back.
    EXPECT_EQ(decoded->toJson(), json(R"({"id":"m","author":{"id":"u","name":"A"},"body":"x","created":1})"));
    EXPECT_TRUE(CommentThread::decode(with(json(kThread), QStringLiteral("extra"), true)));

    // Here node and u are null while v is left out altogether, and both ways count as absent.
    const auto anchor = CommentAnchor::decode(json(R"({"page":"p","x":1,"y":2,"node":null,"u":null})"));
    ASSERT_TRUE(anchor);
    EXPECT_FALSE(anchor->toJson()->contains(QStringLiteral("node")));
    EXPECT_FALSE(anchor->toJson()->contains(QStringLiteral("u")));
    // The values are page, x, y, node, u and v in that order. JSON has no spelling for NaN, so
    // encoding such an anchor gives no object at all instead of one with a broken coordinate.
    const CommentAnchor notFinite{QStringLiteral("p"), std::nan(""), 0, {}, {}, {}};
    EXPECT_FALSE(notFinite.toJson());
    // What is encoded decodes to the same thread.
    const auto thread = CommentThread::decode(json(kThread));
    // Both sides are optionals, so a failed second decode would compare unequal to the thread and
    // fail the test too.
    EXPECT_EQ(CommentThread::decode(thread->toJson()), thread);
}

namespace {

// One node, "r", on page "p", with its top left at (10, 20). With the default size the unrotated
// frame spans x 10 to 110 and y 20 to 70, and the expected numbers in the anchor tests follow from
// that. Rotation is in degrees.
QJsonObject nodeTable(double rotation, double width = 100, double height = 50)
{
    return {{QStringLiteral("r"), QJsonObject{{QStringLiteral("page"), QStringLiteral("p")},
                                              {QStringLiteral("x"), 10},
                                              {QStringLiteral("y"), 20},
                                              {QStringLiteral("width"), width},
                                              {QStringLiteral("height"), height},
                                              {QStringLiteral("rotation"), rotation}}}};
}

// The sines and cosines round, so points are compared within a small tolerance and not exactly.
void expectNear(QPointF a, QPointF b, const char* what)
{
    EXPECT_NEAR(a.x(), b.x(), 1e-9) << what;
    EXPECT_NEAR(a.y(), b.y(), 1e-9) << what;
}

} // namespace

TEST(CommentAnchors, APinFollowsItsNodeAndMakeIsItsInverse)
{
    // Half the size added to the top left: 10 + 100 / 2 and 20 + 50 / 2. The frame turns about
    // this point, so it stays put at every angle.
    const QPointF centre(60, 45);
    for (const double rotation : {0.0, 37.0, -90.0}) {
        const QJsonObject table = nodeTable(rotation);
        // The stored point is (0, 0), far from the centre, so falling back to it by mistake could
        // not pass unnoticed.
        const CommentAnchor middle{QStringLiteral("p"), 0, 0, QStringLiteral("r"), 0.5, 0.5};
        expectNear(middle.point(table), centre, "the centre whatever the rotation");
        // A point inside the turned frame comes back as it went in.
        const double a = rotation * M_PI / 180;
        // Turns the offset (20, 10), measured along the node's own axes, into page coordinates. At
        // -90 degrees the cosine is 0 and the sine -1, which gives (60 + 10, 45 - 20), or (70,
        // 25).
        const QPointF inside(centre.x() + 20 * std::cos(a) - 10 * std::sin(a),
                             centre.y() + 20 * std::sin(a) + 10 * std::cos(a));
        const CommentAnchor made = CommentAnchor::make(table, QStringLiteral("p"), inside, QStringLiteral("r"));
        // Both fractions have to be present before they are dereferenced below.
        ASSERT_TRUE(made.u && made.v);
        // Fractions count from the frame's top left, so an offset of 20 from the centre over a
        // width of 100 is 0.5 + 0.2. The offset of 10 over a height of 50 gives the same 0.7 for
        // v. Neither depends on the angle, because make undoes the rotation first.
        EXPECT_NEAR(*made.u, 0.7, 1e-9);
        EXPECT_NEAR(*made.v, 0.7, 1e-9);
        expectNear(made.point(table), inside, "round trip");
    }
    // At 0 degrees a corner fraction is the corner itself.
    const CommentAnchor corner{QStringLiteral("p"), 0, 0, QStringLiteral("r"), 0, 1};
    // u = 0 keeps x at 10, and v = 1 adds the full height to y: 20 + 50 = 70.
    expectNear(corner.point(nodeTable(0)), QPointF(10, 70), "bottom left");
}

TEST(CommentAnchors, AnUnusableNodeGivesTheStoredPoint)
{
    // The stored point (3, 4) lies outside the node's frame, so it can't be confused with a point
    // worked out from the fractions.
    const CommentAnchor anchor{QStringLiteral("p"), 3, 4, QStringLiteral("r"), 0.5, 0.5};
    QJsonObject deleted = nodeTable(0);
    // Reading a nested object yields a copy, so the changed node has to be assigned back into the
    // table under its id.
    deleted[QStringLiteral("r")] = with(deleted.value(QStringLiteral("r")).toObject(), QStringLiteral("deleted"), true);
    QJsonObject moved = nodeTable(0);
    moved[QStringLiteral("r")] =
        with(moved.value(QStringLiteral("r")).toObject(), QStringLiteral("page"), QStringLiteral("q"));
    // A node with only one of its two fractions does not fix a point, so it counts as not
    // attached.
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
    // u = 1e300 is held to 1 and v = -2 to 0, which is the top right corner: (10 + 100, 20).
    EXPECT_EQ(farOut.point(nodeTable(0)), QPointF(110, 20));
    // Each number is finite by itself, but x + width is 1.5e308 + 1.7e308, beyond the largest
    // double, so the sum becomes infinite. The check therefore has to look at the computed point
    // and not only at the inputs.
    QJsonObject huge = nodeTable(0, 1.7e308, 1.7e308);
    huge[QStringLiteral("r")] = with(huge.value(QStringLiteral("r")).toObject(), QStringLiteral("x"), 1.5e308);
    EXPECT_EQ((CommentAnchor{QStringLiteral("p"), 3, 4, QStringLiteral("r"), 1.0, 1.0}).point(huge), QPointF(3, 4));

    // With a width of 0 there is no fraction to divide out, so make leaves out the node and both
    // fractions and keeps the plain point.
    const CommentAnchor flat = CommentAnchor::make(nodeTable(0, 0), QStringLiteral("p"), {5, 6}, QStringLiteral("r"));
    EXPECT_EQ(flat, (CommentAnchor{QStringLiteral("p"), 5, 6, {}, {}, {}}));
    // The node is on page "q" while the pin is placed on "p", so the pin is not tied to it.
    const CommentAnchor elsewhere = CommentAnchor::make(moved, QStringLiteral("p"), {5, 6}, QStringLiteral("r"));
    EXPECT_FALSE(elsewhere.node);
    // Outside the frame: the fractions are clamped, the point kept.
    const CommentAnchor outside =
        CommentAnchor::make(nodeTable(0), QStringLiteral("p"), {-500, 900}, QStringLiteral("r"));
    // Unclamped, the fractions would be (-500 - 10) / 100 = -5.1 and (900 - 20) / 50 = 17.6. They
    // become 0 and 1, while x and y keep the place that was asked for.
    EXPECT_EQ(outside, (CommentAnchor{QStringLiteral("p"), -500, 900, QStringLiteral("r"), 0.0, 1.0}));
    const CommentAnchor notANumber =
        CommentAnchor::make(nodeTable(0), QStringLiteral("p"), {std::nan(""), 45}, QStringLiteral("r"));
    // NaN compares false with everything, so a clamp built on plain comparisons can let it
    // through. The fraction has to come out as 0 instead.
    EXPECT_EQ(notANumber.u, 0.0);
}

namespace {

// What snapshot decoding keeps of a JSON array of threads once Qt parsed it.
std::optional<QList<CommentThread>> parsedThreads(const QByteArray& text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    // Text that does not parse, or is not an array, has no reading at all, which is kept apart
    // from an array that yields no threads.
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<CommentThread> threads;
    for (const QJsonValue& value : document.array()) {
        // Elements that are not objects and objects that do not decode are skipped one by one; the
        // threads around them stay, in their order.
        if (auto thread = value.isObject() ? CommentThread::decode(value.toObject()) : std::nullopt)
            threads.append(*thread);
    }
    return threads;
}

// Equal values, spelled the same once encoded (so a zero keeps its sign).
QByteArray spelled(const QList<CommentThread>& threads)
{
    QJsonArray list;
    for (const CommentThread& thread : threads)
        list.append(thread.toJson());
    // A QJsonObject keeps its keys sorted and the compact form adds no spacing, so member order
    // and white space in the source text can't cause a difference here.
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

// Reads the same text both ways and requires equal results. Where Qt refuses the text there is
// nothing to compare and the check passes silently, so a refusal by the direct reader needs its
// own assertion.
void expectSameReading(const QByteArray& text)
{
    const auto parsed = parsedThreads(text);
    if (!parsed)
        return; // The connection never hands over text Qt does not parse.
    const auto direct = readCommentThreads(text, 0);
    // Leaves only this helper on failure, not the calling test, so the remaining cases still run.
    ASSERT_TRUE(direct) << text.constData();
    EXPECT_EQ(*direct, *parsed) << text.constData();
    EXPECT_EQ(spelled(*direct), spelled(*parsed)) << text.constData();
    // Equal numbers, down to the sign of a zero (which the spelling hides).
    const auto signs = [](const QList<CommentThread>& threads) {
        // Signs go into one flat list in a fixed order, because -0.0 == 0.0 lets the equality
        // above pass when only the sign differs. A missing edit time counts as positive; whether
        // it is present at all is already covered by that equality.
        QList<bool> out;
        for (const CommentThread& thread : threads) {
            out << std::signbit(thread.created) << std::signbit(thread.updated) << std::signbit(thread.anchor.x)
                << std::signbit(thread.anchor.y);
            for (const CommentMessage& message : thread.messages)
                out << std::signbit(message.created) << std::signbit(message.edited.value_or(0));
        }
        return out;
    };
    EXPECT_EQ(signs(*direct), signs(*parsed)) << text.constData();
}

// Replaces every occurrence, not just the first: "created":10 stands in both the thread and its
// message, so a case built on it changes both. A pattern that is not found leaves the text as it
// was, without an error.
QByteArray replaced(QByteArray text, const char* what, const char* with)
{
    return text.replace(QByteArray(what), QByteArray(with));
}

} // namespace

TEST(CommentRecords, ReadingTheTextGivesWhatDecodingTheParsedTextGives)
{
    const QByteArray good = QByteArray(kThread);
    const QByteArray message = R"({"id":"m1","author":{"id":"u1","name":"Ann"},"body":"Hi","created":10})";
    // Alters the message by itself and then puts it back into the thread. Replacing directly in
    // the whole text would also touch keys that the thread shares with its message, such as
    // "created".
    const auto messageWith = [&](const char* what, const char* with) {
        return replaced(good, message.constData(), replaced(message, what, with).constData());
    };
    // The loop at the end of this test picks cases by position, so inserting one in the middle
    // shifts the ones it names; a new case belongs at the end. The mix covers escapes, paired and
    // lone surrogates, raw UTF-8, wrong kinds, missing keys and white space between tokens. Among
    // the numbers, 9007199254740993 is 2^53 + 1, which a double can't hold, 1e400 overflows and
    // 1e-400 underflows. Several cases are not valid threads; the two readings then have to agree
    // on leaving them out.
    const QByteArray cases[] = {
        good,
        replaced(good, R"("Hi")", R"("b\u00e9\"\\\/\b\f\n\r\t \u00e9 \u0000")"),
        replaced(good, R"("Hi")", "\"\xd0\x9f\xd1\x80\xd0\xb8 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80 \xc3\xa9\""),
        replaced(good, R"("Hi")", R"("\ud800x")"),
        replaced(good, R"("Hi")", R"("x\udc00")"),
        replaced(good, R"("Hi")", R"("\ud83d\ude00 \uD83D\uDE00 \uDE00\uD83D")"),
        replaced(good, R"("Ann")", R"("\u0041nn")"),
        replaced(good, R"("version":3)", R"("version":2.5)"),
        replaced(good, R"("version":3)", R"("version":1e3)"),
        replaced(good, R"("version":3)", R"("version":-0)"),
        replaced(good, R"("version":3)", R"("version":9007199254740993)"),
        replaced(good, R"("version":3)", R"("version":123456789012345678901234)"),
        replaced(good, R"("created":10)", R"("created":-0)"),
        replaced(good, R"("created":10)", R"("created":-0.0)"),
        replaced(good, R"("created":10)", R"("created":0e0)"),
        replaced(good, R"("created":10)", R"("created":2.5)"),
        replaced(good, R"("created":10)", R"("created":1E+2)"),
        replaced(good, R"("created":10)", R"("created":0.1)"),
        replaced(good, R"("created":10)", R"("created":1.7976931348623157e308)"),
        replaced(good, R"("created":10)", R"("created":1e400)"),
        replaced(good, R"("created":10)", R"("created":5e-324)"),
        replaced(good, R"("created":10)", R"("created":1e-400)"),
        replaced(good, R"("created":10)", R"("created":123456789012345678)"),
        replaced(good, R"("created":10)", R"("created":-1234567890123456789)"),
        replaced(good, R"("created":10)", R"("created":"10")"),
        replaced(good, R"("created":10)", R"("created":null)"),
        replaced(good, R"("resolved":false)", R"("resolved":0)"),
        replaced(good, R"("resolved":false)", R"("resolved":true)"),
        replaced(good, R"("id":"t1")", R"("id":"t1","id":"t2")"),
        replaced(good, R"("id":"t1")", R"("\u0069d":"t1")"),
        replaced(good, R"("id":"t1")", R"("id":"t1","extra":{"comments":[1,{"a":"\"]"}],"n":null})"),
        replaced(good, R"("x":1,"y":2)", R"("x":1,"y":2,"node":null,"u":null,"v":null)"),
        replaced(good, R"("x":1,"y":2)", R"("x":1,"y":2,"node":"n","u":0.25,"v":1)"),
        replaced(good, R"("x":1,"y":2)", R"("x":1,"y":2,"node":4)"),
        replaced(good, R"("x":1,"y":2)", R"("x":1)"),
        replaced(good, R"("name":"Ann"},"created")", R"("name":"Ann","guest":true},"created")"),
        replaced(good, R"("name":"Ann"},"created")", R"("name":"Ann","guest":"yes"},"created")"),
        messageWith(R"("created":10)", R"("created":10,"edited":null,"deleted":null,"recipient":null,"version":null)"),
        messageWith(R"("created":10)", R"("created":10,"edited":12.5,"deleted":true,"version":4)"),
        messageWith(R"("created":10)", R"("created":10,"recipient":{"id":"u2","name":"Bo"})"),
        messageWith(R"("created":10)", R"("created":10,"recipient":{"id":"u2"})"),
        messageWith(R"("created":10)", R"("created":10,"version":1.5)"),
        messageWith(R"("body":"Hi",)", ""),
        replaced(good, message.constData(), "3"),
        replaced(good, ",", " ,\n\t"),
        replaced(good, ":", "\r\n: "),
    };
    for (const QByteArray& thread : cases) {
        // On its own first, so that a thread both ways refuse has to give an empty list and not a
        // failed read.
        expectSameReading("[" + thread + "]");
        // Beside good threads, a bad one costs only itself.
        expectSameReading(" [ " + good + ",\n" + thread + " , 7, null, " + good + " ] ");
    }
    // The usual spellings are read straight from the text, not handed back to the parser.
    for (qsizetype i : {0, 1, 2, 3, 5, 8, 9, 12, 16, 31, 32, 37, 38, 44})
        EXPECT_TRUE(CommentThread::read(cases[i], 0)) << cases[i].constData();
    // An empty array is a successful reading with no threads, with or without a space inside.
    expectSameReading("[]");
    expectSameReading("[ ]");
    // Asserted directly because the comparison helper returns early when the top level is not an
    // array.
    EXPECT_FALSE(readCommentThreads("{}", 0));
}

namespace {

// A thread spelled at random: escapes and non-Latin text, numbers of every spelling,
// optionals absent, null or set, extra keys, and now and then a wrong kind.
class Spelling {
public:
    // The multiplication spreads neighbouring seeds apart. The added 1 keeps seed 0 from giving a
    // state of 0, from which the generator could never leave.
    explicit Spelling(quint32 seed) : m_state(seed * 2654435761u + 1) { }

    // Writes between zero and three threads, so the empty array turns up as well.
    QByteArray threads()
    {
        QByteArray text = "[";
        const int count = pick(4);
        for (int i = 0; i < count; ++i)
            text += (i ? "," : "") + space() + thread() + space();
        return text + "]";
    }

private:
    // A xorshift step: the state is shifted and folded into itself three times, in this order.
    // Unsigned arithmetic drops the bits pushed off the top, and a nonzero state stays nonzero. No
    // library generator is involved, so the number sequence depends on the seed alone.
    quint32 next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state;
    }
    // Gives 0 to n - 1, so n has to be positive. The remainder is taken unsigned, before the
    // conversion, because a state above the int range would otherwise turn into a negative index.
    int pick(int n) { return int(next() % quint32(n)); }
    bool rarely() { return pick(40) == 0; }

    QByteArray space()
    {
        // Three of the seven entries are empty, so tokens often touch. The count in pick has to
        // match the table, here and in the tables below.
        static const char* const spaces[] = {"", "", "", " ", "\n", "\t ", "\r\n"};
        return spaces[pick(7)];
    }

    QByteArray string()
    {
        static const char* const pieces[] = {"a",
                                             "Ann",
                                             "\\\"",
                                             "\\\\",
                                             "\\/",
                                             "\\n",
                                             "\\u00e9",
                                             "\\ud800",
                                             "\\udc00",
                                             "\\ud83d\\ude00",
                                             "\xc3\xa9",
                                             "\xe6\x97\xa5",
                                             "\xf0\x9f\x98\x80",
                                             "\\u0000",
                                             "\\t",
                                             " "};
        QByteArray text = "\"";
        const int count = pick(5);
        for (int i = 0; i < count; ++i)
            text += pieces[pick(16)];
        return text + "\"";
    }

    QByteArray number()
    {
        // Whole numbers also appear in forms such as 1e3 and 4.0, next to real fractions. The
        // fractions are fine as times or coordinates but make a version invalid, so some threads
        // are refused without any wrong kind in them.
        static const char* const numbers[] = {"0",
                                              "-0",
                                              "1",
                                              "2.5",
                                              "1e3",
                                              "-0.0",
                                              "1E+2",
                                              "0.1",
                                              "3",
                                              "10",
                                              "-7",
                                              "1e-7",
                                              "4.0",
                                              "9007199254740993",
                                              "1e17",
                                              "12.5e-1",
                                              "123456789012345678",
                                              "1.5"};
        return numbers[pick(18)];
    }

    QByteArray wrong()
    {
        // The pick ignores the key it is for, so now and then it fits after all, such as 1 for a
        // time or true for a flag.
        static const char* const values[] = {"\"x\"", "1", "true", "null", "[]", "{}"};
        return values[pick(6)];
    }

    // Members in a shuffled order; an optional one absent, null or set.
    QByteArray object(QList<std::pair<QByteArray, QByteArray>> members, const QList<QByteArray>& optional)
    {
        // One draw per optional key decides its fate: 0 clears the value, which marks the member
        // as absent, 1 makes it null, and 2 leaves it set.
        for (const QByteArray& key : optional) {
            const int choice = pick(3);
            for (auto& member : members) {
                if (member.first == key && choice == 0)
                    member.second.clear();
                else if (member.first == key && choice == 1)
                    member.second = "null";
            }
        }
        // The nested value carries an "id" of its own and a bracket inside a string, so a reader
        // that skips unknown values by counting brackets, or looks for keys at any depth, would go
        // astray.
        if (pick(4) == 0)
            members.append({"extra", pick(2) ? string() : QByteArray(R"({"id":[1,"]"],"x":null})")});
        // A Fisher-Yates shuffle: each position from the last down swaps with one at or before it,
        // so required keys can arrive in any order.
        for (int i = int(members.size()) - 1; i > 0; --i)
            std::swap(members[i], members[pick(i + 1)]);
        QByteArray text = "{" + space();
        // Absent members are skipped in the loop, so the comma has to depend on what was written
        // already and not on the index.
        bool first = true;
        for (const auto& [key, value] : members) {
            // An empty value can only mean absent, since even an empty string is spelled with its
            // two quotes.
            if (value.isEmpty())
                continue;
            text += (first ? "" : ",") + space() + "\"" + key + "\"" + space() + ":" + space()
                    + (rarely() ? wrong() : value);
            first = false;
        }
        return text + space() + "}";
    }

    QByteArray author()
    {
        // A recipient is built here too, so it can also come with a guest mark.
        return object({{"id", string()}, {"name", string()}, {"guest", pick(2) ? "true" : "false"}}, {"guest"});
    }

    QByteArray message()
    {
        return object({{"id", string()},
                       {"author", author()},
                       {"body", string()},
                       {"created", number()},
                       {"edited", number()},
                       {"deleted", pick(2) ? "true" : "false"},
                       {"recipient", author()},
                       {"version", number()}},
                      {"edited", "deleted", "recipient", "version"});
    }

    QByteArray thread()
    {
        // Holds zero to two messages. Since the list is passed on as a finished value, a wrong
        // kind can replace it whole as well as a value inside one of its messages.
        QByteArray messages = "[";
        const int count = pick(3);
        for (int i = 0; i < count; ++i)
            messages += (i ? "," : "") + message();
        messages += "]";
        const QByteArray anchor = object({{"page", string()},
                                          {"x", number()},
                                          {"y", number()},
                                          {"node", string()},
                                          {"u", number()},
                                          {"v", number()}},
                                         {"node", "u", "v"});
        // No key is optional at this level, so none is left out. A thread is refused only through
        // a wrong kind or an unfit number, here or deeper down.
        return object({{"id", string()},
                       {"anchor", anchor},
                       {"author", author()},
                       {"created", number()},
                       {"updated", number()},
                       {"version", number()},
                       {"resolved", pick(2) ? "true" : "false"},
                       {"messages", messages}},
                      {});
    }

    quint32 m_state;
};

} // namespace

TEST(CommentRecords, ReadingGeneratedThreadsGivesWhatDecodingGives)
{
    // Two readings that both keep nothing would agree on every text. Counting the threads that
    // decode guards against a generator whose output is mostly refused.
    int kept = 0;
    // Seeds are fixed, so each run covers the same ground, and a failed comparison prints the full
    // text, which can then be added to the listed cases.
    for (quint32 seed = 1; seed <= 3000; ++seed) {
        const QByteArray text = Spelling(seed).threads();
        expectSameReading(text);
        // About 1.5 threads come from each text on average, some 4500 in all, so the bound of 1000
        // leaves wide room for the refused ones.
        kept += int(parsedThreads(text).value_or(QList<CommentThread>()).size());
    }
    // The cases are not all refused: most threads are whole.
    EXPECT_GT(kept, 1000);
}
