#include "render/DocumentIndex.h"

#include "core/NodeAccess.h"

#include <array>
#include <atomic>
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
    const std::vector<Node> none;
    const std::vector<Node>& before = previous ? previous->m_nodes : none;
    // The same ids in the same order: the entries are the previous ones, read again
    // only where the node is not the very object indexed before; the page lists are
    // kept unless a page changed.
    if (previous && qsizetype(before.size()) == document.size()) {
        m_nodes = before;
        bool sameIDs = true, pagesChanged = false;
        size_t i = 0;
        for (auto it = document.constBegin(); it != document.constEnd(); ++it, ++i) {
            Node& entry = m_nodes[i];
            if (it.key() != entry.id) {
                sameIDs = false;
                break;
            }
            QJsonObject node = it.value().toObject();
            if (node.isEmpty() || !sharesData(entry.node, node)) {
                QString page = text(node, QLatin1StringView("page"));
                pagesChanged = pagesChanged || page != entry.page;
                entry.page = std::move(page);
                entry.facts = LayerFacts::of(node);
                entry.node = std::move(node);
                m_changed.push_back(int(i));
            }
        }
        if (sameIDs) {
            m_base = previous->m_generation;
            m_inPlace = !pagesChanged;
            if (pagesChanged) {
                for (size_t k = 0; k < m_nodes.size(); ++k)
                    m_pages[m_nodes[k].page].push_back(int(k));
            } else {
                m_pages = previous->m_pages;
            }
            return;
        }
        m_nodes.clear();
        m_changed.clear();
    }
    // Both tables are in id order, so the previous entry of an id is found by one cursor.
    m_nodes.reserve(size_t(document.size()));
    size_t cursor = 0;
    for (auto it = document.constBegin(); it != document.constEnd(); ++it) {
        Node entry{it.key(), it.value().toObject(), {}, {}};
        while (cursor < before.size() && before[cursor].id < entry.id)
            ++cursor;
        if (cursor < before.size() && before[cursor].id == entry.id && !entry.node.isEmpty()
            && sharesData(before[cursor].node, entry.node)) {
            entry.page = before[cursor].page;
            entry.facts = before[cursor].facts;
        } else {
            entry.page = text(entry.node, QLatin1StringView("page"));
            entry.facts = LayerFacts::of(entry.node);
        }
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
