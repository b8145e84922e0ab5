/*
 * Walks parent frames outwards from a node and turns those that may clip into links in m_links,
 * while m_inside remembers for each frame walked which link its contents start from. The walk
 * collects frames going out and then settles them from the outermost inwards, so a new link can
 * point at an outer one already stored. A loop is settled first, as a single link.
 */
#include "render/ClipChains.h"

#include "core/NodeKeys.h"

namespace brevant {

namespace {

bool mayClip(const QJsonObject& frame)
{
    return flag(frame, QLatin1StringView("clipContents")) || flag(frame, QLatin1StringView("vectorMask"))
           || !text(frame, QLatin1StringView("maskID")).isEmpty();
}

} // namespace

int ClipChains::linkOf(const QJsonObject& node) { return inside(text(node, NodeKeys::kParentFrame)); }

int ClipChains::inside(const QString& start)
{
    // Outwards to a frame already settled, to the top, or back onto the walk (a loop).
    struct Step {
        QString id;
        QJsonObject frame;
    };
    std::vector<Step> walk;
    QHash<QString, qsizetype> onWalk;
    int reached = -1;
    qsizetype loop = -1;
    for (QString id = start; !id.isEmpty();) {
        if (const auto settled = m_inside.constFind(id); settled != m_inside.constEnd()) {
            reached = *settled;
            break;
        }
        if (const auto again = onWalk.constFind(id); again != onWalk.constEnd()) {
            loop = *again;
            break;
        }
        const auto it = m_document.constFind(id);
        const QJsonObject frame = it != m_document.constEnd() ? it->toObject() : QJsonObject();
        if (!flag(frame, NodeKeys::kIsFrame))
            break;
        onWalk.insert(id, qsizetype(walk.size()));
        walk.push_back({id, frame});
        id = text(frame, NodeKeys::kParentFrame);
    }
    if (walk.empty())
        return reached;
    // If A lies in B, and B and C lie in each other, the walk is A, B, C with loop = 1. B and C
    // get one shared link, or −1 when neither clips, and the walk shrinks to A, which the code
    // below then links to it.
    if (loop >= 0) {
        Link shared;
        for (size_t k = size_t(loop); k < walk.size(); ++k)
            if (mayClip(walk[k].frame))
                shared.frames.append(LayerItem{walk[k].id, walk[k].frame});
        if (!shared.frames.isEmpty()) {
            reached = int(m_links.size());
            m_links.push_back(std::move(shared));
        }
        for (size_t k = size_t(loop); k < walk.size(); ++k)
            m_inside.insert(walk[k].id, reached);
        walk.resize(size_t(loop));
    }
    // A frame that does not clip passes on the link of the frame around it.
    for (size_t k = walk.size(); k-- > 0;) {
        if (mayClip(walk[k].frame)) {
            m_links.push_back(Link{{LayerItem{walk[k].id, walk[k].frame}}, reached});
            reached = int(m_links.size()) - 1;
        }
        m_inside.insert(walk[k].id, reached);
    }
    return m_inside.value(start, -1);
}

} // namespace brevant
