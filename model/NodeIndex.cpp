/*
 * Keeps lookups over a document's nodes so that they need not be worked out for each question: the
 * sorted pages, the layers of one page, the children of frames, the users of assets and the page
 * backgrounds. They rest on one summary per node, which summaries() fills on demand.
 * documentReplaced() marks the summaries stale, while absorb() patches the lookups for a known set
 * of changed ids. prepared() builds an index ahead of time, and the overload of documentReplaced()
 * that takes the document recognises it. The sorted layer list does not record its page, so it
 * must be dropped before another page is asked for.
 */
#include "model/NodeIndex.h"

#include <algorithm>
#include <vector>

namespace brevant {

namespace {

const QLatin1StringView kAssetPrefix("brevant-asset:");

} // namespace

// The old summaries are kept on purpose: summaries() reuses those whose node object is unchanged.
// The children map needs no reset here, since layers() drops it whenever it sets a new list and
// descendants() calls layers() first.
void NodeIndex::documentReplaced()
{
    m_summariesCurrent = false;
    m_sortedPages.reset();
    m_sortedLayers.reset();
    m_preparedFor.reset();
    m_preparedLayers.reset();
}

void NodeIndex::documentReplaced(const QJsonObject& document)
{
    // An index prepared for this very document is already right and stays whole. The mark works
    // once, so the next replacement drops the lists again unless it was prepared too.
    if (m_preparedFor && sharesData(*m_preparedFor, document)) {
        m_preparedFor.reset();
        return;
    }
    documentReplaced();
}

// Reading the pages also fills the summaries, so the index that is handed over has no nodes left
// to read for this document.
std::unique_ptr<NodeIndex> NodeIndex::prepared(const QJsonObject& document, const QString& page)
{
    auto index = std::make_unique<NodeIndex>();
    const QList<LayerItem>& pageList = index->pages(document);
    const bool shown =
        std::any_of(pageList.begin(), pageList.end(), [&](const LayerItem& item) { return item.id == page; });
    // If the wanted page is not among the live pages, the first page is prepared in its place.
    // With no pages at all the given id is used as it is.
    const QString layersPage = shown || pageList.isEmpty() ? page : pageList.first().id;
    QList<LayerItem> layerList = index->layers(document, layersPage);
    // The list moves to m_preparedLayers, which stores the page id beside it. layers() can then
    // check that the page matches, which it could not do for m_sortedLayers.
    index->m_sortedLayers.reset();
    index->m_preparedLayers.emplace(layersPage, std::move(layerList));
    index->m_preparedFor = document;
    return index;
}

// Kinds, pages and frames repeat across nodes. Bounded in count and length, for documents
// of ever new names: beyond that a text is kept with its node.
NodeIndex::SummaryTexts::SummaryTexts()
{
    // Places are handed out in sequence, so the empty string gets 0 and "page" gets 1. Keep this
    // order: summaries() recognises pages by comparing a place with SummaryTexts::page instead of
    // comparing text.
    for (const QString& text : {QString(), QStringLiteral("page")})
        place(text);
}

// Returns the number that stands for a text, adding the text when it is new. Places are not given
// up or renumbered here, which is why a summary can be carried over from one reading to the next.
quint16 NodeIndex::SummaryTexts::place(const QString& text)
{
    if (const auto it = m_places.constFind(text); it != m_places.constEnd())
        return *it;
    if (m_texts.size() >= 4096 || text.size() > 128)
        return aside;
    const auto at = quint16(m_texts.size());
    m_texts.append(text);
    m_places.insert(text, at);
    return at;
}

NodeIndex::NodeFacts NodeIndex::summarize(const QJsonObject& node)
{
    NodeFacts facts;
    facts.kind = text(node, QLatin1StringView("kind"));
    // The page stays unset when the key is missing or not a string, which differs from an empty
    // page name: summaryOnPage() never matches a node without a page.
    const auto page = node.constFind(QLatin1StringView("page"));
    if (page != node.constEnd() && page->isString())
        facts.page = page->toString();
    facts.parent = text(node, QLatin1StringView("parentFrame"));
    facts.order = number(node, QLatin1StringView("order"), 0);
    facts.deleted = flag(node, QLatin1StringView("deleted"));
    facts.pageBackground = flag(node, QLatin1StringView("isPageBackground"));
    // The same reference may stand under both keys and is then listed twice. trackAssets() copes
    // with that, because it keeps sets and ignores a reference that is already gone.
    for (QLatin1StringView key : {QLatin1StringView("src"), QLatin1StringView("maskSrc")}) {
        const auto value = node.constFind(key);
        if (value != node.constEnd() && value->isString()) {
            const QString reference = value->toString();
            if (reference.startsWith(kAssetPrefix))
                facts.assets.append(reference);
        }
    }
    facts.node = node;
    return facts;
}

// The reverse of storeSummary(): places become texts again, and those marked aside come from the
// node's extra entry. That entry must still be in m_summaryExtras at this point.
NodeIndex::NodeFacts NodeIndex::facts(const QString& id, const NodeSummary& summary) const
{
    const SummaryExtra extra = summary.hasExtra ? m_summaryExtras.value(id) : SummaryExtra{};
    const auto textAt = [this](quint16 place, const QString& aside) {
        return place == SummaryTexts::aside ? aside : m_summaryTexts.text(place);
    };
    NodeFacts facts;
    facts.node = summary.node;
    facts.kind = textAt(summary.kind, extra.kind);
    if (summary.page != SummaryTexts::absent)
        facts.page = textAt(summary.page, extra.page);
    facts.parent = textAt(summary.parent, extra.parent);
    facts.order = summary.order;
    facts.deleted = summary.deleted;
    facts.pageBackground = summary.pageBackground;
    facts.assets = extra.assets;
    return facts;
}

void NodeIndex::storeSummary(const QString& id, const NodeFacts& facts)
{
    NodeSummary summary;
    SummaryExtra extra;
    summary.node = facts.node;
    summary.order = facts.order;
    summary.deleted = facts.deleted;
    summary.pageBackground = facts.pageBackground;
    summary.kind = m_summaryTexts.place(facts.kind);
    if (summary.kind == SummaryTexts::aside)
        extra.kind = facts.kind;
    if (facts.page) {
        summary.page = m_summaryTexts.place(*facts.page);
        if (summary.page == SummaryTexts::aside)
            extra.page = *facts.page;
    }
    summary.parent = m_summaryTexts.place(facts.parent);
    if (summary.parent == SummaryTexts::aside)
        extra.parent = facts.parent;
    extra.assets = facts.assets;
    summary.hasExtra = summary.kind == SummaryTexts::aside || summary.page == SummaryTexts::aside
                       || summary.parent == SummaryTexts::aside || !extra.assets.isEmpty();
    // Most lookups can skip the second hash thanks to this flag. When nothing is set aside, an
    // entry left from an earlier state of the node is removed so it does not linger.
    if (summary.hasExtra)
        m_summaryExtras.insert(id, std::move(extra));
    else
        m_summaryExtras.remove(id);
    m_summaries.insert(id, std::move(summary));
}

std::optional<NodeIndex::NodeFacts> NodeIndex::takeSummary(const QString& id)
{
    const auto it = m_summaries.find(id);
    if (it == m_summaries.end())
        return std::nullopt;
    // The facts are copied out before anything is erased, since facts() reads both the summary and
    // its extra entry.
    NodeFacts taken = facts(id, *it);
    if (it->hasExtra)
        m_summaryExtras.remove(id);
    m_summaries.erase(it);
    return taken;
}

// Answers from the compact summary without rebuilding the facts, because layers() asks this for
// every node of the document.
bool NodeIndex::summaryOnPage(const QString& id, const NodeSummary& summary, const QString& page) const
{
    if (summary.deleted || summary.page == SummaryTexts::absent)
        return false;
    if (summary.page == SummaryTexts::aside) {
        const auto extra = m_summaryExtras.constFind(id);
        return extra != m_summaryExtras.constEnd() && extra->page == page;
    }
    return m_summaryTexts.text(summary.page) == page;
}

void NodeIndex::trackAssets(const QString& id, const QStringList& assets, bool add)
{
    for (const QString& reference : assets) {
        if (add) {
            m_assetUsers[reference].insert(id);
        } else {
            const auto users = m_assetUsers.find(reference);
            // The id is removed first and the set tested afterwards. Dropping empty sets means the
            // keys of m_assetUsers are exactly the references in use.
            if (users != m_assetUsers.end() && (users->remove(id), users->isEmpty()))
                m_assetUsers.erase(users);
        }
    }
}

void NodeIndex::trackBackground(const QString& id, const NodeFacts& facts, bool add)
{
    // Adding and removing pass the same test, so taking out a node with the facts it was added
    // with undoes exactly that step.
    if (!facts.pageBackground || facts.deleted || !facts.page)
        return;
    if (add) {
        m_backgrounds[*facts.page].insert(id);
        return;
    }
    const auto found = m_backgrounds.find(*facts.page);
    if (found != m_backgrounds.end() && (found->remove(id), found->isEmpty()))
        m_backgrounds.erase(found);
}

// Every node read again, except those whose object is the very one read before.
const QHash<QString, NodeIndex::NodeSummary>& NodeIndex::summaries(const QJsonObject& document)
{
    if (m_summariesCurrent)
        return m_summaries;
    // The previous summaries are set aside for comparison while the lookups start empty. Whatever
    // is not carried over belongs to nodes that have left the document.
    QHash<QString, NodeSummary> previous = std::move(m_summaries);
    QHash<QString, SummaryExtra> previousExtras = std::move(m_summaryExtras);
    m_summaries.clear();
    m_summaryExtras.clear();
    m_summaries.reserve(document.size());
    m_pageIDs.clear();
    m_assetUsers.clear();
    m_backgrounds.clear();
    for (auto it = document.constBegin(); it != document.constEnd(); ++it) {
        const QString id = it.key();
        const QJsonObject node = it->toObject();
        const auto known = previous.find(id);
        // Shared data means the node was not touched since it was last read, so its summary still
        // holds. An empty object is read again each time.
        if (known != previous.end() && !node.isEmpty() && sharesData(known->node, node)) {
            // The pool keeps its places, so the entry stays as it was.
            if (known->hasExtra) {
                SummaryExtra extra = previousExtras.take(id);
                trackAssets(id, extra.assets, true);
                m_summaryExtras.insert(id, std::move(extra));
            }
            if (known->kind == SummaryTexts::page && !known->deleted)
                m_pageIDs.insert(id);
            // facts() looks in m_summaryExtras, so this has to come after the extra entry was
            // carried over and before the summary itself is moved away.
            if (known->pageBackground && !known->deleted)
                trackBackground(id, facts(id, *known), true);
            // The key read before: the id read now is dropped rather than kept twice.
            m_summaries.insert(known.key(), std::move(*known));
            continue;
        }
        const NodeFacts read = summarize(node);
        ++m_nodesRead;
        if (read.kind == u"page" && !read.deleted)
            m_pageIDs.insert(id);
        trackAssets(id, read.assets, true);
        trackBackground(id, read, true);
        storeSummary(id, read);
    }
    m_summariesCurrent = true;
    return m_summaries;
}

namespace {

// The layer list's order: highest "order" first, ties by id.
bool stacksAbove(double order, const QString& id, double otherOrder, const QString& otherID)
{
    if (order != otherOrder)
        return order > otherOrder;
    return id < otherID;
}

// Finds the first item that does not stack above the given order and id: the item itself if it is
// listed, otherwise the place to insert it. In a list with orders 5, 3 and 1, order 4 gives
// position 1. The list must already be sorted by stacksAbove().
qsizetype layerPosition(const QList<LayerItem>& layers, double order, const QString& id)
{
    const auto at =
        std::lower_bound(layers.begin(), layers.end(), id, [order](const LayerItem& item, const QString& key) {
            return stacksAbove(number(item.values, QLatin1StringView("order"), 0), item.id, order, key);
        });
    return qsizetype(at - layers.begin());
}

} // namespace

// Patches the lookups node by node: what the old facts contributed is taken out, then what the new
// facts contribute is put in. `page` must be the page the kept layer list was built for. The
// summaries' current mark is left alone, so an index that was stale before is still read anew
// later.
void NodeIndex::absorb(const NodeChanges& changes, const QJsonObject& document, const QString& page)
{
    m_preparedFor.reset();
    m_preparedLayers.reset();
    // Many changes (a paste, a component update, a snapshot) may move many layers: the
    // lists are sorted again when next read rather than shifted once per node.
    if (changes.ids.size() > 32 && changes.ids.size() * 64 >= document.size()) {
        m_sortedLayers.reset();
        m_layerChildren.reset();
    }
    bool pagesChanged = false;
    for (const QString& id : changes.ids) {
        const std::optional<NodeFacts> before = takeSummary(id);
        // Stays empty when the id is no longer in the document; the node is then taken out of
        // every lookup and nothing is stored for it.
        std::optional<NodeFacts> after;
        if (const auto it = document.constFind(id); it != document.constEnd()) {
            after = summarize(it->toObject());
            ++m_nodesRead;
        }

        const auto onPage = [&page](const std::optional<NodeFacts>& facts) {
            return facts && facts->page && *facts->page == page && !facts->deleted;
        };
        if (m_sortedLayers) {
            if (onPage(before)) {
                // The list is still sorted by the old order, so the search must use that one. The
                // id is compared before removal in case the layer is not at the place found.
                const qsizetype at = layerPosition(*m_sortedLayers, before->order, id);
                if (at < m_sortedLayers->size() && m_sortedLayers->at(at).id == id)
                    m_sortedLayers->removeAt(at);
            }
            if (onPage(after))
                m_sortedLayers->insert(layerPosition(*m_sortedLayers, after->order, id), LayerItem{id, after->node});
        }
        // Patched only if descendants() has built the map already, and under the same conditions:
        // a layer on this page that names a parent.
        if (m_layerChildren) {
            if (onPage(before) && !before->parent.isEmpty()) {
                const auto children = m_layerChildren->find(before->parent);
                if (children != m_layerChildren->end() && (children->remove(id), children->isEmpty()))
                    m_layerChildren->erase(children);
            }
            if (onPage(after) && !after->parent.isEmpty())
                (*m_layerChildren)[after->parent].insert(id);
        }
        // A page change may reorder every page, so the page list is sorted again; pages
        // are few.
        const auto livePage = [](const std::optional<NodeFacts>& facts) {
            return facts && facts->kind == u"page" && !facts->deleted;
        };
        // A deleted page counts here as well, because a page may just have been deleted or
        // restored. Any other edit matters too, since the page list holds the page objects
        // themselves.
        if ((before && before->kind == u"page") || (after && after->kind == u"page"))
            pagesChanged = true;
        if (livePage(before))
            m_pageIDs.remove(id);
        if (livePage(after))
            m_pageIDs.insert(id);
        if (before) {
            trackAssets(id, before->assets, false);
            trackBackground(id, *before, false);
        }
        if (after) {
            trackAssets(id, after->assets, true);
            trackBackground(id, *after, true);
            storeSummary(id, *after);
        }
    }
    if (pagesChanged)
        m_sortedPages.reset();
}

const QList<LayerItem>& NodeIndex::pages(const QJsonObject& document)
{
    if (m_sortedPages)
        return *m_sortedPages;
    // This call must come before m_pageIDs is read, because summaries() is what fills that set.
    const QHash<QString, NodeSummary>& entries = summaries(document);
    using Entry = QHash<QString, NodeSummary>::const_iterator;
    std::vector<Entry> found;
    found.reserve(size_t(m_pageIDs.size()));
    for (const QString& id : std::as_const(m_pageIDs))
        found.push_back(entries.constFind(id));
    // Pages run from the lowest order up, the opposite of layers, with ties settled by id so that
    // the hash's own order does not show.
    std::sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) {
        if (a->order != b->order)
            return a->order < b->order;
        return a.key() < b.key();
    });
    QList<LayerItem> list;
    list.reserve(qsizetype(found.size()));
    for (const Entry& entry : found)
        list.append(LayerItem{entry.key(), entry->node});
    m_sortedPages = std::move(list);
    return *m_sortedPages;
}

// Built whole when the page changes or the document was replaced; an absorbed engine
// state moves only the layers it changed (absorb).
const QList<LayerItem>& NodeIndex::layers(const QJsonObject& document, const QString& page)
{
    if (m_sortedLayers)
        return *m_sortedLayers;
    if (m_preparedLayers) {
        // A prepared list is good for one use. It is taken out in either case and dropped if it
        // belongs to another page or the document was replaced since.
        const bool same = m_summariesCurrent && m_preparedLayers->first == page;
        std::optional<std::pair<QString, QList<LayerItem>>> prepared = std::exchange(m_preparedLayers, std::nullopt);
        if (same) {
            m_sortedLayers = std::move(prepared->second);
            // The children map describes the previous list, so it goes whenever a new list is set.
            m_layerChildren.reset();
            return *m_sortedLayers;
        }
    }
    const QHash<QString, NodeSummary>& entries = summaries(document);
    using Entry = QHash<QString, NodeSummary>::const_iterator;
    std::vector<Entry> found;
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it)
        if (summaryOnPage(it.key(), *it, page))
            found.push_back(it);
    // Must agree with stacksAbove(): absorb() finds layers in this list by binary search and would
    // miss them under any other order.
    std::sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) {
        if (a->order != b->order)
            return a->order > b->order;
        return a.key() < b.key();
    });
    QList<LayerItem> list;
    list.reserve(qsizetype(found.size()));
    for (const Entry& entry : found)
        list.append(LayerItem{entry.key(), entry->node});
    m_sortedLayers = std::move(list);
    m_layerChildren.reset();
    return *m_sortedLayers;
}

QSet<QString> NodeIndex::descendants(const QJsonObject& document, const QString& page, const QString& frameID)
{
    const QList<LayerItem>& pageLayers = layers(document, page);
    // Built on first use and then kept, so further questions about the same page cost only the
    // walk itself.
    if (!m_layerChildren) {
        m_layerChildren.emplace();
        for (const LayerItem& layer : pageLayers) {
            const QString parent = text(layer.values, QLatin1StringView("parentFrame"));
            if (!parent.isEmpty())
                (*m_layerChildren)[parent].insert(layer.id);
        }
    }
    // Each layer is reached once, so deep chains of frames cost their length.
    QSet<QString> result;
    QList<QString> pending{frameID};
    while (!pending.isEmpty()) {
        const auto children = m_layerChildren->constFind(pending.takeLast());
        if (children == m_layerChildren->constEnd())
            continue;
        children->forEach([&](const QString& id) {
            // Skipping ids already found, and the starting frame, makes the walk end even if the
            // parent links form a loop. The frame itself is therefore never part of the result.
            if (id != frameID && !result.contains(id)) {
                result.insert(id);
                pending.append(id);
            }
        });
    }
    return result;
}

const QHash<QString, QSet<QString>>& NodeIndex::assetUsers(const QJsonObject& document)
{
    // Called for its side effect: it brings m_assetUsers up to date. The reference returned points
    // at the live map, which later changes alter in place.
    summaries(document);
    return m_assetUsers;
}

std::optional<QString> NodeIndex::pageBackground(const QJsonObject& document, const QString& page)
{
    summaries(document);
    const auto found = m_backgrounds.constFind(page);
    if (found == m_backgrounds.constEnd() || found->isEmpty())
        return std::nullopt;
    // A page may have several background nodes, and a set has no fixed order, so the smallest id
    // is chosen to give the same answer each time.
    return *std::min_element(found->constBegin(), found->constEnd());
}

} // namespace brevant
