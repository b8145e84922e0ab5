#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QPainterPath>
#include <QString>

#include <optional>

namespace brevant {

// The region a spray stroke is confined to: path entries {"path", "rule"} in page
// coordinates at the time the stroke was made, and their union. Stored in the stroke node
// under "brushClip" as {"paths", "x", "y"}, x and y the node's position then. Pure, safe on
// any thread.
struct SprayStencil {
    QJsonArray paths; // the entries, unchanged
    QPainterPath outline; // their union, filled with the non-zero rule

    // Throws BrevantError with the path reader's message for the first entry whose path
    // data cannot be read, or when an entry is too complex to be united.
    static SprayStencil make(const QJsonArray& paths);

    // The "brushClip" text for a node. Throws BrevantError when a number cannot be written.
    QString encoded(const QJsonObject& node) const;

    // The clip region of a stored stroke in the node's own coordinates: none without a
    // stencil, an empty path (nothing visible) when the stored stencil cannot be read.
    static std::optional<QPainterPath> localPath(const QJsonObject& node);

    // The stroke's paint markup inside an SVG clip path of its stencil: unchanged without a
    // stencil, empty when the stored stencil cannot be read.
    static QString svg(const QJsonObject& node, const QString& id, const QString& paint);
};

} // namespace brevant
