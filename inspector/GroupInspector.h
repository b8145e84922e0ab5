#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace brevant {

class AlignmentControlsView;
class ComponentInstanceControls;
class EditorModel;
class InspectorSection;
class SelectionArrangeControls;

// The Design tab of a group: its role (main component, instance or plain group) with the
// component actions, the shape mask, the instance controls, position, size and rotation,
// alignment and arrangement. Everything is read from the model on each refresh.
class GroupInspector : public QWidget {
    Q_OBJECT
public:
    GroupInspector(EditorModel* model, QWidget* parent = nullptr);
    // `id`: the group shown.
    void refresh(const QString& id);

    InspectorSection* roleSection() const { return m_role; }
    InspectorSection* maskSection() const { return m_mask; }
    QLineEdit* nameField() const { return m_name; }
    // The image repositioning the mask section offers, where the raster session provides
    // one; none until then, and the control is not shown.
    using Reposition = std::function<void(EditorModel&, const QString& imageID)>;
    static void setReposition(Reposition reposition);

private:
    QPointer<EditorModel> m_model;
    QString m_id;
    InspectorSection* m_role = nullptr;
    QLineEdit* m_name = nullptr;
    QLabel* m_nameNote = nullptr;
    QPushButton* m_insert = nullptr;
    QPushButton* m_create = nullptr;
    QPushButton* m_ungroup = nullptr;
    InspectorSection* m_mask = nullptr;
    QPushButton* m_reposition = nullptr;
    QToolButton* m_repositionMenu = nullptr;
    ComponentInstanceControls* m_instance = nullptr;
    InspectorSection* m_transform = nullptr;
    QList<std::function<void()>> m_transformUpdaters;
    AlignmentControlsView* m_alignment = nullptr;
    SelectionArrangeControls* m_arrange = nullptr;
};

} // namespace brevant
