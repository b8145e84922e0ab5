#pragma once
// The art library's panel: the toolbar button and its popover, the search with its kind
// filter, the grouped result grid with the item previews, and placing the chosen item.
// A panel is built each time the popover opens and keeps nothing after it closes.
#include <QAbstractScrollArea>
#include <QHash>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QPainterPath>
#include <QPen>
#include <QPointer>
#include <QSet>
#include <QToolButton>
#include <QTransform>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QButtonGroup;
class QFrame;
class QLabel;
class QLineEdit;

namespace brevant {

class Cancellation;
class EditorModel;
class SerialQueue;

// The picture of one library item in its tile.
namespace LibraryPreview {
inline constexpr double kTileHeight = 78;
inline constexpr double kIconBox = 40;
inline constexpr int kMaxTextureSide = 420;

// The colour under a paper's texture: kraft brown for "kraft", light paper otherwise.
QColor swatch(const QJsonObject& item);

// How an icon is drawn in a tile: its path already mapped into the tile, and either the
// fill colour or the stroking pen. `drawn` is false when there is no usable path.
struct IconDrawing {
    bool drawn = false;
    QTransform transform;
    QPainterPath path;
    std::optional<QColor> fill;
    QPen pen;
};
IconDrawing icon(const QJsonObject& item, const QRectF& tile, const QColor& foreground);

// The tile's rounded picture; `paper` is the decoded texture (null until loaded).
void paint(QPainter& painter, const QRectF& tile, const QJsonObject& item, const QImage& paper,
           const QPalette& palette);

// The texture of a paper file as a thumbnail of at most kMaxTextureSide pixels on its
// longer side; null when the file cannot be opened or decoded. Any thread.
QImage decodeTexture(const QString& file);
} // namespace LibraryPreview

// The result list: groups of tiles in three columns, painted only where visible.
class ArtLibraryGrid : public QAbstractScrollArea {
    Q_OBJECT

public:
    struct Group {
        QString title;
        QList<QJsonObject> items;
    };

    explicit ArtLibraryGrid(bool danish, QWidget* parent = nullptr);
    ~ArtLibraryGrid() override;

    // The groups shown, and the line shown when there are none (empty for no line).
    void setContent(QList<Group> groups, QString emptyLine);
    const QList<Group>& groups() const { return m_groups; }
    const QString& emptyLine() const { return m_empty; }

    // A tile's rectangle (preview and caption) in viewport coordinates.
    QRect tileRect(int group, int index) const;
    // The item of the tile under a viewport point.
    std::optional<QJsonObject> itemAt(const QPoint& point) const;
    // The tooltip of the tile under a viewport point, as plain text.
    QString toolTipAt(const QPoint& point) const;
    // Distance from one row of tiles to the next.
    int rowPitch() const;
    void scrollToTop();

    // Paper ids whose texture has been asked for, and the loaded textures.
    const QSet<QString>& requestedTextures() const { return m_requested; }
    QImage texture(const QString& id) const { return m_textures.value(id); }

Q_SIGNALS:
    void activated(const QJsonObject& item);
    void textureLoaded(const QString& id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    struct Placed {
        int group = -1;
        int index = -1;
    };
    void relayout();
    Placed hit(const QPoint& point) const;
    void requestTexture(const QString& id);
    int titleHeight() const;
    int captionHeight() const;
    int tileHeight() const;
    int columnWidth() const;

    bool m_danish = false;
    QList<Group> m_groups;
    QString m_empty;
    // Content y of each group's title, and the content's height.
    QList<int> m_tops;
    int m_height = 0;
    Placed m_pressed;
    Placed m_hovered;
    QHash<QString, QImage> m_textures;
    QSet<QString> m_requested;
    std::unique_ptr<SerialQueue> m_decoder;
};

// The panel in the popover.
class ArtLibraryPanel : public QWidget {
    Q_OBJECT

public:
    // The library bridge call of a search; throws on failure.
    using Search = std::function<QJsonObject(const QJsonObject& request)>;
    // The insertion of an item.
    using Place = std::function<QCoro::Task<void>(QJsonObject item, std::shared_ptr<Cancellation> cancellation)>;
    // The generation row, built into each panel once the icon generation registers it.
    using RowFactory = std::function<QWidget*(ArtLibraryPanel& panel, QWidget* parent)>;
    static void setGenerationRow(RowFactory factory);

    static inline constexpr qsizetype kQueryLimit = 1200;

    // Without `searcher` or `placer`, the model's engine and placeLibraryItem are used.
    ArtLibraryPanel(EditorModel* model, bool danish, QWidget* parent = nullptr, Search searcher = {},
                    Place placer = {});
    ~ArtLibraryPanel() override;

    // Asks the library for `query` and `filter`; a failure keeps the previous results.
    void search();
    // Inserts an item; success asks for the popover to close.
    void place(QJsonObject item);
    // Stops the running placement or generation and clears the message and setup state.
    void cancel();

    bool danish() const { return m_danish; }
    const QString& query() const { return m_query; }
    void setQuery(const QString& query);
    const QString& filter() const { return m_filter; }
    // "all", "paper" or "icon".
    void setFilter(const QString& filter);
    const QList<QJsonObject>& results() const { return m_results; }
    const std::optional<QString>& error() const { return m_error; }
    bool placing() const { return m_placing; }

    // The icon generation's state.
    const QList<QJsonObject>& generated() const { return m_generated; }
    void setGenerated(QList<QJsonObject> items);
    bool working() const { return m_working; }
    void setWorking(bool working);
    bool setup() const { return m_setup; }
    void setSetup(bool setup);
    void setError(std::optional<QString> error);
    // Holds a newly started task (after cancel()); cancel() stops it.
    void setTask(std::shared_ptr<Cancellation> task);
    const std::shared_ptr<Cancellation>& task() const { return m_task; }

    QLineEdit* searchField() const { return m_field; }
    QToolButton* clearButton() const { return m_clear; }
    QToolButton* closeButton() const { return m_close; }
    QButtonGroup* segments() const { return m_segments; }
    QWidget* generationRow() const { return m_generationRow; }
    QLabel* messageLine() const { return m_message; }
    ArtLibraryGrid* grid() const { return m_grid; }
    QWidget* busyCover() const { return m_busy; }

Q_SIGNALS:
    void closeRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    friend QCoro::Task<void> runPlacement(QPointer<ArtLibraryPanel> panel, Place place, QJsonObject item,
                                          std::shared_ptr<Cancellation> cancellation);
    void refresh();
    QString word(const char* english, const char* danish) const;

    QPointer<EditorModel> m_model;
    bool m_danish = false;
    Search m_search;
    Place m_place;
    QString m_query;
    QString m_filter = QStringLiteral("all");
    QList<QJsonObject> m_results;
    QList<QJsonObject> m_generated;
    std::optional<QString> m_error;
    bool m_placing = false;
    bool m_working = false;
    bool m_setup = false;
    bool m_focused = false;
    std::shared_ptr<Cancellation> m_task;
    QString m_identity;

    QWidget* m_content = nullptr;
    QLineEdit* m_field = nullptr;
    QToolButton* m_clear = nullptr;
    QToolButton* m_close = nullptr;
    QButtonGroup* m_segments = nullptr;
    QWidget* m_generationRow = nullptr;
    QLabel* m_message = nullptr;
    ArtLibraryGrid* m_grid = nullptr;
    QWidget* m_busy = nullptr;
};

// The toolbar's Library button: toggles the popover with a new panel, and is disabled
// while the document cannot take a library item.
class ArtLibraryButton : public QToolButton {
    Q_OBJECT

public:
    explicit ArtLibraryButton(EditorModel* model, QWidget* parent = nullptr);
    ~ArtLibraryButton() override;

    // Whether the user's first preferred language is Danish.
    static bool danishPreferred();

    bool isOpen() const { return m_popover != nullptr; }
    void setOpen(bool open);
    QFrame* popover() const { return m_popover; }
    ArtLibraryPanel* panel() const { return m_panel; }

private:
    void refreshEnabled();
    void closed();

    QPointer<EditorModel> m_model;
    QPointer<QFrame> m_popover;
    QPointer<ArtLibraryPanel> m_panel;
    bool m_refreshQueued = false;
};

} // namespace brevant
