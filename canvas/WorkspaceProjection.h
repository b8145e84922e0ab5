#pragma once

#include "core/EngineState.h"

#include <QJsonObject>
#include <QSet>
#include <QString>

#include <optional>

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
    // The pages whose pictures a model's node changes may alter, or none when any page's
    // may: unknown changes, or a text frame of a linked story, which reflows the frames
    // of the story on other pages.
    static std::optional<QSet<QString>> picturePages(const NodeChanges& changes, const QJsonObject& before,
                                                     const QJsonObject& after);
};

} // namespace brevant
