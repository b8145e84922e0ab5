#pragma once
// A scrolling grid of documents or templates drawn as paper sheets, in titled sections.
// The grid lays out and paints its own flow so that sections can have headers. New
// inputs are diffed against what is shown: only a change of structure (sections, their
// titles, the ids and their order) lays everything out again; otherwise only the visible
// tiles whose entries differ are set up and repainted, and scrolling and selection stay.
#include "pages/TemplateArtwork.h"
#include "pages/TemplateCatalogue.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QMenu;

namespace brevant {

class TemplatePreviewCache;

// One tile.
struct GalleryEntry {
    QString id;
    QString title;
    QString subtitle;
    // Page pictures, front first; a null image is a blank sheet.
    QList<QImage> sheets;
    int pageCount = 1;
    // Set for template tiles, whose picture comes from the preview store instead.
    std::optional<TemplateStyle> templateStyle;

    // The subtitle, after "N pages · " from two pages.
    QString detail() const;
    // Pictures compare by identity: an equal copy of a picture is a different picture,
    // so that a new cover is noticed without reading pixels. Templates compare by id.
    friend bool operator==(const GalleryEntry& a, const GalleryEntry& b);
};

struct GallerySection {
    QString title;
    QList<GalleryEntry> items;
};

// Where an entry is: its section and its place in the section.
struct GalleryIndex {
    int section = 0;
    int item = 0;
    friend bool operator==(const GalleryIndex&, const GalleryIndex&) = default;
};
size_t qHash(const GalleryIndex& index, size_t seed = 0);

class DocumentGallery : public QAbstractScrollArea {
public:
    using Action = std::function<void(const QString& id)>;

    static constexpr int kItemWidth = 180;
    static constexpr int kItemHeight = 238;
    static constexpr int kSpacing = 24;
    static constexpr int kInsetTop = 16;
    static constexpr int kInsetSide = 28;
    static constexpr int kInsetBottom = 28;
    static constexpr int kHeaderHeight = 36;
    static constexpr int kPreviewHeight = 194;

    explicit DocumentGallery(QWidget* parent = nullptr);
    DocumentGallery(TemplatePreviewCache& cache, QWidget* parent = nullptr);
    ~DocumentGallery() override;

    // Shows new content; reports no selection.
    void setSections(QList<GallerySection> sections);
    const QList<GallerySection>& sections() const { return m_sections; }
    // Selects the entry with the id without reporting it; an empty or unknown id clears
    // the visible selection.
    void setSelection(const QString& id);
    // The visibly selected entry.
    std::optional<GalleryIndex> selectedIndex() const { return m_selected; }

    // A click selecting an entry reports its id; a click on empty space reports "".
    void setSelectAction(Action select) { m_select = std::move(select); }
    void setOpenAction(Action open) { m_open = std::move(open); }
    // With it the tiles offer a context menu; without it opening in a new tab opens in place.
    void setOpenInTabAction(Action openInTab) { m_openInTab = std::move(openInTab); }

    // Whether going from `before` to `after` changes the sections, their titles or the
    // ids and their order.
    static bool structureChanged(const QList<GallerySection>& before, const QList<GallerySection>& after);
    // The first entry with the id; none for an empty or unknown id.
    std::optional<GalleryIndex> pathFor(const QString& id) const;
    const GalleryEntry* entry(GalleryIndex index) const;

    // The tile under a point of the viewport; none over headers, insets and gaps.
    std::optional<GalleryIndex> tileAt(QPoint point) const;
    // Where a tile lies in the viewport.
    QRect tileRect(GalleryIndex index) const;
    // How often a tile was set up from its entry (diagnostics for the update rule).
    int configurations() const { return m_configurations; }
    // The pictures a visible tile shows now (the entry's, or a template's preview).
    std::optional<QList<QImage>> shownSheets(GalleryIndex index) const;
    // The context menu of a tile: "Open" and "Open in New Tab", only with an open-in-tab
    // action. Shows the tile selected without reporting it.
    QMenu* menuAt(GalleryIndex index, QWidget* parent);
    // Opens the selected entry, in a new tab when asked and offered.
    void activateSelection(bool inTab);

protected:
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // What a visible tile shows, set up from its entry.
    struct Tile {
        QList<QImage> sheets;
        int pageCount = 1;
        QString name;
        QString detail;
        // The running preview load; a late result for an older load is dropped.
        std::shared_ptr<RenderCancellation> load;
        // The preview as drawn, remade when the sheets or the selection change.
        QPixmap drawn;
        bool drawnSelected = false;
    };

    void layoutSections();
    void refreshTiles();
    void configure(GalleryIndex index, Tile& tile, const GalleryEntry& entry);
    void dropTiles();
    QList<GalleryIndex> visibleIndexes() const;
    QRect contentRect(GalleryIndex index) const;
    int columns() const;
    void selectVisually(std::optional<GalleryIndex> index);
    void report(const QString& id);
    void move(int key);
    void paintTile(QPainter& painter, GalleryIndex index, Tile& tile);

    TemplatePreviewCache& m_cache;
    QList<GallerySection> m_sections;
    bool m_loaded = false;
    // The top of each section in content coordinates, and the content height.
    QList<int> m_sectionTops;
    int m_contentHeight = 0;
    int m_columns = 1;
    QHash<GalleryIndex, Tile> m_tiles;
    // The id last set by the host or reported to it.
    QString m_selectedId;
    std::optional<GalleryIndex> m_selected;
    Action m_select;
    Action m_open;
    Action m_openInTab;
    int m_configurations = 0;
};

} // namespace brevant
