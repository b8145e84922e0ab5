#pragma once

#include <QJsonObject>
#include <QPainterPath>
#include <QString>

#include <memory>
#include <optional>

namespace brevant {

// The outlines of brush nodes for drawing and hit testing, which ask for the same node on
// every frame and every pointer move. Entries are keyed by exactly the values the outline
// and the stencil are made from, so an edit of any of them makes new ones. Safe on any
// thread: render workers and the main thread share it.
namespace BrushOutlineCache {

inline constexpr qsizetype capacity = 512;

struct Outline {
    QPainterPath parts; // filled with the non-zero rule
    std::optional<QPainterPath> stencil;
};

// The key of a node: compact JSON of the values its outline and stencil read.
QString key(const QJsonObject& node);

// The node's outline and stencil, made once per key while the entry stays.
std::shared_ptr<const Outline> find(const QJsonObject& node);

QPainterPath parts(const QJsonObject& node);
std::optional<QPainterPath> stencil(const QJsonObject& node);

// Empties the cache.
void clear();

} // namespace BrushOutlineCache

} // namespace brevant
