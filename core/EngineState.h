#pragma once

#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

namespace brevant {

// Which nodes a new node table changed against the one before it: ids whose node
// text differs, new ids and removed ids. `everything` when that is not known (the
// first table, or a table that had to be parsed whole).
struct NodeChanges {
    bool everything = true;
    QSet<QString> ids;

    bool contains(const QString& id) const { return everything || ids.contains(id); }
    bool empty() const { return !everything && ids.isEmpty(); }
    void unite(const NodeChanges& other)
    {
        everything = everything || other.everything;
        if (!everything)
            ids.unite(other.ids);
        else
            ids.clear();
    }
    static NodeChanges none() { return {false, {}}; }
};

// The engine hands the whole document over on every command. Parsing megabytes of
// JSON each time would cost a frame, so the reply is split into node texts and
// only the nodes whose text changed since the previous reply are parsed again;
// unchanged nodes keep their parsed values.
class NodeTableCache {
public:
    // The table parsed from `text`, the JSON text of one object of node objects.
    // No value when the text is not such an object; the caller then parses it whole.
    std::optional<QJsonObject> update(QStringView text);
    // What the last successful update changed.
    const NodeChanges& changes() const { return m_changes; }
    const QJsonObject& table() const { return m_table; }

private:
    struct Entry {
        qsizetype keyStart, keyLength, valueStart, valueLength;
    };
    bool rebuild(QStringView text, const std::vector<Entry>& entries, NodeChanges& changes);

    QString m_text;
    std::vector<Entry> m_entries;
    QJsonObject m_table;
    NodeChanges m_changes;
};

// Reads an engine state reply (`document` and `renderDocument` through their caches).
// No value when the reply is not a well-formed object; the caller then parses it
// whole, which also gives the right error.
class EngineStateReader {
public:
    std::optional<QJsonObject> read(QStringView reply);
    // The nodes of "document" and "renderDocument" that the last successful read changed.
    const NodeChanges& changes() const { return m_changes; }
    // The "document" table of the last successful read.
    const QJsonObject& document() const { return m_document.table(); }

private:
    NodeTableCache m_document;
    NodeTableCache m_renderDocument;
    NodeChanges m_changes;
    bool m_hadRenderDocument = false;
};

} // namespace brevant
