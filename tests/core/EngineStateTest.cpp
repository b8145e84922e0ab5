#include "core/EngineState.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace brevant;

// The cached reader must give exactly what a full parse gives, reply after reply,
// whatever changed in between.
TEST(EngineStateReader, MatchesAFullParseAcrossReplies)
{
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
    const char* replies[] = {
        "[]",
        R"({"document":{"a":{"x":1}})",
        R"({"document":{"a":3}})",
        R"({"document":{"a":{"x":1}}} trailing)",
        R"({"canUndo":tru,"document":{}})",
    };
    for (const char* reply : replies) {
        EngineStateReader reader;
        EXPECT_FALSE(reader.read(QString::fromUtf8(reply)).has_value()) << reply;
    }
}
