#include "collaboration/PublicationRequests.h"

#include "core/BrevantError.h"
#include "model/DocumentSession.h"
#include "model/EditorModel.h"

#include <QHash>
#include <QJsonArray>

namespace brevant::collaboration {

QString productionLabel(const QJsonObject& options)
{
    static const QHash<QString, QString> labels{
        {QStringLiteral("portableType"), QStringLiteral("Portable typography")},
        {QStringLiteral("adapt"), QStringLiteral("Adapt page")},
        {QStringLiteral("table"), QStringLiteral("Insert table")},
        {QStringLiteral("formatStory"), QStringLiteral("Format story")},
        {QStringLiteral("replace"), QStringLiteral("Replace all")},
    };
    return labels.value(options.value(QLatin1StringView("action")).toString(), QStringLiteral("Edit document"));
}

QString styleLabel(const QString& kind, const QString& action)
{
    QString title = kind;
    if (!title.isEmpty())
        title.replace(0, 1, title.at(0).toUpper());
    return title + QStringLiteral(" \u00B7 ") + action;
}

PublicationResult submit(EditorModel& model, const QString& method, const QJsonValue& options, const QString& label)
{
    using Outcome = PublicationResult::Outcome;
    // The model drops a command it cannot take without a word; saying so here keeps the
    // sheet from closing as if the changes were made.
    if (model.readOnly())
        return {Outcome::failed, QStringLiteral("This document is view-only.")};
    if (model.isImageDocument())
        return {Outcome::failed, QStringLiteral("Production tools change layout documents only.")};
    // While a number is scrubbed the model shows commands as previews; the list goes
    // through it then. Otherwise the engine runs the list as it computes it, so that a long
    // one never crosses to here and back.
    if (model.numericScrubbing()) {
        QJsonArray changes;
        try {
            changes = model.session().publication(method, model.document(), options);
        } catch (const BrevantError& error) {
            return {Outcome::failed, error.message()};
        }
        if (changes.isEmpty())
            return {Outcome::nothing, QStringLiteral("No matching changes.")};
        model.command(QJsonObject{{QStringLiteral("type"), QStringLiteral("transaction")},
                                  {QStringLiteral("label"), label},
                                  {QStringLiteral("changes"), changes}});
        return {Outcome::submitted, {}};
    }
    try {
        if (!model.session().publicationCommand(method, model.document(), options, label))
            return {Outcome::nothing, QStringLiteral("No matching changes.")};
    } catch (const BrevantError& error) {
        // The engine refused the list itself: nothing changed, which the sheet says.
        return {Outcome::failed, error.message()};
    }
    return {Outcome::submitted, {}};
}

} // namespace brevant::collaboration
