#pragma once
// A downloaded proof file whose bytes were checked against the hash its version lists,
// as it is handed to the save dialog.
#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace brevant::collaboration {

struct ProofDownload {
    QByteArray data; // already verified
    QString name; // as the version's manifest names it

    // The file of a download checked against its manifest entry: `data` the reply's
    // "data" text (none when the reply has no "data", read as no bytes), strict Base64
    // whose bytes have the entry's "hash" as their SHA-256 in lower-case hexadecimal;
    // named as the entry names it. Throws "File verification failed." on any difference.
    static ProofDownload verified(std::optional<QByteArrayView> data, const QJsonObject& entry);

    // A regular file's contents and name ("proof.pdf" when the path has none). Throws a
    // BrevantError with the reason when the file cannot be read or is not a regular file.
    static ProofDownload fromFile(const QString& path);

    // PNG when the name ends in ".png" exactly, else PDF.
    bool isPng() const;
    // The save dialog's filter for the file's type.
    QString filter() const;
    // The name the save dialog offers: the name's last path component without separators,
    // "proof.pdf" when nothing is left, so a name from the server never picks a folder.
    QString defaultName() const;
    // Replaces the file at the path with data as a whole, or leaves it untouched and throws
    // a BrevantError with the write's failure.
    void write(const QString& path) const;
};

} // namespace brevant::collaboration
