#pragma once

#include "render/Drawing.h"

#include <QHash>
#include <QSet>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <vector>

namespace brevant {

// "fillEnabled" and "effectsEnabled" switch off only for JSON false or the number 0.
bool switchedOff(const QJsonObject& node, QLatin1StringView key);

// What composition reads of a node, read once per node version (the node's keys are
// looked up by name, which costs more than the rest of a cached layer's step).
struct LayerFacts {
    double order = 0;
    bool hiddenOrDeleted = false;
    bool isMask = false;
    bool isText = false;
    bool isImage = false;
    bool isAdjustment = false;
    bool effectsOff = false;
    bool stroked = false;
    bool extruded = false;
    bool inFrame = false; // names an enclosing frame
    double x = 0, y = 0, width = 0, height = 0, rotation = 0;
    BlendMode mode = BlendMode::normal;
    static LayerFacts of(const QJsonObject& node);
};

// Every node of a document with its page and its facts, and the nodes of each page:
// read once per document and shared by every renderer that draws it (each page tile has
// a renderer of its own), so that the index costs the document once, not once per page
// shown. A new document is indexed from the latest index, reading only nodes that are
// not the very objects indexed before; told which nodes may have changed, it reads only
// those, and keeps the entries of the others where they are. Immutable once made; safe on
// any thread.
class DocumentIndex {
public:
    struct Node {
        QString id;
        QJsonObject node;
        QString page;
        LayerFacts facts;
    };
    // The entries by position, in id order.
    class Nodes {
    public:
        const Node& operator[](size_t position) const { return m_index->node(position); }
        size_t size() const { return m_index->size(); }

    private:
        friend class DocumentIndex;
        explicit Nodes(const DocumentIndex* index) : m_index(index) { }
        const DocumentIndex* m_index;
    };

    // The index of the document: the one already made for this very table, or a new one.
    static std::shared_ptr<const DocumentIndex> of(const QJsonObject& document);
    // The same, for a table that differs from the table of `base` at most in the nodes
    // `changed` names: only those are read, unless one of them is new, gone or on
    // another page (then the whole table is, as above).
    static std::shared_ptr<const DocumentIndex>
    of(const QJsonObject& document, const std::shared_ptr<const DocumentIndex>& base, const QSet<QString>& changed);

    const QJsonObject& document() const { return m_document; }
    Nodes nodes() const { return Nodes(this); }
    size_t size() const { return m_entries->size(); }
    const Node& node(size_t position) const
    {
        if (!m_patched.isEmpty())
            if (const auto found = m_patched.constFind(int(position)); found != m_patched.constEnd())
                return *found;
        return (*m_entries)[position];
    }
    // Positions in nodes() of the page's nodes, in id order; none for an unknown page.
    const std::vector<int>* page(const QString& pageID) const;

    // Each index made is a generation. When it kept the ids and every node's page of the
    // index it was made from (generation `base()`), `inPlace()` holds and `changed()`
    // lists the positions whose node changed, so tables made from the base may be patched.
    quint64 generation() const { return m_generation; }
    quint64 base() const { return m_base; }
    bool inPlace() const { return m_inPlace; }
    const std::vector<int>& changed() const { return m_changed; }
    // Entries looked at to make this index: the whole table, or the changes it was told of.
    qsizetype nodesVisited() const { return m_nodesVisited; }

    DocumentIndex(const QJsonObject& document, const DocumentIndex* previous);

private:
    DocumentIndex() = default;
    // Fills m_pages from the entries, which then share their page's text.
    void listPages(std::vector<Node>& made);
    QJsonObject m_document;
    // Entries shared with the indexes patched from them, and the entries this index
    // holds in their place.
    std::shared_ptr<const std::vector<Node>> m_entries;
    QHash<int, Node> m_patched;
    // Entry positions by id, made when an index is first patched from these entries
    // (under the lock that of() holds).
    mutable std::shared_ptr<const QHash<QString, int>> m_positions;
    QHash<QString, std::vector<int>> m_pages;
    quint64 m_generation = 0;
    quint64 m_base = 0;
    bool m_inPlace = false;
    std::vector<int> m_changed;
    qsizetype m_nodesVisited = 0;
};

} // namespace brevant
