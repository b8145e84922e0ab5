#pragma once

#include <QHash>
#include <QSet>
#include <optional>
#include <QPointer>
#include <QString>
#include <QWidget>

class QCheckBox;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace brevant {

class EditorModel;
class EffectStack;
class InspectorMenu;
class InspectorSection;
class LayerEffectRow;
class MultiInspectorControls;

// Whether any visible layer of the render document shows a colour or image adjustment;
// worked out once per document revision.
bool hasAdjustments(EditorModel& model);

// The Effects tab: adding effects by category, copying and pasting them, the preview
// without adjustments, and either the shown layer's effect rows or, for several layers,
// the sections they share.
class LayerEffectsInspector : public QWidget {
    Q_OBJECT
public:
    explicit LayerEffectsInspector(EditorModel* model, QWidget* parent = nullptr);
    void refresh();

    QToolButton* addEffect() const { return m_add; }
    QToolButton* actions() const { return m_actions; }
    QCheckBox* preview() const { return m_preview; }
    QCheckBox* enableAdjustments() const { return m_enable; }
    InspectorSection* compositing() const { return m_compositing; }
    EffectStack* stack() const { return m_stack; }
    // The rows shown for the layer, the extrusion first.
    QList<LayerEffectRow*> rows() const;
    // The actions menu's items as they are now.
    void fillActions();
    void fillAddMenu();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    QPointer<EditorModel> m_model;
    QToolButton* m_add = nullptr;
    QToolButton* m_actions = nullptr;
    QCheckBox* m_preview = nullptr;
    QLabel* m_orderNote = nullptr;
    QLabel* m_multiNote = nullptr;
    QLabel* m_emptyNote = nullptr;
    MultiInspectorControls* m_multi = nullptr;
    QWidget* m_single = nullptr;
    QCheckBox* m_enable = nullptr;
    QWidget* m_enableSection = nullptr;
    QWidget* m_extrusion = nullptr;
    QVBoxLayout* m_extrusionLayout = nullptr;
    EffectStack* m_stack = nullptr;
    QVBoxLayout* m_stackLayout = nullptr;
    InspectorSection* m_compositing = nullptr;
    InspectorMenu* m_blend = nullptr;
    QLabel* m_adjustmentNote = nullptr;
    QString m_shownLayer;
    std::optional<bool> m_editable; // whether the selection has effect targets
    int m_editableRevision = -1;
    QSet<QString> m_editableSelection;
    QHash<QString, LayerEffectRow*> m_rows; // by effect id, while the shown layer stays
};

} // namespace brevant
