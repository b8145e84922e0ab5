// A hosted server's reply to the download of one frozen proof file, with the manifest
// entry it is checked against: the first line is the entry (a JSON object with "name",
// "kind" and "hash"), the rest the reply body, decoded as the REST layer decodes it (an
// object, else the request fails before the check sees it), as a whole object and with
// its "data" read from the body's bytes, which must pass or fail alike with the same bytes.
// After every input: the check gives bytes whose SHA-256, in lower-case hexadecimal, is
// exactly the entry's "hash", equal to the reply's "data" decoded here independently
// (none for a reply without "data"), or fails with "File verification failed."; the name
// offered for saving is never empty and holds no path separator, and the file's type is
// PNG exactly when the name ends in ".png".
#include "collaboration/ProofDelivery.h"
#include "collaboration/ProofDownload.h"
#include "core/BrevantError.h"

#include <QCryptographicHash>
#include <QJsonDocument>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace brevant;
using namespace brevant::collaboration;

namespace {

[[noreturn]] void fail(const char* what, const QByteArray& detail)
{
    std::fprintf(stderr, "fuzz_proof_download: %s: %s\n", what, detail.left(2000).constData());
    std::abort();
}

// Standard Base64 with padding, decoded by hand: none for anything else.
std::optional<QByteArray> plainBase64(const QByteArray& text)
{
    static const QByteArray alphabet("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
    if (text.size() % 4 != 0)
        return std::nullopt;
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); i += 4) {
        quint32 group = 0;
        int padding = 0;
        for (int j = 0; j < 4; ++j) {
            const char c = text[i + j];
            const bool last = i + 4 == text.size();
            if (c == '=' && last && j >= 2 && (j == 3 || text[i + 3] == '=')) {
                ++padding;
                group <<= 6;
                continue;
            }
            const qsizetype value = alphabet.indexOf(c);
            if (value < 0 || padding > 0)
                return std::nullopt;
            group = (group << 6) | quint32(value);
        }
        out.append(char((group >> 16) & 0xff));
        if (padding < 2)
            out.append(char((group >> 8) & 0xff));
        if (padding < 1)
            out.append(char(group & 0xff));
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype end = input.indexOf('\n');
    if (end < 0)
        return 0;
    const QJsonObject entry = QJsonDocument::fromJson(input.left(end)).object();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(input.mid(end + 1), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return 0;
    const QJsonObject reply = document.object();
    const std::optional<CollaborationAPI::TextReply> text =
        CollaborationAPI::textReplyOf(input.mid(end + 1), QStringLiteral("data"));
    if (!text)
        fail("an object the download's reading refuses", input);
    std::optional<QByteArray> fromText;
    try {
        fromText = proofs::verifiedDownload(*text, entry).data;
    } catch (const BrevantError& e) {
        if (e.message() != QLatin1StringView("File verification failed."))
            fail("another failure than the verification's", e.message().toUtf8());
    }
    std::optional<QByteArray> fromObject;
    try {
        fromObject = proofs::verifiedDownload(reply, entry).data;
    } catch (const BrevantError&) {
    }
    if (fromText != fromObject)
        fail("the download's reading and the whole object disagree", input);
    try {
        const ProofDownload download = proofs::verifiedDownload(reply, entry);
        const QString hash =
            QString::fromLatin1(QCryptographicHash::hash(download.data, QCryptographicHash::Sha256).toHex());
        if (hash != entry.value(QLatin1StringView("hash")).toString())
            fail("bytes passed that are not the listed hash", input);
        const QJsonValue sent = reply.value(QLatin1StringView("data"));
        const std::optional<QByteArray> expected = sent.isUndefined() ? std::optional<QByteArray>(QByteArray())
                                                                      : plainBase64(sent.toString().toLatin1());
        if (!expected || (!sent.isUndefined() && !sent.isString()) || *expected != download.data)
            fail("bytes passed that are not the reply's plain Base64", input);
        const QString offered = download.defaultName();
        if (offered.isEmpty() || offered.contains(QLatin1Char('/')) || offered.contains(QLatin1Char('\\')))
            fail("a default name that picks a folder", offered.toUtf8());
        if (download.isPng() != download.name.endsWith(QLatin1StringView(".png")))
            fail("a type other than the name's", download.name.toUtf8());
    } catch (const BrevantError& e) {
        if (e.message() != QLatin1StringView("File verification failed."))
            fail("another failure than the verification's", e.message().toUtf8());
    }
    return 0;
}
