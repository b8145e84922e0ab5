#pragma once
// The guide tools of a selected page in the editing context bar: one button per kind of
// layout guides, coloured while the kind is shown, each opening the kind's settings
// popover. At most one popover is open; the tools are made again for every current page.
#include "canvas/CanvasToolbarEdge.h"
#include "canvas/GuideSettings.h"
#include "pages/LayoutGuides.h"

#include <QJsonObject>
#include <QPointer>
#include <QWidget>

#include <optional>

class QToolButton;

namespace brevant {

class EditorModel;

class ArtboardGuideTools : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMinimumSide = 36;

    ArtboardGuideTools(EditorModel* model, CanvasToolbarEdge edge, QWidget* parent = nullptr);
    ~ArtboardGuideTools() override;

    // The page's own "layoutGuides" text as an object; empty when it is empty or no object.
    static QJsonObject parsedSettings(const QString& text);

    QToolButton* button(GuideKind kind) const { return m_buttons[int(kind)]; }
    // The kind whose popover is open.
    std::optional<GuideKind> active() const { return m_active; }
    // Opens the kind's popover (closing another), or closes the open one.
    void setActive(std::optional<GuideKind> kind);
    GuideSettings* popover() const { return m_popover; }

private:
    void refresh();

    QPointer<EditorModel> m_model;
    CanvasToolbarEdge m_edge;
    std::optional<GuideKind> m_active;
    QToolButton* m_buttons[3] = {nullptr, nullptr, nullptr};
    QPointer<GuideSettings> m_popover;
    QString m_shown;
};

} // namespace brevant
