// The production tools' requests: a node table and options from the input through the
// bridge's publication call, in one long-lived context as an open document uses it. Input:
// JSON {"document", "options", "method"?}, or (not starting with "{") a story text whose
// first byte chooses the request over a small fixed document. Each call refuses with one
// sentence or answers well-formed changes of existing text nodes: a text id, a key the
// tools write, a value of that key's type with finite numbers. A list or bullet format
// applied once leaves nothing for the same request to change. A first byte from 0xF0
// makes the rest a tab-separated table, inserted and then edited by one row or column
// operation, or chooses a portable typography request: the cells stay one grid with rows
// and columns counted from 0, and a second request of the same kind finds nothing to do.
#include "core/BrevantError.h"
#include "core/CoreBridge.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <algorithm>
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
        if (change.contains(u"value"))
            node.insert(change.value(u"key").toString(), change.value(u"value"));
        else
            node.remove(change.value(u"key").toString());
        document.insert(id, node);
    }
    return document;
}

// The live cells of a table: (row, column) by id; each must be a text node with integer
// indices and finite geometry, and no two may share a place.
QHash<QString, std::pair<int, int>> tableCells(const QJsonObject& document, const QString& table)
{
    QHash<QString, std::pair<int, int>> cells;
    QSet<std::pair<int, int>> places;
    for (auto it = document.begin(); it != document.end(); ++it) {
        const QJsonObject node = it->toObject();
        if (node.value(u"tableID").toString() != table || node.value(u"deleted").toBool())
            continue;
        const double row = node.value(u"tableRow").toDouble(-1);
        const double column = node.value(u"tableColumn").toDouble(-1);
        if (node.value(u"kind").toString() != u"text" || row < 0 || column < 0 || row != std::floor(row)
            || column != std::floor(column))
            std::abort();
        for (const char* key : {"x", "y", "width", "height"})
            if (!std::isfinite(node.value(QLatin1StringView(key)).toDouble(NAN)))
                std::abort();
        const std::pair<int, int> place{int(row), int(column)};
        if (places.contains(place))
            std::abort();
        places.insert(place);
        cells.insert(it.key(), place);
    }
    return cells;
}

// Rows and columns are counted 0…n−1 with no gap.
void checkCounted(const QHash<QString, std::pair<int, int>>& cells)
{
    QSet<int> rows;
    QSet<int> columns;
    for (const auto& place : cells) {
        rows.insert(place.first);
        columns.insert(place.second);
    }
    for (int r = 0; r < rows.size(); ++r)
        if (!rows.contains(r))
            std::abort();
    for (int c = 0; c < columns.size(); ++c)
        if (!columns.contains(c))
            std::abort();
}

// A table from the text, then one edit of the cell the byte chooses.
void tableRequests(const QByteArray& bytes)
{
    const auto choice = static_cast<unsigned char>(bytes.at(0));
    const QJsonObject document = QJsonDocument::fromJson(R"({
      "p": {"kind": "page", "width": 600, "height": 400},
      "r": {"kind": "rect", "page": "p", "order": 4}
    })")
                                     .object();
    const QJsonObject insert{{QStringLiteral("action"), QStringLiteral("table")},
                             {QStringLiteral("id"), QStringLiteral("T")},
                             {QStringLiteral("page"), QStringLiteral("p")},
                             {QStringLiteral("data"), QString::fromUtf8(bytes.mid(2))}};
    QJsonObject table;
    try {
        table = applied(document, bridge->publication(QStringLiteral("production"), document, insert));
    } catch (const BrevantError& error) {
        checkSentence(error.message());
        return;
    }
    const QHash<QString, std::pair<int, int>> cells = tableCells(table, QStringLiteral("T"));
    checkCounted(cells);
    int rows = 0;
    int columns = 0;
    for (const auto& place : cells) {
        rows = std::max(rows, place.first + 1);
        columns = std::max(columns, place.second + 1);
    }
    if (cells.isEmpty() || cells.size() != rows * columns)
        std::abort();
    try {
        bridge->publication(QStringLiteral("production"), table, insert);
        std::abort(); // the id is taken now
    } catch (const BrevantError& error) {
        checkSentence(error.message());
    }

    static const char* const operations[] = {"addRow",       "addColumn", "resizeRow",
                                             "resizeColumn", "removeRow", "removeColumn"};
    QStringList ids = cells.keys();
    ids.sort();
    const int pick = bytes.size() > 1 ? static_cast<unsigned char>(bytes.at(1)) : 0;
    const QJsonObject edit{{QStringLiteral("action"), QStringLiteral("tableEdit")},
                           {QStringLiteral("id"), ids.at(pick % ids.size())},
                           {QStringLiteral("operation"), QString::fromLatin1(operations[(choice & 7) % 6])},
                           {QStringLiteral("token"), QStringLiteral("NEW")},
                           {QStringLiteral("amount"), double((pick * 37) % 2100)}};
    QJsonArray changes;
    try {
        changes = bridge->publication(QStringLiteral("production"), table, edit);
    } catch (const BrevantError& error) {
        checkSentence(error.message());
        return;
    }
    for (const QJsonValue& item : changes) {
        const QString id = item.toObject().value(u"id").toString();
        if (!cells.contains(id) && !id.startsWith(u"NEW-"))
            std::abort();
        const QJsonValue value = item.toObject().value(u"value");
        if (value.isDouble() && !std::isfinite(value.toDouble()))
            std::abort();
    }
    checkCounted(tableCells(applied(table, changes), QStringLiteral("T")));
}

// Portable typography over the small story document: a second request finds nothing.
void portableRequests(QJsonObject document, unsigned char choice)
{
    static const char* const families[] = {"", "DM Sans", "Source Serif 4", "Manrope"};
    QJsonObject options{{QStringLiteral("action"), QStringLiteral("portableType")},
                        {QStringLiteral("id"), (choice & 1) ? QStringLiteral("a") : QString()},
                        {QStringLiteral("all"), bool(choice & 2)},
                        {QStringLiteral("enabled"), !(choice & 4)}};
    if (!(choice & 4))
        options.insert(QStringLiteral("family"), QString::fromLatin1(families[(choice >> 3) & 3]));
    try {
        QJsonArray changes = bridge->publication(QStringLiteral("production"), document, options);
        for (const QJsonValue& item : changes) {
            const QJsonObject change = item.toObject();
            if (change.value(u"key").toString() == u"portableType" && change.contains(u"value")
                && change.value(u"value") != QJsonValue(true))
                std::abort();
        }
        document = applied(document, changes);
        if (!bridge->publication(QStringLiteral("production"), document, options).isEmpty())
            std::abort();
    } catch (const BrevantError& error) {
        checkSentence(error.message());
    }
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
    } else if (static_cast<unsigned char>(bytes.at(0)) >= 0xF8) {
        QJsonObject unused;
        portableRequests(madeRequest(bytes, unused), static_cast<unsigned char>(bytes.at(0)));
        return 0;
    } else if (static_cast<unsigned char>(bytes.at(0)) >= 0xF0) {
        tableRequests(bytes);
        return 0;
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
    const QString action = options.value(u"action").toString();
    if (action != u"replace" && action != u"formatStory") {
        // Other requests may make nodes; each change still names a node and a key.
        for (const QJsonValue& item : changes) {
            const QJsonObject change = item.toObject();
            if (!change.value(u"id").isString() || !change.value(u"key").isString())
                std::abort();
            const QJsonValue value = change.value(u"value");
            if (value.isDouble() && !std::isfinite(value.toDouble()))
                std::abort();
        }
        return 0;
    }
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
