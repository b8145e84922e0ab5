#pragma once
// The image layers panel: the left sidebar's column while a raster session is open. It names
// the image, switches between painting in the layout and in the isolated view, adds paint and
// film effect layers, lists the layers top first (visibility, lock, choice, drag reordering,
// deletion), shows the active layer's settings, reports the writing of the painting into the
// document and starts the exports. It keeps nothing of its own: every rebuild reads the session
// and its compositor, and every change goes through their guarded operations. The whole panel
// is disabled while the session saves.
#include <QJsonObject>
#include <QList>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QPushButton;
class QTabBar;
class QToolButton;

namespace brevant {

class EditorModel;
class FilmEffectMenu;
class ImageLayerRow;
class ImageLayerSettings;
class RastrelSession;

// The panel's layer list: the rows it was built from, and drops turned into row moves.
class ImageLayerList : public QListWidget {
    Q_OBJECT
public:
    // The drag's data: the ids of the dragged rows, one per line.
    static inline const QString mimeType = QStringLiteral("application/x-brevant-image-layer-ids");

    explicit ImageLayerList(QWidget* parent = nullptr);

    // The ids the rows were built from, top first.
    const QStringList& ids() const { return m_ids; }
    void setIDs(QStringList ids) { m_ids = std::move(ids); }
    // The drag data of the rows at `rows`.
    QMimeData* dragData(const QList<int>& rows) const;
    // Where a drop at `position` (viewport coordinates) puts the dragged rows: before the row
    // under it, after it in the row's lower half, and at the end below the last row.
    int destination(QPoint position) const;

Q_SIGNALS:
    // Rows dropped: their offsets and the offset they move before.
    void rowsDropped(const QList<int>& sourceOffsets, int destination);

protected:
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QStringList m_ids;
};

class RastrelLayers : public QWidget {
    Q_OBJECT
public:
    RastrelLayers(RastrelSession* session, int headerButtonSize, QWidget* parent = nullptr);
    ~RastrelLayers() override;

    // The sidebar's panel for the model's open session, with 24-point header buttons; none
    // without a raster session.
    static QWidget* panel(EditorModel* model, QWidget* parent);

    // The image's name: the original node's "name" when it is text, else "Image".
    static QString imageName(const QJsonObject& original);
    // The text of the layered file import's confirmation.
    static QString importMessage(const QStringList& warnings);
    static inline const QString importTitle = QStringLiteral("Import PSD Layers?");

    // Shows the session as it is now; publishes of the session arrive here on the next turn.
    void rebuild();
    int rebuilds() const { return m_rebuilds; }
    // Hands a drop of the rows at `sourceOffsets` before `destination` to the session, with
    // the ids the rows were built from; the list is rebuilt either way.
    void drop(const QList<int>& sourceOffsets, int destination);

    QToolButton* backButton() const { return m_back; }
    QWidget* titleBlock() const { return m_titleBlock; }
    QLabel* nameLabel() const { return m_name; }
    QToolButton* addButton() const { return m_add; }
    QTabBar* viewPicker() const { return m_view; }
    FilmEffectMenu* effectMenu() const { return m_effects; }
    ImageLayerList* list() const { return m_list; }
    // The row of `id`, if it is listed.
    ImageLayerRow* row(const QString& id) const;
    ImageLayerSettings* settings() const { return m_settings; }
    QLabel* saveError() const { return m_saveError; }
    QPushButton* retryButton() const { return m_retry; }
    QLabel* messageLabel() const { return m_message; }
    QPushButton* exportPNGButton() const { return m_exportPNG; }
    QPushButton* importPSDButton() const { return m_importPSD; }
    QPushButton* exportPSDButton() const { return m_exportPSD; }
    // The confirmation of a layered file waiting to replace the painting, while it is shown.
    QMessageBox* importAlert() const { return m_alert; }

private:
    void scheduleRebuild();
    void selectionChosen();
    void selectActiveRow();
    void followPendingPSD();

    QPointer<RastrelSession> m_session;
    int m_buttonSize;
    bool m_rebuildPending = false;
    int m_rebuilds = 0;

    QToolButton* m_back = nullptr;
    QWidget* m_titleBlock = nullptr;
    QLabel* m_name = nullptr;
    QToolButton* m_add = nullptr;
    QWidget* m_viewRow = nullptr;
    QTabBar* m_view = nullptr;
    FilmEffectMenu* m_effects = nullptr;
    ImageLayerList* m_list = nullptr;
    ImageLayerSettings* m_settings = nullptr;
    QWidget* m_errorBlock = nullptr;
    QLabel* m_saveError = nullptr;
    QPushButton* m_retry = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_exportPNG = nullptr;
    QPushButton* m_importPSD = nullptr;
    QPushButton* m_exportPSD = nullptr;
    QPointer<QMessageBox> m_alert;
};

} // namespace brevant
