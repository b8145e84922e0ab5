// The codecs against Qt's own: every answer must be exactly Qt's.
#include "core/Base64Json.h"

#include <QJsonArray>
#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace brevant;

namespace {

std::optional<QByteArray> qtStrict(const QByteArray& text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return decoded.decoded;
}

QByteArray randomBytes(QRandomGenerator& random, qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes)
        c = static_cast<char>(random.bounded(256));
    return bytes;
}

QString longText(qsizetype size, char first = 'A')
{
    QString text(size, QLatin1Char('x'));
    text[0] = QLatin1Char(first);
    return text;
}

} // namespace

TEST(Base64Json, StrictDecodingIsQtsOnEdgeCases)
{
    const QList<QByteArray> texts{
        "",         "QQ==",  "QUI=",     "QUJD",     "QR==",     "QUJ=",     "====",       "A===",   "AB=C",
        "A=BC",     "=ABC",  "QQ==QUJD", "QUJDQQ==", "QUJD\n",   "QUJ D",    "QUJDQ",      "QQ",     "QUI",
        "QUJD====", "QQ=\0", "-_-_",     "QUJDRA==", "QUJDREU=", "QUJDREVG", "Q\xc3\xa9=", "QUJ\x80"};
    for (const QByteArray& text : texts) {
        const std::optional<QByteArray> decoded = decodeStrictBase64(text);
        EXPECT_EQ(decoded, qtStrict(text)) << text.constData();
        // An empty file is no NULL.
        if (decoded) {
            EXPECT_FALSE(decoded->isNull()) << text.constData();
        }
    }
}

TEST(Base64Json, StrictDecodingIsQtsForEveryByteInEveryPlace)
{
    // Each byte value in each place of the last quad and of a quad before it.
    for (int place = 0; place < 8; ++place) {
        for (int c = 0; c < 256; ++c) {
            QByteArray text("QUJDREVG");
            text[place] = static_cast<char>(c);
            EXPECT_EQ(decodeStrictBase64(text), qtStrict(text)) << place << ' ' << c;
            QByteArray padded("QUJDRE==");
            padded[place] = static_cast<char>(c);
            EXPECT_EQ(decodeStrictBase64(padded), qtStrict(padded)) << place << ' ' << c;
        }
    }
}

TEST(Base64Json, EncodingAndDecodingAreQtsOnRandomBytes)
{
    QRandomGenerator random(168);
    for (int round = 0; round < 400; ++round) {
        const QByteArray bytes = randomBytes(random, random.bounded(0, 200));
        const QByteArray text = encodeBase64(bytes);
        ASSERT_EQ(text, bytes.toBase64());
        EXPECT_EQ(encodeBase64(bytes, "{\"data\":\"", "\"}"), "{\"data\":\"" + bytes.toBase64() + "\"}");
        EXPECT_EQ(decodeStrictBase64(text), std::optional<QByteArray>(bytes));
        // One character changed to anything.
        if (!text.isEmpty()) {
            QByteArray damaged = text;
            damaged[random.bounded(int(text.size()))] = static_cast<char>(random.bounded(256));
            EXPECT_EQ(decodeStrictBase64(damaged), qtStrict(damaged)) << damaged.constData();
        }
    }
}

TEST(Base64Json, EncodingIsQtsForEveryByteInEveryPlaceAndLength)
{
    // Each byte value at each of the twelve places of a block, over lengths on both sides
    // of every block and of the last bytes the block-wise writer may read; and long texts.
    QRandomGenerator random(139);
    for (int shift = 0; shift < 12; ++shift) {
        QByteArray bytes(256 + shift, Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i - shift);
        for (qsizetype length = 0; length <= bytes.size(); ++length) {
            const QByteArrayView part = QByteArrayView(bytes).first(length);
            ASSERT_EQ(encodeBase64(part), part.toByteArray().toBase64()) << shift << ' ' << length;
        }
    }
    for (const qsizetype size : {qsizetype(1) << 20, (qsizetype(1) << 20) + 1, (qsizetype(3) << 18) + 2}) {
        const QByteArray bytes = randomBytes(random, size);
        const QByteArray text = encodeBase64(bytes, "[", "]");
        ASSERT_EQ(text, "[" + bytes.toBase64() + "]") << size;
        EXPECT_EQ(decodeStrictBase64(QByteArrayView(text).sliced(1, text.size() - 2)), std::optional(bytes));
    }
}

TEST(Base64Json, LiftedReadingGivesQtsDocument)
{
    // Long strings here are those of four characters or more.
    const QList<QByteArray> texts{
        R"({"data":"QUJDREVG"})",
        R"({"data" : "QUJDREVG" , "page":"p"})",
        R"({"QUJDREVG":"QUJDREVG"})",
        R"({"QUJDREVG" : 1})",
        R"({"files":{"print":{"data":"QUJD","page":"page-1"},"proof":{"data":"QUJDREVG"}}})",
        R"({"assets":["QUJDREVG","QUJD","QQ=="],"n":[1,2.5,true,null]})",
        R"({"data":"with \"escapes\" \\ inside"})",
        R"({"data":"caf\u00e9 and more"})",
        R"({"data":"a NUL \u0000 here","other":"QUJDREVG"})",
        R"({"data":"\\u0000 as text","other":"QUJDREVG"})",
        QByteArray("{\"data\":\"\0"
                   "0\",\"other\":\"QUJDREVG\"}",
                   32),
        "{\"data\":\"caf\xc3\xa9 bytes\"}",
        R"(["QUJDREVG",{"k":"QUJDREVG"}])",
        "{\"data\":\"tab\tinside\"}",
        R"({"data":"QUJDREVG")",
        R"({"data":"QUJDREVG"} trailing)",
        R"({"data":"QUJDREVG",})",
        R"({"data":"QUJDREVG" "other":"x"})",
        R"({"data":"unterminated)",
        R"(<html>"QUJDREVG"</html>)",
        R"({"a":"QUJDREVG","a":"QUJDQUJD"})",
        "",
        R"({"data":"QUJDREVG"}   )",
    };
    for (const QByteArray& text : texts) {
        QJsonParseError expectedError{};
        const QJsonDocument expected = QJsonDocument::fromJson(text, &expectedError);
        QJsonParseError error{};
        const LiftedJson read = readLiftedJson(text, &error, 4);
        EXPECT_EQ(error.error, expectedError.error) << text.constData();
        if (expectedError.error != QJsonParseError::NoError) {
            EXPECT_TRUE(read.strings.isEmpty()) << text.constData();
            continue;
        }
        const QJsonValue whole = read.document.isArray() ? QJsonValue(read.document.array())
                                                         : QJsonValue(read.document.object());
        const QJsonValue wanted = expected.isArray() ? QJsonValue(expected.array()) : QJsonValue(expected.object());
        EXPECT_EQ(read.restored(whole), wanted) << text.constData();
    }
}

TEST(Base64Json, LiftedStringsAreTheTextsOwnBytes)
{
    const QByteArray text =
        R"({"assets":["QUJDREVG","QQ=="],"data":"QUJDREVGR0hJ","digest":"QUJDREVG","QUJDREVGSA==":2})";
    const LiftedJson read = readLiftedJson(text, nullptr, 8);
    const QJsonObject object = read.document.object();
    ASSERT_EQ(read.strings.size(), 3);
    EXPECT_EQ(read.lifted(object.value(QLatin1StringView("data"))), QByteArrayView("QUJDREVGR0hJ"));
    EXPECT_EQ(read.lifted(object.value(QLatin1StringView("assets")).toArray().at(0)), QByteArrayView("QUJDREVG"));
    // Short strings and keys stay in the document.
    EXPECT_EQ(object.value(QLatin1StringView("assets")).toArray().at(1).toString(), QStringLiteral("QQ=="));
    EXPECT_FALSE(read.lifted(object.value(QLatin1StringView("assets")).toArray().at(1)));
    EXPECT_EQ(object.value(QLatin1StringView("QUJDREVGSA==")).toInt(), 2);
    EXPECT_FALSE(read.lifted(QJsonValue(QStringLiteral("plain"))));
    EXPECT_FALSE(read.lifted(QJsonValue(3)));
}

TEST(Base64Json, CompactWritingIsQts)
{
    QJsonObject nested{{QStringLiteral("data"), longText(5000)},
                       {QStringLiteral("page"), QStringLiteral("page-1")},
                       {QStringLiteral("quote"), longText(5000, '"')},
                       {QStringLiteral("number"), 2.5}};
    const QList<QJsonObject> objects{
        {},
        {{QStringLiteral("data"), longText(5000)}},
        {{QStringLiteral("assets"), QJsonArray{longText(4096), longText(4095), longText(6000, '~'), 1, true}}},
        {{QStringLiteral("files"), QJsonObject{{QStringLiteral("print"), nested}, {QStringLiteral("proof"), nested}}},
         {QStringLiteral("digest"), QStringLiteral("abc")}},
        {{QStringLiteral("data"), longText(5000)},
         {QStringLiteral("other"), QStringLiteral("\u0001"
                                                  "0")}},
        {{QStringLiteral("data"), longText(5000)},
         {QStringLiteral("\u0001"
                         "0"),
          QStringLiteral("x")}},
        {{QStringLiteral("data"), longText(5000, '\x7f')}, {QStringLiteral("tab"), longText(5000, '\t')}},
        {{QStringLiteral("data"), longText(5000) + QStringLiteral("\u00e9")}},
        {{QStringLiteral("a"), longText(5000, 'a')},
         {QStringLiteral("b"), longText(5000, 'b')},
         {QStringLiteral("c"), longText(5000, 'a')}},
    };
    for (const QJsonObject& object : objects)
        EXPECT_EQ(compactJson(object), QJsonDocument(object).toJson(QJsonDocument::Compact));
}
