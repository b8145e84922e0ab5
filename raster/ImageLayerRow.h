#pragma once
// One row of the image layers panel: the drag handle (with two layers or more), the role icon,
// the layer's name, and its visibility and lock buttons; its context menu deletes the layer.
// The row reads its layer from the compositor by id each time and shows nothing once the id is
// gone. The active layer's row is drawn white and semibold on the accent colour.
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QMenu;
class QToolButton;

namespace brevant {

class RastrelSession;
struct PixelLayer;

class ImageLayerRow : public QWidget {
    Q_OBJECT
public:
    enum class Field { visible, locked };

    ImageLayerRow(RastrelSession* session, QString id, QWidget* parent = nullptr);

    const QString& layerID() const { return m_id; }
    // Shows another layer in this row.
    void setLayerID(const QString& id);
    // Flips the field of the row's layer as one undo step; nothing while saving or once the
    // layer is gone.
    void toggle(Field field);
    // Deletes the row's layer as one undo step; the compositor keeps the last layer.
    void deleteLayer();
    // Fills a context menu with "Delete Image Layer".
    void fillContextMenu(QMenu* menu);
    // Shows the layer as the compositor holds it now.
    void refresh();

    // The symbol of the role icon: film layers "camera.filters", else the active layer
    // "paintbrush.pointed.fill", else "square.3.layers.3d".
    static QString roleSymbol(const PixelLayer& layer, bool active);

    bool active() const { return m_active; }
    QString shownRole() const { return m_role; }
    QLabel* handle() const { return m_handle; }
    QLabel* roleIcon() const { return m_icon; }
    QLabel* nameLabel() const { return m_name; }
    QToolButton* visibilityButton() const { return m_eye; }
    QToolButton* lockButton() const { return m_lock; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    const PixelLayer* layer() const;

    QPointer<RastrelSession> m_session;
    QString m_id;
    QWidget* m_body = nullptr;
    QLabel* m_handle = nullptr;
    QLabel* m_icon = nullptr;
    QLabel* m_name = nullptr;
    QToolButton* m_eye = nullptr;
    QToolButton* m_lock = nullptr;
    // What is shown, so that a refresh draws only what changed.
    bool m_active = false;
    bool m_dark = false;
    QString m_role;
    QString m_eyeSymbol;
    QString m_lockSymbol;
};

} // namespace brevant
