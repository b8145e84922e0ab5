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
// operations. The pencil's brush settings belong to a feature that is not built yet;
// its case shows nothing.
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

    Contents shown() const { return shown_; }
    QLabel* titleLabel() const { return title_; }
    QSpinBox* sidesField() const { return sides_; }
    QSlider* innerRatioSlider() const { return ratio_; }
    QAbstractButton* doneButton() const { return done_; }
    // "Fonts…" while text is edited in place and a font picker is there to open.
    QAbstractButton* fontsButton() const { return fonts_; }
    // The two crop target buttons: "Image" (false) and "Crop Frame" (true).
    QAbstractButton* cropButton(bool frame) const { return frame ? cropFrame_ : cropImage_; }

private:
    void refresh();
    void rebuild();
    void refreshValues();

    QPointer<EditorModel> model_;
    CanvasToolbarEdge edge_;
    ToolStack* stack_;
    QString key_;
    Contents shown_ = Contents::none;
    OncePerTurn refreshSoon_{this, [this] { refresh(); }};
    QLabel* title_ = nullptr;
    QSpinBox* sides_ = nullptr;
    QSlider* ratio_ = nullptr;
    QAbstractButton* done_ = nullptr;
    QAbstractButton* fonts_ = nullptr;
    QAbstractButton* cropImage_ = nullptr;
    QAbstractButton* cropFrame_ = nullptr;
};

} // namespace brevant
