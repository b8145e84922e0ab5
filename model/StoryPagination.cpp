/*
 * Finds by trial how many pages an overflowing story needs, then submits them as one transaction.
 * Each round asks the session for the changes that add one page more, lays them over a copy of the
 * table and measures the text there. The command comes after the loop, so an error in any round
 * adds no pages at all.
 */
#include "model/StoryPagination.h"

#include "core/BrevantError.h"
#include "core/NodeAccess.h"
#include "model/DocumentSession.h"
#include "model/EditorModel.h"
#include "text/TextFlow.h"

#include <QJsonArray>
#include <QUuid>

namespace brevant {

namespace {

// A story that still overflows with 20 pages gets those 20.
constexpr int maxPages = 20;

// The table with a change list laid over it, as the transaction would write it.
QJsonObject applied(QJsonObject document, const QJsonArray& changes)
{
    for (const QJsonValue& value : changes) {
        const QJsonObject change = value.toObject();
        const QString id = change.value(u"id").toString(), key = change.value(u"key").toString();
        if (id.isEmpty() || key.isEmpty())
            continue;
        // An id the table lacks starts as an empty object, so added nodes are built up key by key.
        QJsonObject node = document.value(id).toObject();
        if (change.contains(u"value"))
            node.insert(key, change.value(u"value"));
        else
            node.remove(key);
        document.insert(id, node);
    }
    return document;
}

} // namespace

int paginateStory(EditorModel& model, const QString& story)
{
    if (model.readOnly() || model.isImageDocument())
        return 0;
    const QJsonObject document = model.document();
    const QString root = TextFlow::root(document, story);
    const QJsonObject node = document.value(root).toObject();
    // A missing root reads as an empty object and fails the kind test.
    if (text(node, u"kind") != u"text" || flag(node, u"deleted") || !flag(node, u"autoPaginate"))
        return 0;
    if (!TextFlow::overflows(document, root))
        return 0;
    const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    QJsonArray changes;
    int count = 0;
    try {
        // Measured on a copy with the new pages laid over it, one more each time.
        while (count < maxPages) {
            ++count;
            // Each request starts from the same document with the full count, so its list replaces
            // the previous one. If 1 and 2 pages overflow and 3 fit, only the list for 3 is
            // submitted.
            changes = model.session().publication(QStringLiteral("production"), document,
                                                  QJsonObject{{QStringLiteral("action"), QStringLiteral("paginate")},
                                                              {QStringLiteral("story"), root},
                                                              {QStringLiteral("count"), count},
                                                              {QStringLiteral("id"), token}});
            if (!TextFlow::overflows(applied(document, changes), root))
                break;
        }
    } catch (const BrevantError& error) {
        model.setErrorMessage(error.message());
        return 0;
    }
    if (changes.isEmpty())
        return 0;
    model.command(QJsonObject{{QStringLiteral("type"), QStringLiteral("transaction")},
                              {QStringLiteral("label"), QStringLiteral("Add pages for overflowing text")},
                              {QStringLiteral("changes"), changes}});
    return count;
}

} // namespace brevant
