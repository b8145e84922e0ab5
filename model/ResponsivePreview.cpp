/*
 * Turns preview values and a page resize into node values to draw over the document, leaving the
 * document itself as it is. update() merges its inputs, asks the session for the resulting layout
 * and stores the answer per node; applying() lays that store over a table. It never refreshes the
 * store itself, so update() has to run first.
 */
#include "model/ResponsivePreview.h"

#include "core/NodeAccess.h"
#include "model/DocumentSession.h"

#include <QJsonArray>

namespace brevant {

// A page that is only moved has no `resized`, so such a drag alone does not turn the preview on.
bool ResponsivePreview::active(const EditorModel& model, const NodeValues& remote,
                               const std::optional<PageResizing>& drag)
{
    const QJsonValue project = model.document().value(QLatin1StringView("project"));
    if (!project.isObject() || !flag(project.toObject(), u"responsiveEnabled"))
        return false;
    return !model.previewValues().isEmpty() || !remote.isEmpty() || (drag && drag->resized);
}

void ResponsivePreview::update(EditorModel& model, const NodeValues& remote, const std::optional<PageResizing>& drag)
{
    const std::optional<QRectF> resized = drag ? drag->resized : std::nullopt;
    const QString dragged = drag ? drag->id : QString();
    // The same shared inputs at the same revision give the same answer.
    if (m_seen && m_revision == model.revision() && m_lastLocal.isSharedWith(model.previewValues())
        && m_lastRemote.isSharedWith(remote) && m_lastResized == resized && m_lastDragged == dragged)
        return;
    m_seen = true;
    // While these copies are held, an owner's write detaches from them, so isSharedWith() turns
    // false without comparing contents.
    m_lastLocal = model.previewValues();
    m_lastRemote = remote;
    m_lastResized = resized;
    m_lastDragged = dragged;

    if (!active(model, remote, drag)) {
        // The serial rises only when there was a layout to drop. An active call merges at least
        // one entry, so it always differs from the emptied m_previous and asks the engine again,
        // even at the same revision.
        if (!m_previous.isEmpty()) {
            m_previous.clear();
            m_changes.clear();
            m_pages.clear();
            ++m_serial;
        }
        return;
    }
    NodeValues merged = remote;
    const NodeValues& local = model.previewValues();
    for (auto it = local.begin(); it != local.end(); ++it) {
        // Local values win key by key: remote width 100 and height 50 with local width 120 give
        // 120 and 50.
        QJsonObject& entry = merged[it.key()];
        const QJsonObject& values = it.value();
        for (auto value = values.begin(); value != values.end(); ++value)
            entry.insert(value.key(), value.value());
    }
    // insert() replaces the page's whole entry, so its other preview values are left out during a
    // resize.
    if (resized)
        merged.insert(dragged, QJsonObject{{QStringLiteral("width"), resized->width()},
                                           {QStringLiteral("height"), resized->height()}});
    // Equal contents in new containers pass the sharing check and stop here.
    if (m_revision == model.revision() && m_previous == merged)
        return;
    m_previous = merged;
    m_revision = model.revision();
    ++m_serial;
    m_changes.clear();
    m_pages.clear();
    if (resized) {
        m_changes.insert(dragged, merged.value(dragged));
        m_pages.insert(dragged);
    }
    QJsonObject values;
    for (auto it = merged.begin(); it != merged.end(); ++it)
        values.insert(it.key(), it.value());
    const QJsonArray answer = model.session().responsivePreview(values);
    const QJsonObject& shown = model.renderDocument();
    for (const QJsonValue& item : answer) {
        const QJsonObject entry = item.toObject();
        const QString id = text(entry, u"id");
        const QString key = text(entry, u"key");
        const auto node = shown.constFind(id);
        if (node == shown.constEnd() || key == QLatin1StringView("rdOverrides"))
            continue;
        QJsonObject& overlay = m_changes[id];
        const auto value = entry.constFind(QLatin1StringView("value"));
        if (value != entry.constEnd())
            overlay.insert(key, *value);
        else
            overlay.remove(key);
        const QString page = text(node->toObject(), u"page");
        // A node with no page counts as its own page.
        m_pages.insert(page.isEmpty() ? id : page);
    }
}

QJsonObject ResponsivePreview::applying(const QJsonObject& document) const
{
    if (m_changes.isEmpty())
        return document;
    QJsonObject result = document;
    for (auto it = m_changes.begin(); it != m_changes.end(); ++it) {
        // Nodes the table lacks are skipped, so a partial table gains none.
        auto node = result.find(it.key());
        if (node == result.end())
            continue;
        QJsonObject values = node->toObject();
        for (auto value = it.value().begin(); value != it.value().end(); ++value)
            values.insert(value.key(), value.value());
        *node = values;
    }
    return result;
}

} // namespace brevant
