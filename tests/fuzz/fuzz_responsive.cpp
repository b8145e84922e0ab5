// Responsive layout through the engine. The input is a JSON object: "document", a node
// table, with either "values" (preview values: the document is put into the engine and
// re-laid out live with them laid over it) or "action" (a responsive action on the
// document as given). The live re-layout never fails and answers entries of a text id and
// key; an action answers changes or refuses with a sentence. Every geometry either gives
// is a finite number.
#include "core/CoreBridge.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace brevant;

namespace {

CoreBridge* engine = nullptr;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void checkEntries(const QJsonArray& entries)
{
    for (const QJsonValue& item : entries) {
        check(item.isObject());
        const QJsonObject entry = item.toObject();
        check(entry.value(QLatin1StringView("id")).isString() && entry.value(QLatin1StringView("key")).isString());
        const QString key = entry.value(QLatin1StringView("key")).toString();
        const QJsonValue value = entry.value(QLatin1StringView("value"));
        if (key == QLatin1StringView("x") || key == QLatin1StringView("y") || key == QLatin1StringView("width")
            || key == QLatin1StringView("height")) {
            check(value.isUndefined() || (value.isDouble() && std::isfinite(value.toDouble())));
            if (key == QLatin1StringView("width") || key == QLatin1StringView("height"))
                check(value.isUndefined() || value.toDouble() >= 0);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Kept to the end of the process, as libFuzzer leaves through exit().
    new QCoreApplication(*argc, *argv);
    engine = new CoreBridge(std::nullopt, QStringLiteral("FUZZ"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QJsonObject input =
        QJsonDocument::fromJson(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size))).object();
    const QJsonObject document = input.value(QLatin1StringView("document")).toObject();
    if (input.contains(QLatin1StringView("action"))) {
        try {
            checkEntries(engine->publication(QStringLiteral("responsiveAction"), document,
                                             input.value(QLatin1StringView("action"))));
        } catch (const std::exception&) {
            // A refusal: its sentence is the user's.
        }
        return 0;
    }
    // Into the engine as one step, re-laid out, and out again.
    QJsonArray changes;
    for (auto node = document.begin(); node != document.end(); ++node) {
        const QJsonObject keys = node->toObject();
        for (auto key = keys.begin(); key != keys.end(); ++key)
            changes.append(QJsonObject{{QStringLiteral("id"), node.key()},
                                       {QStringLiteral("key"), key.key()},
                                       {QStringLiteral("value"), *key}});
    }
    bool loaded = false;
    try {
        engine->command(QJsonObject{{QStringLiteral("type"), QStringLiteral("transaction")},
                                    {QStringLiteral("label"), QStringLiteral("Fuzz")},
                                    {QStringLiteral("changes"), changes}});
        loaded = true;
    } catch (const std::exception&) {
    }
    checkEntries(engine->responsivePreview(input.value(QLatin1StringView("values")).toObject()));
    if (loaded) {
        try {
            engine->command(QJsonObject{{QStringLiteral("type"), QStringLiteral("undo")}});
        } catch (const std::exception&) {
        }
    }
    return 0;
}
