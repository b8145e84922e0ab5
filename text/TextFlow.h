#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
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
// The wrap objects the story-lines script traces along the contours of the nodes, for
// frame `id`; nothing when it cannot answer them (bounds wrap applies then).
std::optional<QJsonArray> contourWrapObjects(const QJsonObject& nodes, const QString& id);
// The decorated copy of a document that every reader of text works on.
QJsonObject prepared(const QJsonObject& document, const QString& page = {});

// Visits the nodes of one page: how decorations() reads the wrap objects of the pages
// a story crosses without walking the whole document.
using PageNodes = std::function<void(const QString& page,
                                     const std::function<void(const QString& id, const QJsonObject& node)>& visit)>;
// What prepared() changes for the text nodes `ids`: those of them that their stories
// decorate, by id. Each frame carries the keys that lay its story out ("_textFrames",
// which holds the story's text once, with the first frame). A story is decorated once
// per table and thread however many of its frames are asked for, in calls one after
// another; its cost follows the story and the pages it crosses, not the document.
//
// With `storyText` off, frames after a story's first leave out its text and runs, which
// they would each hold a copy of: what draws them reads the story from "_textFrames".
QHash<QString, QJsonObject> decorations(const QJsonObject& document, const QStringList& ids, const PageNodes& pageNodes,
                                        bool storyText = true);

// Whether a text node of a prepared table runs out of room. A paragraph frame by its
// layout (the story's plan when there is one); free text by its lines against its box,
// each measured only until it passes the box, so a line of millions of characters costs
// no more than its first few thousand: nothing when `stop` ends the walk first.
bool paragraphOverflows(const QJsonObject& node);
std::optional<bool> freeTextOverflows(const QJsonObject& node, const std::function<bool()>& stop = {});
// Whether story `story` (any of its frames) does not fit its frames: its last frame
// overflows.
bool overflows(const QJsonObject& document, const QString& story);

// Column rectangles of a frame in its own space, in reading order.
std::vector<QRectF> columns(const QJsonObject& node);
// Rectangles to keep free in one column, relative to the column's origin.
std::vector<QRectF> exclusions(const QJsonArray& objects, const QRectF& column);

} // namespace TextFlow
} // namespace brevant
