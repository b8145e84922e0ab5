#pragma once

#include "canvas/CanvasToolbarEdge.h"
#include "canvas/OncePerTurn.h"
#include "canvas/ToolbarCommand.h"

#include <QFrame>
#include <QHash>
#include <QList>
#include <QMenu>
#include <QPointer>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <optional>

class QBoxLayout;
class QHBoxLayout;

namespace brevant {

class EditorModel;

// A tool button whose double-click opens the shortcut panel of its command.
class ShortcutToolButton : public QToolButton {
    Q_OBJECT

public:
    using QToolButton::QToolButton;
    std::optional<ToolbarCommand> command;
    QPointer<QFrame> shortcutEditor;

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

// One tool group: the tool button and, for a group with several tools, a chevron that
// opens their menu at once on mouse-down. Its look follows the palette's edge.
class DrawingToolGroup : public QWidget {
    Q_OBJECT

public:
    // A group with a menu title gets the chevron.
    explicit DrawingToolGroup(const std::optional<QString>& menuTitle, QWidget* parent = nullptr);

    ShortcutToolButton* primary() const { return m_primary; }
    QToolButton* disclosure() const { return m_disclosure; }
    CanvasToolbarEdge edge() const { return m_edge; }
    void setEdge(CanvasToolbarEdge edge);
    bool hovered() const { return m_hovered; }
    // The chevron's menu (owned by the caller).
    void setVariantMenu(QMenu* menu) { m_menu = menu; }
    QMenu* variantMenu() const { return m_menu; }

    // Where the variant menu of a given size opens, in the group's coordinates: 6
    // points beside a group on a left or right edge, above it on the bottom edge and
    // below it on the top edge.
    QPoint variantMenuPosition(QSize menuSize) const;
    void showVariants();
    // Tints and background from the button's state and the hover.
    void updateAppearance();
    // The leading margin on a vertical edge (0 elsewhere).
    int margin() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QHBoxLayout* m_layout;
    ShortcutToolButton* m_primary;
    QToolButton* m_disclosure = nullptr;
    QPointer<QMenu> m_menu;
    CanvasToolbarEdge m_edge = CanvasToolbarEdge::bottom;
    bool m_hovered = false;
    QColor m_tint;
};

// The palette's design tools: one group per tool group of the editor layout, following
// the model. The groups are made once; their buttons and menus are rebuilt only when
// the tool, the remembered shape or path tool, the read-only state, the commenting
// right or a shortcut letter changed, so an ordinary document edit costs nothing here.
class DrawingTools : public QWidget {
    Q_OBJECT

public:
    DrawingTools(EditorModel* model, CanvasToolbarEdge edge, QWidget* parent = nullptr);
    ~DrawingTools() override;

    const QList<DrawingToolGroup*>& groups() const { return m_groups; }
    void setEdge(CanvasToolbarEdge edge);
    CanvasToolbarEdge edge() const { return m_edge; }

    // Brings the buttons up to date with the model; the model's changes call it once per
    // event-loop turn.
    void refresh();
    // How often the groups were rebuilt.
    int rebuilds() const { return m_rebuilds; }
    EditorTool shapeTool() const { return m_shape; }
    EditorTool pathTool() const { return m_path; }
    // The tool a group's button stands for now.
    EditorTool currentTool(int group) const;

    // The button and menu actions.
    void selectTool(int group);
    void chooseVariant(const QString& raw);

private:
    void rebuild();
    QMenu* menu(const QList<EditorTool>& tools);

    QPointer<EditorModel> m_model;
    QBoxLayout* m_layout;
    QList<DrawingToolGroup*> m_groups;
    CanvasToolbarEdge m_edge;
    EditorTool m_shape = EditorTool::rect;
    EditorTool m_path = EditorTool::pen;
    QString m_presentation;
    QHash<QString, QString> m_lastKeys;
    int m_rebuilds = 0;
    OncePerTurn m_refreshSoon{this, [this] { refresh(); }};
};

// One group of raster tools for the raster paint toolbar: the button stands for
// `primary`, the chevron's menu lists `tools` with their letters. The menu items are
// made once; updates retitle them and set their states.
class PaintToolGroup : public DrawingToolGroup {
    Q_OBJECT

public:
    PaintToolGroup(const QString& title, PaintTool primary, const QList<PaintTool>& tools,
                   std::function<void(PaintTool)> choose, QWidget* parent = nullptr);
    ~PaintToolGroup() override;

    // Brings the group up to date with the session's tool, the edge and the letters.
    void refresh(PaintTool active, CanvasToolbarEdge edge);
    // A menu item's title: the tool, two spaces, a middle dot, two spaces and its letter.
    static QString itemTitle(PaintTool tool);

private:
    PaintTool m_primary;
    PaintTool m_active;
    std::function<void(PaintTool)> m_choose;
};

} // namespace brevant
