#pragma once

#include "core/EngineState.h"

#include <QHash>
#include <QJsonObject>
#include <QString>

namespace brevant {

// Parent pages and page numbers as every page drawing sees them: a page shows its parent
// page's layers beneath its own, and the tokens "{page}" and "{section}" in its text read
// as its number and its section's running header. Pure functions over node tables; the
// stored document never holds any of it.
namespace PageParents {

struct Number {
    qint64 number = 1;
    QString header;
};

// The first number of the section a page starts: its "sectionNumber" truncated toward
// zero, 1 when missing or not finite, held to ±99,999.
int firstNumber(const QJsonObject& page);

// The number and running header of every live page. Pages are walked in "order" (ties by
// id); numbering starts at 1, and a page with "sectionStart" starts again at its first
// number with its "sectionHeader".
QHash<QString, Number> numbering(const QJsonObject& document);

// The table page `pageID` is drawn from: the live layers of its parent page copied beneath
// its own (ids "parent:" + page + ":" + id, links between them following), one level only,
// and the tokens replaced in its text and the copies'. `numbers` saves the walk when many
// pages are prepared from one table. Any other page is left as stored.
QJsonObject prepared(const QJsonObject& document, const QString& pageID,
                     const QHash<QString, Number>* numbers = nullptr);

// prepared() for every live page of the table, on one numbering walk.
QJsonObject preparedAll(const QJsonObject& document);

// The id of the copy of parent layer `id` on page `pageID`.
QString copyID(const QString& pageID, const QString& id);

// What a change of stored nodes changes in the drawn tables `before` and `after`: the
// copies of changed parent layers on the pages that show them too, and everything when a
// page itself changed (its parent, its section or its place in the numbering).
NodeChanges drawnChanges(const NodeChanges& changes, const QJsonObject& before, const QJsonObject& after);

} // namespace PageParents
} // namespace brevant
