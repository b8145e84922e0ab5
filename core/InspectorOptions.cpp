/*
 * Loads the option lists once, checks their outer shape and converts a list into id and title
 * pairs each time choices is called. The load checks that the file is an object of arrays of
 * arrays; what each inner array holds is checked only when its key is asked for, so a bad pair
 * aborts at that call.
 */
#include "core/InspectorOptions.h"

#include "core/ExportedJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>

namespace brevant::InspectorOptions {

namespace {

const QJsonObject& values()
{
    // A function-local static: the first use from any thread waits for the one load.
    static const QJsonObject loaded = [] {
        const QByteArray json = ExportedJson::read(QStringLiteral("inspector-options.js"),
                                                   QLatin1StringView("export const inspectorOptions = "));
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(json, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            std::abort();
        const QJsonObject object = document.object();
        for (const QJsonValue& list : object) {
            if (!list.isArray())
                std::abort();
            for (const QJsonValue& entry : list.toArray())
                if (!entry.isArray())
                    std::abort();
        }
        return object;
    }();
    return loaded;
}

QString textForm(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String: return value.toString();
    // Seventeen digits keep different doubles apart: 400 gives "400", but 0.1 gives
    // "0.10000000000000001".
    case QJsonValue::Double: return QString::number(value.toDouble(), 'g', 17);
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        // A JSON document holds only an array or object at the top, so the value is wrapped and
        // the brackets cut off again: null becomes "[null]", then "null".
        return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    }
}

} // namespace

QList<Choice> choices(const QString& key)
{
    QList<Choice> out;
    // A missing key yields an undefined value, whose array is empty.
    for (const QJsonValue& entry : values().value(key).toArray()) {
        const QJsonArray pair = entry.toArray();
        if (pair.size() < 2 || !pair.at(1).isString())
            std::abort();
        out.append({textForm(pair.at(0)), pair.at(1).toString()});
    }
    return out;
}

} // namespace brevant::InspectorOptions
