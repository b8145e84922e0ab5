/*
 * Turns a document's JSON table into entries in id order plus lists of positions per page, and
 * keeps the last four indexes made through of(), so that callers holding the same table get the
 * same index. Both of() overloads search that ring under one lock before making anything. On a
 * miss, of(document) runs the constructor, which compares the table with the latest index. The
 * overload with a base shares the base's tables and replaces only the named positions, turning to
 * the constructor when an id or a page does not match. An index is not changed after that, except
 * for m_positions, filled on demand under the lock.
 */
#include "render/DocumentIndex.h"

#include "core/NodeAccess.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

namespace brevant {

namespace {

// The few documents drawn lately (the canvas, the page list and the tiles may be a
// revision apart), each index pinning its table so that its identity is not reused.
struct Kept {
    // Guards the fields below, and m_positions of the indexes that of() patches from.
    std::mutex lock;
    std::array<std::shared_ptr<const DocumentIndex>, 4> recent;
    size_t next = 0;
    // The index made last, from which of(document) starts on a miss; a hit leaves both it and the
    // ring as they are.
    std::shared_ptr<const DocumentIndex> latest;
};

Kept& kept()
{
    static Kept k;
    return k;
}

// A name outside the table, the empty one included, gives normal; the match is case-sensitive.
BlendMode blendModeNamed(const QString& name)
{
    static const QHash<QString, BlendMode> table = {
        {QStringLiteral("multiply"), BlendMode::multiply},   {QStringLiteral("screen"), BlendMode::screen},
        {QStringLiteral("overlay"), BlendMode::overlay},     {QStringLiteral("softLight"), BlendMode::softLight},
        {QStringLiteral("hardLight"), BlendMode::hardLight}, {QStringLiteral("darken"), BlendMode::darken},
        {QStringLiteral("lighten"), BlendMode::lighten},     {QStringLiteral("difference"), BlendMode::difference},
        {QStringLiteral("colorBurn"), BlendMode::colorBurn}, {QStringLiteral("colorDodge"), BlendMode::colorDodge},
    };
    return table.value(name, BlendMode::normal);
}

// Counted up before use, so the first index is generation 1 and a base of 0 names no index. Atomic
// because the public constructor can also run outside the lock.
std::atomic<quint64>& generations()
{
    static std::atomic<quint64> counter{0};
    return counter;
}

} // namespace

bool switchedOff(const QJsonObject& node, QLatin1StringView key)
{
    const auto it = node.constFind(key);
    if (it == node.constEnd())
        return false;
    return (it->isBool() && !it->toBool()) || (it->isDouble() && it->toDouble() == 0);
}

LayerFacts LayerFacts::of(const QJsonObject& node)
{
    LayerFacts f;
    const auto orderIt = node.constFind(QLatin1StringView("order"));
    // Only a JSON number counts: an order stored as the string "3" gives 0.
    f.order = orderIt != node.constEnd() && orderIt->isDouble() ? orderIt->toDouble() : 0;
    f.hiddenOrDeleted = flag(node, QLatin1StringView("deleted")) || flag(node, QLatin1StringView("hidden"));
    f.isMask = flag(node, QLatin1StringView("isMask"));
    const QString kind = text(node, QLatin1StringView("kind"));
    f.isText = kind == QLatin1StringView("text");
    f.isImage = kind == QLatin1StringView("image");
    f.isAdjustment = kind == QLatin1StringView("adjustment");
    f.effectsOff = switchedOff(node, QLatin1StringView("effectsEnabled"));
    const auto strokeIt = node.constFind(QLatin1StringView("strokeWidth"));
    f.stroked = strokeIt != node.constEnd() && strokeIt->isDouble() && strokeIt->toDouble() > 0;
    f.extruded = flag(node, QLatin1StringView("extrudeEnabled"));
    f.inFrame = !text(node, QLatin1StringView("parentFrame")).isEmpty();
    f.x = number(node, QLatin1StringView("x"), 0);
    f.y = number(node, QLatin1StringView("y"), 0);
    f.width = number(node, QLatin1StringView("width"), 0);
    f.height = number(node, QLatin1StringView("height"), 0);
    f.rotation = number(node, QLatin1StringView("rotation"), 0);
    f.mode = blendModeNamed(text(node, QLatin1StringView("blendMode")));
    return f;
}

DocumentIndex::DocumentIndex(const QJsonObject& document, const DocumentIndex* previous)
    : m_document(document), m_generation(++generations())
{
    const size_t known = previous ? previous->size() : 0;
    auto entries = std::make_shared<std::vector<Node>>();
    std::vector<Node>& made = *entries;
    // The same ids in the same order: the entries are the previous ones, read again
    // only where the node is not the very object indexed before; the page lists are
    // kept unless a page changed.
    if (previous && qsizetype(known) == document.size()) {
        made.reserve(known);
        bool sameIDs = true, pagesChanged = false;
        size_t i = 0;
        for (auto it = document.constBegin(); it != document.constEnd(); ++it, ++i) {
            ++m_nodesVisited;
            const Node& before = previous->node(i);
            if (it.key() != before.id) {
                sameIDs = false;
                break;
            }
            QJsonObject node = it.value().toObject();
            // An empty node is always read again, since sharing data is taken as proof of sameness
            // only for nodes with content.
            if (node.isEmpty() || !sharesData(before.node, node)) {
                QString page = text(node, QLatin1StringView("page"));
                if (page == before.page)
                    page = before.page;
                else
                    pagesChanged = true;
                made.push_back(Node{before.id, node, std::move(page), LayerFacts::of(node)});
                m_changed.push_back(int(i));
            } else {
                made.push_back(before);
            }
        }
        if (sameIDs) {
            // `made` still refers to the vector that m_entries now owns, so listPages can go on
            // rewriting its page texts below.
            m_entries = std::move(entries);
            m_base = previous->m_generation;
            m_inPlace = !pagesChanged;
            if (pagesChanged) {
                listPages(made);
            } else {
                m_pages = previous->m_pages;
                m_positions = previous->m_positions;
            }
            return;
        }
        // Drops the half-built result before the full pass; m_nodesVisited keeps counting over
        // both passes.
        made.clear();
        m_changed.clear();
    }
    // Both tables are in id order, so the previous entry of an id is found by one cursor.
    made.reserve(size_t(document.size()));
    // With previous ids a, c, d and new ids a, b, d, the pass above stops at b after two visits.
    // Here a matches at cursor 0, b moves the cursor to c and is read afresh, and d moves it on to
    // d and takes over the old facts: five visits in all. The cursor never goes back, so the walk
    // is linear in both tables.
    size_t cursor = 0;
    for (auto it = document.constBegin(); it != document.constEnd(); ++it) {
        ++m_nodesVisited;
        Node entry{it.key(), it.value().toObject(), {}, {}};
        while (cursor < known && previous->node(cursor).id < entry.id)
            ++cursor;
        const Node* before = cursor < known ? &previous->node(cursor) : nullptr;
        if (before && before->id == entry.id && !entry.node.isEmpty() && sharesData(before->node, entry.node)) {
            entry.page = before->page;
            entry.facts = before->facts;
        } else {
            entry.page = text(entry.node, QLatin1StringView("page"));
            entry.facts = LayerFacts::of(entry.node);
        }
        made.push_back(std::move(entry));
    }
    listPages(made);
    m_entries = std::move(entries);
}

// Expects m_pages to be empty, or positions would be listed twice. Walking the entries in order
// leaves each list ascending.
void DocumentIndex::listPages(std::vector<Node>& made)
{
    for (size_t i = 0; i < made.size(); ++i) {
        auto found = m_pages.find(made[i].page);
        if (found == m_pages.end())
            found = m_pages.insert(made[i].page, {});
        else
            made[i].page = found.key(); // one text per page, not one per node
        found->push_back(int(i));
    }
}

// The pointer leads into this index's own table, so the caller must hold the index while using it.
const std::vector<int>* DocumentIndex::page(const QString& pageID) const
{
    const auto found = m_pages.constFind(pageID);
    return found == m_pages.constEnd() ? nullptr : &*found;
}

namespace {

// Held entries beyond this many (or an eighth of the table) are folded into entries of
// their own, so that looking an entry up stays one probe and patching stays small.
constexpr qsizetype kPatchedLimit = 1024;

// The caller must hold the lock. The fifth index made takes the slot of the first, by order of
// making and not of last use.
void remember(Kept& k, const std::shared_ptr<const DocumentIndex>& made)
{
    k.recent[k.next] = made;
    k.next = (k.next + 1) % k.recent.size();
    k.latest = made;
}

} // namespace

std::shared_ptr<const DocumentIndex> DocumentIndex::of(const QJsonObject& document)
{
    Kept& k = kept();
    // Made under the lock: the tiles of a document start together, and each making an
    // index of its own would cost the document once per tile again.
    const std::lock_guard guard(k.lock);
    // An empty document never matches, so each call with one makes a new index.
    for (const auto& index : k.recent)
        if (index && sharesData(index->m_document, document) && !document.isEmpty())
            return index;
    auto made = std::make_shared<const DocumentIndex>(document, k.latest.get());
    remember(k, made);
    return made;
}

std::shared_ptr<const DocumentIndex> DocumentIndex::of(const QJsonObject& document,
                                                       const std::shared_ptr<const DocumentIndex>& base,
                                                       const QSet<QString>& changed)
{
    // Must come before the lock is taken: of(document) locks the same mutex, which is not
    // recursive.
    if (!base || document.isEmpty() || document.size() != qsizetype(base->size()))
        return of(document);
    Kept& k = kept();
    const std::lock_guard guard(k.lock);
    for (const auto& index : k.recent)
        if (index && sharesData(index->m_document, document))
            return index;
    // Built once for a set of ids and then shared by the indexes made in place from this one, as
    // their positions do not move.
    if (!base->m_positions) {
        auto positions = std::make_shared<QHash<QString, int>>();
        positions->reserve(qsizetype(base->size()));
        for (size_t i = 0; i < base->size(); ++i)
            positions->insert(base->node(i).id, int(i));
        base->m_positions = std::move(positions);
    }
    // The default constructor is private, so make_shared could not call it.
    std::shared_ptr<DocumentIndex> made(new DocumentIndex());
    made->m_document = document;
    made->m_entries = base->m_entries;
    // Starts from the entries the base already holds in place of the shared ones, so however long
    // the chain of patches, a lookup probes one hash and then the vector.
    made->m_patched = base->m_patched;
    made->m_positions = base->m_positions;
    made->m_pages = base->m_pages;
    bool patched = true;
    for (const QString& id : changed) {
        ++made->m_nodesVisited;
        const int at = made->m_positions->value(id, -1);
        const auto found = document.constFind(id);
        // Equal sizes do not rule out one node added and another removed; the missing id shows up
        // here.
        if (at < 0 || found == document.constEnd()) {
            patched = false; // a node added or removed
            break;
        }
        QJsonObject node = found->toObject();
        const Node& before = base->node(size_t(at));
        if (!node.isEmpty() && sharesData(before.node, node))
            continue;
        QString page = text(node, QLatin1StringView("page"));
        if (page != before.page) {
            patched = false;
            break;
        }
        // Replaces an entry patched earlier at the same position. The base's hash stays as it was,
        // because QHash detaches on writing.
        made->m_patched.insert(at, Node{before.id, node, before.page, LayerFacts::of(node)});
        made->m_changed.push_back(at);
    }
    if (!patched) {
        // The partial patch is thrown away, and the table is compared with `base` rather than with
        // the latest index.
        auto whole = std::make_shared<const DocumentIndex>(document, base.get());
        remember(k, whole);
        return whole;
    }
    // QSet iterates in no fixed order; sorting gives the ascending positions that the constructor
    // also produces.
    std::sort(made->m_changed.begin(), made->m_changed.end());
    // A table of 40000 entries folds once more than 5000 are held, one of 2000 once more than 1024
    // are.
    if (made->m_patched.size() > std::max<qsizetype>(kPatchedLimit, qsizetype(base->size()) / 8)) {
        // Folds into a copy, since other indexes may still read the shared vector. Ids and pages
        // are unchanged, so m_positions and m_pages stay valid.
        auto entries = std::make_shared<std::vector<Node>>(*made->m_entries);
        for (auto it = made->m_patched.constBegin(); it != made->m_patched.constEnd(); ++it)
            (*entries)[size_t(it.key())] = it.value();
        made->m_entries = std::move(entries);
        made->m_patched.clear();
    }
    made->m_generation = ++generations();
    // m_changed is relative to `base`, which need not be the latest index, so its generation is
    // the one recorded.
    made->m_base = base->m_generation;
    made->m_inPlace = true;
    remember(k, made);
    return made;
}

} // namespace brevant
