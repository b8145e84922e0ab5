/*
 * Turns the comment store's threads into a toolbar button and a popup list of rows. The store's
 * change signal leads to a refresh, which updates the button's symbol and switches and, while the
 * popup is open, lists the threads again. Listing filters and sorts the threads, notes which are
 * unread and hands both to the row model, from which the delegate measures and paints. Clicks go
 * the other way, into the store's settings, its open-thread callback or the new-comment callback.
 * A closed popup is not kept current, so it must be listed again before it is shown.
 */
#include "collaboration/CommentsToolbar.h"

#include "collaboration/CommentAvatar.h"
#include "collaboration/CommentStore.h"
#include "collaboration/PlainLabel.h"
#include "core/Icons.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

namespace brevant::collaboration {

namespace {

// Painting and measuring both build a row from these values, so a change of layout in one must be
// matched in the other or rows overlap or leave gaps.
constexpr int kRowPadding = 12;
constexpr int kRowSpacing = 5;
constexpr int kBodyLines = 3;
constexpr int kUnreadDot = 7;
constexpr int kButtonDot = 8;

QFont scaled(QFont font, double factor, bool bold = false)
{
    // A font set in pixels reports a point size of -1, so its size stays as it is and only the
    // weight may change.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    if (bold)
        font.setWeight(QFont::DemiBold);
    return font;
}

// The body's height: its wrapped lines, at most three.
int bodyHeight(const QFont& font, int width, const QString& text)
{
    const QFontMetrics metrics(font);
    // The height is unbounded so that the whole wrapped text is measured, and a width of zero or
    // less is raised to 1.
    const int full = metrics.boundingRect(QRect(0, 0, std::max(width, 1), INT_MAX), Qt::TextWordWrap, text).height();
    // With a line spacing of 16, a wrapped text 80 high is cut to 48, while one 16 high keeps its
    // 16.
    return std::min(full, kBodyLines * metrics.lineSpacing());
}

} // namespace

// Rows ------------------------------------------------------------------------------------

void CommentRowModel::setRows(QList<CommentThread> rows, QSet<QString> unread)
{
    // Rows and unread ids change inside one reset, so the view never pairs new rows with old
    // marks. Indexes held from before the reset are no longer valid.
    beginResetModel();
    m_rows = std::move(rows);
    m_unread = std::move(unread);
    endResetModel();
}

QVariant CommentRowModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const CommentThread& thread = m_rows[index.row()];
    // The delegate draws straight from the thread, so this text serves accessibility and other
    // readers of the display role.
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return thread.author.name + QStringLiteral(": ") + CommentsToolbar::newestText(thread);
    if (role == Qt::UserRole)
        return thread.id;
    return {};
}

void CommentRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The delegate needs the whole thread and not just a role's value, so an index from another
    // kind of model, a proxy included, paints nothing.
    const auto* model = qobject_cast<const CommentRowModel*>(index.model());
    if (!model || index.row() >= model->rowCount())
        return;
    const CommentThread& thread = model->thread(index.row());
    const QPalette& colours = option.palette;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (option.state & QStyle::State_MouseOver) {
        QColor hover = colours.color(QPalette::Highlight);
        hover.setAlphaF(0.08f);
        painter->fillRect(option.rect, hover);
    }
    // Only the height is padded. The body wraps at the row's full width, the width that sizeHint
    // measures with.
    const QRect area = option.rect.adjusted(0, kRowPadding, 0, -kRowPadding);
    int x = area.left();
    const int header = CommentAvatar::kSide;
    if (model->unread(index.row())) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(colours.color(QPalette::Highlight));
        // The dot is centred on the avatar's height. It moves the avatar and name right by 13
        // pixels, in unread rows only.
        painter->drawEllipse(QRectF(x, area.top() + (header - kUnreadDot) / 2.0, kUnreadDot, kUnreadDot));
        x += kUnreadDot + 6;
    }
    CommentAvatar::paint(*painter, QRectF(x, area.top(), header, header), CommentAvatar::initial(thread.author.name),
                         colours);
    x += header + 6;
    // QRect's right edge is the last pixel inside, hence the + 1 below. In an area 300 wide
    // starting at 0 it is 299, the check mark covers 284 to 299, and the name must end by 277.
    int right = area.right();
    if (thread.resolved) {
        const int side = 16;
        const QIcon check = Icons::icon(QStringLiteral("checkmark.circle"));
        check.paint(painter, QRect(right - side + 1, area.top() + (header - side) / 2, side, side), Qt::AlignCenter,
                    QIcon::Disabled);
        right -= side + 6;
    }
    // Names and bodies are someone else's text: drawn as plain text, never as markup.
    const QFont name = scaled(option.font, 1.0, true);
    painter->setFont(name);
    painter->setPen(colours.color(QPalette::Text));
    // In a very narrow row the space left can be negative, so the name's width stops at zero.
    const QRect nameRect(x, area.top(), std::max(right - x, 0), header);
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(name).elidedText(thread.author.name, Qt::ElideRight, nameRect.width()));

    const QString body = CommentsToolbar::newestText(thread);
    const int top = area.top() + header + kRowSpacing;
    const int height = bodyHeight(option.font, area.width(), body);
    painter->setFont(option.font);
    // The clip is what limits the text to three lines. The text itself is laid out in a far taller
    // rectangle, halved from INT_MAX so that adding the row's top does not overflow.
    painter->setClipRect(QRect(area.left(), top, area.width(), height));
    painter->drawText(QRect(area.left(), top, area.width(), INT_MAX / 2),
                      Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, body);
    // The caption and the divider lie below the clipped body and would vanish if the clip stayed
    // on.
    painter->setClipping(false);

    const QFont caption = scaled(option.font, 0.85);
    painter->setFont(caption);
    painter->setPen(colours.color(QPalette::PlaceholderText));
    painter->drawText(QRect(area.left(), top + height + kRowSpacing, area.width(), QFontMetrics(caption).height()),
                      Qt::AlignLeft | Qt::AlignVCenter, CommentsToolbar::repliesText(thread));
    // The divider below every row.
    painter->setPen(colours.color(QPalette::Mid));
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->restore();
}

// Adds up the same parts that paint stacks from top to bottom; a row's height is right only while
// the two agree.
QSize CommentRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const CommentRowModel*>(index.model());
    if (!model || index.row() >= model->rowCount())
        return {};
    // The viewport's width is the width a row really gets. The option's rectangle stands in when
    // there is no item view.
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    const int width = view ? view->viewport()->width() : option.rect.width();
    const int body = bodyHeight(option.font, width, CommentsToolbar::newestText(model->thread(index.row())));
    const int caption = QFontMetrics(scaled(option.font, 0.85)).height();
    // With a body of 48 and a caption of 14 this is 24 + 5 + 48 + 5 + 14 + 1 = 97 plus the
    // avatar's side. The last 1 is the divider's line.
    return {width, 2 * kRowPadding + CommentAvatar::kSide + kRowSpacing + body + kRowSpacing + caption + 1};
}

// The button and its list --------------------------------------------------------------------

QList<CommentThread> CommentsToolbar::rows(const CommentStore& store, bool personal)
{
    // The sort keys are taken once per thread and the threads stay where they are; only these
    // small records move, each remembering its thread's place.
    struct Row {
        bool unread;
        double updated;
        qsizetype place;
    };
    const QList<CommentThread> visible = store.visible();
    std::vector<Row> order;
    order.reserve(size_t(visible.size()));
    for (qsizetype i = 0; i < visible.size(); ++i) {
        if (personal && !store.forMe(visible[i]))
            continue;
        order.push_back({store.unread(visible[i]), visible[i].updated, i});
    }
    // Unread threads updated at 5 and 7 and a read one at 9 come out as 7, 5, 9. A stable sort
    // leaves threads with equal keys in the store's order.
    std::stable_sort(order.begin(), order.end(), [](const Row& a, const Row& b) {
        if (a.unread != b.unread)
            return a.unread;
        return a.updated > b.updated;
    });
    QList<CommentThread> listed;
    listed.reserve(qsizetype(order.size()));
    for (const Row& row : order)
        listed.append(visible[row.place]);
    return listed;
}

QString CommentsToolbar::newestText(const CommentThread& thread)
{
    // Walks back from the last message. One without a deleted mark counts as present, and a thread
    // with no messages falls through to the fixed text.
    for (auto it = thread.messages.crbegin(); it != thread.messages.crend(); ++it) {
        if (!it->deleted.value_or(false))
            return it->body;
    }
    return QStringLiteral("Comment removed");
}

QString CommentsToolbar::repliesText(const CommentThread& thread)
{
    // Removed messages still count: three messages give 2 whether or not one was removed. The
    // lower bound keeps an empty thread from showing -1.
    return QStringLiteral("%1 replies").arg(std::max<qsizetype>(thread.messages.size() - 1, 0));
}

CommentsToolbar::CommentsToolbar(std::shared_ptr<CommentStore> store, std::function<void()> onNew, QWidget* parent)
    : QToolButton(parent), m_store(std::move(store)), m_onNew(std::move(onNew))
{
    setObjectName(QStringLiteral("commentsButton"));
    setText(QStringLiteral("All Comments"));
    setAccessibleName(QStringLiteral("All Comments"));
    setToolTip(QStringLiteral("Browse all comments"));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setAutoRaise(true);
    m_rows = new CommentRowModel(this);

    // A popup window closes itself on a press outside it, without calling setExpanded. So its
    // visibility is the only record of being open, and expanded() reads that.
    m_list = new QFrame(this, Qt::Popup);
    m_list->setObjectName(QStringLiteral("commentsList"));
    m_list->setFrameShape(QFrame::StyledPanel);
    // The press that closes the list must not reach this button and open it again.
    m_list->setAttribute(Qt::WA_NoMouseReplay);
    m_list->setFixedWidth(kListWidth);
    m_list->setMaximumHeight(kListMaxHeight);
    auto* column = new QVBoxLayout(m_list);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* title = plainLabel(QStringLiteral("Comments"), m_list);
    title->setFont(scaled(title->font(), 1.15, true));
    header->addWidget(title);
    header->addStretch();
    m_new = new QToolButton(m_list);
    m_new->setObjectName(QStringLiteral("newComment"));
    m_new->setText(QStringLiteral("New comment"));
    m_new->setIcon(Icons::icon(QStringLiteral("plus.bubble")));
    m_new->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    header->addWidget(m_new);
    column->addLayout(header);

    auto* picker = new QHBoxLayout;
    picker->setSpacing(0);
    m_filter = new QButtonGroup(m_list);
    m_filter->setExclusive(true);
    int choice = 0;
    // The button ids 0 and 1 carry meaning: setPersonal looks its button up by them, and the click
    // handler reads 1 as "For Me".
    for (const QString& label : {QStringLiteral("All"), QStringLiteral("For Me")}) {
        auto* button = new QPushButton(label, m_list);
        button->setObjectName(choice == 0 ? QStringLiteral("commentsAll") : QStringLiteral("commentsForMe"));
        button->setCheckable(true);
        button->setChecked(choice == 0);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_filter->addButton(button, choice++);
        picker->addWidget(button);
    }
    m_filter->setObjectName(QStringLiteral("Conversations"));
    column->addLayout(picker);

    auto* toggles = new QHBoxLayout;
    m_showPins = new QCheckBox(QStringLiteral("Show pins"), m_list);
    m_showPins->setObjectName(QStringLiteral("commentsShowPins"));
    m_showResolved = new QCheckBox(QStringLiteral("Resolved"), m_list);
    m_showResolved->setObjectName(QStringLiteral("commentsShowResolved"));
    for (QCheckBox* box : {m_showPins, m_showResolved})
        box->setFont(scaled(box->font(), 0.85));
    toggles->addWidget(m_showPins);
    toggles->addStretch();
    toggles->addWidget(m_showResolved);
    column->addLayout(toggles);

    auto* divider = new QFrame(m_list);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    // The page order matters: relist shows page 0 when there are no rows and page 1 otherwise.
    m_content = new QStackedWidget(m_list);
    auto* empty = new QWidget(m_content);
    empty->setObjectName(QStringLiteral("commentsEmpty"));
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setAlignment(Qt::AlignCenter);
    auto* symbol = new QLabel(empty);
    symbol->setPixmap(Icons::icon(QStringLiteral("bubble.left")).pixmap(32, 32));
    symbol->setAlignment(Qt::AlignCenter);
    auto* emptyTitle = plainLabel(QStringLiteral("No comments yet"), empty);
    emptyTitle->setFont(scaled(emptyTitle->font(), 1.1, true));
    emptyTitle->setAlignment(Qt::AlignCenter);
    auto* emptyText = plainLabel(QStringLiteral("Add a pin to start a conversation."), empty);
    emptyText->setAlignment(Qt::AlignCenter);
    emptyText->setWordWrap(true);
    for (QWidget* widget : std::initializer_list<QWidget*>{symbol, emptyTitle, emptyText})
        emptyColumn->addWidget(widget);
    m_content->addWidget(empty);

    m_view = new QListView(m_content);
    m_view->setObjectName(QStringLiteral("commentsRows"));
    m_view->setModel(m_rows);
    // A view does not own its delegate, so the delegate is made the view's child to be deleted
    // with it.
    m_view->setItemDelegate(new CommentRowDelegate(m_view));
    // Rows are measured and painted only as they come into view.
    m_view->setLayoutMode(QListView::Batched);
    m_view->setBatchSize(20);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A scroll bar that is always there keeps the viewport's width the same for short and long
    // lists, so measured row heights stay valid.
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setMouseTracking(true);
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->viewport()->setAutoFillBackground(false);
    m_content->addWidget(m_view);
    column->addWidget(m_content, 1);

    connect(this, &QToolButton::clicked, this, [this] { setExpanded(!expanded()); });
    connect(m_new, &QToolButton::clicked, this, [this] {
        // The popup is closed first, so the callback starts without it holding the mouse and
        // keyboard.
        setExpanded(false);
        if (m_onNew)
            m_onNew();
    });
    connect(m_filter, &QButtonGroup::idClicked, this, [this](int id) { setPersonal(id == 1); });
    connect(m_showPins, &QCheckBox::toggled, this, [this](bool on) { m_store->setShowPins(on); });
    connect(m_showResolved, &QCheckBox::toggled, this, [this](bool on) { m_store->setShowResolved(on); });
    connect(m_view, &QListView::clicked, this, [this](const QModelIndex& index) { choose(index.row()); });
    connect(m_store.get(), &CommentStore::changed, this, &CommentsToolbar::refresh);
    // Runs last because it reads and sets the controls built above and gives the button its first
    // symbol.
    refresh();
}

CommentsToolbar::~CommentsToolbar() = default;

bool CommentsToolbar::expanded() const { return m_list->isVisible(); }

void CommentsToolbar::setExpanded(bool expanded)
{
    if (expanded == this->expanded())
        return;
    if (!expanded) {
        m_list->hide();
        return;
    }
    // Changes made while the popup was closed were not listed, so the rows are brought up to date
    // before it is sized and shown.
    relist();
    m_list->adjustSize();
    m_list->move(mapToGlobal(QPoint(0, height())));
    m_list->show();
}

void CommentsToolbar::setPersonal(bool personal)
{
    // Checking a button in code does not emit idClicked, so this cannot call itself again. It
    // matters when the filter is set by a caller and not by a click.
    if (QAbstractButton* button = m_filter->button(personal ? 1 : 0))
        button->setChecked(true);
    if (m_personal == personal)
        return;
    m_personal = personal;
    relist();
}

void CommentsToolbar::choose(int row)
{
    if (row < 0 || row >= m_rows->rowCount())
        return;
    // The id is copied, so nothing below depends on the row staying in the model. Closing comes
    // before the store is changed, so a change signal then finds the popup closed and does not
    // list again.
    const QString id = m_rows->thread(row).id;
    setExpanded(false);
    m_store->setShowPins(true);
    if (m_store->openThread)
        m_store->openThread(id);
}

void CommentsToolbar::refresh()
{
    // Looks at all the store's threads, not just the visible or filtered ones, so an unread thread
    // that the list leaves out still marks the button.
    const QList<CommentThread>& threads = m_store->threads();
    const bool unread = std::any_of(threads.cbegin(), threads.cend(),
                                    [&](const CommentThread& thread) { return m_store->unread(thread); });
    // The missing icon forces the first pass through: m_unread starts out false, and without
    // unread threads no symbol would be set.
    if (unread != m_unread || icon().isNull()) {
        m_unread = unread;
        setIcon(Icons::icon(unread ? QStringLiteral("text.bubble.fill") : QStringLiteral("text.bubble")));
        update();
    }
    m_new->setEnabled(m_store->canComment());
    {
        // Without the blockers, setting a box from the store would emit toggled and write the
        // value straight back to the store.
        const QSignalBlocker pins(m_showPins);
        const QSignalBlocker resolved(m_showResolved);
        m_showPins->setChecked(m_store->showPins());
        m_showResolved->setChecked(m_store->showResolved());
    }
    if (expanded())
        relist();
}

void CommentsToolbar::relist()
{
    QList<CommentThread> listed = rows(*m_store, m_personal);
    // The marks are a snapshot. A thread read later keeps its dot in the open list until the next
    // listing.
    QSet<QString> unread;
    for (const CommentThread& thread : listed) {
        if (m_store->unread(thread))
            unread.insert(thread.id);
    }
    m_rows->setRows(std::move(listed), std::move(unread));
    m_content->setCurrentIndex(m_rows->rowCount() == 0 ? 0 : 1);
}

void CommentsToolbar::paintEvent(QPaintEvent* event)
{
    QToolButton::paintEvent(event);
    if (!m_unread)
        return;
    // The dot over the symbol's top-right corner, 4 points right and 3 up.
    const QSize symbol = iconSize();
    // With a button 40 by 40 and an icon 20 by 20, the centre is at x = 30 + 4 = 34 and y = 10 - 3
    // = 7, so the dot covers 30 to 38 across and 3 to 11 down.
    const QPointF corner((width() + symbol.width()) / 2.0 + 4, (height() - symbol.height()) / 2.0 - 3);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Highlight));
    painter.drawEllipse(QRectF(corner.x() - kButtonDot / 2.0, corner.y() - kButtonDot / 2.0, kButtonDot, kButtonDot));
}

} // namespace brevant::collaboration
