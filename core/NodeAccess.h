#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cstring>

namespace brevant {

// Node accessors. Each reads one key of a node dictionary with one lookup and one
// type test; none converts between types and none allocates: the renderer, the
// canvas and the inspectors call them many thousands of times per frame.
//
//  number: a number, or a Boolean (true reads 1); otherwise the fallback.
//  text:   a string; otherwise the fallback (numbers are not turned into text).
//  flag:   a number or a Boolean, non-zero reads true; otherwise false.

namespace detail {
inline double numberOf(const QJsonValueConstRef value, double fallback)
{
    switch (value.type()) {
    case QJsonValue::Double: return value.toDouble();
    case QJsonValue::Bool: return value.toBool() ? 1.0 : 0.0;
    default: return fallback;
    }
}
inline bool flagOf(const QJsonValueConstRef value)
{
    switch (value.type()) {
    case QJsonValue::Double: return value.toDouble() != 0.0;
    case QJsonValue::Bool: return value.toBool();
    default: return false;
    }
}
} // namespace detail

template <typename Key> inline double number(const QJsonObject& node, Key key, double fallback)
{
    if (node.isEmpty())
        return fallback;
    const auto it = node.constFind(key);
    return it == node.constEnd() ? fallback : detail::numberOf(*it, fallback);
}

template <typename Key> inline QString text(const QJsonObject& node, Key key, const QString& fallback = {})
{
    if (node.isEmpty())
        return fallback;
    const auto it = node.constFind(key);
    if (it == node.constEnd() || !it->isString())
        return fallback;
    return it->toString();
}

template <typename Key> inline bool flag(const QJsonObject& node, Key key)
{
    if (node.isEmpty())
        return false;
    const auto it = node.constFind(key);
    return it != node.constEnd() && detail::flagOf(*it);
}

// Whether a node table holds a page that can be shown and drawn on: a node of kind "page",
// not deleted, with a finite width and height above 0.
bool hasUsablePage(const QJsonObject& table);

// Whether two objects are one parsed value (QJsonObject is one shared pointer): the
// engine state reader hands unchanged nodes and tables over as the same objects, so
// caches compare identity instead of contents. Two empty objects count as one.
inline bool sharesData(const QJsonObject& a, const QJsonObject& b)
{
    static_assert(sizeof(QJsonObject) == sizeof(void*));
    return std::memcmp(static_cast<const void*>(&a), static_cast<const void*>(&b), sizeof(QJsonObject)) == 0;
}
// The same for arrays: an array inserted into many objects stays one value in all of them.
inline bool sharesData(const QJsonArray& a, const QJsonArray& b)
{
    static_assert(sizeof(QJsonArray) == sizeof(void*));
    return std::memcmp(static_cast<const void*>(&a), static_cast<const void*>(&b), sizeof(QJsonArray)) == 0;
}

// One node handed to lists, outlines and renderers: its id and its dictionary as the
// engine gave it. A snapshot: it does not follow later engine states.
struct LayerItem {
    QString id;
    QJsonObject values;

    // The name of the symbol that lists and outlines show for the node's kind.
    QString symbol() const;

    friend bool operator==(const LayerItem& a, const LayerItem& b) { return a.id == b.id && a.values == b.values; }
};

} // namespace brevant
