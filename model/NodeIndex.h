#pragma once
// Private to model/: the editor model's index over its node table. Nothing above the
// model includes this header, so a change to the summaries rebuilds the model's files only.

#include "core/EngineState.h"
#include "core/NodeAccess.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>

namespace brevant {

// What the lists and the asset scan read of each node, by id, kept across documents:
// an engine state names the nodes it changed, and only those are read again and
// moved in the page list, the current page's layer list and its children index.
// Entries hold their node, which keeps its identity unique while the entry lives.
// There is one entry per node, so entries are small: the id is the key, repeated
// texts are places in a pool, and what few nodes have is kept aside.
class NodeIndex {
public:
    // The layers of one frame: a short list while they are few, as a set costs about a
    // kilobyte however little it holds (and a chain of nested frames has one per layer).
    class LayerChildren {
    public:
        void insert(const QString& id)
        {
            if (m_many.isEmpty() && m_few.size() < 16) {
                if (!m_few.contains(id))
                    m_few.append(id);
                return;
            }
            if (m_many.isEmpty()) {
                m_many = QSet<QString>(m_few.begin(), m_few.end());
                m_few = QList<QString>();
            }
            m_many.insert(id);
        }
        void remove(const QString& id)
        {
            const qsizetype at = m_few.indexOf(id);
            if (at >= 0) {
                m_few.swapItemsAt(at, m_few.size() - 1);
                m_few.removeLast();
            }
            m_many.remove(id);
        }
        bool isEmpty() const { return m_few.isEmpty() && m_many.isEmpty(); }
        template <typename Visit> void forEach(Visit visit) const
        {
            for (const QString& id : m_few)
                visit(id);
            for (const QString& id : m_many)
                visit(id);
        }

    private:
        QList<QString> m_few;
        QSet<QString> m_many;
    };

    class SummaryTexts {
    public:
        // Places of their own; every other place is a text of the pool.
        static constexpr quint16 absent = 0xFFFF; // no text at all (a "page" that is no string)
        static constexpr quint16 aside = 0xFFFE; // a text the pool does not take, kept aside
        static constexpr quint16 empty = 0;
        static constexpr quint16 page = 1; // "page", the kind the page list looks for
        SummaryTexts();
        // The place of `text`, taken in while the pool has room; else aside.
        quint16 place(const QString& text);
        const QString& text(quint16 place) const { return m_texts.at(place); }

    private:
        QList<QString> m_texts;
        QHash<QString, quint16> m_places;
    };

    struct NodeSummary {
        QJsonObject node;
        double order = 0;
        quint16 kind = SummaryTexts::empty;
        quint16 page = SummaryTexts::absent; // only when "page" is a string
        quint16 parent = SummaryTexts::empty; // "parentFrame"
        bool deleted = false;
        bool pageBackground = false; // "isPageBackground"
        bool hasExtra = false; // an entry in m_summaryExtras
    };

    // An index of `document` made whole, on any thread, for a model about to take that very
    // table in: its summaries, the page list and the layer list of `page` (of the first page
    // when `page` is none of them).
    static std::unique_ptr<NodeIndex> prepared(const QJsonObject& document, const QString& page);

    // The node table was replaced by one the summaries were not told about: every node
    // is read again when next asked for, and the sorted lists are built again; unless it is
    // the table this index was prepared for.
    void documentReplaced();
    void documentReplaced(const QJsonObject& document);
    // The current page changed: its layer list is built again when next read (or taken from
    // a prepared index's list of that page).
    void pageChanged() { m_sortedLayers.reset(); }
    // Whether every summary matches the node table last handed over.
    bool current() const { return m_summariesCurrent; }

    // The summaries of `document`, read again where they are not current.
    const QHash<QString, NodeSummary>& summaries(const QJsonObject& document);
    // The live pages, lowest "order" first, ties by id.
    const QList<LayerItem>& pages(const QJsonObject& document);
    // The live layers of page `page`, highest "order" first, ties by id.
    const QList<LayerItem>& layers(const QJsonObject& document, const QString& page);
    bool hasSortedPages() const { return m_sortedPages.has_value(); }
    bool hasSortedLayers() const { return m_sortedLayers.has_value(); }
    // The layers of page `page` inside frame `frameID`, at any depth.
    QSet<QString> descendants(const QJsonObject& document, const QString& page, const QString& frameID);
    // Asset reference to the nodes showing it, of `document`.
    const QHash<QString, QSet<QString>>& assetUsers(const QJsonObject& document);
    // The first (by id) live background layer of page `page`, if any.
    std::optional<QString> pageBackground(const QJsonObject& document, const QString& page);
    // Nodes read into summaries since the index was made: what a change cost the index.
    quint64 nodesRead() const { return m_nodesRead; }

    // Brings the summaries, lists and indexes up to date for the changed ids of a new
    // document of the engine's, `page` being the current page.
    void absorb(const NodeChanges& changes, const QJsonObject& document, const QString& page);

private:
    // What an entry leaves aside: texts the pool did not take and asset references.
    struct SummaryExtra {
        QString kind;
        QString page;
        QString parent;
        QStringList assets; // asset references of "src" and "maskSrc", in that order
    };
    // A node's summary in full, as read from its node or from its entry.
    struct NodeFacts {
        QJsonObject node;
        QString kind;
        std::optional<QString> page;
        QString parent;
        double order = 0;
        bool deleted = false;
        bool pageBackground = false;
        QStringList assets;
    };
    static NodeFacts summarize(const QJsonObject& node);
    NodeFacts facts(const QString& id, const NodeSummary& summary) const;
    void storeSummary(const QString& id, const NodeFacts& facts);
    std::optional<NodeFacts> takeSummary(const QString& id);
    // Whether an entry's node lies on page `page`, live.
    bool summaryOnPage(const QString& id, const NodeSummary& summary, const QString& page) const;
    void trackAssets(const QString& id, const QStringList& assets, bool add);
    void trackBackground(const QString& id, const NodeFacts& facts, bool add);

    QHash<QString, NodeSummary> m_summaries;
    QHash<QString, SummaryExtra> m_summaryExtras;
    SummaryTexts m_summaryTexts;
    bool m_summariesCurrent = false;
    QSet<QString> m_pageIDs; // the live pages
    QHash<QString, QSet<QString>> m_assetUsers; // asset reference to the nodes showing it
    QHash<QString, QSet<QString>> m_backgrounds; // page to its live background layers
    quint64 m_nodesRead = 0;
    std::optional<QList<LayerItem>> m_sortedPages;
    std::optional<QList<LayerItem>> m_sortedLayers;
    // What a prepared index was made for: its table, until the model takes it in, and the
    // page of its layer list, until a change of the table or a read of another page's list.
    std::optional<QJsonObject> m_preparedFor;
    std::optional<std::pair<QString, QList<LayerItem>>> m_preparedLayers;
    // The ids of the current page's layers by their "parentFrame", built on first use and
    // kept with the layer list.
    std::optional<QHash<QString, LayerChildren>> m_layerChildren;
};

} // namespace brevant
