/*
 * Keeps settings in one process-wide QSettings object whose file format is a single JSON object,
 * read and written by two callbacks registered with Qt. Reads convert the stored QVariant to a
 * QJsonValue, and each change is followed by sync().
 */
#include "core/Settings.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

namespace brevant::Settings {

namespace {

bool readJson(QIODevice& device, QSettings::SettingsMap& map)
{
    const QByteArray bytes = device.readAll();
    // An empty or blank file counts as a store without keys, not as a format error.
    if (bytes.trimmed().isEmpty())
        return true;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false; // QSettings then reports a format error and starts empty
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it)
        map.insert(it.key(), it.value().toVariant());
    return true;
}

bool writeJson(QIODevice& device, const QSettings::SettingsMap& map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), QJsonValue::fromVariant(it.value()));
    return device.write(QJsonDocument(object).toJson(QJsonDocument::Indented)) >= 0;
}

QSettings& store()
{
    // The format has to be registered before the QSettings object below is built with it; both
    // statics are set up once, on the first call.
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("json"), readJson, writeJson, Qt::CaseSensitive);
    static QSettings settings(format, QSettings::UserScope, QStringLiteral("Brevant"), QStringLiteral("Brevant"));
    return settings;
}

} // namespace

QJsonValue value(const QString& key)
{
    const QVariant stored = store().value(key);
    // An invalid variant means the key is missing, which callers can tell from a stored false or
    // 0.
    if (!stored.isValid())
        return QJsonValue(QJsonValue::Undefined);
    return QJsonValue::fromVariant(stored);
}

void setValue(const QString& key, const QJsonValue& value)
{
    if (value.isUndefined()) {
        remove(key);
        return;
    }
    store().setValue(key, value.toVariant());
    store().sync();
}

void remove(const QString& key)
{
    store().remove(key);
    store().sync();
}

std::optional<bool> boolean(const QString& key)
{
    const QJsonValue stored = value(key);
    // A stored text "true" gives no value here, not true.
    if (!stored.isBool())
        return std::nullopt;
    return stored.toBool();
}

QString fileName() { return store().fileName(); }

} // namespace brevant::Settings
