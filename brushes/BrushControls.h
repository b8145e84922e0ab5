#pragma once
// The pencil's brush strip along the canvas palette edge: the vector brush library button,
// the size and opacity rails, the brush colour and a popover of the brush's pressure,
// stabilisation and taper. Every change writes the whole brush back to the model.
#include "brushes/BrushLibraryButton.h"
#include "brushes/ToolbarBrushControls.h"
#include "canvas/CanvasToolbarEdge.h"

#include <QColorDialog>
#include <QColorSpace>
#include <QFrame>
#include <QPointer>
#include <QSlider>
#include <QWidget>

#include <array>
#include <functional>

class QToolButton;

namespace brevant {

class EditorModel;

class BrushControls : public QWidget {
    Q_OBJECT
public:
    BrushControls(EditorModel* model, CanvasToolbarEdge edge, QWidget* parent = nullptr);
    ~BrushControls() override;

    // Makes the pencil's tool settings show this strip, and registers the raster session's
    // brush widgets.
    static void install();

    BrushLibraryButton* libraryButton() const { return m_library; }
    ToolbarBrushControls* toolbarControls() const { return m_controls; }
    QToolButton* colourWell() const { return m_colour; }
    QToolButton* settingsButton() const { return m_settings; }
    // The colour dialog while open.
    QColorDialog* colourDialog() const { return m_dialog; }
    // Writes a colour given in `space` to the brush as sRGB "#RRGGBB".
    void chooseColour(const QColor& colour, const QColorSpace& space = QColorSpace(QColorSpace::SRgb));

    bool showDynamics() const { return m_popover != nullptr; }
    void setShowDynamics(bool shown);
    QFrame* popover() const { return m_popover; }
    // The popover's "Pressure", "Stabilization" and "Taper" sliders (0…1000 for 0…1).
    QSlider* slider(int row) const;
    BrushStylePicker* stylePicker() const { return m_stylePicker; }

private:
    void refresh();
    void writeBrush(const std::function<void(BrushSettings&)>& change);
    void openColourDialog();

    QPointer<EditorModel> m_model;
    BrushLibraryButton* m_library = nullptr;
    ToolbarBrushControls* m_controls = nullptr;
    QToolButton* m_colour = nullptr;
    QToolButton* m_settings = nullptr;
    QPointer<QColorDialog> m_dialog;
    QPointer<QFrame> m_popover;
    std::array<QPointer<QSlider>, 3> m_sliders;
    QPointer<BrushStylePicker> m_stylePicker;
};

} // namespace brevant
