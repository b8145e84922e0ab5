#pragma once

#include <QJsonObject>
#include <QSet>
#include <QString>

namespace brevant {

// The node table the canvas last showed, so that a newly given table tells which nodes,
// and through them which pages, changed: tiles of the other pages keep their pictures.
struct WorkspaceProjection {
    QJsonObject document;

    // Replaces the projected table; answers the ids removed, added or changed.
    QSet<QString> apply(const QJsonObject& next);

    // The pages the changed ids touch, looked up in both tables: a page node names
    // itself, another node its "page" (the empty text when it has none), so a layer
    // moved between pages touches both.
    static QSet<QString> pages(const QSet<QString>& changed, const QJsonObject& before, const QJsonObject& after);
};

} // namespace brevant
