#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <optional>

namespace brevant {

class EditorModel;

// What the inspector knows of the single selected component instance (or one layer of
// it): its override rows and, for a member, the rows by property key, so that each field
// can mark itself as overridden.
struct ComponentInspectorContext {
    QPointer<EditorModel> model;
    QJsonArray rows;
    QHash<QString, QJsonObject> fields; // empty while the instance itself is selected

    // The context of the current selection, or none. Asked on every inspector refresh:
    // the answer is kept while the document revision and the selection stay the same.
    static std::optional<ComponentInspectorContext> selection(EditorModel& model);
};

} // namespace brevant
