#pragma once
// Small helpers of the saved-version tests: pictures, their asset references, node values
// and the texts of a picker.
#include <QBuffer>
#include <QComboBox>
#include <QCryptographicHash>
#include <QImage>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>
#include <initializer_list>
#include <utility>

namespace brevant::version_test {

// The document part of an asset reference names where the image was first stored, not where
// it is fetched from: the browsed document is.
inline const QString kAssetOwner = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");

inline QByteArray png(Qt::GlobalColor colour, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

inline QString digest(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

inline QString reference(const QByteArray& bytes, const QString& owner = kAssetOwner)
{
    return QStringLiteral("brevant-asset:") + owner + QLatin1Char(':') + digest(bytes);
}

inline QJsonObject node(std::initializer_list<std::pair<QString, QJsonValue>> values)
{
    QJsonObject object;
    for (const auto& [key, value] : values)
        object.insert(key, value);
    return object;
}

inline QStringList rows(const QComboBox* box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts.append(box->itemText(i));
    return texts;
}

} // namespace brevant::version_test
