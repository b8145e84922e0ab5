/*
 * Feeds literal inputs to the request-text checks and the secret helpers and compares what they
 * return, with no server started and no state shared between tests.
 */
#include "server/RequestLimits.h"
#include "server/Secrets.h"

#include <gtest/gtest.h>

using namespace brevant::server;

TEST(RequestLimits, MeasuresNestingOutsideStrings)
{
    // The limit is 64 open levels, with brackets and braces sharing one count: "[" plus 64 "{"
    // makes 65 and fails. The escaped quote in the fourth case must not end the string, or the 100
    // braces after it would count.
    const struct {
        QByteArray text;
        bool within;
    } cases[] = {
        {QByteArray(64, '[') + QByteArray(64, ']'), true},  {QByteArray(65, '[') + QByteArray(65, ']'), false},
        {"{\"a\":\"" + QByteArray(100, '[') + "\"}", true}, {"{\"a\":\"\\\"" + QByteArray(100, '{') + "\"}", true},
        {"[" + QByteArray(64, '{') + "]", false},           {QByteArray(70, '['), false}, // unclosed still counts
    };
    for (const auto& c : cases)
        EXPECT_EQ(jsonDepthWithin(c.text), c.within) << c.text.left(40).constData();
}

TEST(RequestLimits, AcceptsOnlyUuids)
{
    EXPECT_TRUE(isUuid(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e")));
    EXPECT_TRUE(isUuid(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E")));
    // The trailing newline catches a pattern whose "$" also matches before a final line break.
    for (const char* bad :
         {"", "0f8fad5b-d9cb-469f-a165-70867728950", "0f8fad5b-d9cb-469f-a165-70867728950e0",
          "0f8fad5bd9cb469fa16570867728950e", "{0f8fad5b-d9cb-469f-a165-70867728950e}",
          "0f8fad5b-d9cb-469f-a165-70867728950g", "0f8fad5b-d9cb-469f-a165-70867728950e\n", "../../documents"})
        EXPECT_FALSE(isUuid(QString::fromLatin1(bad))) << bad;
}

TEST(RequestLimits, DecodesFormValuesAsBrowsersSendThem)
{
    EXPECT_EQ(formDecoded("Ann+Lee"), QStringLiteral("Ann Lee"));
    // Plus signs must turn into spaces before percent-decoding; the other way round, "%2B" would
    // end up as a space.
    EXPECT_EQ(formDecoded("a%2Bb%20c"), QStringLiteral("a+b c"));
    EXPECT_EQ(formDecoded("J%C3%BCrgen"), QStringLiteral("Jürgen"));
}

TEST(Secrets, AreRandomAndComparedByValue)
{
    const QString a = randomSecret();
    const QString b = randomSecret();
    EXPECT_NE(a, b);
    // Decoded first, because 16 bytes already take 22 base64 characters.
    EXPECT_GE(QByteArray::fromBase64(a.toLatin1(), QByteArray::Base64UrlEncoding).size(), 16);
    EXPECT_NE(secretHash(a), a);
    // A salt drawn on each call would break this.
    EXPECT_EQ(secretHash(a), secretHash(a));
    EXPECT_TRUE(constantTimeEqual(secretHash(a), secretHash(a)));
    EXPECT_FALSE(constantTimeEqual(secretHash(a), secretHash(b)));
    EXPECT_FALSE(constantTimeEqual(QByteArray("abc"), QByteArray("ab")));
}
