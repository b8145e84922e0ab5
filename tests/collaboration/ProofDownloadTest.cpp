// A frozen file's download read as the delivery area reads it, with "data" taken from the
// reply's bytes, against the same reply decoded whole: both pass or fail alike, with the
// same bytes.
#include "collaboration/ProofDelivery.h"
#include "core/BrevantError.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::collaboration;

namespace {

QString hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The verified bytes, or none for "File verification failed."; any other failure fails the test.
template <typename Reply> std::optional<QByteArray> outcome(const Reply& reply, const QJsonObject& entry)
{
    try {
        return proofs::verifiedDownload(reply, entry).data;
    } catch (const BrevantError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("File verification failed."));
        return std::nullopt;
    }
}

} // namespace

TEST(ProofDownloadText, ReadFromTheReplysBytesAsTheWholeObjectIs)
{
    // A small file stays in the reply's object; a large one is read from its bytes.
    for (const qsizetype size : {qsizetype(0), qsizetype(40), qsizetype(30000)}) {
        QByteArray bytes(size, Qt::Uninitialized);
        QRandomGenerator random(quint32(size + 1));
        for (char& c : bytes)
            c = char(random.bounded(256));
        const QByteArray base64 = bytes.toBase64();
        QByteArray offByOne = bytes;
        if (!offByOne.isEmpty())
            offByOne[0] = char(offByOne[0] + 1);
        const QByteArray broken = base64.left(4) + "\\n" + base64.mid(4);
        const struct {
            const char* what;
            QByteArray body;
            QString hash;
            bool passes;
        } cases[] = {
            {"the listed bytes", "{\"data\":\"" + base64 + "\"}", hex(bytes), true},
            {"spaces around", " { \"data\" : \"" + base64 + "\" , \"kind\":\"print\"} ", hex(bytes), true},
            {"other bytes", "{\"data\":\"" + offByOne.toBase64() + "\"}", hex(bytes), !size},
            {"an upper-case hash", "{\"data\":\"" + base64 + "\"}", hex(bytes).toUpper(), false},
            {"an escaped line break", "{\"data\":\"" + broken + "\"}", hex(bytes), false},
            {"a non-Latin-1 character", "{\"data\":\"\\u20ac" + base64 + "\"}", hex(bytes), false},
            {"no padding", "{\"data\":\"" + base64.chopped(base64.endsWith('=') ? 1 : 0) + "\"}", hex(bytes),
             !base64.endsWith('=')},
            {"a number", "{\"data\":42}", hex(bytes), false},
            {"data as a key", "{\"" + base64 + "\":\"data\"}", hex({}), true},
            {"missing data, another hash", "{\"kind\":\"print\"}", hex("x"), false},
        };
        for (const auto& c : cases) {
            const QJsonObject entry{{QStringLiteral("name"), QStringLiteral("V1 print.pdf")},
                                    {QStringLiteral("hash"), c.hash}};
            const QJsonObject whole = QJsonDocument::fromJson(c.body).object();
            const std::optional<CollaborationAPI::TextReply> text =
                CollaborationAPI::textReplyOf(c.body, QStringLiteral("data"));
            ASSERT_TRUE(text) << c.what;
            const std::optional<QByteArray> read = outcome(*text, entry);
            EXPECT_EQ(read, outcome(whole, entry)) << c.what << ' ' << size;
            EXPECT_EQ(read.has_value(), c.passes) << c.what << ' ' << size;
            if (c.passes && QByteArrayView(c.body).contains(base64) && size > 0 && c.hash == hex(bytes)) {
                EXPECT_EQ(*read, bytes) << c.what;
            }
            // The rest of the reply stays in the object.
            EXPECT_EQ(text->object.contains(QStringLiteral("kind")), whole.contains(QStringLiteral("kind")));
        }
    }
    EXPECT_FALSE(CollaborationAPI::textReplyOf("[\"data\"]", QStringLiteral("data")));
    EXPECT_FALSE(CollaborationAPI::textReplyOf("{\"data\":", QStringLiteral("data")));
}
