// Grid layouts: any JSON {"items", "options"} through the engine's grid layout and reading
// order, in one long-lived context as the grid sheet uses it. Each call refuses with one
// sentence or answers one finite cell per item, carrying the item's id, and a reading
// order that holds every item once.
#include "core/BrevantError.h"
#include "core/CoreBridge.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace brevant;

namespace {

CoreBridge* bridge = nullptr;

void checkSentence(const QString& message)
{
    if (message.isEmpty() || !message.endsWith(u'.') || message.contains(u'\n'))
        std::abort();
}

bool finite(const QJsonObject& object)
{
    for (const char* key : {"x", "y", "width", "height"}) {
        const QJsonValue value = object.value(QLatin1StringView(key));
        if (!value.isDouble() || !std::isfinite(value.toDouble()))
            return false;
    }
    return true;
}

QString idOf(const QJsonValue& item) { return item.toObject().value(u"id").toString(); }

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Kept to the end of the process, as libFuzzer leaves through exit().
    new QCoreApplication(*argc, *argv);
    bridge = new CoreBridge(std::nullopt, QStringLiteral("FUZZ"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QJsonObject input =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size))).object();
    const QJsonArray items = input.value(u"items").toArray();
    const QJsonObject options = input.value(u"options").toObject();

    try {
        const QJsonObject layout = bridge->grid(items, options);
        const QJsonArray cells = layout.value(u"cells").toArray();
        if (!layout.value(u"cells").isArray() || cells.size() != items.size() || !finite(layout))
            std::abort();
        for (qsizetype i = 0; i < cells.size(); ++i)
            if (!cells.at(i).isObject() || !finite(cells.at(i).toObject()) || idOf(cells.at(i)) != idOf(items.at(i)))
                std::abort();
    } catch (const BrevantError& error) {
        checkSentence(error.message());
    }

    try {
        const QJsonArray ordered = bridge->gridOrder(items);
        QStringList before, after;
        for (const QJsonValue& item : items)
            before.append(idOf(item));
        for (const QJsonValue& item : ordered)
            after.append(idOf(item));
        before.sort();
        after.sort();
        if (before != after)
            std::abort();
    } catch (const BrevantError& error) {
        checkSentence(error.message());
    }
    return 0;
}
