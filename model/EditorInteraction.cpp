// The parts of canvas interactions and presence that the model's own operations use:
// ending an interaction, the preview overlay, the shown document and presence records.
#include "model/EditorModel.h"

namespace brevant {

void EditorModel::cancelInteraction()
{
    operandDrag.reset();
    pageDragPreview.reset();
    snapGuides = {};
    snapRevision = -1;
    transactionBefore.reset();
    transactionID.reset();
    transactionNodes = {};
    duplicateIDs.clear();
    if (isDuplicating) {
        isDuplicating = false;
        preparedPreview.reset();
    }
    if (!m_previewValues.isEmpty())
        setPreviewValues({});
    sendPresence(std::nullopt);
}

void EditorModel::setPreviewValues(const NodeValues& values)
{
    const bool wasEmpty = m_previewValues.isEmpty();
    m_previewValues = values;
    if (wasEmpty && m_previewValues.isEmpty())
        return;
    preparedPreview.reset();
    Q_EMIT artworkPreviewChanged();
    Q_EMIT previewChanged();
    Q_EMIT localPreviewChanged();
}

const NodeTable& EditorModel::visibleDocument()
{
    if (preparedPreview)
        return *preparedPreview;
    NodeTable table = m_renderDocument;
    const auto overlay = [&](const NodeValues& values, bool addCopies) {
        for (auto entry = values.constBegin(); entry != values.constEnd(); ++entry) {
            const auto it = table.find(entry.key());
            if (it == table.end()) {
                if (addCopies && entry->contains(QLatin1StringView("kind")))
                    table.insert(entry.key(), *entry);
                continue;
            }
            QJsonObject node = it->toObject();
            for (auto value = entry->constBegin(); value != entry->constEnd(); ++value)
                node.insert(value.key(), *value);
            *it = node;
        }
    };
    overlay(remotePreviews, false);
    overlay(m_previewValues, isDuplicating);
    if (const TextStories* stories = EditorServices::textStories())
        table = stories->prepared(table);
    preparedPreview = std::move(table);
    return *preparedPreview;
}

QJsonObject EditorModel::presenceSnapshot(std::optional<QPointF> cursor) const
{
    QJsonObject record;
    record.insert(QLatin1StringView("page"), m_pageID);
    if (m_selection)
        record.insert(QLatin1StringView("selection"), *m_selection);
    else if (m_selectedPageID)
        record.insert(QLatin1StringView("selection"), *m_selectedPageID);
    else
        record.insert(QLatin1StringView("selection"), QJsonValue::Null);
    record.insert(QLatin1StringView("preview"), QJsonValue::Null);
    if (aiViewport && aiViewport->page == m_pageID) {
        const QRectF& rect = aiViewport->rect;
        record.insert(QLatin1StringView("viewport"),
                      QJsonObject{{QStringLiteral("x"), rect.center().x()}, {QStringLiteral("y"), rect.center().y()},
                                  {QStringLiteral("width"), rect.width()}, {QStringLiteral("height"), rect.height()}});
    } else {
        record.insert(QLatin1StringView("viewport"), QJsonValue::Null);
    }
    record.insert(QLatin1StringView("following"),
                  m_followingID ? QJsonValue(*m_followingID) : QJsonValue(QJsonValue::Null));
    if (cursor)
        record.insert(QLatin1StringView("cursor"),
                      QJsonObject{{QStringLiteral("x"), cursor->x()}, {QStringLiteral("y"), cursor->y()}});
    if (!m_previewValues.isEmpty()) {
        // The shown values: the overlay entry without the shape recipes, its path box
        // completed from the document.
        const auto shown = [&](const QString& id) {
            QJsonObject values = m_previewValues.value(id);
            values.remove(QLatin1StringView("shapeRecipe"));
            values.remove(QLatin1StringView("pointCorners"));
            if (values.contains(QLatin1StringView("path"))) {
                const QJsonObject node = m_document.value(id).toObject();
                for (QLatin1StringView key : {QLatin1StringView("pathWidth"), QLatin1StringView("pathHeight")})
                    if (!values.contains(key) && node.contains(key))
                        values.insert(key, node.value(key));
            }
            return values;
        };
        std::optional<QString> main;
        if (const ShapeEditing* shapes = EditorServices::shapeEditing())
            main = shapes->activeGradientID(*this);
        if (!main)
            main = m_selection;
        if (!main)
            main = m_previewValues.firstKey();
        QJsonArray items;
        for (auto it = m_previewValues.constBegin(); it != m_previewValues.constEnd() && items.size() < 256; ++it)
            items.append(QJsonObject{{QStringLiteral("id"), it.key()}, {QStringLiteral("values"), shown(it.key())}});
        record.insert(QLatin1StringView("preview"),
                      QJsonObject{{QStringLiteral("id"), *main},
                                  {QStringLiteral("values"), shown(*main)},
                                  {QStringLiteral("items"), items}});
    }
    if (pageDragPreview) {
        const QJsonValue id = pageDragPreview->value(QLatin1StringView("id"));
        if (id.isUndefined()) {
            record.remove(QLatin1StringView("page"));
            record.remove(QLatin1StringView("selection"));
        } else {
            record.insert(QLatin1StringView("page"), id);
            record.insert(QLatin1StringView("selection"), id);
        }
        record.insert(QLatin1StringView("preview"), *pageDragPreview);
    }
    return record;
}

void EditorModel::sendPresence(std::optional<QPointF> cursor)
{
    if (m_usd)
        m_usd->presence(presenceSnapshot(cursor));
}

std::optional<QJsonObject> EditorModel::followedPeer() const
{
    if (!m_followingID)
        return std::nullopt;
    for (const QJsonObject& peer : peers)
        if (peer.value(QLatin1StringView("id")) == QJsonValue(*m_followingID))
            return peer;
    return std::nullopt;
}

void EditorModel::stopFollowing()
{
    if (!m_followingID)
        return;
    setFollowingID(std::nullopt);
    sendPresence(std::nullopt);
}

} // namespace brevant
