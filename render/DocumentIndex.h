#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <vector>

namespace brevant {

// Every node of a document with its page, and the nodes of each page: read once per
// document and shared by every renderer that draws it (each page tile has a renderer of
// its own), so that the index costs the document once, not once per page shown. A new
// document is indexed from the latest index, reading the page only of nodes that are not
// the very objects indexed before. Immutable once made; safe on any thread.
class DocumentIndex {
public:
    struct Node {
        QString id;
        QJsonObject node;
        QString page;
    };

    // The index of the document: the one already made for this very table, or a new one.
    static std::shared_ptr<const DocumentIndex> of(const QJsonObject& document);

    const QJsonObject& document() const { return m_document; }
    // In id order.
    const std::vector<Node>& nodes() const { return m_nodes; }
    // Positions in nodes() of the page's nodes, in id order; none for an unknown page.
    const std::vector<int>* page(const QString& pageID) const;

    DocumentIndex(const QJsonObject& document, const DocumentIndex* previous);

private:
    QJsonObject m_document;
    std::vector<Node> m_nodes;
    QHash<QString, std::vector<int>> m_pages;
};

} // namespace brevant
