#pragma once

#include "canvas/CanvasToolbarEdge.h"
#include "canvas/OncePerTurn.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class QAbstractButton;
class QLabel;
class QSlider;
class QSpinBox;

namespace brevant {

class EditorModel;

// The content of the palette's tool settings strip: the few controls of what the user
// is doing on the canvas now. It only sets the model's properties and calls its
// operations. The pencil shows the brush picker registered with BrushPickerRegion, when
// there is one.
class EditingContextBar : public QWidget {
    Q_OBJECT

public:
    // The first case that holds decides.
    enum class Contents { none, image, page, pencil, points, shape, text };
    static Contents contents(EditorModel& model);
    // The name above the controls while an image is edited in place or the direct
    // selection tool is chosen, when the primary selection is in the document.
    static std::optional<QString> title(EditorModel& model);

    EditingContextBar(EditorModel* model, CanvasToolbarEdge edge, QWidget* parent = nullptr);

    Contents shown() const { return m_shown; }
    QLabel* titleLabel() const { return m_title; }
    QSpinBox* sidesField() const { return m_sides; }
    QSlider* innerRatioSlider() const { return m_ratio; }
    QAbstractButton* doneButton() const { return m_done; }
    // "Fonts…" while text is edited in place and a font picker is there to open.
    QAbstractButton* fontsButton() const { return m_fonts; }
    // The two crop target buttons: "Image" (false) and "Crop Frame" (true).
    QAbstractButton* cropButton(bool frame) const { return frame ? m_cropFrame : m_cropImage; }

private:
    void refresh();
    void rebuild();
    void refreshValues();

    QPointer<EditorModel> m_model;
    CanvasToolbarEdge m_edge;
    ToolStack* m_stack;
    QString m_key;
    Contents m_shown = Contents::none;
    OncePerTurn m_refreshSoon{this, [this] { refresh(); }};
    QLabel* m_title = nullptr;
    QSpinBox* m_sides = nullptr;
    QSlider* m_ratio = nullptr;
    QAbstractButton* m_done = nullptr;
    QAbstractButton* m_fonts = nullptr;
    QAbstractButton* m_cropImage = nullptr;
    QAbstractButton* m_cropFrame = nullptr;
};

} // namespace brevant
