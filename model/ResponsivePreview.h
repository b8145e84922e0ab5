#pragma once
// The live responsive re-layout one owner overlays on what it draws: the canvas while a
// page is resized or a value scrubbed, later the website studio. It asks the engine only
// when its inputs or the document changed, and raises `serial` when its answer changed.
#include "model/EditorModel.h"

#include <QJsonObject>
#include <QRectF>
#include <QSet>
#include <QString>
#include <optional>

namespace brevant {

// A page being dragged on the canvas: `resized` holds its rectangle while it is resized
// (none while it is moved).
struct PageResizing {
    QString id;
    std::optional<QRectF> resized;
};

class ResponsivePreview {
public:
    // Brings the re-layout up to date with the model, the peers' preview values and the
    // page drag in progress.
    void update(EditorModel& model, const NodeValues& remote, const std::optional<PageResizing>& drag);
    // `document` with the re-layout laid over the nodes it holds.
    QJsonObject applying(const QJsonObject& document) const;

    const NodeValues& changes() const { return m_changes; }
    const QSet<QString>& pages() const { return m_pages; }
    int serial() const { return m_serial; }
    int revision() const { return m_revision; }

private:
    static bool active(const EditorModel& model, const NodeValues& remote, const std::optional<PageResizing>& drag);

    NodeValues m_previous;
    int m_revision = -1;
    NodeValues m_changes;
    int m_serial = 0;
    QSet<QString> m_pages;
    // The inputs of the last call, shared with their owners, so an unchanged frame costs
    // no merge and no comparison.
    NodeValues m_lastLocal;
    NodeValues m_lastRemote;
    std::optional<QRectF> m_lastResized;
    QString m_lastDragged;
    bool m_seen = false;
};

} // namespace brevant
