// The art library's entry point: any JSON request through CoreBridge::library in one
// long-lived context, as the panel uses it. A request with "layers" is also asked as
// "generated", and every item answered (searched or generated) is asked again as a
// "node" on the request's page, or on a plain page when it has none. Each call refuses
// with one sentence or answers items and nodes whose path data the application's reader
// takes and whose colours are "#RRGGBB"; a generated answer never holds a paper.
#include "core/BrevantError.h"
#include "core/CoreBridge.h"
#include "vector/VectorPath.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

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

void checkColour(const QJsonObject& object, const char* key)
{
    static const QRegularExpression colour(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    const QJsonValue value = object.value(QLatin1StringView(key));
    if (!value.isUndefined() && !(value.isString() && colour.match(value.toString()).hasMatch()))
        std::abort();
}

void checkPath(const QJsonValue& path)
{
    if (!path.isString())
        std::abort();
    try {
        VectorPath::parse(path.toString());
    } catch (const BrevantError&) {
        std::abort();
    }
}

void checkItem(const QJsonObject& item, bool generated)
{
    const QString type = item.value(u"type").toString();
    if (type == u"paper") {
        static const QRegularExpression id(QStringLiteral("^[a-z]+$"));
        if (generated || !id.match(item.value(u"id").toString()).hasMatch())
            std::abort();
        return;
    }
    if (type != u"icon" || !item.value(u"id").isString() || !item.value(u"name").isString())
        std::abort();
    checkPath(item.value(u"path"));
    const double size = item.value(u"size").toDouble(-1);
    if (!(size > 0) || !std::isfinite(size))
        std::abort();
    checkColour(item, "fill");
}

void checkNode(const QJsonObject& node, const QString& pageID)
{
    const QString kind = node.value(u"kind").toString();
    if ((kind != u"path" && kind != u"image") || node.value(u"page").toString() != pageID)
        std::abort();
    for (const char* key : {"x", "y", "width", "height", "order"}) {
        const QJsonValue value = node.value(QLatin1StringView(key));
        if (!value.isDouble() || !std::isfinite(value.toDouble()))
            std::abort();
    }
    if (kind == u"path")
        checkPath(node.value(u"path"));
    checkColour(node, "fill");
    checkColour(node, "stroke");
}

// The answer's items, each checked and then placed.
void placeAll(const QJsonObject& answer, const QJsonObject& input, bool generated)
{
    const QJsonValue items = answer.value(u"items");
    if (!items.isArray() || items.toArray().size() > 60)
        std::abort();
    QJsonObject page = input.value(u"page").toObject();
    if (page.isEmpty())
        page = QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                           {QStringLiteral("width"), 600},
                           {QStringLiteral("height"), 400},
                           {QStringLiteral("bleed"), 9}};
    for (const QJsonValue& value : items.toArray()) {
        const QJsonObject item = value.toObject();
        checkItem(item, generated);
        try {
            checkNode(bridge->library({{QStringLiteral("action"), QStringLiteral("node")},
                                       {QStringLiteral("page"), page},
                                       {QStringLiteral("id"), QStringLiteral("page-1")},
                                       {QStringLiteral("order"), 3},
                                       {QStringLiteral("item"), item}}),
                      QStringLiteral("page-1"));
        } catch (const BrevantError& error) {
            checkSentence(error.message());
        }
    }
}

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
    try {
        const QJsonObject answer = bridge->library(input);
        const QString action = input.value(u"action").toString();
        if (action == u"search" || action == u"generated")
            placeAll(answer, input, action == u"generated");
        else if (action == u"prompt" && !answer.value(u"prompt").isString())
            std::abort();
        else if (action == u"node")
            checkNode(answer, input.value(u"id").toString());
    } catch (const BrevantError& error) {
        checkSentence(error.message());
    }
    if (input.contains(u"layers")) {
        try {
            placeAll(bridge->library({{QStringLiteral("action"), QStringLiteral("generated")},
                                      {QStringLiteral("layers"), input.value(u"layers")}}),
                     input, true);
        } catch (const BrevantError& error) {
            checkSentence(error.message());
        }
    }
    return 0;
}
