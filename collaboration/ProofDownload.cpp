/*
 * Turns the bytes of a proof file into a named value and saves that value to disk. For a download,
 * the text is decoded, hashed and compared with the manifest entry before a value exists, so a
 * mismatch leaves the caller with an exception and no data. A file read from disk fills the same
 * struct without a hash comparison. The name then decides both the dialog's filter and the
 * suggested file name.
 */
#include "collaboration/ProofDownload.h"

#include "core/Base64Json.h"
#include "core/BrevantError.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <openssl/sha.h>

namespace brevant::collaboration {

namespace {

const QString kFallbackName = QStringLiteral("proof.pdf");

const QString kVerification = QStringLiteral("File verification failed.");

} // namespace

ProofDownload ProofDownload::verified(std::optional<QByteArrayView> data, const QJsonObject& entry)
{
    // Stays empty when the reply had no data. The hash of zero bytes is then compared like any
    // other, so such a reply passes only if the entry lists exactly that hash.
    QByteArray bytes;
    if (data) {
        std::optional<QByteArray> decoded = decodeStrictBase64(*data);
        if (!decoded)
            throw BrevantError(kVerification);
        bytes = std::move(*decoded);
    }
    // OpenSSL's hash, which uses the processor's SHA instructions where there are some.
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<std::size_t>(bytes.size()), digest);
    const QByteArray hash = QByteArray::fromRawData(reinterpret_cast<const char*>(digest), sizeof digest).toHex();
    const QJsonValue listed = entry.value(QLatin1StringView("hash"));
    // The comparison is case-sensitive and toHex() writes lower case, so a digest listed in upper
    // case fails, as does a missing one.
    if (!listed.isString() || listed.toString() != QLatin1StringView(hash))
        throw BrevantError(kVerification);
    return {std::move(bytes), entry.value(QLatin1StringView("name")).toString()};
}

ProofDownload ProofDownload::fromFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        throw BrevantError(QStringLiteral("This is not a file that can be read."));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw BrevantError(file.errorString());
    ProofDownload download;
    download.data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw BrevantError(file.errorString());
    download.name = info.fileName().isEmpty() ? kFallbackName : info.fileName();
    return download;
}

bool ProofDownload::isPng() const { return name.endsWith(QLatin1StringView(".png")); }

QString ProofDownload::filter() const
{
    return isPng() ? QStringLiteral("PNG image (*.png)") : QStringLiteral("PDF document (*.pdf)");
}

QString ProofDownload::defaultName() const
{
    // Both separators are cut whatever the platform: "a/b\c.pdf" becomes "c.pdf", while "proofs/"
    // leaves nothing and gets the fallback name.
    QString last = name.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1);
    last.remove(QLatin1Char('/'));
    last.remove(QLatin1Char('\\'));
    last.remove(QChar(0));
    if (last.isEmpty() || last == u"." || last == u"..")
        return kFallbackName;
    return last;
}

void ProofDownload::write(const QString& path) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw BrevantError(file.errorString());
    // QSaveFile collects the bytes in a temporary file and puts it in place of the target only in
    // commit(), so a short write can be cancelled with the old file intact. The reason is copied
    // before the cancel.
    if (file.write(data) != data.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw BrevantError(reason);
    }
    if (!file.commit())
        throw BrevantError(file.errorString());
}

} // namespace brevant::collaboration
