#pragma once
// The raster inspector: the right-hand inspector's column while a raster session is open. It
// shows the current tool and the image size, then what the tool uses: the brush (name, library,
// size, opacity, flow, hardness), the paint colour, the fill opacity, the tool's options, the
// selection commands and, while the image layers panel is not on screen, the active layer's
// film effect menu and settings. It edits session state (brush, selection) and, through the
// embedded views, the layers; it writes nothing into the document itself.
#include "raster/FilmEffectMenu.h"
#include "raster/ImageLayerSettings.h"

#include <QPointer>
#include <QPushButton>
#include <QWidget>

class QLabel;
class QScrollArea;

namespace brevant {

class EditorModel;
class RastrelSession;
struct BrushSettings;

class RastrelInspector : public QWidget {
    Q_OBJECT
public:
    // `layersVisible`: the image layers panel is on screen (the sidebar is shown and the
    // interface is not hidden).
    RastrelInspector(RastrelSession* session, bool layersVisible, QWidget* parent = nullptr);

    // Registers the inspector with the editor's inspector view.
    static void install();
    // The inspector as its host shows it: for the model's open session, disabled while the
    // document is read-only or the session saves. None without a raster session.
    static QWidget* hosted(EditorModel& model, bool layersVisible, QWidget* parent);

    // The brush opacity shown and edited: 1 when the brush has none.
    static double opacity(const BrushSettings& brush);

    // Makes the rows for the session's tool again now.
    void rebuild();
    bool layersVisible() const { return m_layersVisible; }

    QLabel* toolTitle() const { return m_title; }
    QLabel* imageSize() const { return m_size; }
    // The scroll area's column, whose direct children are the rows in order.
    QWidget* content() const { return m_content; }
    QPushButton* selectAllButton() const { return m_selectAll; }
    QPushButton* invertButton() const { return m_invert; }
    QPushButton* deselectButton() const { return m_deselect; }
    FilmEffectMenu* effectMenu() const { return m_effects; }
    ImageLayerSettings* layerSettings() const { return m_settings; }

private:
    void refreshHeader();
    void refreshSelection();

    QPointer<RastrelSession> m_session;
    bool m_layersVisible;
    QLabel* m_icon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_size = nullptr;
    QScrollArea* m_scroll = nullptr;
    QPointer<QWidget> m_content;
    QPointer<QPushButton> m_selectAll;
    QPointer<QPushButton> m_invert;
    QPointer<QPushButton> m_deselect;
    QPointer<FilmEffectMenu> m_effects;
    QPointer<ImageLayerSettings> m_settings;
};

} // namespace brevant
