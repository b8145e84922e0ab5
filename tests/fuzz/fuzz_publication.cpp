// The production tools' requests: a node table and options from the input through the
// bridge's publication call, in one long-lived context as an open document uses it. Input:
// JSON {"document", "options", "method"?}, or (not starting with "{") a story text whose
// first byte chooses the request over a small fixed document. Each call refuses with one
// sentence or answers well-formed changes of existing text nodes: a text id, a key the
// tools write, a value of that key's type with finite numbers. A list or bullet format
// applied once leaves nothing for the same request to change.
#include "core/BrevantError.h"
#include "core/CoreBridge.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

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

// Every change names a text node of the document and a key the production tools write,
// with a value of its type.
void checkChanges(const QJsonObject& document, const QJsonArray& changes)
{
    static const QSet<QString> textKeys{QStringLiteral("text"), QStringLiteral("textRuns")};
    static const QSet<QString> flagKeys{QStringLiteral("keepParagraph"), QStringLiteral("avoidWidows")};
    QSet<QString> seen;
    for (const QJsonValue& item : changes) {
        const QJsonObject change = item.toObject();
        const QJsonValue id = change.value(u"id");
        const QJsonValue key = change.value(u"key");
        if (!id.isString() || !key.isString() || !change.contains(u"value"))
            std::abort();
        const QJsonObject node = document.value(id.toString()).toObject();
        if (node.value(u"kind").toString() != u"text")
            std::abort();
        // One change per changed key.
        if (seen.contains(id.toString() + u'\n' + key.toString()))
            std::abort();
        seen.insert(id.toString() + u'\n' + key.toString());
        const QJsonValue value = change.value(u"value");
        if (textKeys.contains(key.toString())) {
            if (!value.isString())
                std::abort();
            if (key.toString() == u"textRuns") {
                QJsonParseError error;
                const QJsonDocument runs = QJsonDocument::fromJson(value.toString().toUtf8(), &error);
                if (error.error != QJsonParseError::NoError || !runs.isArray())
                    std::abort();
            }
        } else if (flagKeys.contains(key.toString())) {
            if (!value.isBool())
                std::abort();
        } else if (key.toString() == u"gridStep") {
            if (!value.isDouble() || !std::isfinite(value.toDouble()) || value.toDouble() < 0)
                std::abort();
        } else {
            std::abort();
        }
    }
}

QJsonObject applied(QJsonObject document, const QJsonArray& changes)
{
    for (const QJsonValue& item : changes) {
        const QJsonObject change = item.toObject();
        const QString id = change.value(u"id").toString();
        QJsonObject node = document.value(id).toObject();
        node.insert(change.value(u"key").toString(), change.value(u"value"));
        document.insert(id, node);
    }
    return document;
}

// A small story over two linked frames, one locked story, and the text from the input.
QJsonObject madeRequest(const QByteArray& bytes, QJsonObject& options)
{
    const auto choice = static_cast<unsigned char>(bytes.at(0));
    const QString text = QString::fromUtf8(bytes.mid(1));
    const QJsonObject document = QJsonDocument::fromJson(R"({
      "p": {"kind": "page"},
      "a": {"kind": "text", "page": "p", "textNext": "b",
            "textRuns": "[{\"length\":4,\"start\":0,\"style\":\"s\"},{\"length\":3,\"start\":6,\"style\":\"t\"}]"},
      "b": {"kind": "text", "page": "p", "textFlowRoot": "a"},
      "l": {"kind": "text", "page": "p", "locked": true, "text": "locked story"}
    })")
                                     .object();
    QJsonObject result = document;
    QJsonObject a = result.value(u"a").toObject();
    a.insert(QStringLiteral("text"), text);
    result.insert(QStringLiteral("a"), a);
    static const char* const lists[] = {"", "bullet", "number", "none"};
    if (choice & 1) {
        options = {{QStringLiteral("action"), QStringLiteral("formatStory")},
                   {QStringLiteral("id"), (choice & 2) ? QStringLiteral("b") : QStringLiteral("a")},
                   {QStringLiteral("gridStep"), double(choice >> 4)},
                   {QStringLiteral("keepParagraph"), bool(choice & 4)},
                   {QStringLiteral("avoidWidows"), bool(choice & 8)},
                   {QStringLiteral("list"), QString::fromLatin1(lists[(choice >> 1) & 3])}};
    } else {
        // The text's first few units are found and replaced.
        const int length = 1 + ((choice >> 1) & 3);
        options = {{QStringLiteral("action"), QStringLiteral("replace")},
                   {QStringLiteral("find"), text.left(length)},
                   {QStringLiteral("replacement"), text.mid(length, (choice >> 3) & 7)}};
    }
    return result;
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
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QJsonObject document;
    QJsonObject options;
    QString method = QStringLiteral("production");
    if (bytes.startsWith('{')) {
        const QJsonObject input = QJsonDocument::fromJson(bytes).object();
        document = input.value(u"document").toObject();
        options = input.value(u"options").toObject();
        if (input.value(u"method").isString())
            method = input.value(u"method").toString();
    } else {
        document = madeRequest(bytes, options);
    }

    QJsonArray changes;
    try {
        changes = bridge->publication(method, document, options);
    } catch (const BrevantError& error) {
        checkSentence(error.message());
        return 0;
    }
    if (method != u"production")
        return 0;
    checkChanges(document, changes);

    const QString list = options.value(u"list").toString();
    if (options.value(u"action").toString() == u"formatStory" && (list == u"bullet" || list == u"number")) {
        try {
            if (!bridge->publication(method, applied(document, changes), options).isEmpty())
                std::abort();
        } catch (const BrevantError&) {
            std::abort();
        }
    }
    return 0;
}
