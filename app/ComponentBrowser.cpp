/*
 * Shows a searchable grid of the document's main components, where clicking a tile inserts that
 * component and its button goes to the main itself. User actions call the model, and its change
 * signal leads back to refresh(), the one place that rebuilds what is shown: it compares a
 * snapshot of its inputs, recounts instances, then creates, updates or deletes tiles. The tiles
 * sit in a hash by id with a separate list for their order, and layoutTiles() positions them by
 * hand from that list. Pictures are fetched separately, when a tile is painted.
 */
#include "app/ComponentBrowser.h"

#include "app/LayerSidebar.h"
#include "core/Icons.h"
#include "core/NodeAccess.h"
#include "inspector/InspectorEnvironment.h"
#include "inspector/NativeSearchField.h"
#include "model/EditorModel.h"
#include "pages/PageThumbnail.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace brevant {

namespace {

// The narrowest a tile gets; layoutTiles() widens tiles beyond this to fill the row.
constexpr int kMinColumn = 120;
constexpr int kColumnGap = 10;
constexpr int kRowGap = 12;
constexpr int kSide = 10;
constexpr QSize kPicture(110, 88);

// A missing or non-string name becomes "Untitled", and the search matches that word too. An empty
// string is kept as it is.
QString nameOf(const QJsonObject& node)
{
    const QJsonValue name = node.value(QLatin1StringView("name"));
    return name.isString() ? name.toString() : QStringLiteral("Untitled");
}

} // namespace

// The picture of a tile: asks for its thumbnail only when painted, so only tiles in view
// render, on the thumbnail worker.
class ComponentTile::Picture : public QWidget {
public:
    Picture(EditorModel* model, QString id, QWidget* parent)
        : QWidget(parent), m_model(model), m_id(std::move(id)), m_request(PageThumbnailRenderer::shared(), this)
    {
        // The extra 12 leaves 6 above and 6 below the picture, matching the top offset of the box
        // in paintEvent().
        setFixedHeight(kPicture.height() + 12);
        connect(&m_request, &PageThumbnailRequest::imageChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!m_model)
            return;
        // The preview is kept between paints and fetched again once the revision moves on. While
        // the model has none to give, each paint asks again.
        if (m_revision != m_model->revision() || !m_preview) {
            m_preview = m_model->componentPreview(m_id);
            m_revision = m_model->revision();
        }
        if (!m_preview)
            return;
        // When the image arrives later, imageChanged schedules another paint, and that one draws
        // it.
        m_request.refresh(m_preview->first, m_preview->second, m_revision);
        QPainter p(this);
        const QRectF box(QPointF((width() - kPicture.width()) / 2.0, 6), QSizeF(kPicture));
        PageThumbnailSheet::paint(p, box, m_preview->first.value(m_preview->second).toObject(), m_request.image(),
                                  palette().color(QPalette::WindowText));
    }

private:
    QPointer<EditorModel> m_model;
    QString m_id;
    PageThumbnailRequest m_request;
    // A node table and the key in it of the node to draw.
    std::optional<std::pair<NodeTable, QString>> m_preview;
    int m_revision = -1;
};

ComponentTile::ComponentTile(EditorModel* model, QString id, QWidget* parent)
    : QWidget(parent), m_model(model), m_id(std::move(id))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 0);
    layout->setSpacing(6);
    m_picture = new Picture(model, m_id, this);
    layout->addWidget(m_picture);
    layout->addStretch(1);
    layout->addSpacing(52); // the name's two lines and the count, painted
    m_edit = new QPushButton(QStringLiteral("Edit Main"), this);
    m_edit->setFlat(true);
    QFont small = m_edit->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_edit->setFont(small);
    // Unlike insert(), this does not look at m_editable, so the main can be reached in a read-only
    // document too.
    connect(m_edit, &QPushButton::clicked, this, [this] {
        if (!m_model)
            return;
        const QJsonObject node = m_model->document().value(m_id).toObject();
        m_model->choosePage(text(node, QLatin1StringView("page")), true);
        m_model->select(m_model->selectionUnit(m_id, false));
        m_model->setShowComponentLibrary(false);
    });
    layout->addWidget(m_edit, 0, Qt::AlignLeft);
    setCursor(Qt::PointingHandCursor);
}

QString ComponentTile::countText() const
{
    return QStringLiteral("%1 %2")
        .arg(m_instances)
        .arg(m_instances == 1 ? QStringLiteral("instance") : QStringLiteral("instances"));
}

void ComponentTile::setContents(const QString& name, int instances, bool editable)
{
    m_name = name;
    m_instances = instances;
    m_editable = editable;
    const QString tip = QStringLiteral("Insert ") + name;
    setToolTip(tip.toHtmlEscaped());
    setAccessibleName(tip);
    QWidget::update();
}

// Does nothing in a read-only document or once the model is gone.
void ComponentTile::insert()
{
    if (m_model && m_editable)
        m_model->insertComponent(m_id);
}

// Acts on release, so dragging off the tile before letting go cancels the insertion. The whole
// strip from the button's top edge down is excluded, including the space beside the button. Clicks
// on the picture arrive here because it doesn't handle mouse events itself.
void ComponentTile::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())
        && event->position().y() < m_edit->geometry().top())
        insert();
}

void ComponentTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.04f);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    // The card ends 6 above the button, leaving the button outside the tinted area. Child widgets
    // paint after their parent, so the picture lands on top of the card.
    const QRectF card(0, 0, width(), m_edit->geometry().top() - 6);
    p.drawRoundedRect(card, 8, 8);
    const int textTop = m_picture->geometry().bottom() + 6;
    QFont nameFont = font();
    p.setFont(nameFont);
    // refresh() keeps tiles enabled even when the document is read-only, so Edit Main still works;
    // m_editable is what dims the name.
    p.setPen(palette().color(isEnabled() && m_editable ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    const QFontMetrics metrics(nameFont);
    const QRect nameBox(8, textTop, width() - 16, metrics.lineSpacing() * 2);
    // Elided to twice the box width because the wrapped name has two lines to fill.
    p.drawText(nameBox, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
               metrics.elidedText(m_name, Qt::ElideRight, nameBox.width() * 2));
    QFont countFont = font();
    countFont.setPointSizeF(countFont.pointSizeF() * 0.85);
    p.setFont(countFont);
    p.setPen(InspectorEnvironment::secondary(this));
    p.drawText(QRect(8, nameBox.bottom() + 2, width() - 16, QFontMetrics(countFont).lineSpacing()),
               Qt::AlignLeft | Qt::AlignTop, countText());
}

ComponentBrowser::ComponentBrowser(EditorModel* model, QWidget* parent) : QWidget(parent), m_model(model)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 10, 0, 0);
    layout->setSpacing(10);
    // The field reads and writes the query through these two functions; m_query is the browser's
    // own copy, which refresh() filters by.
    m_search = new NativeSearchField(
        QStringLiteral("Search components"), [this] { return m_query; },
        [this](const QString& query) { setQuery(query); }, {}, this);
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(kSide, 0, kSide, 0);
    searchRow->addWidget(m_search);
    layout->addLayout(searchRow);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 0, 12, 0);
    auto* title = new QLabel(QStringLiteral("This document"), this);
    InspectorEnvironment::makeSecondary(title, true);
    header->addWidget(title);
    header->addStretch(1);
    m_create = new QToolButton(this);
    m_create->setIcon(Icons::icon(QStringLiteral("plus")));
    m_create->setAutoRaise(true);
    m_create->setToolTip(QStringLiteral("Create component from selection"));
    m_create->setAccessibleName(QStringLiteral("Create component from selection"));
    connect(m_create, &QToolButton::clicked, this, [this] {
        if (m_model)
            m_model->makeComponent();
    });
    header->addWidget(m_create);
    layout->addLayout(header);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(m_scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 12);
    m_empty = new QWidget(content);
    auto* empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(18, 18, 18, 18);
    empty->setSpacing(8);
    auto* symbol = new QLabel(m_empty);
    symbol->setPixmap(Icons::icon(QStringLiteral("square.on.square")).pixmap(32, 32));
    symbol->setAlignment(Qt::AlignCenter);
    m_emptyTitle = new QLabel(m_empty);
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    QFont headline = m_emptyTitle->font();
    headline.setBold(true);
    m_emptyTitle->setFont(headline);
    m_emptyHint = new QLabel(m_empty);
    m_emptyHint->setAlignment(Qt::AlignCenter);
    m_emptyHint->setWordWrap(true);
    InspectorEnvironment::makeSecondary(m_emptyHint, false);
    for (QLabel* label : {symbol, m_emptyTitle, m_emptyHint})
        empty->addWidget(label);
    column->addWidget(m_empty);
    // Has no layout of its own: layoutTiles() sets the geometry of its children and its minimum
    // height.
    m_grid = new QWidget(content);
    column->addWidget(m_grid);
    column->addStretch(1);
    m_scroll->setWidget(content);
    layout->addWidget(m_scroll, 1);

    // Queued, so refresh() runs from the event loop after the emitting code has returned. A direct
    // call could delete a tile while its own click handler is still running. Several signals in a
    // row queue several calls, and those that find nothing new return early.
    if (model)
        connect(model, &EditorModel::willChange, this,
                [this] { QMetaObject::invokeMethod(this, &ComponentBrowser::refresh, Qt::QueuedConnection); });
    refresh();
}

// Hands over a factory, not a widget: each call makes a new browser owned by the parent it is
// given.
void ComponentBrowser::install()
{
    LayerSidebar::setComponentBrowser(
        [](EditorModel* model, QWidget* parent) -> QWidget* { return new ComponentBrowser(model, parent); });
}

void ComponentBrowser::setQuery(const QString& query)
{
    if (m_query == query)
        return;
    m_query = query;
    refresh();
}

// Goes through m_order because the hash has no useful order. refresh() keeps a tile for each id in
// that list.
QList<ComponentTile*> ComponentBrowser::tiles() const
{
    QList<ComponentTile*> out;
    for (const QString& id : m_order)
        out.append(m_tiles.value(id));
    return out;
}

// One gap is added to the width because n columns have only n - 1 gaps. A viewport of 280 leaves
// 260, and 270 / 130 gives 2 columns; at 269 it drops to 1.
int ComponentBrowser::columns() const
{
    const int width = m_scroll->viewport()->width() - 2 * kSide;
    return std::max(1, (width + kColumnGap) / (kMinColumn + kColumnGap));
}

void ComponentBrowser::refresh()
{
    if (!m_model)
        return;
    EditorModel& model = *m_model;
    const bool editable = !model.readOnly();
    // Every published change asks (live previews too); only the document, the selection,
    // the access and the query change what is shown.
    const Shown shown{model.revision(), model.selectionIDs(), editable, m_query};
    if (m_shown == shown)
        return;
    // Stored before the work below, so a nested call with the same inputs returns at once.
    m_shown = shown;
    m_search->refresh();

    // Selections that already are, or lie in, a component make none.
    m_create->setEnabled(editable && model.canMakeComponent());

    // Instance counts: one pass over the document per revision.
    if (m_countsRevision != model.revision()) {
        m_counts.clear();
        const QJsonObject& document = model.document();
        for (auto it = document.constBegin(); it != document.constEnd(); ++it) {
            const QJsonObject node = it->toObject();
            const QJsonValue main = node.value(QLatin1StringView("componentID"));
            // Deleted instances stay in the document's table, so they must be skipped here: three
            // nodes naming one main, one of them deleted, count as 2.
            if (main.isString() && !flag(node, QLatin1StringView("deleted")))
                ++m_counts[main.toString()];
        }
        m_countsRevision = model.revision();
    }

    QStringList order;
    // Both sides are case-folded, so "BUT" finds "Button".
    const QString folded = m_query.toCaseFolded();
    for (const LayerItem& main : model.mainComponents()) {
        const QString name = nameOf(main.values);
        if (!m_query.isEmpty() && !name.toCaseFolded().contains(folded))
            continue;
        order.append(main.id);
        // A reference into the hash: a new id inserts a null entry, which the assignment below
        // fills. Existing tiles are reused and keep their loaded picture.
        ComponentTile*& tile = m_tiles[main.id];
        if (!tile)
            tile = new ComponentTile(m_model, main.id, m_grid);
        tile->setContents(name, m_counts.value(main.id), editable);
        tile->setEnabled(true);
    }
    // Removes tiles whose main is gone and also those the query filters out, which are built anew
    // when they match again. Deleting a tile detaches it from the grid.
    for (auto it = m_tiles.begin(); it != m_tiles.end();) {
        if (order.contains(it.key())) {
            ++it;
        } else {
            delete it.value();
            it = m_tiles.erase(it);
        }
    }
    // Set only now, when each id has a tile, and before layoutTiles(), which reads it.
    m_order = order;
    m_empty->setVisible(order.isEmpty());
    m_emptyTitle->setText(m_query.isEmpty() ? QStringLiteral("Create your first component")
                                            : QStringLiteral("No matching components"));
    m_emptyHint->setText(m_query.isEmpty() ? QStringLiteral("Select artwork, then choose + to reuse it throughout "
                                                            "this document.")
                                           : QStringLiteral("Try another name."));
    layoutTiles();
}

void ComponentBrowser::layoutTiles()
{
    const int count = int(m_order.size());
    const int cols = columns();
    const int width = m_scroll->viewport()->width() - 2 * kSide;
    // Shares the leftover width among the columns: with 260 and 2 columns, (260 - 10) / 2 gives
    // 125.
    const int cell = std::max(kMinColumn, (width - (cols - 1) * kColumnGap) / cols);
    // Comes to 196. The 12 repeats the picture's padding and the 52 the text space reserved in the
    // tile's constructor, so a change there must be made here too.
    const int height = kPicture.height() + 12 + 52 + 8 + 30 + 6;
    int y = 0;
    for (int i = 0; i < count; ++i) {
        ComponentTile* tile = m_tiles.value(m_order[i]);
        const int col = i % cols;
        if (i && col == 0)
            y += height + kRowGap;
        // With cells of 125, the second column starts at 10 + 135 = 145 and ends at 270, leaving
        // kSide free on the right of a 280 viewport.
        tile->setGeometry(kSide + col * (cell + kColumnGap), y, cell, height);
        // Children added to a parent that is already visible stay hidden until shown.
        tile->show();
    }
    // Gives the scroll area its range. Five tiles in 2 columns have rows at 0, 208 and 416, so the
    // grid needs 612.
    m_grid->setMinimumHeight(count ? y + height : 0);
}

// The column count depends on the width alone, so existing tiles are only moved; refresh() would
// return early here.
void ComponentBrowser::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutTiles();
}

} // namespace brevant
