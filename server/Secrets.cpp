#include "server/Secrets.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QUuid>

namespace brevant::server {

QString randomSecret()
{
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString randomId()
{
    // QUuid::createUuid reads the system's random source on Linux.
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString secretHash(const QString& secret)
{
    return QString::fromLatin1(QCryptographicHash::hash(secret.toUtf8(), QCryptographicHash::Sha256).toHex());
}

bool constantTimeEqual(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

bool constantTimeEqual(const QString& a, const QString& b) { return constantTimeEqual(a.toUtf8(), b.toUtf8()); }

} // namespace brevant::server
