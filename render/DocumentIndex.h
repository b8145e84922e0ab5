#pragma once

#include "render/Drawing.h"

#include <QHash>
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
// not the very objects indexed before. Immutable once made; safe on any thread.
class DocumentIndex {
public:
    struct Node {
        QString id;
        QJsonObject node;
        QString page;
        LayerFacts facts;
    };

    // The index of the document: the one already made for this very table, or a new one.
    static std::shared_ptr<const DocumentIndex> of(const QJsonObject& document);

    const QJsonObject& document() const { return m_document; }
    // In id order.
    const std::vector<Node>& nodes() const { return m_nodes; }
    // Positions in nodes() of the page's nodes, in id order; none for an unknown page.
    const std::vector<int>* page(const QString& pageID) const;

    // Each index made is a generation. When it kept the ids and every node's page of the
    // index it was made from (generation `base()`), `inPlace()` holds and `changed()`
    // lists the positions whose node changed, so tables made from the base may be patched.
    quint64 generation() const { return m_generation; }
    quint64 base() const { return m_base; }
    bool inPlace() const { return m_inPlace; }
    const std::vector<int>& changed() const { return m_changed; }

    DocumentIndex(const QJsonObject& document, const DocumentIndex* previous);

private:
    QJsonObject m_document;
    std::vector<Node> m_nodes;
    QHash<QString, std::vector<int>> m_pages;
    quint64 m_generation = 0;
    quint64 m_base = 0;
    bool m_inPlace = false;
    std::vector<int> m_changed;
};

} // namespace brevant
