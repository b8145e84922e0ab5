#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

namespace brevant {

// The engine hands the whole document over on every command. Parsing megabytes of
// JSON each time would cost a frame, so the reply is split into node texts and
// only the nodes whose text changed since the previous reply are parsed again;
// unchanged nodes keep their parsed values.
class NodeTableCache {
public:
    // The table parsed from `text`, the JSON text of one object of node objects.
    // No value when the text is not such an object; the caller then parses it whole.
    std::optional<QJsonObject> update(QStringView text);

private:
    struct Entry {
        qsizetype keyStart, keyLength, valueStart, valueLength;
    };
    bool rebuild(QStringView text, const std::vector<Entry>& entries);

    QString m_text;
    std::vector<Entry> m_entries;
    QJsonObject m_table;
};

// Reads an engine state reply (`document` and `renderDocument` through their caches).
// No value when the reply is not a well-formed object; the caller then parses it
// whole, which also gives the right error.
class EngineStateReader {
public:
    std::optional<QJsonObject> read(QStringView reply);

private:
    NodeTableCache m_document;
    NodeTableCache m_renderDocument;
};

} // namespace brevant
