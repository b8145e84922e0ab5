#pragma once

#include "layers/LayerEffects.h"

#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QCheckBox;
class QMenu;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace brevant {

class EditorModel;
class EffectGrip;
class InspectorFoldBody;
class InspectorToggleHeading;

// One effect of one layer in the Effects tab: its heading with the on/off switch and an
// actions menu, and the controls of its parameters. Holds nothing of the document: every
// refresh reads the layer again, every write is a model command.
class LayerEffectRow : public QWidget {
    Q_OBJECT
public:
    LayerEffectRow(EditorModel* model, QString layerID, const LayerEffect& effect, QWidget* parent = nullptr);
    // `editable`: the document can be edited and the layer is an effect target (worked out
    // once per refresh by the inspector, for all its rows).
    void refresh(bool editable);

    const LayerEffect& effect() const { return m_effect; }
    bool expanded() const { return m_expanded; }
    // Whether the effect can move among the layer's others.
    bool reorderable() const;
    bool editable() const { return m_editable; }
    QCheckBox* toggle() const { return m_toggle; }
    EffectGrip* grip() const { return m_grip; }
    QToolButton* actions() const { return m_actions; }
    QWidget* body() const { return m_controls; }
    // The actions menu's items in their current state (for the menu and the context menu).
    void fillMenu(QMenu* menu, bool contextMenu);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QJsonObject node() const;
    QJsonObject settings() const;
    void patch(const QJsonObject& values, const QString& label);
    void buildControls();
    void addSlider(const QString& key, const QString& title, double lower, double upper, double defaultValue,
                   double multiplier, const QString& unit);

    QPointer<EditorModel> m_model;
    QString m_id;
    const LayerEffect& m_effect;
    bool m_expanded = true;
    bool m_editable = false;
    EffectGrip* m_grip = nullptr;
    QCheckBox* m_toggle = nullptr;
    InspectorToggleHeading* m_heading = nullptr;
    QToolButton* m_actions = nullptr;
    InspectorFoldBody* m_fold = nullptr;
    QWidget* m_controls = nullptr;
    QVBoxLayout* m_controlsLayout = nullptr;
    QList<std::function<void()>> m_updaters;
    // The mask's third control follows "maskType".
    QWidget* m_maskInset = nullptr;
    QWidget* m_maskAngle = nullptr;
    QWidget* m_maskImage = nullptr;
};

} // namespace brevant
