/*
 * Shows a searchable grid of paper overlays and vector icons in a popover and hands a clicked tile
 * to the insertion. The field and the filter lead to search(), which asks the engine, keeps the
 * results and calls refresh(); refresh() rebuilds groups, message and busy state from the panel's
 * members. The grid lays out, hit-tests and paints the groups itself and has paper textures
 * decoded on a queue as their tiles are painted. A click reaches place(), which starts
 * runPlacement() with a Cancellation kept in m_task; success asks the popover to close. Closing
 * hides the panel, and hiding cancels the task.
 */
#include "app/ArtLibraryPanel.h"

#include "app/ArtLibrary.h"
#include "canvas/SymbolIcon.h"
#include "core/BrevantError.h"
#include "core/CoreBridge.h"
#include "core/NodeAccess.h"
#include "core/SerialQueue.h"
#include "hosted/CollaborationAPI.h"
#include "model/EditorModel.h"
#include "render/Colour.h"
#include "vector/VectorPath.h"

#include <QButtonGroup>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QImageReader>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QScrollBar>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace brevant {

namespace {

// Sizes in device-independent pixels. A panel width of 380 less two margins of 16 leaves the grid
// 348, which columnWidth() shares among the columns.
constexpr int kColumns = 3;
constexpr int kColumnGap = 10;
constexpr int kRowGap = 12;
constexpr int kGroupGap = 16;
constexpr int kTitleGap = 6;
constexpr int kCaptionGap = 5;
constexpr int kEmptyTop = 24;
// Both the panel's first size and the popover's fixed size; setOpen() also uses them to keep the
// popover on the screen.
constexpr int kPanelWidth = 380;
constexpr int kPanelHeight = 520;

QFont subheadlineFont(const QFont& base)
{
    QFont font = base;
    // The floor keeps the size above zero, as setPointSizeF requires: a 13-point base gives 12, a
    // 1-point base stays at 1.
    font.setPointSizeF(std::max(1.0, base.pointSizeF() - 1));
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont captionFont(const QFont& base)
{
    QFont font = base;
    font.setPointSizeF(std::max(1.0, base.pointSizeF() - 2));
    return font;
}

QColor secondary(const QPalette& palette)
{
    QColor colour = palette.color(QPalette::WindowText);
    colour.setAlphaF(0.6F);
    return colour;
}

ArtLibraryPanel::RowFactory& generationRowFactory()
{
    // Shared by all panels and created on first use, so it can be set before any panel exists.
    // Panels read it only in their constructor; a factory set later reaches only panels made after
    // that.
    static ArtLibraryPanel::RowFactory factory;
    return factory;
}

// The search field's rounded, lightly tinted ground.
class SearchGround : public QFrame {
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.1F * 0.55F);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 9, 9);
    }
};

// The card under the spinner while an item is placed.
class BusyCover : public QWidget {
public:
    explicit BusyCover(QWidget* parent) : QWidget(parent)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setAlignment(Qt::AlignCenter);
        m_card = new QFrame(this);
        m_card->setFixedSize(72, 72);
        auto* inside = new QVBoxLayout(m_card);
        inside->setContentsMargins(14, 14, 14, 14);
        auto* spinner = new QProgressBar(m_card);
        // A minimum and maximum of 0 make the bar show activity without a value.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setAccessibleName(QStringLiteral("Adding"));
        inside->addWidget(spinner, 0, Qt::AlignCenter);
        layout->addWidget(m_card);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor card = palette().color(QPalette::Window);
        card.setAlphaF(0.92F);
        painter.setPen(Qt::NoPen);
        painter.setBrush(card);
        // The cover paints the card itself, since the plain frame draws no ground. The frame is a
        // child of the cover, so its geometry is already in the painter's coordinates.
        painter.drawRoundedRect(QRectF(m_card->geometry()), 12, 12);
    }

private:
    QFrame* m_card = nullptr;
};

QToolButton* symbolButton(const QString& symbol, const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setIcon(symbolIcon(symbol, secondary(parent->palette()), 16, name));
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setAccessibleName(name);
    // Escaped because a Qt tool tip renders text that looks like rich text as markup.
    button->setToolTip(name.toHtmlEscaped());
    return button;
}

// The text cut to the first `limit` UTF-16 units, never inside a surrogate pair.
QString firstCharacters(const QString& text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    // With a limit of 3, "ab" followed by an emoji has 4 units; unit 3 is the emoji's high
    // surrogate, so the cut moves back to 2 and leaves "ab".
    qsizetype end = limit;
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end);
}

} // namespace

// ---------------------------------------------------------------------------------
// Previews

QColor LibraryPreview::swatch(const QJsonObject& item)
{
    // Painted under the texture, so a paper tile has a plausible ground before its picture is
    // decoded, and keeps it if decoding fails.
    return colorFromHex(text(item, u"id") == u"kraft" ? u"#E0AE76" : u"#ECE5D7");
}

LibraryPreview::IconDrawing LibraryPreview::icon(const QJsonObject& item, const QRectF& tile, const QColor& foreground)
{
    IconDrawing drawing;
    // The side of the square the path's coordinates are drawn in, 24 if the item names none. It
    // divides the scale below, so zero, negative and non-finite sizes return a drawing that is not
    // drawn.
    const double size = number(item, u"size", 24);
    if (!std::isfinite(size) || size <= 0)
        return drawing;
    VectorPath::Shared parsed;
    try {
        parsed = VectorPath::parse(text(item, u"path"));
    } catch (const std::exception&) {
        return drawing;
    }
    if (!parsed || parsed->elements().isEmpty())
        return drawing;
    const QPointF box = tile.center() - QPointF(kIconBox / 2, kIconBox / 2);
    const double scale = kIconBox / size;
    // The scale applies to the path first and the translation after it: the point (0, 0) lands on
    // the box's top left corner and (size, size) on its bottom right. For size 48 the scale is
    // half of what it is for 24.
    drawing.transform = QTransform::fromTranslate(box.x(), box.y()).scale(scale, scale);
    drawing.path = drawing.transform.map(parsed->painterPath());
    // A fill given as a string means a filled shape with no outline; otherwise the path is stroked
    // in the foreground colour. The path is already mapped to the tile, so the pen keeps its width
    // of 2.5 whatever the item's size.
    if (item.value(u"fill").isString())
        drawing.fill = colorFromHex(item.value(u"fill").toString());
    else {
        drawing.pen = QPen(foreground, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        drawing.pen.setMiterLimit(10);
    }
    drawing.drawn = true;
    return drawing;
}

void LibraryPreview::paint(QPainter& painter, const QRectF& tile, const QJsonObject& item, const QImage& paper,
                           const QPalette& palette)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(tile, 10, 10);
    // Intersecting keeps the clip the caller's painter already has, and the save and restore
    // around the whole method keep clip and hints from leaking into the next tile.
    painter.setClipPath(clip, Qt::IntersectClip);
    if (text(item, u"type") == u"paper") {
        painter.fillRect(tile, swatch(item));
        // The picture is stretched to the tile without regard to its proportions. A null image
        // means the texture is not there yet, and the swatch alone is seen.
        if (!paper.isNull())
            painter.drawImage(tile, paper);
    } else {
        QColor tint = palette.color(QPalette::Text);
        tint.setAlphaF(0.045F);
        painter.fillRect(tile, tint);
        const IconDrawing drawing = icon(item, tile, palette.color(QPalette::WindowText));
        if (drawing.drawn) {
            if (drawing.fill)
                painter.fillPath(drawing.path, *drawing.fill);
            else
                painter.strokePath(drawing.path, drawing.pen);
        }
    }
    painter.restore();
}

QImage LibraryPreview::decodeTexture(const QString& file)
{
    QImageReader reader(file);
    // Asks for the size before decoding, so that a large texture can be reduced while it is read
    // instead of being held in memory at full size first.
    const QSize size = reader.size();
    const QSize largest(kMaxTextureSide, kMaxTextureSide);
    // Keeping the proportions can round the short side of a very thin picture down to 0;
    // expandedTo() holds it at 1 or more, so there is still something to read.
    if (size.isValid() && (size.width() > kMaxTextureSide || size.height() > kMaxTextureSide))
        reader.setScaledSize(size.scaled(largest, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage image = reader.read();
    // A format that cannot report its size before decoding is reduced afterwards.
    if (!image.isNull() && (image.width() > kMaxTextureSide || image.height() > kMaxTextureSide))
        image = image.scaled(largest, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

// ---------------------------------------------------------------------------------
// Grid

ArtLibraryGrid::ArtLibraryGrid(bool danish, QWidget* parent)
    : QAbstractScrollArea(parent),
      m_danish(danish),
      m_decoder(std::make_unique<SerialQueue>(QStringLiteral("com.brevant.library-textures")))
{
    setObjectName(QStringLiteral("ArtLibraryGrid"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Without tracking, move events would come only while a button is held, and the hover frame
    // and hand cursor would not follow the mouse.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAccessibleName(danish ? QStringLiteral("Resultater") : QStringLiteral("Results"));
}

// Defined here because destroying m_decoder needs the complete SerialQueue type.
ArtLibraryGrid::~ArtLibraryGrid() = default;

void ArtLibraryGrid::setContent(QList<Group> groups, QString emptyLine)
{
    m_groups = std::move(groups);
    m_empty = std::move(emptyLine);
    // Both hold positions in the former groups. A press kept across the change could activate
    // another item, or index past the end of a shorter list.
    m_pressed = {};
    m_hovered = {};
    relayout();
    viewport()->update();
}

int ArtLibraryGrid::titleHeight() const { return QFontMetrics(subheadlineFont(font())).height(); }
int ArtLibraryGrid::captionHeight() const { return QFontMetrics(captionFont(font())).height(); }
int ArtLibraryGrid::tileHeight() const { return int(LibraryPreview::kTileHeight) + kCaptionGap + captionHeight(); }
int ArtLibraryGrid::rowPitch() const { return tileHeight() + kRowGap; }

int ArtLibraryGrid::columnWidth() const
{
    // Whole pixels: a viewport of 348 gives (348 - 20) / 3 = 109, which leaves one pixel over at
    // the right. The floor of 10 keeps the width positive in a very narrow viewport, as hit()
    // divides by it plus the gap.
    return std::max(10, (viewport()->width() - (kColumns - 1) * kColumnGap) / kColumns);
}

void ArtLibraryGrid::relayout()
{
    // m_tops gets one entry per group, in content coordinates before scrolling; tileRect(), hit()
    // and paintEvent() index it alongside m_groups, so it must be rebuilt whenever the groups
    // change.
    m_tops.clear();
    int y = 0;
    for (const Group& group : m_groups) {
        if (!m_tops.isEmpty())
            y += kGroupGap;
        m_tops.append(y);
        // Rounds up: 7 items in 3 columns need (7 + 2) / 3 = 3 rows. With a title of 15 and tiles
        // of 100 the group is 15 + 6 + 300 + 24 = 345 high, and the next one starts 16 below that.
        // An empty group has no rows and no gaps.
        const int rows = int((group.items.size() + kColumns - 1) / kColumns);
        y += titleHeight() + kTitleGap + rows * tileHeight() + std::max(0, rows - 1) * kRowGap;
    }
    m_height = y;
    QScrollBar* bar = verticalScrollBar();
    // The range is what does not fit, or 0 if everything does, and the bar pulls its value back
    // into it. Heights do not depend on the width, so a bar that appears and narrows the columns
    // leaves m_height right.
    bar->setRange(0, std::max(0, m_height - viewport()->height()));
    bar->setPageStep(viewport()->height());
    bar->setSingleStep(rowPitch());
}

void ArtLibraryGrid::scrollToTop() { verticalScrollBar()->setValue(0); }

QRect ArtLibraryGrid::tileRect(int group, int index) const
{
    // An invalid position gives a null rectangle instead of reading outside the lists.
    if (group < 0 || group >= m_tops.size() || index < 0 || index >= m_groups[group].items.size())
        return {};
    // In viewport coordinates, hence the scroll value taken off. Index 7 is row 2, column 1; with
    // columns 109 wide it starts at x = 119. hit() reverses this arithmetic, so the two must
    // change together.
    const int row = index / kColumns;
    const int column = index % kColumns;
    const int width = columnWidth();
    const int top = m_tops[group] + titleHeight() + kTitleGap + row * rowPitch() - verticalScrollBar()->value();
    return {column * (width + kColumnGap), top, width, tileHeight()};
}

ArtLibraryGrid::Placed ArtLibraryGrid::hit(const QPoint& point) const
{
    // Turns the point into content coordinates, in which m_tops is kept.
    const int y = point.y() + verticalScrollBar()->value();
    for (int g = 0; g < m_tops.size(); ++g) {
        const int gridTop = m_tops[g] + titleHeight() + kTitleGap;
        const int offset = y - gridTop;
        if (offset < 0)
            continue;
        // A point below this group gives a row past its end and fails the index test further down,
        // so the loop goes on to the next group. With tiles of 100 and a pitch of 112, offset 105
        // is in row 0 but in the gap under it.
        const int row = offset / rowPitch();
        if (offset - row * rowPitch() >= tileHeight())
            continue;
        // With columns 109 wide and a gap of 10, x = 230 is column 1 with 111 left over, so it
        // lies in the gap. The test for negative x is needed because -5 / 119 is 0 in integer
        // division and would pass for the first column.
        const int column = point.x() / (columnWidth() + kColumnGap);
        if (column >= kColumns || point.x() < 0 || point.x() - column * (columnWidth() + kColumnGap) >= columnWidth())
            continue;
        const int index = row * kColumns + column;
        // The last row may be partly filled, and its vacant places hit nothing.
        if (index < m_groups[g].items.size())
            return {g, index};
    }
    return {};
}

std::optional<QJsonObject> ArtLibraryGrid::itemAt(const QPoint& point) const
{
    const Placed placed = hit(point);
    if (placed.group < 0)
        return std::nullopt;
    return m_groups[placed.group].items[placed.index];
}

QString ArtLibraryGrid::toolTipAt(const QPoint& point) const
{
    const std::optional<QJsonObject> item = itemAt(point);
    if (!item)
        return {};
    return (m_danish ? QStringLiteral("Indsæt ") : QStringLiteral("Insert ")) + text(*item, u"name");
}

void ArtLibraryGrid::requestTexture(const QString& id)
{
    // Painting asks again on each pass, so an id is noted before the work starts and queued once.
    // A texture that fails stays noted and is not tried again by this grid.
    if (m_requested.contains(id) || !ArtLibrary::validPaperID(id))
        return;
    m_requested.insert(id);
    const QString file = ArtLibrary::paperFile(id);
    // The work takes only the file path and does not touch the grid; the result is stored by the
    // second function, and the update it asks for paints the tile again with its texture.
    m_decoder->async([file] { return LibraryPreview::decodeTexture(file); }, this,
                     [this, id](QImage image) {
                         if (image.isNull())
                             return;
                         m_textures.insert(id, std::move(image));
                         viewport()->update();
                         Q_EMIT textureLoaded(id);
                     });
}

void ArtLibraryGrid::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const QRect visible = event->rect();
    const QPalette& colours = palette();
    // The empty line shows only when there are no groups, and m_tops is then empty too.
    if (m_groups.isEmpty()) {
        if (!m_empty.isEmpty()) {
            painter.setPen(secondary(colours));
            const QRect line(0, kEmptyTop, viewport()->width(), viewport()->height() - kEmptyTop);
            painter.drawText(line, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, m_empty);
        }
        return;
    }
    const int scroll = verticalScrollBar()->value();
    const QFont title = subheadlineFont(font());
    const QFont caption = captionFont(font());
    const QFontMetrics captionMetrics(caption);
    for (int g = 0; g < m_groups.size(); ++g) {
        const Group& group = m_groups[g];
        const int top = m_tops[g] - scroll;
        const int rows = int((group.items.size() + kColumns - 1) / kColumns);
        // Counts a row gap after the last row as well, so it reaches slightly below the group.
        // That is enough for a test that may only skip groups wholly outside the exposed area.
        const int bottom = top + titleHeight() + kTitleGap + rows * rowPitch();
        if (bottom < visible.top() || top > visible.bottom())
            continue;
        painter.setFont(title);
        painter.setPen(secondary(colours));
        painter.drawText(QRect(0, top, viewport()->width(), titleHeight()), Qt::AlignLeft | Qt::AlignVCenter,
                         group.title);
        const int gridTop = top + titleHeight() + kTitleGap;
        // Only rows that touch the exposed area are painted. With a pitch of 112, an area from 300
        // to 500 below gridTop covers rows 2 to 4. Areas that start above the grid give a negative
        // quotient, which the floor raises to row 0.
        const int firstRow = std::max(0, (visible.top() - gridTop) / rowPitch());
        const int lastRow = std::min(rows - 1, (visible.bottom() - gridTop) / rowPitch());
        painter.setFont(caption);
        for (int row = firstRow; row <= lastRow; ++row)
            for (int column = 0; column < kColumns; ++column) {
                const int index = row * kColumns + column;
                if (index >= group.items.size())
                    break;
                const QJsonObject& item = group.items[index];
                const QRect cell = tileRect(g, index);
                const QRectF preview(cell.x(), cell.y(), cell.width(), LibraryPreview::kTileHeight);
                QImage paper;
                if (text(item, u"type") == u"paper") {
                    const QString id = text(item, u"id");
                    // Asked for here, so only papers that get painted are ever decoded. Until the
                    // texture arrives the lookup gives a null image and the tile shows its swatch.
                    requestTexture(id);
                    paper = m_textures.value(id);
                }
                LibraryPreview::paint(painter, preview, item, paper, colours);
                if (m_hovered.group == g && m_hovered.index == index) {
                    QColor hover = colours.color(QPalette::Highlight);
                    hover.setAlphaF(0.8F);
                    painter.save();
                    painter.setRenderHint(QPainter::Antialiasing);
                    painter.setPen(QPen(hover, 2));
                    painter.setBrush(Qt::NoBrush);
                    painter.drawRoundedRect(preview.adjusted(1, 1, -1, -1), 9, 9);
                    painter.restore();
                }
                // Names come from the engine and from generated icons: drawn as plain text.
                painter.setPen(colours.color(QPalette::WindowText));
                const QString name = captionMetrics.elidedText(text(item, u"name"), Qt::ElideRight, cell.width());
                painter.drawText(QRect(cell.x(), int(preview.bottom()) + kCaptionGap, cell.width(), captionHeight()),
                                 Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, name);
            }
    }
}

void ArtLibraryGrid::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

void ArtLibraryGrid::mousePressEvent(QMouseEvent* event)
{
    // Another button clears the press, so pressing right while left is held cancels the click.
    m_pressed = event->button() == Qt::LeftButton ? hit(event->position().toPoint()) : Placed{};
    event->accept();
}

void ArtLibraryGrid::mouseReleaseEvent(QMouseEvent* event)
{
    const Placed pressed = m_pressed;
    // Cleared before the signal, because the panel's answer to activated replaces the grid's
    // content while this method is still running.
    m_pressed = {};
    if (event->button() != Qt::LeftButton || pressed.group < 0)
        return;
    const Placed released = hit(event->position().toPoint());
    // A click counts only if it ends on the tile where it began; dragging off a tile before
    // letting go inserts nothing.
    if (released.group == pressed.group && released.index == pressed.index)
        Q_EMIT activated(m_groups[pressed.group].items[pressed.index]);
}

void ArtLibraryGrid::mouseMoveEvent(QMouseEvent* event)
{
    const Placed under = hit(event->position().toPoint());
    // Repaints only when the mouse enters another tile or a gap, not for each move within one
    // tile.
    if (under.group != m_hovered.group || under.index != m_hovered.index) {
        m_hovered = under;
        viewport()->setCursor(under.group >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
        viewport()->update();
    }
}

bool ArtLibraryGrid::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = toolTipAt(help->pos());
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            // Escaped, so that a name is never read as markup.
            QToolTip::showText(help->globalPos(), Qt::convertFromPlainText(tip, Qt::WhiteSpaceNormal), viewport());
        // Handled in full, so the base class does not show a tip of its own.
        return true;
    }
    // Leaving the viewport sends no further move, so the hover frame would otherwise stay on the
    // last tile. The event still goes on to the base class.
    if (event->type() == QEvent::Leave && m_hovered.group >= 0) {
        m_hovered = {};
        viewport()->update();
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// ---------------------------------------------------------------------------------
// Panel

void ArtLibraryPanel::setGenerationRow(RowFactory factory) { generationRowFactory() = std::move(factory); }

QString ArtLibraryPanel::word(const char* english, const char* danish) const
{
    // The literals hold Danish letters and an ellipsis, so they must be read as UTF-8.
    return QString::fromUtf8(m_danish ? danish : english);
}

ArtLibraryPanel::ArtLibraryPanel(EditorModel* model, bool danish, QWidget* parent, Search searcher, Place placer)
    : QWidget(parent), m_model(model), m_danish(danish), m_search(std::move(searcher)), m_place(std::move(placer))
{
    setObjectName(QStringLiteral("ArtLibraryPanel"));
    if (!m_search) {
        // Weak, because the model may go before the panel does. A search after that throws, and
        // search() shows the message.
        QPointer<EditorModel> guarded = model;
        m_search = [guarded](const QJsonObject& request) {
            CoreBridge* bridge = guarded ? guarded->session().bridge() : nullptr;
            if (!bridge)
                throw BrevantError(QStringLiteral("The shared engine returned no data."));
            return bridge->library(request);
        };
    }
    if (!m_place) {
        QPointer<EditorModel> guarded = model;
        // A lambda's captures live in the lambda object, not in the coroutine's frame.
        // runPlacement() keeps its own copy of the function until the wait is over, so `guarded`
        // does not depend on the panel staying alive.
        m_place = [guarded](QJsonObject item, std::shared_ptr<Cancellation> cancellation) -> QCoro::Task<void> {
            if (!guarded)
                throw BrevantError(ArtLibrary::unavailableMessage);
            co_await placeLibraryItem(*guarded, std::move(item), std::move(cancellation));
        };
    }

    m_content = new QWidget(this);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    // Header.
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    auto* symbol = new QLabel(m_content);
    symbol->setPixmap(symbolIcon(QStringLiteral("books.vertical"), palette().color(QPalette::WindowText), 16)
                          .pixmap(QSize(16, 16), devicePixelRatioF()));
    auto* title = new QLabel(word("Library", "Bibliotek"), m_content);
    title->setTextFormat(Qt::PlainText);
    QFont headline = title->font();
    headline.setWeight(QFont::DemiBold);
    headline.setPointSizeF(headline.pointSizeF() + 1);
    title->setFont(headline);
    m_close = symbolButton(QStringLiteral("xmark.circle.fill"), word("Close", "Luk"), m_content);
    connect(m_close, &QToolButton::clicked, this, &ArtLibraryPanel::closeRequested);
    header->addWidget(symbol);
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(m_close);
    column->addLayout(header);

    // Search row.
    auto* ground = new SearchGround(m_content);
    auto* row = new QHBoxLayout(ground);
    row->setContentsMargins(9, 9, 9, 9);
    row->setSpacing(6);
    auto* glass = new QLabel(ground);
    glass->setPixmap(symbolIcon(QStringLiteral("magnifyingglass"), secondary(palette()), 14)
                         .pixmap(QSize(14, 14), devicePixelRatioF()));
    m_field = new QLineEdit(ground);
    m_field->setFrame(false);
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    m_field->setPlaceholderText(word("Search or describe an icon…", "Søg eller beskriv et ikon…"));
    m_field->setAccessibleName(word("Search", "Søg"));
    m_clear = symbolButton(QStringLiteral("xmark.circle.fill"), word("Clear", "Ryd"), ground);
    m_clear->setVisible(false);
    connect(m_clear, &QToolButton::clicked, this, [this] { setQuery(QString()); });
    // textEdited comes only from the user's typing, so the setText() in setQuery() does not come
    // back here.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString& text) { setQuery(text); });
    // Return only gives the keyboard focus back.
    connect(m_field, &QLineEdit::returnPressed, m_field, [this] { m_field->clearFocus(); });
    row->addWidget(glass);
    row->addWidget(m_field, 1);
    row->addWidget(m_clear);
    column->addWidget(ground);

    // Kind filter.
    auto* category = new QWidget(m_content);
    category->setAccessibleName(word("Category", "Kategori"));
    auto* kinds = new QHBoxLayout(category);
    kinds->setContentsMargins(0, 0, 0, 0);
    kinds->setSpacing(0);
    m_segments = new QButtonGroup(this);
    m_segments->setExclusive(true);
    const std::pair<QString, QString> segments[] = {{QStringLiteral("all"), word("All", "Alle")},
                                                    {QStringLiteral("paper"), word("Paper", "Papir")},
                                                    {QStringLiteral("icon"), word("Icons", "Ikoner")}};
    for (const auto& [value, label] : segments) {
        auto* segment = new QToolButton(category);
        segment->setText(label);
        segment->setCheckable(true);
        // refresh() reads this property to decide which segment is checked.
        segment->setProperty("filter", value);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        segment->setChecked(value == m_filter);
        m_segments->addButton(segment);
        kinds->addWidget(segment);
        connect(segment, &QToolButton::clicked, this, [this, value] { setFilter(value); });
    }
    column->addWidget(category);

    // The generation row, once the icon generation provides it.
    if (const RowFactory& factory = generationRowFactory())
        m_generationRow = factory(*this, m_content);
    // Starts hidden; refresh() shows it when the query and the filter allow generation.
    if (m_generationRow) {
        m_generationRow->setVisible(false);
        column->addWidget(m_generationRow);
    }

    m_message = new QLabel(m_content);
    m_message->setObjectName(QStringLiteral("ArtLibraryMessage"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont callout = m_message->font();
    callout.setPointSizeF(std::max(1.0, callout.pointSizeF() - 1));
    m_message->setFont(callout);
    QPalette messageColours = m_message->palette();
    messageColours.setColor(QPalette::WindowText, secondary(palette()));
    m_message->setPalette(messageColours);
    m_message->setVisible(false);
    column->addWidget(m_message);

    m_grid = new ArtLibraryGrid(danish, m_content);
    connect(m_grid, &ArtLibraryGrid::activated, this, &ArtLibraryPanel::place);
    column->addWidget(m_grid, 1);

    // A child of the panel, not of m_content, so it stays enabled while refresh() disables the
    // content under it.
    m_busy = new BusyCover(this);
    m_busy->setVisible(false);

    resize(kPanelWidth, kPanelHeight);
    // Must come last: it ends in refresh(), which uses the field's clear button, the segments, the
    // message, the grid and the cover.
    search();
}

ArtLibraryPanel::~ArtLibraryPanel()
{
    // runPlacement() can outlive the panel. The cancellation asks it to stop, and its QPointer
    // tells it that there is no panel left to update.
    if (m_task)
        m_task->cancel();
}

void ArtLibraryPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The panel has no layout of its own: content and cover both take its whole area, one on top
    // of the other.
    m_content->setGeometry(rect());
    m_busy->setGeometry(rect());
}

void ArtLibraryPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the first showing takes the focus; later ones leave it where it is.
    if (!m_focused) {
        m_focused = true;
        m_field->setFocus(Qt::PopupFocusReason);
    }
}

void ArtLibraryPanel::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // The popover closed: a running insertion stops and writes nothing.
    if (m_task)
        m_task->cancel();
}

void ArtLibraryPanel::setQuery(const QString& query)
{
    if (query == m_query)
        return;
    m_query = query;
    // Set only when it differs, so that typing, where the field already holds the text, does not
    // move the cursor. The clear button is the case that needs it.
    if (m_field->text() != query)
        m_field->setText(query);
    search();
}

void ArtLibraryPanel::setFilter(const QString& filter)
{
    if (filter != u"all" && filter != u"paper" && filter != u"icon")
        return;
    // Choosing the current filter again runs no search, so generated suggestions stay; refresh()
    // only brings the segments back in line with m_filter.
    if (filter == m_filter) {
        refresh();
        return;
    }
    m_filter = filter;
    search();
}

void ArtLibraryPanel::cancel()
{
    // m_task is kept and m_placing left as it is: a running placement must still recognise its
    // task when it ends, and it clears the flag itself.
    if (m_task)
        m_task->cancel();
    m_working = false;
    m_error.reset();
    m_setup = false;
    refresh();
}

void ArtLibraryPanel::search()
{
    // Comes first because it clears m_error, which the search below may set again. It also stops a
    // task started for the former query, whose suggestions are dropped on the next line.
    cancel();
    m_generated.clear();
    const QJsonObject request{{QStringLiteral("action"), QStringLiteral("search")},
                              {QStringLiteral("query"), firstCharacters(m_query, kQueryLimit)},
                              {QStringLiteral("filter"), m_filter},
                              {QStringLiteral("danish"), m_danish}};
    try {
        const QJsonObject answer = m_search(request);
        QList<QJsonObject> items;
        for (const QJsonValue& value : answer.value(u"items").toArray())
            if (value.isObject())
                items.append(value.toObject());
        // Replaced only once the whole answer has been read, so a search that throws leaves the
        // former results on show beside its message.
        m_results = std::move(items);
    } catch (const std::exception& failure) {
        m_error = describeFailure(failure);
    }
    refresh();
    m_grid->scrollToTop();
}

// Takes its arguments by value, so item, function and cancellation stay alive in its own frame if
// the panel goes during the wait. Each exception is caught here, because place() does not wait for
// the task and could not receive one.
QCoro::Task<void> runPlacement(QPointer<ArtLibraryPanel> panel, ArtLibraryPanel::Place place, QJsonObject item,
                               std::shared_ptr<Cancellation> cancellation)
{
    std::optional<QString> failure;
    try {
        co_await place(std::move(item), cancellation);
    } catch (const std::exception& error) {
        failure = describeFailure(error);
    } catch (...) {
        failure = ArtLibrary::notAddedMessage;
    }
    // A panel that closed, or a newer task, takes nothing from this one.
    if (!panel || panel->m_task != cancellation)
        co_return;
    panel->m_placing = false;
    if (failure) {
        // A cancelled insertion also ends in a failure, but one that was asked for, so it brings
        // no message.
        if (!cancellation->isCancelled())
            panel->m_error = failure;
        panel->refresh();
        co_return;
    }
    panel->refresh();
    // Comes last, as the popover closes in answer to it and takes the panel with it.
    Q_EMIT panel->closeRequested();
}

void ArtLibraryPanel::place(QJsonObject item)
{
    // One insertion at a time: further clicks are ignored until runPlacement() has cleared the
    // flag.
    if (m_placing)
        return;
    cancel();
    m_placing = true;
    // Set before the run, because an icon's insertion has no wait and can end before
    // runPlacement() returns; it then already compares m_task with its own cancellation.
    m_task = std::make_shared<Cancellation>();
    refresh();
    // Runs on the main thread; suspends only inside the insertion.
    runPlacement(this, m_place, std::move(item), m_task);
}

void ArtLibraryPanel::setGenerated(QList<QJsonObject> items)
{
    m_generated = std::move(items);
    refresh();
}

void ArtLibraryPanel::setWorking(bool working)
{
    m_working = working;
    refresh();
}

void ArtLibraryPanel::setSetup(bool setup)
{
    m_setup = setup;
    refresh();
}

void ArtLibraryPanel::setError(std::optional<QString> error)
{
    m_error = std::move(error);
    refresh();
}

// Neither cancels the former task nor refreshes. From now on a new search, hiding the panel or
// destroying it cancels the task given here.
void ArtLibraryPanel::setTask(std::shared_ptr<Cancellation> task) { m_task = std::move(task); }

void ArtLibraryPanel::refresh()
{
    m_clear->setVisible(!m_query.isEmpty());
    for (QAbstractButton* segment : m_segments->buttons())
        segment->setChecked(segment->property("filter").toString() == m_filter);
    // Generation needs a query with more than spaces in it, and makes icons, so the paper filter
    // hides the row.
    if (m_generationRow)
        m_generationRow->setVisible(!m_query.trimmed().isEmpty() && m_filter != u"paper");
    m_message->setText(m_error.value_or(QString()));
    m_message->setVisible(m_error.has_value());

    // Groups without items are left out, so no title stands alone. Suggestions come first, then
    // papers, then icons, whatever order the engine mixed them in; results of another type are not
    // shown.
    QList<ArtLibraryGrid::Group> groups;
    if (!m_generated.isEmpty())
        groups.append({word("AI suggestions", "AI-forslag"), m_generated});
    ArtLibraryGrid::Group papers{word("Paper overlays", "Papiroverlays"), {}};
    ArtLibraryGrid::Group icons{word("Vector icons", "Vektorikoner"), {}};
    for (const QJsonObject& item : m_results) {
        const QString type = text(item, u"type");
        if (type == u"paper")
            papers.items.append(item);
        else if (type == u"icon")
            icons.items.append(item);
    }
    for (ArtLibraryGrid::Group* group : {&papers, &icons})
        if (!group->items.isEmpty())
            groups.append(std::move(*group));
    const QString empty =
        m_results.isEmpty() && m_generated.isEmpty() && !m_working
            ? word("No matches. Try paper, leaf or heart.", "Ingen match. Prøv fx papir, blad eller hjerte.")
            : QString();
    m_grid->setContent(std::move(groups), empty);
    // The list scrolls up only when it shows something else. Filter "icon", query "leaf" and no
    // suggestions give "iconleaf0"; four suggestions make it "iconleaf4" and scroll up, while an
    // error or a started insertion leaves the position alone.
    const QString identity = m_filter + m_query + QString::number(m_generated.size());
    if (identity != m_identity) {
        m_identity = identity;
        m_grid->scrollToTop();
    }

    m_content->setEnabled(!m_placing);
    m_busy->setVisible(m_placing);
    if (m_placing)
        m_busy->raise();
}

// ---------------------------------------------------------------------------------
// Button

bool ArtLibraryButton::danishPreferred()
{
    // Only the first language counts: "da-DK" at the head of the list gives Danish, while "en-GB"
    // followed by "da-DK" gives English.
    const QStringList languages = QLocale::system().uiLanguages();
    return !languages.isEmpty() && languages.first().startsWith(QStringLiteral("da"));
}

ArtLibraryButton::ArtLibraryButton(EditorModel* model, QWidget* parent) : QToolButton(parent), m_model(model)
{
    setObjectName(QStringLiteral("ArtLibraryButton"));
    const bool danish = danishPreferred();
    setIcon(symbolIcon(QStringLiteral("books.vertical"), palette().color(QPalette::ButtonText), 16,
                       danish ? QStringLiteral("Bibliotek") : QStringLiteral("Library")));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setAutoRaise(true);
    setAccessibleName(danish ? QStringLiteral("Bibliotek") : QStringLiteral("Library"));
    setToolTip(danish ? QStringLiteral("Bibliotek · Papir og ikoner") : QStringLiteral("Library · Paper and icons"));
    connect(this, &QToolButton::clicked, this, [this] { setOpen(!isOpen()); });
    if (m_model)
        // Announced before the change: read again once it is made.
        connect(m_model, &EditorModel::willChange, this, [this] {
            // Many changes in one turn of the event loop queue a single refresh. refreshEnabled()
            // clears the flag, so the next announcement queues again.
            if (m_refreshQueued)
                return;
            m_refreshQueued = true;
            QMetaObject::invokeMethod(this, &ArtLibraryButton::refreshEnabled, Qt::QueuedConnection);
        });
    refreshEnabled();
}

// The popover is a child and would otherwise be deleted by the base class, after this class's
// members are gone; its destroyed signal calls closed(), which uses them. With no popover open the
// pointer is null and nothing is deleted.
ArtLibraryButton::~ArtLibraryButton() { delete m_popover.data(); }

void ArtLibraryButton::refreshEnabled()
{
    m_refreshQueued = false;
    setEnabled(m_model && libraryAvailable(*m_model));
}

void ArtLibraryButton::setOpen(bool open)
{
    if (open == isOpen())
        return;
    if (!open) {
        // Closing also deletes the popover, through WA_DeleteOnClose, and its destroyed signal
        // leads to closed(); the pointers are therefore not cleared here.
        m_popover->close();
        return;
    }
    if (!m_model || !isEnabled())
        return;
    auto* popover = new QFrame(this, Qt::Popup | Qt::FramelessWindowHint);
    popover->setObjectName(QStringLiteral("ArtLibraryPopover"));
    popover->setAttribute(Qt::WA_DeleteOnClose);
    // A click on the button while open only closes the popover.
    popover->setAttribute(Qt::WA_NoMouseReplay);
    popover->setFixedSize(kPanelWidth, kPanelHeight);
    auto* layout = new QVBoxLayout(popover);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* panel = new ArtLibraryPanel(m_model, danishPreferred(), popover);
    layout->addWidget(panel);
    m_popover = popover;
    m_panel = panel;
    connect(panel, &ArtLibraryPanel::closeRequested, popover, &QWidget::close);
    // Closing cancels a running insertion; the panel and its state go with the popover.
    connect(popover, &QObject::destroyed, this, [this] { closed(); });

    QPoint at = mapToGlobal(QPoint(0, height()));
    if (const QScreen* screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        // On a screen from 0 to 1439 the largest x is 1439 - 380 + 1 = 1060, so a button at 1300
        // opens the popover at 1060. The inner max covers a screen smaller than the panel, as
        // clamp needs its upper bound not below the lower one.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - kPanelWidth + 1)));
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - kPanelHeight + 1)));
    }
    popover->move(at);
    popover->show();
    setDown(false);
}

void ArtLibraryButton::closed()
{
    // Runs while the popover is being destroyed, when the panel inside it is already gone, so it
    // may only clear the pointers.
    m_popover.clear();
    m_panel.clear();
}

} // namespace brevant
