/*
 * Checks EngineStateReader through both of its inputs, whole replies given to read and change
 * reports given to apply, and then the free function withChanges. States are compared as parsed
 * QJsonObjects, so spacing and member order in the text don't count. Apart from the
 * malformed-reply and table-merge tests, one reader lives through an ordered list of steps and
 * each step builds on what the one before left, so moving or dropping a step alters what later
 * ones must yield.
 */
#include "core/EngineState.h"

#include <QJsonDocument>
#include <QStringList>
#include <algorithm>
#include <gtest/gtest.h>

#include <vector>

using namespace brevant;

// The cached reader must give exactly what a full parse gives, reply after reply,
// whatever changed in between.
TEST(EngineStateReader, MatchesAFullParseAcrossReplies)
{
    // The texts aim at scanning mistakes: a closing brace inside a string, an escaped quote inside
    // an id, nodes that vanish or swap places. The last one has loose spacing and lacks canUndo
    // and undoLabel, so values left from earlier replies would show up as a mismatch.
    const char* replies[] = {
        R"({"canUndo":false,"document":{"b":{"x":1},"a":{"kind":"rect","y":[1,{"z":"}"}]}},"undoLabel":""})",
        R"({"canUndo":true,"document":{"b":{"x":2},"a":{"kind":"rect","y":[1,{"z":"}"}]}},"undoLabel":"Move"})",
        R"({"canUndo":true,"document":{"b":{"x":2},"a":{"kind":"rect","y":[1,{"z":"}"}]},"c\"q":{"name":"say \"hi\""}},"undoLabel":"Add"})",
        R"({"canUndo":true,"document":{"a":{"kind":"rect"},"c\"q":{"name":"say \"hi\""}},"renderDocument":{"a":{"kind":"rect","w":1}},"undoLabel":"Undo"})",
        R"({"canUndo":true,"document":{"z":{"kind":"page"},"a":{"kind":"rect"}},"undoLabel":"Undo"})",
        R"({ "document" : { } , "canRedo" : 0 })",
    };
    // Kept outside the loop on purpose: a new reader per reply would never have a previous reply
    // to reuse.
    EngineStateReader reader;
    for (const char* reply : replies) {
        const auto state = reader.read(QString::fromUtf8(reply));
        // Must be an ASSERT, since the next line dereferences the optional.
        ASSERT_TRUE(state.has_value()) << reply;
        EXPECT_EQ(*state, QJsonDocument::fromJson(reply).object()) << reply;
    }
}

TEST(EngineStateReader, LeavesMalformedRepliesToTheFullParser)
{
    // Two of these are valid JSON and still refused: the top-level array, and the node "a" whose
    // value is a number and not an object. The others lack a closing brace, carry text after the
    // end, or misspell a literal.
    const char* replies[] = {
        "[]",
        R"({"document":{"a":{"x":1}})",
        R"({"document":{"a":3}})",
        R"({"document":{"a":{"x":1}}} trailing)",
        R"({"canUndo":tru,"document":{}})",
    };
    for (const char* reply : replies) {
        // A new reader each time, so no refusal can depend on an earlier reply.
        EngineStateReader reader;
        EXPECT_FALSE(reader.read(QString::fromUtf8(reply)).has_value()) << reply;
    }
}

// Each reply names the nodes whose text changed against the reply before it.
TEST(EngineStateReader, NamesTheNodesEachReplyChanged)
{
    struct Step {
        const char* reply;
        bool everything;
        std::vector<const char*> ids;
    };
    // Order matters. The second step turns b from x 1 to x 2 and so names b; the third repeats
    // those nodes and changes only canUndo, so it names none. In the last step a differs in the
    // document and c is new in renderDocument alone, which shows that ids gathers changes from
    // both tables.
    const Step steps[] = {
        {R"({"document":{"a":{"x":1},"b":{"x":1},"c":{"x":1}}})", true, {}},
        {R"({"document":{"a":{"x":1},"b":{"x":2},"c":{"x":1}}})", false, {"b"}},
        {R"({"document":{"a":{"x":1},"b":{"x":2},"c":{"x":1}},"canUndo":true})", false, {}},
        {R"({"document":{"a":{"x":1},"b":{"x":2},"c":{"x":1},"d":{"x":1}}})", false, {"d"}},
        // A node gone and one changed: the removed id counts as changed.
        {R"({"document":{"a":{"x":1},"c":{"x":5},"d":{"x":1}}})", false, {"b", "c"}},
        // Another order of the same nodes changes nothing.
        {R"({"document":{"d":{"x":1},"c":{"x":5},"a":{"x":1}}})", false, {}},
        // The render table starts standing apart from the document.
        {R"({"document":{"d":{"x":1},"c":{"x":5},"a":{"x":1}},"renderDocument":{"a":{"x":1}}})", true, {}},
        {R"({"document":{"d":{"x":1},"c":{"x":5},"a":{"x":2}},"renderDocument":{"a":{"x":1},"c":{"h":1}}})",
         false,
         {"a", "c"}},
    };
    EngineStateReader reader;
    for (const Step& step : steps) {
        ASSERT_TRUE(reader.read(QString::fromUtf8(step.reply)).has_value()) << step.reply;
        EXPECT_EQ(reader.changes().everything, step.everything) << step.reply;
        // When everything is set, ids is left unchecked.
        if (!step.everything) {
            QStringList ids = reader.changes().ids.values();
            // Only the reader's ids are sorted, so the ids of a step must be written in ascending
            // order.
            ids.sort();
            QStringList expected;
            for (const char* id : step.ids)
                expected.append(QString::fromLatin1(id));
            EXPECT_EQ(ids, expected) << step.reply;
        }
    }
}

// Of repeated node ids the last one counts, as in a full parse, whichever way the cache
// takes the reply (a rebuild or a member-by-member comparison with the previous one).
TEST(EngineStateReader, RepeatedIdsKeepTheLastNodeLikeAFullParse)
{
    auto reply = [](const QStringList& members) {
        return QStringLiteral("{\"canUndo\":true,\"document\":{%1}}").arg(members.join(u','));
    };
    // Two digits pad each id, k00 to k39. In repeated, every id comes twice: first with v 0, later
    // with its number plus one, so k07 ends as 8.
    QStringList distinct, repeated, firstChanged;
    for (int i = 0; i < 40; ++i)
        distinct << QStringLiteral("\"k%1\":{\"v\":0}").arg(i, 2, 10, QChar(u'0'));
    repeated = distinct;
    for (int i = 39; i >= 0; --i)
        repeated << QStringLiteral("\"k%1\":{\"v\":%2}").arg(i, 2, 10, QChar(u'0')).arg(i + 1);
    // Only the overridden first copies become -1. The text differs from repeated, yet the parsed
    // state must be equal: k07 is still 8.
    firstChanged = repeated;
    for (int i = 0; i < 40; ++i)
        firstChanged[i] = QStringLiteral("\"k%1\":{\"v\":-1}").arg(i, 2, 10, QChar(u'0'));
    // Reversing puts the zero copies last, so k07 is met as 8 and then as 0, and 0 wins.
    QStringList shuffled = repeated;
    std::reverse(shuffled.begin(), shuffled.end());

    // The neighbours vary what a comparison meets: a member count going from 40 to 80, a
    // difference only in overridden copies, and a new order.
    const QList<QStringList> sequence{distinct, repeated, firstChanged, repeated, shuffled, firstChanged, distinct};
    EngineStateReader reader;
    for (const QStringList& members : sequence) {
        const QString text = reply(members);
        const auto state = reader.read(text);
        ASSERT_TRUE(state.has_value()) << text.toStdString();
        EXPECT_EQ(*state, QJsonDocument::fromJson(text.toUtf8()).object()) << text.toStdString();
    }
    // Reads the repeated ids with no previous reply to compare with, and checks one value by
    // number and not through QJsonDocument.
    EngineStateReader fresh;
    const auto state = fresh.read(reply(shuffled));
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->value(QLatin1StringView("document"))[QLatin1StringView("k07")][QLatin1StringView("v")].toInt(), 0);
}

// Change reports applied one after another give the state they describe; a report that is
// not one is refused and changes nothing.
TEST(EngineStateReader, AppliesChangeReports)
{
    struct Step {
        const char* report;
        const char* state; // the whole state after it; none when refused
        QStringList changed; // empty with everything: "*"
        std::vector<const char*> pieces = {}; // read after a report with "more"; "!" fails
    };
    // Members of "state" are merged, not replaced: the report that brings only redoLabel keeps
    // canUndo and undoLabel. That same step still expects b with x 2, which proves that the
    // refused report with x 9 left no trace. In the final step "document" drops the old nodes, and
    // the piece adds a beside z.
    const Step steps[] = {
        {R"({"document":{"a":{"x":1},"b":{"x":1}},"state":{"canUndo":false,"undoLabel":""}})",
         R"({"canUndo":false,"document":{"a":{"x":1},"b":{"x":1}},"undoLabel":""})",
         {QStringLiteral("*")}},
        {R"({"changed":{"b":{"x":2},"c\"q":{"y":[1,{"z":"}"}]}},"removed":["a"],"state":{"canUndo":true,"undoLabel":"Move"}})",
         R"({"canUndo":true,"document":{"b":{"x":2},"c\"q":{"y":[1,{"z":"}"}]}},"undoLabel":"Move"})",
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c\"q")}},
        {R"({"changed":{"b":3},"removed":[],"state":{}})", nullptr, {}},
        {R"({"changed":{},"removed":[1],"state":{}})", nullptr, {}},
        {R"({"changed":{},"removed":[],"state":[]})", nullptr, {}},
        {R"({"changed":{"b":{"x":9}},"removed":[]})", nullptr, {}},
        {R"({"document":{"a":5},"state":{}})", nullptr, {}},
        {R"({"changed":{},"removed":[],"state":{"redoLabel":"Move"}})",
         R"({"canUndo":true,"document":{"b":{"x":2},"c\"q":{"y":[1,{"z":"}"}]}},"redoLabel":"Move","undoLabel":"Move"})",
         {}},
        // Nodes in pieces: of an id in two pieces the later one stays.
        {R"({"changed":{"e":{"x":0}},"more":true,"removed":["c\"q"],"state":{}})",
         R"({"canUndo":true,"document":{"b":{"x":6},"d":{"x":1},"e":{"x":0}},"redoLabel":"Move","undoLabel":"Move"})",
         {QStringLiteral("b"), QStringLiteral("c\"q"), QStringLiteral("d"), QStringLiteral("e")},
         {R"({"b":{"x":5}})", R"({"d":{"x":1},"b":{"x":6}})"}},
        {R"({"changed":{},"more":true,"removed":[],"state":{}})", nullptr, {}, {R"({"f":{"x":1}})", "[1]"}},
        {R"({"changed":{},"more":true,"removed":[],"state":{}})", nullptr, {}, {R"({"f":{"x":1}})", R"({"g":2})"}},
        {R"({"changed":{},"more":true,"removed":[],"state":{}})", nullptr, {}, {R"({"f":{"x":1}})", "!"}},
        {R"({"document":{"z":{"k":1}},"more":true,"state":{}})",
         R"({"canUndo":true,"document":{"a":{"x":1},"z":{"k":1}},"redoLabel":"Move","undoLabel":"Move"})",
         {QStringLiteral("*")},
         {R"({"a":{"x":1}})"}},
    };
    EngineStateReader reader;
    for (const Step& step : steps) {
        size_t next = 0;
        // Plays the source of further pieces. An empty array says there are no more, while nullopt
        // says that reading failed, which must refuse the whole report.
        const auto piece = [&]() -> std::optional<QByteArray> {
            if (next == step.pieces.size())
                return QByteArray();
            const QByteArray text = step.pieces[next++];
            return text == "!" ? std::nullopt : std::optional<QByteArray>(text);
        };
        const auto state = reader.apply(step.report, piece);
        // A refused step has no state to compare; the next accepted step shows whether the reader
        // kept its old one.
        if (!step.state) {
            EXPECT_FALSE(state.has_value()) << step.report;
            continue;
        }
        ASSERT_TRUE(state.has_value()) << step.report;
        EXPECT_EQ(*state, QJsonDocument::fromJson(step.state).object()) << step.report;
        // The table handed out by document() has to agree with the one inside the returned state.
        EXPECT_EQ(reader.document(), state->value(u"document").toObject());
        if (step.changed == QStringList{QStringLiteral("*")}) {
            EXPECT_TRUE(reader.changes().everything);
        } else {
            QStringList ids(reader.changes().ids.begin(), reader.changes().ids.end());
            std::sort(ids.begin(), ids.end());
            EXPECT_FALSE(reader.changes().everything);
            EXPECT_EQ(ids, step.changed) << step.report;
        }
    }
}

// Many changes are merged in one pass; the result is the table the changes describe.
TEST(EngineStateReader, ManyChangesGiveTheSameTableAsFew)
{
    QJsonObject table;
    for (int i = 0; i < 300; ++i)
        table.insert(QStringLiteral("n%1").arg(i, 3, 10, QLatin1Char('0')), QJsonObject{{QStringLiteral("x"), i}});
    // The counts go from a few changes to more than the table's 300 nodes.
    for (const int count : {3, 150, 400}) {
        QJsonObject nodes;
        QSet<QString> ids;
        QJsonObject expected = table;
        for (int i = 0; i < count; ++i) {
            // Since 7 and 450 share no factor, ids don't repeat within 400 rounds. They run past
            // n299, so some are new to the table: i = 43 gives n301, an insert, and i = 45 gives
            // n315, the removal of a node that was never there.
            const QString id = QStringLiteral("n%1").arg(i * 7 % 450, 3, 10, QLatin1Char('0'));
            // Removed ids go in here too: an id listed in ids but absent from nodes is how
            // withChanges is told to drop it.
            ids.insert(id);
            if (i % 5 == 0) {
                expected.remove(id);
            } else {
                nodes.insert(id, QJsonObject{{QStringLiteral("y"), i}});
                expected.insert(id, QJsonObject{{QStringLiteral("y"), i}});
            }
        }
        EXPECT_EQ(withChanges(table, nodes, ids), expected) << count;
    }
}
