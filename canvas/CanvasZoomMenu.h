#pragma once

#include <QFrame>
#include <QPointer>
#include <QString>
#include <QToolButton>
#include <functional>
#include <optional>

class QLineEdit;
class QMenu;
class QPushButton;

namespace brevant {

class EditorModel;

namespace CanvasZoom {
// The canvas's zoom limits as factors (1 is 100 %) and one zoom step.
inline constexpr double kMin = 0.005;
inline constexpr double kMax = 256;
inline constexpr double kStep = 1.2;
// The preset percentages of the menu.
inline constexpr int kPresets[] = {25, 50, 100, 200, 400, 800, 1600, 3200, 6400};

// The zoom as a percentage of the locale: one fraction digit below 10 %, none above
// ("5.0%", "12%", "6400%").
QString label(double zoom);
// The zoom as a percentage with zero or one fraction digit.
QString accessibleValue(double zoom);
// The factor a typed percentage asks for; none outside 0.5…25600 or when not finite.
std::optional<double> customFactor(double percent);
} // namespace CanvasZoom

// The zoom and view options control of the editor toolbar: its label is the canvas
// zoom; its menu asks the canvas to zoom or fit (never setting the zoom itself), opens
// a custom zoom popover and gathers the editor's view switches.
class CanvasZoomMenu : public QToolButton {
    Q_OBJECT

public:
    explicit CanvasZoomMenu(EditorModel* model, QWidget* parent = nullptr);

    // Fills a menu with the items for the model as it is now (the control does so each
    // time its menu opens).
    void fill(QMenu* menu);

    // What fills the "Document View" submenu; the window installs it (the choices live
    // above the canvas). Without it the submenu is left out.
    using DocumentViewItems = std::function<void(QMenu* menu, EditorModel* model)>;
    void setDocumentViewItems(DocumentViewItems items) { m_documentView = std::move(items); }

    // The custom zoom popover.
    void openCustom();
    bool customOpen() const { return m_custom != nullptr && m_custom->isVisible(); }
    double percent() const { return m_percent; }
    QLineEdit* percentField() const { return m_field; }
    QPushButton* applyButton() const { return m_apply; }
    void apply();

private:
    void refreshLabel();
    void requestZoom(bool scale, double factor);
    void percentEdited(const QString& text);

    QPointer<EditorModel> m_model;
    QMenu* m_menu;
    DocumentViewItems m_documentView;
    QPointer<QFrame> m_custom;
    QLineEdit* m_field = nullptr;
    QPushButton* m_apply = nullptr;
    double m_percent = 100;
};

} // namespace brevant
