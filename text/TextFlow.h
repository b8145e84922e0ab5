#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

namespace brevant {

// Stories of linked text frames, the columns of a frame and the exclusions that wrap
// objects cut into them. Pure functions over node tables (id → node).
namespace TextFlow {

const QSet<QString>& frameKeys();

QString root(const QJsonObject& document, const QString& id);
QStringList frames(const QJsonObject& document, const QString& id);
QJsonObject node(const QJsonObject& document, const QString& id);
// Wrap objects of frame `id` from the bounds of the other wrapping nodes of its page.
QJsonArray wrapObjects(const QJsonObject& nodes, const QString& id);
// The decorated copy of a document that every reader of text works on.
QJsonObject prepared(const QJsonObject& document, const QString& page = {});

// Column rectangles of a frame in its own space, in reading order.
std::vector<QRectF> columns(const QJsonObject& node);
// Rectangles to keep free in one column, relative to the column's origin.
std::vector<QRectF> exclusions(const QJsonArray& objects, const QRectF& column);

} // namespace TextFlow
} // namespace brevant
