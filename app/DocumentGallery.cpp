/*
 * Draws titled sections of tiles in a scrolling grid and turns mouse, keyboard and menu input into
 * callbacks that carry entry ids. setSections takes the data, layoutSections derives the column
 * count and section tops, and hit testing, painting and key movement work from those. Tile records
 * are kept for the indexes in view: refreshTiles makes and drops them, and configure fills each
 * one, with template pictures coming from the preview cache at once or later. The selection is
 * held as an id and as a highlighted index, and setSections finds the index again from the id.
 */
#include "app/DocumentGallery.h"

#include "pages/GalleryStack.h"
#include "pages/TemplatePreviews.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextDocument>
#include <QPointer>
#include <QToolTip>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace brevant {

namespace {

// The distance from one tile's left edge to the next, so a remainder of at least kItemWidth lies
// in the gap between two tiles.
constexpr int kColumnStep = DocumentGallery::kItemWidth + DocumentGallery::kSpacing;
constexpr int kRowStep = DocumentGallery::kItemHeight + DocumentGallery::kSpacing;
// The long side of the blank sheet that stands for a template until its preview comes;
// only its proportions matter.
constexpr double kBlankLongSide = 64;

// Sizes of the design in points, at this platform's point size.
QFont designFont(const QFont& base, double points, QFont::Weight weight = QFont::Normal)
{
    QFont font = base;
    // A design size of 20 becomes 15 points here.
    font.setPointSizeF(points * 0.75);
    font.setWeight(weight);
    return font;
}

// Rounds up to whole rows: 7 tiles in 3 columns give (7 + 2) / 3 = 3 rows, which take three tile
// heights and two gaps. No tiles give 0, not a negative gap. The column count must be at least 1,
// as columns() ensures.
int itemsHeight(qsizetype count, int columns)
{
    const int rows = int((count + columns - 1) / columns);
    return rows == 0 ? 0 : rows * DocumentGallery::kItemHeight + (rows - 1) * DocumentGallery::kSpacing;
}

// Must add up the same header and top inset as layoutSections, or tiles would be drawn and hit in
// the wrong place.
int itemsTop(int sectionTop) { return sectionTop + DocumentGallery::kHeaderHeight + DocumentGallery::kInsetTop; }

// A transparent sheet with the proportions of the template's page format.
QImage blankSheet(const TemplateStyle& style)
{
    const std::optional<CanvasPreset> size = style.size();
    // Written as !(x > 0) so that a NaN size is turned away along with zero and negative ones.
    if (!size || !(size->width > 0) || !(size->height > 0))
        return {};
    // A 1920 by 1080 format gets the factor 64 / 1920 and becomes 64 by 36. The lower limit of 1
    // below keeps a very narrow format from rounding to 0, which would make a null image.
    const double fit = kBlankLongSide / std::max(size->width, size->height);
    QImage blank(
        QSize(std::max(1, int(std::lround(size->width * fit))), std::max(1, int(std::lround(size->height * fit)))),
        QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::transparent);
    return blank;
}

// Compares image identity, not pixels, so it stays cheap. Two separately loaded images with equal
// pixels count as different, which costs no more than setting the tile up again.
bool sameSheets(const QList<QImage>& a, const QList<QImage>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const QImage& x, const QImage& y) { return x.cacheKey() == y.cacheKey(); });
}

// The flat position of a tile over all sections, as assistive technology counts them.
std::optional<GalleryIndex> indexAt(const DocumentGallery& gallery, int flat)
{
    // With sections of 3 and 5 tiles, position 4 passes the first section, leaves 4 - 3 = 1 and
    // gives item 1 of section 1. Empty sections are passed over.
    if (flat < 0)
        return std::nullopt;
    for (int s = 0; s < gallery.sections().size(); ++s) {
        const int count = int(gallery.sections().at(s).items.size());
        if (flat < count)
            return GalleryIndex{s, flat};
        flat -= count;
    }
    return std::nullopt;
}

// The reverse of indexAt: the sizes of all earlier sections plus the item's own place.
int flatIndex(const DocumentGallery& gallery, GalleryIndex index)
{
    int flat = index.item;
    for (int s = 0; s < index.section && s < gallery.sections().size(); ++s)
        flat += int(gallery.sections().at(s).items.size());
    return flat;
}

// One tile: "title, detail", selectable, where it is drawn.
class TileAccessible : public QAccessibleInterface {
public:
    // Holds a position, not an entry. Each call resolves it again, so after new sections arrive
    // the same object describes whichever tile now stands there, or turns invalid when there is
    // none.
    TileAccessible(DocumentGallery* gallery, int flat) : m_gallery(gallery), m_flat(flat) { }
    bool isValid() const override { return m_gallery && indexAt(*m_gallery, m_flat); }
    // Tiles are painted, not widgets, so there is no QObject to give.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_gallery ? m_gallery->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_gallery.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text kind) const override
    {
        const GalleryEntry* shown = entry();
        if (kind != QAccessible::Name || !shown)
            return {};
        return shown->title + QStringLiteral(", ") + shown->detail();
    }
    void setText(QAccessible::Text, const QString&) override { }
    QRect rect() const override
    {
        const std::optional<GalleryIndex> index = m_gallery ? indexAt(*m_gallery, m_flat) : std::nullopt;
        if (!index)
            return {};
        const QRect local = m_gallery->tileRect(*index);
        return QRect(m_gallery->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        const std::optional<GalleryIndex> index = m_gallery ? indexAt(*m_gallery, m_flat) : std::nullopt;
        if (!index)
            return state;
        state.selectable = true;
        state.selected = m_gallery->selectedIndex() == index;
        // A tile scrolled out of view is still a child of the list, but is marked invisible.
        state.invisible = !m_gallery->tileRect(*index).intersects(m_gallery->viewport()->rect());
        return state;
    }
    int flat() const { return m_flat; }

private:
    const GalleryEntry* entry() const
    {
        const std::optional<GalleryIndex> index = m_gallery ? indexAt(*m_gallery, m_flat) : std::nullopt;
        return index ? m_gallery->entry(*index) : nullptr;
    }

    QPointer<DocumentGallery> m_gallery;
    int m_flat;
};

// The grid as a list of its tiles.
class GalleryAccessible : public QAccessibleWidget {
public:
    explicit GalleryAccessible(DocumentGallery* gallery) : QAccessibleWidget(gallery, QAccessible::List) { }
    // The children were registered with Qt's accessibility cache, which keeps them until they are
    // deleted by id.
    ~GalleryAccessible() override
    {
        for (QAccessible::Id id : std::as_const(m_children))
            QAccessible::deleteAccessibleInterface(id);
    }
    int childCount() const override
    {
        int count = 0;
        for (const GallerySection& section : gallery()->sections())
            count += int(section.items.size());
        return count;
    }
    // Makes each tile interface on first request and registers it, so later requests for that
    // position return the same object. The range check comes first because m_children may still
    // hold positions from a longer list.
    QAccessibleInterface* child(int flat) const override
    {
        if (flat < 0 || flat >= childCount())
            return nullptr;
        const auto known = m_children.constFind(flat);
        if (known != m_children.constEnd())
            return QAccessible::accessibleInterface(*known);
        auto* tile = new TileAccessible(gallery(), flat);
        m_children.insert(flat, QAccessible::registerAccessibleInterface(tile));
        return tile;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // The cast below relies on this check: a list item whose parent is this interface is one
        // that child() made.
        if (!child || child->role() != QAccessible::ListItem || child->parent() != this)
            return -1;
        return static_cast<const TileAccessible*>(child)->flat();
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // The point comes in screen coordinates, while tileAt expects viewport coordinates.
        const std::optional<GalleryIndex> index = gallery()->tileAt(gallery()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index ? child(flatIndex(*gallery(), *index)) : nullptr;
    }

private:
    DocumentGallery* gallery() const { return static_cast<DocumentGallery*>(widget()); }
    mutable QHash<int, QAccessible::Id> m_children;
};

// Qt asks the factory about objects of many kinds; null means that this one isn't handled here.
QAccessibleInterface* galleryAccessible(const QString&, QObject* object)
{
    if (auto* gallery = dynamic_cast<DocumentGallery*>(object))
        return new GalleryAccessible(gallery);
    return nullptr;
}

} // namespace

QString GalleryEntry::detail() const
{
    // A count of 3 puts "3 pages · " before the subtitle; a count of 0 or 1 adds nothing.
    if (pageCount < 2)
        return subtitle;
    return QString::number(pageCount) + QStringLiteral(" pages \u00B7 ") + subtitle;
}

bool operator==(const GalleryEntry& a, const GalleryEntry& b)
{
    // Templates are compared by id alone, so another change to a style under the same id doesn't
    // make the entries differ.
    const auto templateID = [](const GalleryEntry& e) {
        return e.templateStyle ? std::optional<QString>(e.templateStyle->id) : std::nullopt;
    };
    // A null image's key is 0, so two blank slots match.
    return a.id == b.id && a.title == b.title && a.subtitle == b.subtitle && a.pageCount == b.pageCount
           && templateID(a) == templateID(b) && sameSheets(a.sheets, b.sheets);
}

size_t qHash(const GalleryIndex& index, size_t seed) { return qHashMulti(seed, index.section, index.item); }

DocumentGallery::DocumentGallery(QWidget* parent) : DocumentGallery(TemplatePreviewCache::shared(), parent) { }

DocumentGallery::DocumentGallery(TemplatePreviewCache& cache, QWidget* parent)
    : QAbstractScrollArea(parent), m_cache(cache)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    verticalScrollBar()->setSingleStep(40);
    // The static's initialiser runs once per process, however many galleries are made.
    static const bool accessible = [] {
        QAccessible::installFactory(galleryAccessible);
        return true;
    }();
    (void)accessible;
}

// Cancels the loads still running, so their results aren't used after the gallery is gone.
DocumentGallery::~DocumentGallery() { dropTiles(); }

// Tells whether any index may now mean another entry: section titles, item counts and ids in order
// all have to match. Changes to an entry's own title, subtitle or pictures don't count, and
// setSections handles those tile by tile.
bool DocumentGallery::structureChanged(const QList<GallerySection>& before, const QList<GallerySection>& after)
{
    if (before.size() != after.size())
        return true;
    for (qsizetype s = 0; s < before.size(); ++s) {
        const GallerySection& a = before.at(s);
        const GallerySection& b = after.at(s);
        // The sizes are compared before the loop, which uses one index for both lists.
        if (a.title != b.title || a.items.size() != b.items.size())
            return true;
        for (qsizetype i = 0; i < a.items.size(); ++i) {
            if (a.items.at(i).id != b.items.at(i).id)
                return true;
        }
    }
    return false;
}

void DocumentGallery::setSections(QList<GallerySection> sections)
{
    // Must be worked out before the next line moves the new sections into place.
    const bool relayout = !m_loaded || structureChanged(m_sections, sections);
    const QList<GallerySection> before = std::exchange(m_sections, std::move(sections));
    m_loaded = true;
    if (relayout) {
        // The old tiles go first: setting the scroll range in layoutSections can itself scroll and
        // call refreshTiles, which keeps any tile whose index is still in view, even if the index
        // now means another entry.
        dropTiles();
        layoutSections();
        refreshTiles();
        viewport()->update();
    } else {
        // The same paths hold the same ids, so only the visible tiles are compared.
        for (auto it = m_tiles.begin(); it != m_tiles.end(); ++it) {
            const GalleryIndex index = it.key();
            const GalleryEntry& now = m_sections.at(index.section).items.at(index.item);
            if (before.at(index.section).items.at(index.item) == now)
                continue;
            configure(index, *it, now);
            viewport()->update(tileRect(index));
        }
    }
    // Looks the id up again, as its entry may have moved. If it is gone the highlight goes too,
    // but m_selectedId stays, so the highlight returns when the entry does. The select callback
    // isn't called.
    selectVisually(pathFor(m_selectedId));
}

// For a selection made from outside: it doesn't call the select callback, so an owner may call it
// from there without a loop. The id may belong to an entry that hasn't arrived yet.
void DocumentGallery::setSelection(const QString& id)
{
    m_selectedId = id;
    selectVisually(pathFor(id));
}

// The first match wins when an id stands in several sections.
std::optional<GalleryIndex> DocumentGallery::pathFor(const QString& id) const
{
    if (id.isEmpty())
        return std::nullopt;
    for (int s = 0; s < m_sections.size(); ++s) {
        const QList<GalleryEntry>& items = m_sections.at(s).items;
        for (int i = 0; i < items.size(); ++i) {
            if (items.at(i).id == id)
                return GalleryIndex{s, i};
        }
    }
    return std::nullopt;
}

// The pointer leads into m_sections and is good only until the next setSections, so callers copy
// the id before they run a callback that might replace the sections.
const GalleryEntry* DocumentGallery::entry(GalleryIndex index) const
{
    if (index.section < 0 || index.section >= m_sections.size())
        return nullptr;
    const QList<GalleryEntry>& items = m_sections.at(index.section).items;
    if (index.item < 0 || index.item >= items.size())
        return nullptr;
    return &items.at(index.item);
}

int DocumentGallery::columns() const
{
    // One gap is added because n tiles have only n - 1 gaps between them; with it, n tiles need
    // exactly n times kColumnStep. A view too narrow for one tile still gets one column.
    const int width = viewport()->width() - 2 * kInsetSide + kSpacing;
    return std::max(1, width / kColumnStep);
}

void DocumentGallery::layoutSections()
{
    m_columns = columns();
    m_sectionTops.clear();
    int top = 0;
    for (const GallerySection& section : std::as_const(m_sections)) {
        m_sectionTops.append(top);
        // An empty section keeps its header and insets, so it still takes up height.
        top += kHeaderHeight + kInsetTop + itemsHeight(section.items.size(), m_columns) + kInsetBottom;
    }
    m_contentHeight = top;
    // The scroll bar comes last: a smaller range can change its value at once and lead to
    // scrollContentsBy, which needs the finished columns and section tops.
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    bar->setRange(0, std::max(0, m_contentHeight - viewport()->height()));
}

QRect DocumentGallery::contentRect(GalleryIndex index) const
{
    // Item 7 in 3 columns stands in row 2, column 1. The index must be valid and laid out, which
    // tileRect checks.
    const int row = index.item / m_columns;
    const int column = index.item % m_columns;
    return QRect(kInsetSide + column * kColumnStep, itemsTop(m_sectionTops.at(index.section)) + row * kRowStep,
                 kItemWidth, kItemHeight);
}

QRect DocumentGallery::tileRect(GalleryIndex index) const
{
    // An index that has no entry, or whose section isn't laid out yet, gives an empty rectangle,
    // so callers may pass one that has gone stale.
    if (!entry(index) || index.section >= m_sectionTops.size())
        return {};
    return contentRect(index).translated(0, -verticalScrollBar()->value());
}

std::optional<GalleryIndex> DocumentGallery::tileAt(QPoint point) const
{
    const int y = point.y() + verticalScrollBar()->value();
    // Finds the first section that starts below y; the one before it holds the point. With tops 0,
    // 500 and 900, y = 600 stops at 900 and gives section 1. A y above the content, or no sections
    // at all, ends at begin().
    const auto after = std::upper_bound(m_sectionTops.begin(), m_sectionTops.end(), y);
    if (after == m_sectionTops.begin())
        return std::nullopt;
    const int section = int(after - m_sectionTops.begin()) - 1;
    const int localY = y - itemsTop(m_sectionTops.at(section));
    const int localX = point.x() - kInsetSide;
    // Turns away the header and insets, where the local values are negative, and the gaps between
    // tiles, where the remainder is past the tile's size.
    if (localY < 0 || localX < 0 || localY % kRowStep >= kItemHeight || localX % kColumnStep >= kItemWidth)
        return std::nullopt;
    const int column = localX / kColumnStep;
    // Without this, a point to the right of the last column would count as a tile of the next row.
    if (column >= m_columns)
        return std::nullopt;
    const int item = localY / kRowStep * m_columns + column;
    // Covers the empty places of a short last row and the space below it.
    if (item >= m_sections.at(section).items.size())
        return std::nullopt;
    return GalleryIndex{section, item};
}

QList<GalleryIndex> DocumentGallery::visibleIndexes() const
{
    QList<GalleryIndex> result;
    const int top = verticalScrollBar()->value();
    const int bottom = top + viewport()->height();
    for (int s = 0; s < m_sectionTops.size(); ++s) {
        const int first = itemsTop(m_sectionTops.at(s));
        const qsizetype count = m_sections.at(s).items.size();
        const int last = first + itemsHeight(count, m_columns);
        if (count == 0 || last <= top || first >= bottom)
            continue;
        // The maximum applies when the section starts below the view's top. A row of which just
        // the gap below is still in view counts as visible.
        const int fromRow = std::max(0, (top - first) / kRowStep);
        // The - 1 picks the last pixel in view, so a row that starts exactly at the bottom edge
        // isn't taken.
        const int toRow = (std::min(bottom, last) - 1 - first) / kRowStep;
        for (int row = fromRow; row <= toRow; ++row) {
            for (int column = 0; column < m_columns; ++column) {
                const int item = row * m_columns + column;
                if (item < count)
                    result.append(GalleryIndex{s, item});
            }
        }
    }
    return result;
}

void DocumentGallery::refreshTiles()
{
    // A hidden gallery holds no tiles and runs no loads; showEvent builds them again.
    if (!isVisible()) {
        dropTiles();
        return;
    }
    const QList<GalleryIndex> visible = visibleIndexes();
    // Tiles scrolled away stop their loads; their late results are dropped.
    for (auto it = m_tiles.begin(); it != m_tiles.end();) {
        if (visible.contains(it.key())) {
            ++it;
            continue;
        }
        if (it->load)
            it->load->cancel();
        it = m_tiles.erase(it);
    }
    for (const GalleryIndex& index : visible) {
        if (m_tiles.contains(index))
            continue;
        // Creates an empty tile in place, so configure works on the stored record that a later
        // load will look up.
        Tile& tile = m_tiles[index];
        configure(index, tile, *entry(index));
    }
}

void DocumentGallery::dropTiles()
{
    for (Tile& tile : m_tiles) {
        if (tile.load)
            tile.load->cancel();
    }
    m_tiles.clear();
}

void DocumentGallery::configure(GalleryIndex index, Tile& tile, const GalleryEntry& entry)
{
    ++m_configurations;
    tile.name = entry.title;
    tile.detail = entry.detail();
    tile.pageCount = entry.pageCount;
    // An empty pixmap makes paintTile draw the stack again.
    tile.drawn = {};
    if (tile.load) {
        tile.load->cancel();
        tile.load.reset();
    }
    if (!entry.templateStyle) {
        tile.sheets = entry.sheets;
        return;
    }
    const TemplateStyle& style = *entry.templateStyle;
    // A picture that is ready goes in at once, without showing the blank sheet first.
    if (const std::optional<QImage> ready = m_cache.readyImage(style)) {
        tile.sheets = {*ready};
        return;
    }
    const QImage blank = blankSheet(style);
    tile.sheets = blank.isNull() ? QList<QImage>{} : QList<QImage>{blank};
    auto load = std::make_shared<RenderCancellation>();
    // The token goes into the tile before the request, as it also identifies the load: the reply
    // counts only while the tile still holds this same token.
    tile.load = load;
    // The tile is looked up again on arrival: it may have been scrolled away, set up for
    // another entry or dropped by a relayout, and then the picture is not for it.
    m_cache.image(style, *load, this, [this, index, load](const QImage& picture) {
        // When the picture fails to come, the blank sheet stays.
        if (load->isCancelled() || picture.isNull())
            return;
        const auto it = m_tiles.find(index);
        if (it == m_tiles.end() || it->load != load)
            return;
        it->load.reset();
        it->sheets = {picture};
        it->drawn = {};
        viewport()->update(tileRect(index));
    });
}

// No value means that the index has no tile at present; an empty list means a tile without
// pictures.
std::optional<QList<QImage>> DocumentGallery::shownSheets(GalleryIndex index) const
{
    const auto it = m_tiles.constFind(index);
    if (it == m_tiles.constEnd())
        return std::nullopt;
    return it->sheets;
}

// Moves the highlight alone; m_selectedId and the callback are left to report. Both the old and
// the new tile are repainted, and paintTile notices the change through drawnSelected.
void DocumentGallery::selectVisually(std::optional<GalleryIndex> index)
{
    if (m_selected == index)
        return;
    if (m_selected)
        viewport()->update(tileRect(*m_selected));
    m_selected = index;
    if (m_selected)
        viewport()->update(tileRect(*m_selected));
}

void DocumentGallery::report(const QString& id)
{
    if (id == m_selectedId)
        return;
    // Stored before the callback runs, so a handler that calls back into the gallery already finds
    // the new id. An empty id reports that nothing is selected.
    m_selectedId = id;
    if (m_select)
        m_select(id);
}

void DocumentGallery::activateSelection(bool inTab)
{
    const GalleryEntry* chosen = m_selected ? entry(*m_selected) : nullptr;
    if (!chosen)
        return;
    // Copied, because a handler may replace the sections that chosen points into. Without a
    // handler for tabs, a request for a tab opens the entry the usual way.
    const QString id = chosen->id;
    if (inTab && m_openInTab)
        m_openInTab(id);
    else if (m_open)
        m_open(id);
}

// Returns null when there is no entry or no handler for tabs. Otherwise the caller deletes the
// menu. The tile is highlighted without a report, and the actions hold the id, so they still open
// the chosen entry if the sections change meanwhile.
QMenu* DocumentGallery::menuAt(GalleryIndex index, QWidget* parent)
{
    const GalleryEntry* chosen = entry(index);
    if (!m_openInTab || !chosen)
        return nullptr;
    selectVisually(index);
    const QString id = chosen->id;
    auto* menu = new QMenu(parent);
    connect(menu->addAction(QStringLiteral("Open")), &QAction::triggered, this, [this, id] {
        if (m_open)
            m_open(id);
    });
    connect(menu->addAction(QStringLiteral("Open in New Tab")), &QAction::triggered, this, [this, id] {
        if (m_openInTab)
            m_openInTab(id);
    });
    return menu;
}

bool DocumentGallery::event(QEvent* event)
{
    // Return and Enter open the selection here rather than a shortcut of the window.
    if (event->type() == QEvent::ShortcutOverride) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Once the override is accepted, Qt sends the key on as an ordinary key press, which
            // keyPressEvent handles.
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

bool DocumentGallery::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const std::optional<GalleryIndex> index = tileAt(help->pos());
        if (const GalleryEntry* shown = index ? entry(*index) : nullptr) {
            // Titles come from the server: escaped, never read as markup.
            QToolTip::showText(help->globalPos(),
                               Qt::convertFromPlainText(shown->title + QLatin1Char('\n') + shown->detail()), viewport(),
                               tileRect(*index));
        } else {
            // Over a gap or header, a tip left from the last tile is taken down.
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void DocumentGallery::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (!m_loaded)
        return;
    // Tiles are keyed by section and item, not by place, so a new column count moves them without
    // setting them up again.
    layoutSections();
    refreshTiles();
}

void DocumentGallery::scrollContentsBy(int, int)
{
    // Makes the tiles that come into view before the repaint, since paintEvent draws only those
    // that exist.
    refreshTiles();
    viewport()->update();
}

void DocumentGallery::showEvent(QShowEvent* event)
{
    QAbstractScrollArea::showEvent(event);
    if (m_loaded) {
        layoutSections();
        refreshTiles();
    }
}

void DocumentGallery::hideEvent(QHideEvent* event)
{
    QAbstractScrollArea::hideEvent(event);
    // Stops loads while nobody can see their pictures.
    dropTiles();
}

void DocumentGallery::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const std::optional<GalleryIndex> index = tileAt(event->position().toPoint());
    if (index) {
        selectVisually(index);
        report(entry(*index)->id);
    } else if (m_selected) {
        // A click beside the tiles clears the selection and reports an empty id.
        selectVisually(std::nullopt);
        report(QString());
    }
}

void DocumentGallery::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const std::optional<GalleryIndex> index = tileAt(event->position().toPoint());
    if (!index)
        return;
    // Copied before report, whose handler may replace the sections. The first press of the double
    // click has usually selected this tile already, and then report does nothing.
    const QString id = entry(*index)->id;
    selectVisually(index);
    report(id);
    if (m_open)
        m_open(id);
}

void DocumentGallery::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: activateSelection(event->modifiers().testFlag(Qt::ControlModifier)); return;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down: move(event->key()); return;
    default: QAbstractScrollArea::keyPressEvent(event);
    }
}

void DocumentGallery::move(int key)
{
    std::optional<GalleryIndex> next;
    if (!m_selected) {
        // With nothing selected, any arrow key goes to the first tile of the first section that
        // has one.
        for (int s = 0; s < m_sections.size() && !next; ++s) {
            if (!m_sections.at(s).items.isEmpty())
                next = GalleryIndex{s, 0};
        }
    } else {
        GalleryIndex at = *m_selected;
        const auto count = [this](int s) { return int(m_sections.at(s).items.size()); };
        const int column = at.item % m_columns;
        switch (key) {
        case Qt::Key_Left:
            if (at.item > 0)
                next = GalleryIndex{at.section, at.item - 1};
            // Left and Right go on in reading order across sections and skip empty ones; at either
            // end next stays empty and nothing moves.
            for (int s = at.section - 1; !next && s >= 0; --s) {
                if (count(s) > 0)
                    next = GalleryIndex{s, count(s) - 1};
            }
            break;
        case Qt::Key_Right:
            if (at.item + 1 < count(at.section))
                next = GalleryIndex{at.section, at.item + 1};
            for (int s = at.section + 1; !next && s < m_sections.size(); ++s) {
                if (count(s) > 0)
                    next = GalleryIndex{s, 0};
            }
            break;
        case Qt::Key_Up:
            if (at.item >= m_columns)
                next = GalleryIndex{at.section, at.item - m_columns};
            for (int s = at.section - 1; !next && s >= 0; --s) {
                if (count(s) > 0) {
                    // The same column of the last row, or the last tile when that row is shorter.
                    const int lastRow = (count(s) - 1) / m_columns;
                    // With 3 columns and 8 tiles above, coming from column 2: the last row is 7 /
                    // 3 = 2, and min(7, 2 * 3 + 2) = 7 is the last tile.
                    next = GalleryIndex{s, std::min(count(s) - 1, lastRow * m_columns + column)};
                }
            }
            break;
        default:
            // Down, the only key left. If the place below is empty but a further row exists, the
            // last tile is taken: with 3 columns and 8 tiles, item 5 has no item 8 below, yet row
            // 1 comes before row 2, so it goes to item 7. From the last row it goes on to the next
            // section.
            if (at.item + m_columns < count(at.section))
                next = GalleryIndex{at.section, at.item + m_columns};
            else if (at.item / m_columns < (count(at.section) - 1) / m_columns)
                next = GalleryIndex{at.section, count(at.section) - 1};
            for (int s = at.section + 1; !next && s < m_sections.size(); ++s) {
                // Keeps the column, or takes the last tile when the first row is shorter.
                if (count(s) > 0)
                    next = GalleryIndex{s, std::min(count(s) - 1, column)};
            }
            break;
        }
    }
    if (!next)
        return;
    selectVisually(next);
    report(entry(*next)->id);
    // Read after report, whose handler may have changed the sections; an index that is gone gives
    // an empty rectangle, which causes no scrolling.
    const QRect rect = tileRect(*next);
    QScrollBar* bar = verticalScrollBar();
    // Scrolls just far enough to show the whole tile with one gap beside it; the scroll bar limits
    // the value to its range.
    if (rect.top() < 0)
        bar->setValue(bar->value() + rect.top() - kSpacing);
    else if (rect.bottom() > viewport()->height())
        bar->setValue(bar->value() + rect.bottom() - viewport()->height() + kSpacing);
}

void DocumentGallery::contextMenuEvent(QContextMenuEvent* event)
{
    const std::optional<GalleryIndex> index = tileAt(event->pos());
    QMenu* menu = index ? menuAt(*index, this) : nullptr;
    if (!menu) {
        event->ignore();
        return;
    }
    menu->exec(event->globalPos());
    delete menu;
}

void DocumentGallery::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const int scroll = verticalScrollBar()->value();
    const QRect dirty = event->rect();
    const QFont header = designFont(font(), 20, QFont::DemiBold);
    painter.setFont(header);
    const QFontMetrics headerMetrics(header);
    painter.setPen(palette().color(QPalette::Text));
    for (int s = 0; s < m_sectionTops.size(); ++s) {
        const QRect rect(0, m_sectionTops.at(s) - scroll, viewport()->width(), kHeaderHeight);
        if (!rect.intersects(dirty))
            continue;
        // The title's lowest point stands 2 above the header's bottom.
        const int baseline = rect.bottom() + 1 - 2 - headerMetrics.descent();
        painter.drawText(QPoint(kInsetSide, baseline),
                         headerMetrics.elidedText(m_sections.at(s).title, Qt::ElideRight,
                                                  std::max(0, rect.width() - 2 * kInsetSide)));
    }
    // Not a const loop, as paintTile stores the finished drawing in the tile.
    for (auto it = m_tiles.begin(); it != m_tiles.end(); ++it) {
        if (tileRect(it.key()).intersects(dirty))
            paintTile(painter, it.key(), *it);
    }
}

void DocumentGallery::paintTile(QPainter& painter, GalleryIndex index, Tile& tile)
{
    const QRect rect = tileRect(index);
    const bool selected = m_selected == index;
    const double ratio = devicePixelRatioF();
    // Drawn anew after configure, when the selection changes, or when the window moves to a screen
    // of another pixel ratio.
    if (tile.drawn.isNull() || tile.drawnSelected != selected || tile.drawn.devicePixelRatio() != ratio) {
        // Scaling the pictures is the costly part, so the stack is drawn once per change.
        tile.drawn = QPixmap(QSize(kItemWidth, kPreviewHeight) * ratio);
        // At ratio 2 the pixmap has twice the pixels each way, but the painter below still works
        // in the same logical size.
        tile.drawn.setDevicePixelRatio(ratio);
        tile.drawn.fill(Qt::transparent);
        QPainter stack(&tile.drawn);
        GalleryStack::paint(stack, QRectF(0, 0, kItemWidth, kPreviewHeight), tile.sheets, tile.pageCount, selected,
                            palette().color(QPalette::Highlight));
        tile.drawnSelected = selected;
    }
    painter.drawPixmap(rect.topLeft(), tile.drawn);

    const QFont nameFont = designFont(font(), 13);
    const QFontMetrics nameMetrics(nameFont);
    const QRect name(rect.left(), rect.top() + kPreviewHeight + 8, kItemWidth, nameMetrics.height());
    painter.setFont(nameFont);
    painter.setPen(palette().color(selected ? QPalette::Highlight : QPalette::Text));
    painter.drawText(name, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                     nameMetrics.elidedText(tile.name, Qt::ElideRight, kItemWidth));

    const QFont detailFont = designFont(font(), 11);
    const QFontMetrics detailMetrics(detailFont);
    // QRect's bottom() is the last row inside the rectangle, so + 1 steps out of it and + 4 is the
    // actual gap.
    const QRect detail(rect.left(), name.bottom() + 1 + 4, kItemWidth, detailMetrics.height());
    painter.setFont(detailFont);
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(detail, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                     detailMetrics.elidedText(tile.detail, Qt::ElideRight, kItemWidth));
}

} // namespace brevant
