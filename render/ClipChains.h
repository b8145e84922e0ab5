#pragma once

#include "core/NodeAccess.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <vector>

namespace brevant {

// The frames of a node table that may clip what they hold ("clipContents", "vectorMask"
// or a "maskID"), as links of chains shared by everything inside the same frames: a link
// is one clipping frame, or every clipping frame of a loop of frames (on a loop each
// frame encloses all the others), and leads to the link further out. Work done once per
// link then serves every node inside it, however deep the frames nest. A "parentFrame"
// counts only when it names a node with "isFrame", as in DesignGeometry. Frames are read
// as far as the nodes asked about reach, each once.
class ClipChains {
public:
    explicit ClipChains(const QJsonObject& document) : m_document(document) { }

    struct Link {
        QList<LayerItem> frames; // innermost first
        int outer = -1; // the link of the frames further out, or −1
    };

    // The innermost link that clips the node, or −1 when no frame clips it.
    int linkOf(const QJsonObject& node);
    const Link& link(int index) const { return m_links[size_t(index)]; }

private:
    // The link that clips what the frame holds (−1 for none, and for an id that names
    // no frame).
    int inside(const QString& frameID);

    QJsonObject m_document;
    QHash<QString, int> m_inside;
    std::vector<Link> m_links;
};

} // namespace brevant
