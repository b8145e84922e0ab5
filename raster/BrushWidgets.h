#pragma once
// The brush engine's widgets for the raster session's paint toolbar and inspector. The brush
// engine lives in the folder above this one, so it registers them at start-up; until then
// the session keeps its plain size and opacity fields.
#include "canvas/CanvasToolbarEdge.h"
#include "canvas/ToolbarCommand.h"
#include "model/BrushSettings.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

namespace brevant {

class EditorModel;

class BrushWidgets {
public:
    using Get = std::function<BrushSettings()>;
    using Set = std::function<void(const BrushSettings&)>;
    // The smudge tool's strength, 0…1.
    struct Strength {
        std::function<double()> get;
        std::function<void(double)> set;
    };

    virtual ~BrushWidgets() = default;
    // The pixel brush library button; a chosen brush keeps the bound colour.
    virtual QWidget* libraryButton(Get get, Set set, QList<BrushSettings> presets, EditorModel* model,
                                   QWidget* parent) = 0;
    // The size rail (for tools that paint with the brush) and the opacity or strength rail.
    virtual QWidget* toolbarControls(EditorModel* model, Get get, Set set, std::optional<Strength> strength,
                                     PaintTool tool, CanvasToolbarEdge edge, QWidget* parent) = 0;
    // The "Brush Controls" style choice for a brush settings menu.
    virtual QWidget* stylePicker(QWidget* parent) = 0;
};

namespace RasterServices {
namespace detail {
inline BrushWidgets*& registeredBrushWidgets()
{
    static BrushWidgets* widgets = nullptr;
    return widgets;
}
} // namespace detail
// None until the brush engine registers its widgets. Not owned.
inline BrushWidgets* brushWidgets() { return detail::registeredBrushWidgets(); }
inline void setBrushWidgets(BrushWidgets* widgets) { detail::registeredBrushWidgets() = widgets; }
} // namespace RasterServices

} // namespace brevant
