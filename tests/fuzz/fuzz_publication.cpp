// The production tools' requests: a node table and options from the input through the
// bridge's publication call, in one long-lived context as an open document uses it. Input:
// JSON {"document", "options", "method"?}; or, starting with "[", a style table made from
// the bytes (kinds, parent links that chain and loop, unreadable values, deleted and
// locked nodes) with a style request; or else a story text whose first byte chooses the
// request over a small fixed document. Each call refuses with one sentence or answers
// well-formed changes of existing text nodes: a text id, a key the tools write, a value of
// that key's type with finite numbers. A list or bullet format applied once leaves nothing
// for the same request to change. Style rows are well formed and sorted; style changes
// never touch a locked layer, and applying a style twice changes nothing the second time.
// A first byte from 0xF0 makes the rest a tab-separated table, inserted and then edited by
// one row or column operation, or chooses a portable typography request: the cells stay
// one grid with rows and columns counted from 0, and a second request of the same kind
// finds nothing to do. Page requests write only the page and story keys they own, and
// once applied leave nothing for the same request to change; every page of the table is
// then prepared for drawing with its parent's layers, its copies all named for it. A first
// byte 0xE7 makes a brand library from the rest and imports one of its pages.
// A first byte from 0xE8 to 0xEF adapts a page of a size, unit and layers the bytes
// choose to a format (presets out of range among them), or links shared text: frames
// whose texts, stored places and shared values come from the input, read as link rows
// and edited by one shared copy request. An adapted page is made under the given id as a
// family copy of finite size and geometry; link rows are well formed with each "start"
// inside its frame's text or -1, and an edit writes only the text, runs and places of
// live frames and the project's values, which read back as rows again. A JSON input's
// document is also opened in an engine of its own, where the request on the engine's own
// document answers exactly what it answers on a copy handed in.
#include "core/BrevantError.h"
#include "core/CoreBridge.h"
#include "text/PageParents.h"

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
#include <tuple>

using namespace brevant;

namespace {

CoreBridge* bridge = nullptr;
// An engine whose own document is the input's, opened anew for each JSON input.
CoreBridge* owner = nullptr;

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

const char* const kStyleKinds[] = {"paragraph", "character", "object", "swatch"};
const char* const kStyleActions[] = {"apply", "update", "reset", "detach", "remove", "create"};
const char* const kLinkKeys[] = {"paragraphStyle", "characterStyle", "objectStyle", "fillSwatch"};
const char* const kLayers[] = {"t1", "t2", "tl", "r1", "rl", "p"};

// Up to eight styles of two bytes each after "[" and the request byte: kind, parent (one
// of the styles, so chains and loops), values readable or not, deleted; the layers link
// to them by the request byte.
QJsonObject styleTable(const QByteArray& bytes, QJsonObject& options)
{
    QJsonObject document = QJsonDocument::fromJson(R"({
      "p": {"kind": "page", "fill": "#FFFFFF"},
      "t1": {"kind": "text", "page": "p", "text": "One", "size": 12, "fill": "#112233",
             "textRuns": "[{\"length\":2,\"start\":0,\"style\":{\"italic\":true,\"size\":9}}]"},
      "t2": {"kind": "text", "page": "p", "text": "Two", "leading": 20},
      "tl": {"kind": "text", "page": "p", "text": "Locked", "locked": true},
      "r1": {"kind": "rect", "page": "p", "fill": "#000000", "radius": 4},
      "rl": {"kind": "rect", "page": "p", "locked": true}
    })")
                               .object();
    const auto at = [&](qsizetype i) { return i < bytes.size() ? static_cast<unsigned char>(bytes.at(i)) : 0u; };
    const unsigned request = at(1);
    const int styles = int(std::min<qsizetype>((bytes.size() - 2) / 2, 8));
    static const char* const values[] = {R"({"size":24,"fill":"#AA0000"})",
                                         R"({"italic":true})",
                                         R"({"radius":8,"strokeWidth":2})",
                                         R"({"fill":"#0055FF"})",
                                         R"({"size":)",
                                         "[1]",
                                         "null",
                                         R"({"leading":"x","weight":700})"};
    for (int i = 0; i < styles; ++i) {
        const unsigned a = at(2 + 2 * i);
        const unsigned b = at(3 + 2 * i);
        QJsonObject style{{QStringLiteral("kind"), QStringLiteral("style")},
                          {QStringLiteral("styleKind"), QString::fromLatin1(kStyleKinds[a & 3])},
                          {QStringLiteral("name"), QStringLiteral("S%1").arg(b % 5)},
                          {QStringLiteral("styleValues"), QString::fromLatin1(values[(a >> 2) & 7])}};
        if (a & 0x20)
            style.insert(QStringLiteral("parentStyle"), QStringLiteral("s%1").arg((b >> 3) % 8));
        if (a & 0x40)
            style.insert(QStringLiteral("deleted"), true);
        document.insert(QStringLiteral("s%1").arg(i), style);
    }
    for (int l = 0; l < 5; ++l) {
        const unsigned link = (request >> l) & 1 ? at(2 + l) : 0;
        if (!link)
            continue;
        QJsonObject layer = document.value(QString::fromLatin1(kLayers[l])).toObject();
        layer.insert(QString::fromLatin1(kLinkKeys[link & 3]), QStringLiteral("s%1").arg((link >> 2) % 8));
        document.insert(QString::fromLatin1(kLayers[l]), layer);
    }
    QJsonArray ids;
    for (int l = 0; l < 6; ++l) {
        if ((at(bytes.size() - 1) >> l) & 1)
            ids.append(QString::fromLatin1(kLayers[l]));
    }
    options = {{QStringLiteral("ids"), ids},
               {QStringLiteral("action"), QString::fromLatin1(kStyleActions[request % 6])},
               {QStringLiteral("id"),
                request % 6 == 5 ? QStringLiteral("new") : QStringLiteral("s%1").arg((request >> 3) % 8)},
               {QStringLiteral("kind"), QString::fromLatin1(kStyleKinds[(request >> 6) & 3])},
               {QStringLiteral("name"), QString::fromUtf8(bytes.mid(2, 6))},
               {QStringLiteral("parent"), (request & 4) ? QStringLiteral("s%1").arg(at(2) % 8) : QString()}};
    return document;
}

// The rows: one per live style, each well formed, sorted by kind, name and id.
void checkRows(const QJsonArray& rows, qsizetype ids)
{
    static const QStringList kinds{QStringLiteral("paragraph"), QStringLiteral("character"), QStringLiteral("object"),
                                   QStringLiteral("swatch")};
    QJsonObject previous;
    for (const QJsonValue& item : rows) {
        const QJsonObject row = item.toObject();
        if (!row.value(u"id").isString() || !row.value(u"name").isString() || !row.value(u"parentName").isString()
            || !kinds.contains(row.value(u"kind").toString()) || !row.value(u"values").isObject()
            || !row.value(u"overrides").isArray())
            std::abort();
        const double uses = row.value(u"uses").toDouble(-1);
        const double linked = row.value(u"linked").toDouble(-1);
        if (uses < 0 || linked < 0 || linked > double(ids) || linked > uses)
            std::abort();
        for (const QJsonValue& name : row.value(u"overrides").toArray()) {
            if (!name.isString())
                std::abort();
        }
        if (!previous.isEmpty()) {
            const auto key = [&](const QJsonObject& r) {
                return std::make_tuple(kinds.indexOf(r.value(u"kind").toString()), r.value(u"name").toString(),
                                       r.value(u"id").toString());
            };
            if (key(row) < key(previous))
                std::abort();
        }
        previous = row;
    }
}

// Style changes name a node of the document (or the new style) and never a locked one.
void checkStyleChanges(const QJsonObject& document, const QJsonObject& options, const QJsonArray& changes)
{
    for (const QJsonValue& item : changes) {
        const QJsonObject change = item.toObject();
        const QJsonValue id = change.value(u"id");
        if (!id.isString() || !change.value(u"key").isString())
            std::abort();
        if (id.toString() == options.value(u"id").toString() && options.value(u"action").toString() == u"create")
            continue;
        if (!document.contains(id.toString()) || document.value(id.toString()).toObject().value(u"locked").toBool())
            std::abort();
    }
}

QJsonObject appliedStyles(QJsonObject document, const QJsonArray& changes)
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

void styleRequest(const QByteArray& bytes)
{
    QJsonObject options;
    const QJsonObject document = styleTable(bytes, options);
    const qsizetype ids = options.value(u"ids").toArray().size();
    try {
        checkRows(bridge->publication(QStringLiteral("styles"), document, options.value(u"ids")), ids);
    } catch (const BrevantError&) {
        std::abort();
    }
    QJsonArray changes;
    try {
        changes = bridge->publication(QStringLiteral("styleChanges"), document, options);
    } catch (const BrevantError& error) {
        checkSentence(error.message());
        return;
    }
    checkStyleChanges(document, options, changes);
    const QJsonObject after = appliedStyles(document, changes);
    try {
        checkRows(bridge->publication(QStringLiteral("styles"), after, options.value(u"ids")), ids);
        if (options.value(u"action").toString() == u"apply"
            && !bridge->publication(QStringLiteral("styleChanges"), after, options).isEmpty())
            std::abort();
    } catch (const BrevantError&) {
        std::abort();
    }
}

// Every number of a change is finite.
void checkFinite(const QJsonValue& value)
{
    if (value.isDouble() && !std::isfinite(value.toDouble()))
        std::abort();
    if (value.isObject())
        for (const QJsonValue& item : value.toObject())
            checkFinite(item);
    if (value.isArray())
        for (const QJsonValue& item : value.toArray())
            checkFinite(item);
}

void adaptRequest(const QByteArray& bytes)
{
    const auto at = [&](qsizetype i) { return i < bytes.size() ? static_cast<unsigned char>(bytes.at(i)) : 0u; };
    static const char* const units[] = {"px", "mm", "in", ""};
    static const double sizes[] = {0, 1, 600, 800, 1e-9, 1e9, -5, 2970};
    QJsonObject page{{QStringLiteral("kind"), QStringLiteral("page")},
                     {QStringLiteral("name"), QString::fromUtf8(bytes.mid(6, 8))},
                     {QStringLiteral("width"), sizes[at(2) & 7]},
                     {QStringLiteral("height"), sizes[(at(2) >> 3) & 7]},
                     {QStringLiteral("pageUnit"), QString::fromLatin1(units[at(3) & 3])},
                     {QStringLiteral("bleed"), double(at(3) >> 4)}};
    if (at(3) & 4)
        page.insert(QStringLiteral("unitsPerMM"), double(at(4)) / 8);
    if (at(3) & 8)
        page.insert(QStringLiteral("format"), QStringLiteral("A4"));
    QJsonObject document{{QStringLiteral("p"), page}};
    // Layers from the bytes: kind, frame and stack layout, a parent, geometry.
    static const char* const layouts[] = {"free", "row", "column", "grid"};
    for (qsizetype i = 14; i + 3 < bytes.size() && i < 14 + 4 * 24; i += 4) {
        const unsigned a = at(i);
        QJsonObject layer{{QStringLiteral("kind"), (a & 1) ? QStringLiteral("text") : QStringLiteral("rect")},
                          {QStringLiteral("page"), QStringLiteral("p")},
                          {QStringLiteral("order"), double(i)},
                          {QStringLiteral("x"), double(int(at(i + 1)) - 64) * 8},
                          {QStringLiteral("y"), double(at(i + 2)) * 4},
                          {QStringLiteral("width"), double(at(i + 3))},
                          {QStringLiteral("height"), double(at(i + 3) ^ a)},
                          {QStringLiteral("size"), 12}};
        if (a & 2)
            layer.insert(QStringLiteral("isFrame"), true);
        if (a & 4)
            layer.insert(QStringLiteral("rdLayout"), QString::fromLatin1(layouts[(a >> 3) & 3]));
        if (a & 0x20)
            layer.insert(QStringLiteral("parentFrame"), QStringLiteral("l%1").arg((a >> 6) * 4 + 14));
        if (a & 0x40)
            layer.insert(QStringLiteral("isPageBackground"), true);
        document.insert(QStringLiteral("l%1").arg(i), layer);
    }
    const QJsonObject options{{QStringLiteral("action"), QStringLiteral("adapt")},
                              {QStringLiteral("id"), QStringLiteral("N")},
                              {QStringLiteral("page"), (at(1) & 0x40) ? QStringLiteral("l14") : QStringLiteral("p")},
                              {QStringLiteral("preset"), int(at(1) & 7) - 1},
                              {QStringLiteral("responsive"), bool(at(1) & 0x80)}};
    QJsonArray changes;
    try {
        changes = bridge->publication(QStringLiteral("production"), document, options);
    } catch (const BrevantError& error) {
        checkSentence(error.message());
        return;
    }
    for (const QJsonValue& item : changes) {
        const QJsonObject change = item.toObject();
        if (!change.value(u"id").isString() || !change.value(u"key").isString())
            std::abort();
        checkFinite(change.value(u"value"));
    }
    const QJsonObject after = applied(document, changes);
    const QJsonObject made = after.value(u"N").toObject();
    const double width = made.value(u"width").toDouble(NAN);
    const double height = made.value(u"height").toDouble(NAN);
    if (made.value(u"kind").toString() != u"page" || made.value(u"rdSource").toString() != u"p" || !(width > 0)
        || !(height > 0) || !std::isfinite(width) || !std::isfinite(height))
        std::abort();
    // The source is left as it was.
    for (auto it = document.begin(); it != document.end(); ++it)
        if (after.value(it.key()) != it.value())
            std::abort();
}

// Link rows: one per stored place of a live text frame, each well formed.
void checkSharedRows(const QJsonObject& document, const QJsonArray& rows)
{
    for (const QJsonValue& item : rows) {
        const QJsonObject row = item.toObject();
        for (const char* key : {"id", "name", "value", "page", "shown"})
            if (!row.value(QLatin1StringView(key)).isString())
                std::abort();
        if (!row.value(u"local").isBool() || !row.value(u"locked").isBool() || !row.value(u"start").isDouble())
            std::abort();
        const QJsonObject frame = document.value(row.value(u"id").toString()).toObject();
        if (frame.value(u"kind").toString() != u"text" || frame.value(u"deleted").toBool())
            std::abort();
        const double start = row.value(u"start").toDouble();
        const QString text = frame.value(u"text").toString();
        if (start != std::floor(start) || start < -1 || start > double(text.size()))
            std::abort();
        if (start >= 0
            && text.mid(qsizetype(start), row.value(u"shown").toString().size()) != row.value(u"shown").toString())
            std::abort();
    }
}

void sharedRequest(const QByteArray& bytes)
{
    // NUL-separated pieces after the two choice bytes: three frame texts, their stored
    // places, the stored values, then the request's name, fragment and value.
    const QList<QByteArray> parts = bytes.mid(2).split('\0');
    const auto part = [&](qsizetype i) { return i < parts.size() ? QString::fromUtf8(parts.at(i)) : QString(); };
    const auto choice = bytes.size() > 1 ? static_cast<unsigned char>(bytes.at(1)) : 0u;
    QJsonObject document{{QStringLiteral("p"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                           {QStringLiteral("name"), QStringLiteral("Poster")}}},
                         {QStringLiteral("q"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                           {QStringLiteral("locked"), bool(choice & 0x80)}}},
                         {QStringLiteral("project"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("project")},
                                                                 {QStringLiteral("sharedValues"), part(6)}}}};
    static const char* const frames[] = {"a", "b", "c"};
    for (int f = 0; f < 3; ++f) {
        QJsonObject frame{
            {QStringLiteral("kind"), QStringLiteral("text")},
            {QStringLiteral("page"), f == 2 ? QStringLiteral("q") : QStringLiteral("p")},
            {QStringLiteral("text"), part(f)},
            {QStringLiteral("textRuns"), QStringLiteral(R"([{"length":3,"start":1,"style":{"weight":700}}])")}};
        if (!parts.value(3 + f).isEmpty() || f == 0)
            frame.insert(QStringLiteral("sharedLinks"), part(3 + f));
        if (f == 1 && (choice & 0x40))
            frame.insert(QStringLiteral("locked"), true);
        document.insert(QString::fromLatin1(frames[f]), frame);
    }
    QJsonArray rows;
    const QJsonObject list{{QStringLiteral("action"), QStringLiteral("sharedRows")}};
    try {
        rows = bridge->publication(QStringLiteral("production"), document, list);
    } catch (const BrevantError&) {
        std::abort();
    }
    checkSharedRows(document, rows);

    static const char* const modes[] = {"bind", "update", "local", "reconnect", "unlink", "other"};
    static const char* const formats[] = {"text", "upper", "month", "day", "dkk", "usd", "", "bold"};
    const QJsonObject options{{QStringLiteral("action"), QStringLiteral("sharedCopy")},
                              {QStringLiteral("id"), QString::fromLatin1(frames[(choice >> 3) % 3])},
                              {QStringLiteral("mode"), QString::fromLatin1(modes[choice % 6])},
                              {QStringLiteral("name"), part(7)},
                              {QStringLiteral("fragment"), part(8)},
                              {QStringLiteral("value"), part(9)},
                              {QStringLiteral("format"), QString::fromLatin1(formats[(choice >> 3) & 7])}};
    QJsonArray changes;
    try {
        changes = bridge->publication(QStringLiteral("production"), document, options);
    } catch (const BrevantError& error) {
        checkSentence(error.message());
        return;
    }
    static const QSet<QString> frameKeys{QStringLiteral("text"), QStringLiteral("textRuns"),
                                         QStringLiteral("sharedLinks")};
    for (const QJsonValue& item : changes) {
        const QJsonObject change = item.toObject();
        const QString id = change.value(u"id").toString();
        const QString key = change.value(u"key").toString();
        if (id == u"project") {
            if (key != u"sharedValues" || !change.value(u"value").isString())
                std::abort();
            continue;
        }
        const QJsonObject node = document.value(id).toObject();
        if (node.value(u"kind").toString() != u"text" || !frameKeys.contains(key)
            || (change.contains(u"value") && !change.value(u"value").isString()))
            std::abort();
        // A locked frame, or one on a locked page, is never written.
        if (node.value(u"locked").toBool() || (node.value(u"page").toString() == u"q" && (choice & 0x80)))
            std::abort();
        if (key == u"sharedLinks" && change.contains(u"value")
            && !QJsonDocument::fromJson(change.value(u"value").toString().toUtf8()).isArray())
            std::abort();
    }
    const QJsonObject after = applied(document, changes);
    try {
        checkSharedRows(after, bridge->publication(QStringLiteral("production"), after, list));
    } catch (const BrevantError&) {
        std::abort();
    }
}

// A brand library made from the bytes: pages that may be missing or deleted, styles whose
// parents chain and loop, layers linking to them, mains with members (parent frames that
// loop too) and instances whose main is elsewhere or nowhere; the open document holds styles
// of the same names. The request imports a page's styles and components or adds it as a
// template. Its changes name a node and a key with finite numbers, touch no node of the
// document but styles, pages and layers of its own, and once applied leave nothing for the
// same import to change; a template's id is then in use.
void brandRequest(const QByteArray& bytes)
{
    static const char* const kKinds[] = {"paragraph", "character", "object", "swatch"};
    static const char* const kLinks[] = {"paragraphStyle", "characterStyle", "objectStyle", "fillSwatch"};
    static const char* const kLayerKinds[] = {"text", "rect", "group", "image"};
    const auto at = [&](qsizetype i) { return i < bytes.size() ? static_cast<unsigned char>(bytes.at(i)) : 0u; };
    const QString library = QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff");
    QJsonObject source;
    const unsigned head = at(1);
    for (int p = 0; p < 2; ++p) {
        if ((head >> p) & 1)
            continue;
        QJsonObject page{{QStringLiteral("kind"), QStringLiteral("page")}, {QStringLiteral("order"), p}};
        if ((head >> (2 + p)) & 1)
            page.insert(QStringLiteral("deleted"), true);
        source.insert(QStringLiteral("p%1").arg(p), page);
    }
    const int styles = int(std::min<unsigned>(at(2) % 8, 6));
    for (int i = 0; i < styles; ++i) {
        const unsigned a = at(3 + i);
        QJsonObject style{{QStringLiteral("kind"), QStringLiteral("style")},
                          {QStringLiteral("styleKind"), QString::fromLatin1(kKinds[a & 3])},
                          {QStringLiteral("name"), QStringLiteral("S%1").arg((a >> 2) % 3)},
                          {QStringLiteral("styleValues"),
                           (a & 0x80) ? QStringLiteral("{\"size\":") : QStringLiteral("{\"fill\":\"#A%1\"}").arg(i)}};
        if (a & 0x20)
            style.insert(QStringLiteral("parentStyle"), QStringLiteral("s%1").arg((a >> 4) % 6));
        if ((a & 0x50) == 0x50)
            style.insert(QStringLiteral("deleted"), true);
        source.insert(QStringLiteral("s%1").arg(i), style);
    }
    const int layers = int(std::min<qsizetype>(std::max<qsizetype>(bytes.size() - 9, 0) / 3, 12));
    for (int i = 0; i < layers; ++i) {
        const unsigned a = at(9 + 3 * i), b = at(10 + 3 * i), c = at(11 + 3 * i);
        QJsonObject layer{{QStringLiteral("kind"), QString::fromLatin1(kLayerKinds[a & 3])},
                          {QStringLiteral("page"), QStringLiteral("p%1").arg((a >> 2) & 1)},
                          {QStringLiteral("x"), int(b)},
                          {QStringLiteral("fill"), QStringLiteral("#%1").arg(c, 6, 16, QLatin1Char('0'))}};
        if (a & 0x08)
            layer.insert(QString::fromLatin1(kLinks[b & 3]), QStringLiteral("s%1").arg((b >> 2) % 8));
        switch ((a >> 4) & 3) {
        case 1: layer.insert(QStringLiteral("componentRole"), QStringLiteral("main")); break;
        case 2:
            layer.insert(QStringLiteral("componentRole"), QStringLiteral("instance"));
            layer.insert(QStringLiteral("componentID"), QStringLiteral("l%1").arg(c % 14));
            break;
        default: break;
        }
        if (a & 0x40)
            layer.insert(QStringLiteral("parentFrame"), QStringLiteral("l%1").arg(c % 12));
        if (a & 0x80)
            layer.insert((b & 0x80) ? QStringLiteral("maskID") : QStringLiteral("groupID"),
                         QStringLiteral("l%1").arg(b % 12));
        if ((c & 0x0F) == 0x0F)
            layer.insert(QStringLiteral("deleted"), true);
        source.insert(QStringLiteral("l%1").arg(i), layer);
    }
    QJsonObject document = QJsonDocument::fromJson(R"({
      "d": {"kind": "page", "order": 0, "width": 400},
      "o0": {"kind": "style", "styleKind": "paragraph", "name": "S0", "styleValues": "{\"size\":10}"},
      "o1": {"kind": "style", "styleKind": "swatch", "name": "S1", "styleValues": "{\"fill\":\"#000000\"}"},
      "u0": {"kind": "text", "page": "d", "paragraphStyle": "o0", "size": 10},
      "u1": {"kind": "rect", "page": "d", "fillSwatch": "o1", "fill": "#000000", "locked": true}
    })")
                               .object();
    const unsigned choice = at(bytes.size() - 1);
    const bool asTemplate = choice & 1;
    const QString page = QStringLiteral("p%1").arg((choice >> 1) % 3);
    QJsonObject options{{QStringLiteral("action"), QStringLiteral("brand")},
                        {QStringLiteral("source"), source},
                        {QStringLiteral("libraryID"), library},
                        {QStringLiteral("revision"), QStringLiteral("r")},
                        {QStringLiteral("id"), page}};
    if (asTemplate) {
        options.insert(QStringLiteral("page"), page);
        options.insert(QStringLiteral("id"), (choice & 0x40) ? QStringLiteral("u0") : QStringLiteral("T"));
    }
    QJsonArray changes;
    try {
        changes = bridge->publication(QStringLiteral("production"), document, options);
    } catch (const BrevantError& error) {
        checkSentence(error.message());
        return;
    }
    for (const QJsonValue& item : changes) {
        const QJsonObject change = item.toObject();
        const QJsonValue id = change.value(u"id");
        if (!id.isString() || !change.value(u"key").isString())
            std::abort();
        const QJsonValue value = change.value(u"value");
        if (value.isDouble() && !std::isfinite(value.toDouble()))
            std::abort();
        const QString target = id.toString();
        const bool own = target.startsWith(library + u'-') || (asTemplate && target.startsWith(u'T'));
        // Of the document's own nodes only styles and their unlocked users change.
        if (!own && target != u"o0" && target != u"o1" && target != u"u0")
            std::abort();
    }
    const QJsonObject after = applied(document, changes);
    try {
        const QJsonArray again = bridge->publication(QStringLiteral("production"), after, options);
        if (asTemplate ? !changes.isEmpty() : !again.isEmpty())
            std::abort();
    } catch (const BrevantError& error) {
        if (!asTemplate || changes.isEmpty() || error.message() != u"This template id is already in use.")
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Kept to the end of the process, as libFuzzer leaves through exit().
    new QCoreApplication(*argc, *argv);
    bridge = new CoreBridge(std::nullopt, QStringLiteral("FUZZ"));
    owner = new CoreBridge(std::nullopt, QStringLiteral("FUZZ"));
    return 0;
}

namespace {

// The reply of the request, or the sentence it was refused with.
QString answerOf(CoreBridge& engine, const QString& method, const QJsonObject& document, const QJsonValue& options)
{
    try {
        return QString::fromUtf8(
            QJsonDocument(engine.publication(method, document, options)).toJson(QJsonDocument::Compact));
    } catch (const BrevantError& error) {
        return QStringLiteral("refused: ") + error.message();
    }
}

// The same request on the document opened in an engine (which keeps only the nodes with
// keys) and on a copy of that engine's table handed to another.
void ownDocumentRequest(const QJsonObject& document, const QString& method, const QJsonValue& options)
{
    const QString file =
        QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                                    {QStringLiteral("version"), 1},
                                                    {QStringLiteral("document"), document}})
                              .toJson(QJsonDocument::Compact));
    try {
        owner->callData(QStringLiteral("nativeInitialize"), {file, QStringLiteral("FUZZ"), true});
        owner->read();
    } catch (const BrevantError&) {
        return; // a table the engine does not open
    }
    const QJsonObject own = owner->engineDocument();
    const QJsonObject copy = QJsonDocument::fromJson(QJsonDocument(own).toJson(QJsonDocument::Compact)).object();
    if (answerOf(*owner, method, own, options) != answerOf(*bridge, method, copy, options))
        std::abort();
}

} // namespace

// A page request's changes touch only its own keys of existing nodes, and asking again
// of the table they make finds nothing; that table then draws every page.
void pageRequest(const QJsonObject& document, const QJsonObject& options, const QJsonArray& changes)
{
    static const QSet<QString> keys{QStringLiteral("parentPage"), QStringLiteral("sectionStart"),
                                    QStringLiteral("sectionHeader"), QStringLiteral("sectionNumber"),
                                    QStringLiteral("autoPaginate")};
    for (const QJsonValue& item : changes) {
        const QJsonObject change = item.toObject();
        if (!document.contains(change.value(u"id").toString()) || !keys.contains(change.value(u"key").toString()))
            std::abort();
    }
    const QJsonObject after = applied(document, changes);
    try {
        if (!bridge->publication(QStringLiteral("pageChanges"), after, options).isEmpty())
            std::abort();
    } catch (const BrevantError&) {
        std::abort();
    }
    const QJsonObject drawn = PageParents::preparedAll(after);
    for (auto it = after.begin(); it != after.end(); ++it)
        if (!drawn.contains(it.key()))
            std::abort();
    for (auto it = drawn.begin(); it != drawn.end(); ++it)
        if (!after.contains(it.key()) && !it.key().startsWith(u"parent:"))
            std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (bytes.startsWith('[')) {
        styleRequest(bytes);
        return 0;
    }
    QJsonObject document;
    QJsonObject options;
    QJsonValue given;
    QString method = QStringLiteral("production");
    if (bytes.startsWith('{')) {
        const QJsonObject input = QJsonDocument::fromJson(bytes).object();
        document = input.value(u"document").toObject();
        given = input.value(u"options");
        options = given.toObject();
        if (input.value(u"method").isString())
            method = input.value(u"method").toString();
    } else if (static_cast<unsigned char>(bytes.at(0)) >= 0xF8) {
        QJsonObject unused;
        portableRequests(madeRequest(bytes, unused), static_cast<unsigned char>(bytes.at(0)));
        return 0;
    } else if (static_cast<unsigned char>(bytes.at(0)) >= 0xF0) {
        tableRequests(bytes);
        return 0;
    } else if (static_cast<unsigned char>(bytes.at(0)) == 0xE7) {
        brandRequest(bytes);
        return 0;
    } else if (static_cast<unsigned char>(bytes.at(0)) >= 0xE8) {
        if (bytes.at(0) & 1)
            sharedRequest(bytes);
        else
            adaptRequest(bytes);
        return 0;
    } else {
        document = madeRequest(bytes, options);
        given = options;
    }

    if (bytes.startsWith('{'))
        ownDocumentRequest(document, method, method == u"styles" ? given : QJsonValue(options));
    QJsonArray changes;
    try {
        // "styles" takes a list of ids, every other request an object.
        changes = bridge->publication(method, document, method == u"styles" ? given : QJsonValue(options));
    } catch (const BrevantError& error) {
        checkSentence(error.message());
        return 0;
    }
    if (method == u"pageChanges") {
        pageRequest(document, options, changes);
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
