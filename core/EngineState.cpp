#include "core/EngineState.h"

#include "core/JsonMembers.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <algorithm>
#include <cstring>

namespace brevant {

namespace {

// A structural scanner: finds where keys and values begin and end. It does not
// validate scalars; every text it hands on is parsed by the JSON reader, or is
// byte-identical to a text that was.
struct Scanner {
    QStringView text;
    qsizetype pos = 0;

    bool atEnd() const { return pos >= text.size(); }
    char16_t peek() const { return atEnd() ? u'\0' : text[pos].unicode(); }

    void skipSpace()
    {
        while (!atEnd()) {
            const char16_t c = text[pos].unicode();
            if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r')
                break;
            ++pos;
        }
    }

    bool string()
    {
        if (peek() != u'"')
            return false;
        const char16_t* data = reinterpret_cast<const char16_t*>(text.data());
        for (qsizetype i = pos + 1; i < text.size(); ++i) {
            if (data[i] == u'\\') {
                ++i;
            } else if (data[i] == u'"') {
                pos = i + 1;
                return true;
            }
        }
        return false;
    }

    bool value()
    {
        const char16_t c = peek();
        if (c == u'"')
            return string();
        if (c == u'{' || c == u'[') {
            int depth = 0;
            const char16_t* data = reinterpret_cast<const char16_t*>(text.data());
            for (qsizetype i = pos; i < text.size(); ++i) {
                const char16_t d = data[i];
                if (d == u'"') {
                    pos = i;
                    if (!string())
                        return false;
                    i = pos - 1;
                } else if (d == u'{' || d == u'[') {
                    ++depth;
                } else if (d == u'}' || d == u']') {
                    if (--depth == 0) {
                        pos = i + 1;
                        return true;
                    }
                }
            }
            return false;
        }
        const qsizetype start = pos;
        while (!atEnd()) {
            const char16_t d = text[pos].unicode();
            if (d == u',' || d == u'}' || d == u']' || d == u' ' || d == u'\n' || d == u'\t' || d == u'\r')
                break;
            ++pos;
        }
        return pos > start;
    }

    // Calls visit(keyStart, keyLength, valueStart, valueLength) for each member of
    // the object at the current position (keys include their quotes).
    template <typename Visit> bool members(Visit&& visit)
    {
        skipSpace();
        if (peek() != u'{')
            return false;
        ++pos;
        skipSpace();
        if (peek() == u'}') {
            ++pos;
            return true;
        }
        for (;;) {
            skipSpace();
            const qsizetype keyStart = pos;
            if (!string())
                return false;
            const qsizetype keyEnd = pos;
            skipSpace();
            if (peek() != u':')
                return false;
            ++pos;
            skipSpace();
            const qsizetype valueStart = pos;
            if (!value())
                return false;
            visit(keyStart, keyEnd - keyStart, valueStart, pos - valueStart);
            skipSpace();
            if (peek() == u',') {
                ++pos;
                continue;
            }
            if (peek() == u'}') {
                ++pos;
                return true;
            }
            return false;
        }
    }
};

std::optional<QString> keyText(QStringView quoted)
{
    const QStringView inner = quoted.mid(1, quoted.size() - 2);
    if (!inner.contains(u'\\'))
        return inner.toString();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QStringLiteral("[%1]").arg(quoted).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    return document.array().at(0).toString();
}

std::optional<QJsonObject> nodeObject(QStringView text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

bool same(QStringView a, QStringView b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), size_t(a.size()) * sizeof(QChar)) == 0;
}

// The reader leaves spare room in each object's element list, about a fifth of what a
// node takes; a copy made to be written gets a list of its exact size, and the parsed
// object goes once the table holds the copy. `table` should be the only holder of its
// nodes, or both forms stay.
QJsonObject compactNodes(QJsonObject table)
{
    for (auto it = table.begin(); it != table.end(); ++it) {
        QJsonObject node = it->toObject();
        node.begin(); // copies, as the table holds it too
        *it = node;
    }
    return table;
}

bool isNodeTable(const QJsonValue& value)
{
    if (!value.isObject())
        return false;
    const QJsonObject table = value.toObject();
    return std::all_of(table.begin(), table.end(), [](const QJsonValue& node) { return node.isObject(); });
}

// A report's table with the nodes of the pieces that follow it. The pieces are parsed
// one at a time and each node is compacted before the next is read, so the table is the
// only large thing made; the nodes are put in key order once, as inserting each in a
// large table would shift what follows it.
std::optional<QJsonObject> reportTable(QJsonObject first, bool more, const EngineStateReader::PieceReader& piece)
{
    if (!more)
        return compactNodes(std::move(first));
    if (!piece)
        return std::nullopt;
    std::vector<std::pair<QString, QJsonObject>> nodes;
    const auto take = [&nodes](QJsonObject table) {
        table = compactNodes(std::move(table));
        for (auto it = table.constBegin(); it != table.constEnd(); ++it)
            nodes.emplace_back(it.key(), it->toObject());
    };
    take(std::move(first));
    for (;;) {
        const std::optional<QByteArray> text = piece();
        if (!text)
            return std::nullopt;
        if (text->isEmpty())
            break;
        QJsonObject table;
        {
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(*text, &error);
            if (error.error != QJsonParseError::NoError || !isNodeTable(document.object()) || !document.isObject())
                return std::nullopt;
            table = document.object();
        }
        take(std::move(table));
    }
    // Stable, so that of repeated ids the last one stays, as in one parsed table.
    std::stable_sort(nodes.begin(), nodes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QJsonObject table;
    for (auto& [id, node] : nodes)
        table.insert(id, std::move(node));
    return table;
}

} // namespace

std::optional<QJsonObject> NodeTableCache::update(QStringView text)
{
    if (same(text, m_text)) {
        m_changes = NodeChanges::none();
        return m_table;
    }

    std::vector<Entry> entries;
    entries.reserve(m_entries.size() + 16);
    Scanner scanner{text};
    if (!scanner.members([&](qsizetype ks, qsizetype kl, qsizetype vs, qsizetype vl) {
            entries.push_back({ks, kl, vs, vl});
        }))
        return std::nullopt;
    scanner.skipSpace();
    if (!scanner.atEnd())
        return std::nullopt;

    const QStringView old(m_text);
    auto keyOf = [](QStringView in, const Entry& e) { return in.mid(e.keyStart, e.keyLength); };
    auto valueOf = [](QStringView in, const Entry& e) { return in.mid(e.valueStart, e.valueLength); };

    // The engine keeps its nodes in a stable order, so nodes are normally compared
    // position by position; anything else (a node gone, an order change) rebuilds.
    bool positional = !m_entries.empty() && entries.size() >= m_entries.size();
    for (size_t i = 0; positional && i < m_entries.size(); ++i)
        positional = same(keyOf(text, entries[i]), keyOf(old, m_entries[i]));
    NodeChanges changes = NodeChanges::none();
    if (!positional) {
        if (!rebuild(text, entries, changes))
            return std::nullopt;
        changes.everything = m_entries.empty();
    } else {
        QJsonObject table = m_table;
        for (size_t i = 0; i < entries.size(); ++i) {
            if (i < m_entries.size() && same(valueOf(text, entries[i]), valueOf(old, m_entries[i])))
                continue;
            const auto key = keyText(keyOf(text, entries[i]));
            const auto node = nodeObject(valueOf(text, entries[i]));
            if (!key || !node)
                return std::nullopt;
            table.insert(*key, *node);
            changes.ids.insert(*key);
        }
        // A repeated key leaves fewer nodes than members; only the rebuild knows which
        // of the repeats comes last.
        if (table.size() == qsizetype(entries.size()))
            m_table = table;
        else if (!rebuild(text, entries, changes))
            return std::nullopt;
    }
    if (changes.everything)
        changes.ids.clear();
    m_changes = std::move(changes);
    m_text = text.toString();
    m_entries = std::move(entries);
    return m_table;
}

bool NodeTableCache::rebuild(QStringView text, const std::vector<Entry>& entries, NodeChanges& changes)
{
    const QStringView old(m_text);
    QHash<QStringView, qsizetype> previous;
    previous.reserve(qsizetype(m_entries.size()));
    for (size_t i = 0; i < m_entries.size(); ++i)
        previous.insert(old.mid(m_entries[i].keyStart, m_entries[i].keyLength), qsizetype(i));

    std::vector<bool> seen(m_entries.size(), false);
    std::vector<std::pair<QString, QJsonObject>> nodes;
    nodes.reserve(entries.size());
    for (const Entry& e : entries) {
        const QStringView key = text.mid(e.keyStart, e.keyLength);
        const QStringView value = text.mid(e.valueStart, e.valueLength);
        const auto name = keyText(key);
        if (!name)
            return false;
        const auto it = previous.constFind(key);
        if (it != previous.constEnd()) {
            seen[size_t(*it)] = true;
            const Entry& was = m_entries[size_t(*it)];
            if (same(value, old.mid(was.valueStart, was.valueLength))) {
                nodes.emplace_back(*name, m_table.value(*name).toObject());
                continue;
            }
        }
        const auto node = nodeObject(value);
        if (!node)
            return false;
        nodes.emplace_back(*name, *node);
        changes.ids.insert(*name);
    }
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (!seen[i])
            if (const auto name = keyText(old.mid(m_entries[i].keyStart, m_entries[i].keyLength)))
                changes.ids.insert(*name);
    // Inserting in key order appends each entry instead of shifting the table; the sort
    // is stable so that of repeated keys the last one stays, as in a full parse.
    std::stable_sort(nodes.begin(), nodes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QJsonObject table;
    for (auto& [name, node] : nodes)
        table.insert(name, node);
    m_table = table;
    return true;
}

std::optional<QJsonObject> EngineStateReader::read(QStringView reply)
{
    Scanner scanner{reply};
    QString rest;
    std::optional<QJsonObject> document, renderDocument;
    bool failed = false;
    const bool ok = scanner.members([&](qsizetype ks, qsizetype kl, qsizetype vs, qsizetype vl) {
        const QStringView key = reply.mid(ks, kl);
        const QStringView value = reply.mid(vs, vl);
        if (key == u"\"document\"") {
            document = m_document.update(value);
            failed |= !document;
        } else if (key == u"\"renderDocument\"" && value.startsWith(u'{')) {
            renderDocument = m_renderDocument.update(value);
            failed |= !renderDocument;
        } else {
            if (!rest.isEmpty())
                rest += u',';
            rest += key;
            rest += u':';
            rest += value;
        }
    });
    scanner.skipSpace();
    if (!ok || failed || !scanner.atEnd())
        return std::nullopt;
    NodeChanges changes = document ? m_document.changes() : NodeChanges{};
    if (renderDocument)
        changes.unite(m_renderDocument.changes());
    // The render table stands in for the document while it is left out, so a reply
    // that starts or stops carrying it may change any node as shown.
    if (bool(renderDocument) != m_hadRenderDocument)
        changes = NodeChanges{};
    m_hadRenderDocument = bool(renderDocument);
    QJsonParseError error;
    const QJsonDocument others = QJsonDocument::fromJson((u'{' + rest + u'}').toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    QJsonObject state = others.object();
    if (document)
        state.insert(QLatin1StringView("document"), *document);
    if (renderDocument)
        state.insert(QLatin1StringView("renderDocument"), *renderDocument);
    m_changes = std::move(changes);
    m_table = m_document.table();
    return state;
}

// The table with the changed nodes in place and the other changed ids removed. A few
// changes are written in place; many are merged into a new table in one pass, as each
// insert into a large table shifts what follows it.
QJsonObject withChanges(QJsonObject table, const QJsonObject& nodes, const QSet<QString>& ids)
{
    if (ids.size() <= 32 || ids.size() * 64 < table.size()) {
        for (const QString& id : ids) {
            const auto node = nodes.constFind(id);
            if (node != nodes.constEnd())
                table.insert(id, *node);
            else
                table.remove(id);
        }
        return table;
    }
    QJsonObject merged;
    auto old = table.constBegin();
    auto next = nodes.constBegin();
    // Both run in key order, so every insert appends.
    while (old != table.constEnd() || next != nodes.constEnd()) {
        if (next == nodes.constEnd() || (old != table.constEnd() && old.key() < next.key())) {
            if (!ids.contains(old.key()))
                merged.insert(old.key(), *old);
            ++old;
        } else {
            if (old != table.constEnd() && old.key() == next.key())
                ++old;
            merged.insert(next.key(), *next);
            ++next;
        }
    }
    return merged;
}

std::optional<QJsonObject> EngineStateReader::apply(const QByteArray& report, const PieceReader& piece)
{
    QJsonValue state, whole, changed, removed, operation;
    bool more = false;
    {
        QJsonParseError error;
        const QJsonDocument parsed = QJsonDocument::fromJson(report, &error);
        if (error.error != QJsonParseError::NoError || !parsed.isObject())
            return std::nullopt;
        const QJsonObject object = parsed.object();
        state = object.value(QLatin1StringView("state"));
        whole = object.value(QLatin1StringView("document"));
        changed = object.value(QLatin1StringView("changed"));
        removed = object.value(QLatin1StringView("removed"));
        more = object.value(QLatin1StringView("more")).toBool();
        operation = object.value(QLatin1StringView("operation"));
    } // the report's own object lets go of its tables, so their nodes are only held here
    if (!state.isObject())
        return std::nullopt;
    NodeChanges changes = NodeChanges::none();
    if (!whole.isUndefined()) {
        if (!isNodeTable(whole))
            return std::nullopt;
        QJsonObject nodes = whole.toObject();
        whole = QJsonValue();
        std::optional<QJsonObject> table = reportTable(std::move(nodes), more, piece);
        if (!table)
            return std::nullopt;
        m_table = std::move(*table);
        changes = NodeChanges{};
    } else {
        if (!isNodeTable(changed) || !removed.isArray())
            return std::nullopt;
        const QJsonArray gone = removed.toArray();
        if (!std::all_of(gone.begin(), gone.end(), [](const QJsonValue& id) { return id.isString(); }))
            return std::nullopt;
        QJsonObject table = changed.toObject();
        changed = QJsonValue();
        const std::optional<QJsonObject> nodes = reportTable(std::move(table), more, piece);
        if (!nodes)
            return std::nullopt;
        for (auto it = nodes->constBegin(); it != nodes->constEnd(); ++it)
            changes.ids.insert(it.key());
        for (const QJsonValue& id : gone)
            changes.ids.insert(id.toString());
        m_table = withChanges(std::move(m_table), *nodes, changes.ids);
    }
    m_stateKeys.clear();
    const QJsonObject values = state.toObject();
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        m_values.insert(it.key(), *it);
        m_stateKeys.insert(it.key());
    }
    m_changes = std::move(changes);
    m_operation = operation.isObject() ? std::optional<QJsonObject>(operation.toObject()) : std::nullopt;
    QJsonObject out = m_values;
    out.insert(QLatin1StringView("document"), m_table);
    return out;
}

namespace {

// The runs of a snapshot's document handed to the engine at a time: small beside the
// document, so that its whole text never becomes one script string and a step taking one
// in stays within a few milliseconds, and large enough that the calls stay few.
constexpr qsizetype kSnapshotPiece = 64 * 1024;

} // namespace

std::optional<SnapshotRuns> snapshotRuns(const QByteArray& frame, const JsonWithout& split)
{
    if (split.escapedKeys || split.removed.size() != 1 || frame[split.removed[0].value] != '{')
        return std::nullopt;
    const JsonMember& document = split.removed.first();
    SnapshotRuns runs;
    runs.bytes = document.valueEnd - document.value;
    // Runs of whole members, each ended once the next member would make it too long.
    qsizetype from = -1, to = -1;
    const std::optional<qsizetype> end = forEachJsonMember(frame, document.value, [&](const JsonMember& member) {
        if (from >= 0 && member.valueEnd - from > kSnapshotPiece) {
            runs.runs.append({from, to});
            from = -1;
        }
        if (from < 0)
            from = member.key;
        to = member.valueEnd;
        ++runs.members;
        return true;
    });
    if (from >= 0)
        runs.runs.append({from, to});
    runs.readable = end.has_value();
    return runs;
}

void SnapshotReading::run(const EngineStateReader::PieceReader& more)
{
    qsizetype next = 0;
    state = reader.apply(report, [this, &next, &more]() -> std::optional<QByteArray> {
        if (next >= pieces.size())
            return more ? more() : QByteArray();
        // Each text goes once read, so that the texts and their nodes are not all held.
        return std::exchange(pieces[next++], QByteArray());
    });
    pieces.clear();
}

} // namespace brevant
