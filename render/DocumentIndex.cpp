#include "render/DocumentIndex.h"

#include "core/NodeAccess.h"

#include <array>
#include <mutex>

namespace brevant {

namespace {

// The few documents drawn lately (the canvas, the page list and the tiles may be a
// revision apart), each index pinning its table so that its identity is not reused.
struct Kept {
    std::mutex lock;
    std::array<std::shared_ptr<const DocumentIndex>, 4> recent;
    size_t next = 0;
    std::shared_ptr<const DocumentIndex> latest;
};

Kept& kept()
{
    static Kept k;
    return k;
}

} // namespace

DocumentIndex::DocumentIndex(const QJsonObject& document, const DocumentIndex* previous) : m_document(document)
{
    // Both tables are in id order, so the previous entry of an id is found by one cursor.
    m_nodes.reserve(size_t(document.size()));
    const std::vector<Node> none;
    const std::vector<Node>& before = previous ? previous->m_nodes : none;
    size_t cursor = 0;
    for (auto it = document.constBegin(); it != document.constEnd(); ++it) {
        Node entry{it.key(), it.value().toObject(), {}};
        while (cursor < before.size() && before[cursor].id < entry.id)
            ++cursor;
        if (cursor < before.size() && before[cursor].id == entry.id && !entry.node.isEmpty()
            && sharesData(before[cursor].node, entry.node))
            entry.page = before[cursor].page;
        else
            entry.page = text(entry.node, QLatin1StringView("page"));
        m_nodes.push_back(std::move(entry));
    }
    for (size_t i = 0; i < m_nodes.size(); ++i)
        m_pages[m_nodes[i].page].push_back(int(i));
}

const std::vector<int>* DocumentIndex::page(const QString& pageID) const
{
    const auto found = m_pages.constFind(pageID);
    return found == m_pages.constEnd() ? nullptr : &*found;
}

std::shared_ptr<const DocumentIndex> DocumentIndex::of(const QJsonObject& document)
{
    Kept& k = kept();
    // Made under the lock: the tiles of a document start together, and each making an
    // index of its own would cost the document once per tile again.
    const std::lock_guard guard(k.lock);
    for (const auto& index : k.recent)
        if (index && sharesData(index->m_document, document) && !document.isEmpty())
            return index;
    auto made = std::make_shared<const DocumentIndex>(document, k.latest.get());
    k.recent[k.next] = made;
    k.next = (k.next + 1) % k.recent.size();
    k.latest = made;
    return made;
}

} // namespace brevant
