#pragma once

#include "model/EditorModel.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class QVBoxLayout;

namespace brevant {

// Reading the engine's multi-selection section and field records.
namespace MultiInspector {

enum class RowKind { number, choice, boolean, font, colour, text };
RowKind kind(const QJsonObject& field);
// "value", else "fallback", else the empty text.
QJsonValue shownValue(const QJsonObject& field);
// A string as itself, a number in its shortest decimal form.
QString textForm(const QJsonValue& value);

// A section keeps its rows' state while mode and title stay the same.
QString sectionIdentity(const QString& mode, const QJsonObject& section);

// The first field whose key is "fillEnabled" or "strokeEnabled" or ends with "_enabled".
std::optional<QJsonObject> sectionSwitch(const QJsonObject& section);

// The rows of a section: visible fields (count above 0, key not excluded), the caption
// when the first of them reaches fewer than all selected design layers, the position and
// size pairs of "Transform" (a key without a visible field leaves its place empty).
struct Rows {
    std::optional<QString> caption;
    QList<std::pair<std::optional<QJsonObject>, std::optional<QJsonObject>>> pairs;
    QList<QJsonObject> fields;
};
Rows rows(const QJsonObject& section, const QString& excluding, qsizetype selectedDesignLayers);

// Choice rows: "__mixed" first while mixed, then each option's value text and label.
inline const QString mixedTag = QStringLiteral("__mixed");
QList<std::pair<QString, QString>> choiceItems(const QJsonObject& field);
QString choiceSelection(const QJsonObject& field);

} // namespace MultiInspector

// A number row's value: shown as the record's value times its scale, whole for sides and
// points, sent as shown; while its slider is dragged the model scrubs and the row shows
// what the slider set. Outlives re-evaluations of the inspector as long as its key does.
class MultiNumberBinding {
public:
    MultiNumberBinding(EditorModel* model, QString mode);
    ~MultiNumberBinding();
    MultiNumberBinding(const MultiNumberBinding&) = delete;
    MultiNumberBinding& operator=(const MultiNumberBinding&) = delete;

    void setField(const QJsonObject& field) { m_field = field; }
    // The row's title (a compact one where set), which names the slider's undo step.
    void setTitle(const QString& title) { m_title = title; }
    void setConstrain(bool constrain) { m_constrain = constrain; }
    double value() const;
    void set(double number);
    // Called with true when a slider drag starts and false when it ends.
    void sliderEditing(bool started);
    bool tracking() const { return m_tracking; }

private:
    QPointer<EditorModel> m_model;
    QString m_mode;
    QJsonObject m_field;
    QString m_title;
    bool m_constrain = false;
    bool m_tracking = false;
    std::optional<double> m_draft;
};

// The text row's commit rules: applied at most once per edit, on Return or when the
// focus leaves after typing.
class MultiTextEdit {
public:
    explicit MultiTextEdit(std::function<void(const QString&)> apply) : m_apply(std::move(apply)) { }
    QString shown(const QString& value, bool mixed) const;
    void focusIn(const QString& value, bool mixed);
    void edit(const QString& text);
    void submit();
    void focusOut();
    bool focused() const { return m_focused; }

private:
    std::function<void(const QString&)> m_apply;
    QString m_draft;
    bool m_dirty = false;
    bool m_focused = false;
};

// The inspector of the properties a multi-selection shares, built from the engine's
// records for a fixed mode; sections and rows are kept by identity across rebuilds.
class MultiInspectorControls : public QWidget {
    Q_OBJECT
public:
    MultiInspectorControls(EditorModel* model, QString mode, QWidget* parent = nullptr);
    ~MultiInspectorControls() override;

    // Asks the engine again (memoised) and updates the sections.
    void rebuild();
    bool constrain() const { return m_constrain; }
    void setConstrain(bool constrain);

    // The section widget of a title, if shown (for tests and hosts).
    QWidget* section(const QString& title) const;

private:
    class Section;
    QPointer<EditorModel> m_model;
    QString m_mode;
    bool m_constrain = false;
    QVBoxLayout* m_layout = nullptr;
    QHash<QString, Section*> m_sections;
};

} // namespace brevant
