/*
 * Feeds engine replies, as text, to EngineStateReader and compares each result with what
 * QJsonDocument makes of the same text. One reader is kept across a sequence of replies, so its
 * cache from one reply is in play when the next is read, and the order of a sequence is part of
 * the test. Replies that break the expected shape must give no value, and repeated node ids must
 * resolve to the last one.
 */
#include "model/EngineState.h"

#include <QJsonDocument>
#include <QStringList>
#include <algorithm>
#include <gtest/gtest.h>

using namespace brevant;

// The cached reader must give exactly what a full parse gives, reply after reply,
// whatever changed in between.
TEST(EngineStateReader, MatchesAFullParseAcrossReplies)
{
    // Each reply differs from the one before in a chosen way: a changed node, an added one, a
    // removed one with a second table beside it, a new order, then an empty document with spaces
    // between the tokens. The brace inside a string and the escaped quotes in a key catch a reader
    // that finds the end of a node by counting raw characters.
    const char* replies[] = {
        R"({"canUndo":false,"document":{"b":{"x":1},"a":{"kind":"rect","y":[1,{"z":"}"}]}},"undoLabel":""})",
        R"({"canUndo":true,"document":{"b":{"x":2},"a":{"kind":"rect","y":[1,{"z":"}"}]}},"undoLabel":"Move"})",
        R"({"canUndo":true,"document":{"b":{"x":2},"a":{"kind":"rect","y":[1,{"z":"}"}]},"c\"q":{"name":"say \"hi\""}},"undoLabel":"Add"})",
        R"({"canUndo":true,"document":{"a":{"kind":"rect"},"c\"q":{"name":"say \"hi\""}},"renderDocument":{"a":{"kind":"rect","w":1}},"undoLabel":"Undo"})",
        R"({"canUndo":true,"document":{"z":{"kind":"page"},"a":{"kind":"rect"}},"undoLabel":"Undo"})",
        R"({ "document" : { } , "canRedo" : 0 })",
    };
    EngineStateReader reader;
    for (const char* reply : replies) {
        const auto state = reader.read(QString::fromUtf8(reply));
        ASSERT_TRUE(state.has_value()) << reply;
        EXPECT_EQ(*state, QJsonDocument::fromJson(reply).object()) << reply;
    }
}

TEST(EngineStateReader, LeavesMalformedRepliesToTheFullParser)
{
    // Two of these are valid JSON and are still turned down for their shape: an array at the top,
    // and a node that is a number. The others are an unclosed object, text after the end and a
    // misspelt literal.
    const char* replies[] = {
        "[]",
        R"({"document":{"a":{"x":1}})",
        R"({"document":{"a":3}})",
        R"({"document":{"a":{"x":1}}} trailing)",
        R"({"canUndo":tru,"document":{}})",
    };
    for (const char* reply : replies) {
        // A new reader for each reply, so that no earlier reply can influence the answer.
        EngineStateReader reader;
        EXPECT_FALSE(reader.read(QString::fromUtf8(reply)).has_value()) << reply;
    }
}

// Of repeated node ids the last one counts, as in a full parse, whichever way the cache
// takes the reply (a rebuild or a member-by-member comparison with the previous one).
TEST(EngineStateReader, RepeatedIdsKeepTheLastNodeLikeAFullParse)
{
    auto reply = [](const QStringList& members) {
        return QStringLiteral("{\"canUndo\":true,\"document\":{%1}}").arg(members.join(u','));
    };
    QStringList distinct, repeated, firstChanged;
    for (int i = 0; i < 40; ++i)
        distinct << QStringLiteral("\"k%1\":{\"v\":0}").arg(i, 2, 10, QChar(u'0'));
    repeated = distinct;
    // Appends the same forty ids backwards with the value i + 1, so k07 is first 0 and then 8, and
    // a full parse gives 8.
    for (int i = 39; i >= 0; --i)
        repeated << QStringLiteral("\"k%1\":{\"v\":%2}").arg(i, 2, 10, QChar(u'0')).arg(i + 1);
    // Only the first, overridden copies change to -1, so the parsed result equals that of
    // `repeated`; a comparison that took a changed early copy as the new node would show here.
    firstChanged = repeated;
    for (int i = 0; i < 40; ++i)
        firstChanged[i] = QStringLiteral("\"k%1\":{\"v\":-1}").arg(i, 2, 10, QChar(u'0'));
    QStringList shuffled = repeated;
    std::reverse(shuffled.begin(), shuffled.end());

    const QList<QStringList> sequence{distinct, repeated, firstChanged, repeated, shuffled, firstChanged, distinct};
    EngineStateReader reader;
    for (const QStringList& members : sequence) {
        const QString text = reply(members);
        const auto state = reader.read(text);
        ASSERT_TRUE(state.has_value()) << text.toStdString();
        EXPECT_EQ(*state, QJsonDocument::fromJson(text.toUtf8()).object()) << text.toStdString();
    }
    EngineStateReader fresh;
    const auto state = fresh.read(reply(shuffled));
    ASSERT_TRUE(state.has_value());
    // Reversing puts the original zeros last: k07 is now 8 first and 0 afterwards, so 0 must win
    // even in a reader with nothing cached.
    EXPECT_EQ(state->value(QLatin1StringView("document"))[QLatin1StringView("k07")][QLatin1StringView("v")].toInt(), 0);
}
