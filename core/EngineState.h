#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>
#include <functional>
#include <optional>
#include <utility>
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

// `table` with the nodes of `nodes` in place and the other `ids` removed: in place for a
// few, merged in one pass for many.
QJsonObject withChanges(QJsonObject table, const QJsonObject& nodes, const QSet<QString>& ids);

// Reads the engine's state: its change reports (what a command, undo, redo or replica
// message changed since the report before) applied to the state it holds, or a whole
// state reply (`document` and `renderDocument` through their caches).
class EngineStateReader {
public:
    // The next piece of a report's nodes (an object of id to node), empty after the last;
    // no value when it cannot be read.
    using PieceReader = std::function<std::optional<QByteArray>()>;

    // Applies one change report (UTF-8 JSON text): {"document": the whole node table} or
    // {"changed": id to node, "removed": ids}, with "state": the state keys that changed.
    // A report with "more": true has further nodes of its table in pieces, read through
    // `piece`. Returns the state as it now stands; no value when the text is not such a
    // report (nothing changes).
    std::optional<QJsonObject> apply(const QByteArray& report, const PieceReader& piece = {});
    // A whole state reply. No value when it is not a well-formed object; the caller then
    // parses it whole, which also gives the right error.
    std::optional<QJsonObject> read(QStringView reply);
    // The nodes that the last successful apply or read changed.
    const NodeChanges& changes() const { return m_changes; }
    // The state keys other than the node tables that the last successful apply changed.
    const QSet<QString>& stateKeys() const { return m_stateKeys; }
    // The replica operation the report's command queued ("operation"), none without one.
    const std::optional<QJsonObject>& operation() const { return m_operation; }
    // The node table of the last successful apply or read.
    const QJsonObject& document() const { return m_table; }

private:
    NodeTableCache m_document;
    NodeTableCache m_renderDocument;
    NodeChanges m_changes;
    QSet<QString> m_stateKeys;
    std::optional<QJsonObject> m_operation;
    QJsonObject m_table;
    QJsonObject m_values; // the state keys besides the node table
    bool m_hadRenderDocument = false;
};

// Where a snapshot's document lies in its frame: runs of whole members, each small beside
// the document, for the engine to parse one at a time. Found without the engine, on any
// thread.
struct SnapshotRuns {
    // Offsets in the frame: from a member's key to the end of the last member's value.
    QList<std::pair<qsizetype, qsizetype>> runs;
    qsizetype bytes = 0; // the document's text
    qsizetype members = 0;
    // False when the document is not an object of members as far as that reading goes.
    bool readable = true;
};

struct JsonWithout;

// The runs of a frame whose document the engine takes in pieces: a snapshot's object
// document with keys written plainly (`split` is jsonWithoutDocument(frame)). None for any
// other, which the engine reads whole.
std::optional<SnapshotRuns> snapshotRuns(const QByteArray& frame, const JsonWithout& split);

// The engine's report of a snapshot as its bridge read it, to be read on any thread into a
// copy of the bridge's state reader: the longest part of taking a large snapshot in.
struct SnapshotReading {
    EngineStateReader reader;
    QByteArray report;
    QList<QByteArray> pieces;
    std::optional<QJsonObject> state;
    // Applies the report with its pieces, then those `more` reads, to `reader`; `state`
    // stays empty when they do not read as a report.
    void run(const EngineStateReader::PieceReader& more = {});
};

} // namespace brevant
