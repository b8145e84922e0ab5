#pragma once

#include "inspector/InspectorView.h"

#include <QAbstractButton>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace brevant {

class EditorModel;

// What the "Typography" section shows and where its changes go.
namespace TypographyControls {

// The values shown: the caret's style while a text is edited in place, else the primary
// selection's node with its story's typography, else nothing.
QJsonObject node(EditorModel& model);
// The family on the font button: the style of the last run that covers the start of the
// text, else the node's font.
QString selectedFamily(EditorModel& model, const QJsonObject& node);
// One value to the on-canvas editor while it edits, else one "Change typography" patch
// of the primary selection in paragraph layout.
void set(EditorModel& model, const QString& key, const QJsonValue& value);

// Which of the section's groups hold a value other than their defaults.
struct ActiveGroups {
    bool character = false;
    bool language = false;
    bool paragraph = false;
    bool openType = false;
    friend bool operator==(const ActiveGroups&, const ActiveGroups&) = default;
};
ActiveGroups activeGroups(const QJsonObject& node);

// The language tags offered by "Choose language…", in order.
const QStringList& languageTags();
// The tag's language named in `displayLocale` (a BCP 47 tag; the user's locale when
// empty), or the tag itself when no name is known for it.
QString languageName(const QString& tag, const QString& displayLocale = {});

} // namespace TypographyControls

// The "Align" row: five segments writing "align" through the owner's binding. Compared
// by the value it shows, so its owner rebuilds it only when that value changes.
class TextAlignmentControl : public QWidget {
    Q_OBJECT
public:
    TextAlignmentControl(const QString& value, InspectorBinding<QString> selection, QWidget* parent = nullptr);
    const QString& value() const { return m_value; }
    bool operator==(const TextAlignmentControl& other) const { return m_value == other.m_value; }
    // The segments in order: "Auto", left, centre, right, justify.
    const QList<QAbstractButton*>& segments() const { return m_segments; }

private:
    QString m_value;
    InspectorBinding<QString> m_selection;
    QList<QAbstractButton*> m_segments;
};

} // namespace brevant
