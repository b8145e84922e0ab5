#pragma once

#include <QObject>
#include <QPointer>

namespace brevant {

class EditorModel;

// The views over one editor model that the canvas's features find each other by: the
// floating controls that claim the pointer (registered by CanvasControlRegion and
// BrushPickerRegion) and the canvas that shows the model's pointer. It lives as a child
// object of the model, so that it goes with the model, which itself never reads it.
class ModelViews : public QObject {
    Q_OBJECT

public:
    QPointer<QObject> prompt;
    QPointer<QObject> canvasToolbar;
    QPointer<QObject> toolSettings;
    QPointer<QObject> brushPicker;
    QPointer<QObject> brushRail;
    QPointer<QObject> cursorCanvas;

    // The model's views, made on first use.
    static ModelViews& of(EditorModel& model);
    // The model's views; none when nothing was registered yet.
    static const ModelViews* find(const EditorModel& model);

private:
    explicit ModelViews(EditorModel* model);
};

} // namespace brevant
