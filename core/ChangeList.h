#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

// Building and reading the change lists that features submit as one transaction.
namespace brevant::ChangeList {

// A fresh node id (or engine prefix): an upper-case UUID without braces.
inline QString newID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

// One change {"id", "key", "value"}.
inline QJsonObject change(const QString& id, const QString& key, const QJsonValue& value)
{
    return QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("key"), key}, {QStringLiteral("value"), value}};
}

inline QJsonArray idArray(const QSet<QString>& ids)
{
    QJsonArray array;
    for (const QString& id : ids)
        array.append(id);
    return array;
}

// An array whose every entry is a dictionary (possibly empty); none for anything else.
inline std::optional<QJsonArray> objects(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    for (const QJsonValue& entry : array)
        if (!entry.isObject())
            return std::nullopt;
    return array;
}

// An array of strings; none for anything else.
inline std::optional<QStringList> strings(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList list;
    for (const QJsonValue& entry : value.toArray()) {
        if (!entry.isString())
            return std::nullopt;
        list.append(entry.toString());
    }
    return list;
}

} // namespace brevant::ChangeList
