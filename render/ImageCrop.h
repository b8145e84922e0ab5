#pragma once

#include <QJsonObject>
#include <QPointF>
#include <QRectF>

namespace brevant {

// Where an image node's picture sits inside its frame, and the crop gestures as node
// changes. An image node is a frame ("x", "y", "width", "height", "rotation" in degrees
// about its centre) through which the picture is seen: scaled to cover the frame (or to
// fit inside it with "fit" "contain"), zoomed by "cropScale", put in the room left
// between picture and frame by the percentages "cropX" and "cropY" and shifted further
// by "cropOffsetX" and "cropOffsetY". The page renderer, the SVG writer, the canvas and
// the painting surface all place the picture with placement(), so they agree on one
// rectangle.
//
// Pure functions over node dictionaries, safe on any thread. A missing, non-numeric or
// non-finite number takes its key's default; no result holds a non-finite number (a
// change that would is returned empty, and an empty change is not to be submitted).
namespace ImageCrop {

// The picture's rectangle in the frame's own coordinates (origin at the frame's top-left
// corner, before rotation); may reach beyond the frame. A missing natural size is the
// frame's size.
QRectF placement(const QJsonObject& node);

// With frame true the node itself; otherwise a copy whose "x", "y", "width" and "height"
// describe the placed picture on the page (same rotation), for handles on the picture.
QJsonObject selection(const QJsonObject& node, bool frame);

// Whether a page point lies on the placed picture, inside or outside the frame (minimum
// edges inclusive, maximum edges exclusive).
bool containsImage(QPointF point, const QJsonObject& node);

// The nodes agree on every key the placement and the crop gestures depend on: frame,
// rotation, fit, crop keys, source, natural size, "locked" and "deleted". Numbers compare
// by value (1 equals 1.0); a key present on one side only differs.
bool unchanged(const QJsonObject& a, const QJsonObject& b);

// "cropX", "cropY", "cropOffsetX", "cropOffsetY" and "cropScale" that place the picture
// exactly at rect (frame coordinates).
QJsonObject placementValues(const QJsonObject& node, const QRectF& rect);

// The picture moved by a page delta inside a fixed frame: the four position keys. With
// constrain only the larger component along the frame's axes is kept.
QJsonObject pan(const QJsonObject& node, double dx, double dy, bool constrain);

// The frame moved by a page delta while the picture stays where it is on the page: the
// four position keys plus "x" and "y".
QJsonObject moveFrame(const QJsonObject& node, double dx, double dy, bool constrain);

// The frame resized to next's "x", "y", "width" and "height" while the picture stays
// where it is on the page: next's values with all five crop keys.
QJsonObject frame(const QJsonObject& node, const QJsonObject& next);

} // namespace ImageCrop

} // namespace brevant
