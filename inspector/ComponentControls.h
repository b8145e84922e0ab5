#pragma once

#include "model/ComponentOverrides.h"

#include <QColor>
#include <QJsonObject>
#include <QPointer>
#include <QToolButton>
#include <QWidget>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace brevant {

class EditorModel;
class InspectorDisclosure;
class InspectorSection;

namespace ComponentInspector {
// The context the inspector sets on its content for every field inside (none: no
// instance is inspected).
void setContext(QWidget* widget, std::shared_ptr<const ComponentInspectorContext> context);
std::shared_ptr<const ComponentInspectorContext> context(const QWidget* widget);

// The colour a value text names: "#RGB" expanded, "#RRGGBB", "#RRGGBBAA" with its
// alpha; none for any other text (shown as text).
std::optional<QColor> swatchColour(const QString& text);

} // namespace ComponentInspector

// The override dot of one row: a menu to push the override into the main component
// or to drop it.
class ComponentOverrideMenu : public QToolButton {
    Q_OBJECT

public:
    ComponentOverrideMenu(EditorModel* model, QWidget* parent = nullptr);
    void setModel(EditorModel* model) { m_model = model; }
    void setRow(const QJsonObject& row);
    const QJsonObject& row() const { return m_row; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuildMenu();
    QPointer<EditorModel> m_model;
    QJsonObject m_row;
};

// A field that edits one node key, with the 16-point gutter in front of it while a
// component instance is inspected and the override dot there when the key is
// overridden. refresh() follows the context the inspector set.
class ComponentPropertyGutter : public QWidget {
    Q_OBJECT

public:
    ComponentPropertyGutter(QWidget* field, QString key, QWidget* parent = nullptr);
    void refresh();
    const QString& key() const { return m_key; }
    ComponentOverrideMenu* dot() const { return m_dot; }
    bool showsGutter() const;

private:
    QString m_key;
    QWidget* m_gutter = nullptr;
    ComponentOverrideMenu* m_dot = nullptr;
};

namespace ComponentProperty {
// Wraps `field` (which then knows its key) and returns the wrapper to lay out.
QWidget* wrap(QWidget* field, const QString& key);
// Brings every wrapper under `root` up to the context set there.
void refreshAll(QWidget* root);
} // namespace ComponentProperty

// The "Component instance" section: the way to the main component, the overrides of the
// selection with their values, "Reset All" and the component actions.
class ComponentInstanceControls : public QWidget {
    Q_OBJECT

public:
    explicit ComponentInstanceControls(EditorModel* model, QWidget* parent = nullptr);
    void refresh();
    InspectorDisclosure* overrides() const { return m_overrides; }

private:
    QPointer<EditorModel> m_model;
    InspectorSection* m_section = nullptr;
    QPushButton* m_main = nullptr;
    InspectorDisclosure* m_overrides = nullptr;
    QLabel* m_empty = nullptr;
    QWidget* m_rows = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    QPushButton* m_resetAll = nullptr;
    QToolButton* m_actions = nullptr;
    QAction* m_detach = nullptr;
    std::optional<QString> m_shownInstance;
    bool m_instanceSelected = false;
    QJsonArray m_shownRows;
};

// The image's mask control: edit or remove the mask of a mask group, else a menu of the
// shapes that can mask the image (nothing when there are none).
class ImageShapeMaskMenu : public QWidget {
    Q_OBJECT

public:
    explicit ImageShapeMaskMenu(EditorModel* model, QWidget* parent = nullptr);
    void refresh(const QString& imageID);

private:
    QPointer<EditorModel> m_model;
    QPushButton* m_edit = nullptr;
    QPushButton* m_remove = nullptr;
    QToolButton* m_shapes = nullptr;
};

} // namespace brevant
