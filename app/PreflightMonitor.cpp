/*
 * Shows the preflight panel in the top right corner over the editor and keeps its issues in step
 * with the document. A new revision, a change of the panel's visibility setting or Check again
 * leads to restart(), which drops the check under way and begins a short wait. After it run()
 * hands the document to the worker, and finished() stores the issues in the shared PreflightState
 * and updates the panel. m_task numbers the rounds, so a late result of an earlier one is ignored.
 * hold() and release() postpone the start of a check without losing the request.
 */
#include "app/PreflightMonitor.h"

#include "app/WidgetSupport.h"
#include "core/Icons.h"
#include "core/NodeAccess.h"
#include "hosted/CollaborationKeys.h"
#include "hosted/SessionServices.h"
#include "hosted/LiveConnection.h"
#include "model/EditorModel.h"
#include "model/FeatureState.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace brevant {

namespace {

constexpr int kPanelWidth = 288;
constexpr int kPadding = 14;
constexpr int kMargin = 16; // from the content's corner
constexpr int kShadow = 16; // room for the shadow around the panel
// Used both for the row's size hint and for the list's height in updatePanel(), so the two stay in
// agreement.
constexpr int kRowHeight = 65;
constexpr int kListHeight = 290;
// Restarting the wait with each revision lets a burst of edits end in a single check, half a
// second after the last one.
constexpr int kWaitMs = 500;

enum Role { detailRole = Qt::UserRole + 1, locationRole };

// A row: a divider, then the detail in medium weight over its location in caption type.
class IssueRow final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {0, kRowHeight}; }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        p->save();
        const QRect r = option.rect;
        if (option.state & QStyle::State_MouseOver)
            p->fillRect(r, secondaryColour(option.palette, QPalette::Highlight).lighter(190));
        p->setPen(QPen(secondaryColour(option.palette), 0.5));
        p->drawLine(r.topLeft(), r.topRight());
        QFont detail = option.font;
        detail.setWeight(QFont::Medium);
        QFont caption = option.font;
        caption.setPixelSize(11);
        const QRect inner = r.adjusted(0, 8, 0, -8);
        const QFontMetrics dm(detail);
        // Leaves the lower 17 pixels to the location line. In a 65 pixel row the inner area is 49
        // high, so the detail gets 32, and text that wraps further is clipped.
        const QRect detailRect(inner.left(), inner.top(), inner.width(), inner.height() - 14 - 3);
        p->setFont(detail);
        p->setPen(option.palette.color(QPalette::WindowText));
        p->drawText(detailRect, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, index.data(detailRole).toString());
        p->setFont(caption);
        p->setPen(secondaryColour(option.palette));
        const QRect locationRect(inner.left(), inner.bottom() - 14, inner.width(), 15);
        p->drawText(
            locationRect, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(caption).elidedText(index.data(locationRole).toString(), Qt::ElideRight, inner.width()));
        p->restore();
    }
};

// The panel: a translucent rounded rectangle.
class PanelFrame final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::Window);
        fill.setAlpha(252);
        QPainterPath path;
        // The half pixel inset puts the one pixel outline on pixel centres, so it is drawn sharp
        // and inside the widget.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        p.fillPath(path, fill);
        p.setPen(QPen(QColor(0, 0, 0, 20), 1));
        p.drawPath(path);
    }
};

QToolButton* headerButton(const QString& symbol, const QString& help, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setIcon(Icons::icon(symbol));
    button->setToolTip(help);
    button->setAccessibleName(help);
    button->setAutoRaise(true);
    button->setIconSize(QSize(16, 16));
    return button;
}

} // namespace

PreflightMonitor::PreflightMonitor(EditorModel* model, QWidget* parent) : QWidget(parent), m_model(model)
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_wait.setSingleShot(true);
    m_wait.setInterval(kWaitMs);
    connect(&m_wait, &QTimer::timeout, this, &PreflightMonitor::run);

    m_panel = new PanelFrame(this);
    m_panel->setFixedWidth(kPanelWidth);
    auto* shadow = new QGraphicsDropShadowEffect(m_panel);
    shadow->setColor(QColor(0, 0, 0, 31));
    shadow->setBlurRadius(20);
    shadow->setOffset(0, 4);
    m_panel->setGraphicsEffect(shadow);
    auto* stack = new QVBoxLayout(m_panel);
    stack->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    stack->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    auto* symbol = new QLabel(m_panel);
    symbol->setPixmap(Icons::icon(QStringLiteral("checklist")).pixmap(16, 16));
    auto* title = new QLabel(QStringLiteral("Preflight"), m_panel);
    QFont headline = title->font();
    headline.setWeight(QFont::DemiBold);
    headline.setPixelSize(14);
    title->setFont(headline);
    header->addWidget(symbol);
    header->addWidget(title);
    header->addStretch(1);
    m_progress = new QProgressBar(m_panel);
    // An empty range makes Qt show a busy indicator, as the check reports no progress.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(28, 6);
    header->addWidget(m_progress);
    QToolButton* again = headerButton(QStringLiteral("arrow.clockwise"), QStringLiteral("Check again"), m_panel);
    connect(again, &QToolButton::clicked, this, &PreflightMonitor::checkAgain);
    header->addWidget(again);
    QToolButton* close = headerButton(QStringLiteral("xmark.circle.fill"), QStringLiteral("Close preflight"), m_panel);
    connect(close, &QToolButton::clicked, this, [this] {
        if (m_model)
            m_state->setShowPreflight(false);
    });
    header->addWidget(close);
    stack->addLayout(header);

    m_message = new QLabel(m_panel);
    m_message->setWordWrap(true);
    stack->addWidget(m_message);
    m_rows = new QStandardItemModel(this);
    m_list = new QListView(m_panel);
    m_list->setModel(m_rows);
    m_list->setItemDelegate(new IssueRow(m_list));
    m_list->setUniformItemSizes(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setMouseTracking(true);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        // The row number indexes the state's current list, so rows must keep its order. The bounds
        // test covers a list that has become shorter than the rows shown.
        if (m_model && index.row() < m_state->preflight().size())
            choose(m_state->preflight().at(index.row()));
    });
    stack->addWidget(m_list);
    QLabel* footer = secondaryLabel(QStringLiteral("Print pages · 300 ppi target · bleed checks use object bounds"), 11,
                                    QFont::Normal, m_panel);
    footer->setWordWrap(true);
    stack->addWidget(footer);

    // The monitor sits in no layout, so it watches its parent's resizes to follow them in
    // eventFilter().
    if (parent)
        parent->installEventFilter(this);
    if (m_model) {
        m_state = &featureState<PreflightState>(*m_model);
        connect(m_model, &EditorModel::revisionChanged, this, &PreflightMonitor::restart);
        connect(m_state, &PreflightState::showPreflightChanged, this, &PreflightMonitor::restart);
        connect(m_state, &PreflightState::showPreflightChanged, this, &PreflightMonitor::updatePanel);
        connect(m_model, &EditorModel::interfaceHiddenChanged, this, &PreflightMonitor::updatePanel);
        connect(m_state, &PreflightState::preflightChanged, this, &PreflightMonitor::updatePanel);
    }
    // The first check is asked for at once, even with the panel hidden, since restart() doesn't
    // look at its visibility.
    restart();
    updatePanel();
}

PreflightMonitor::~PreflightMonitor()
{
    // Sets the flag that the worker's check returned, as restart() does, so the check is told to
    // stop when its receiver goes away.
    if (m_running)
        *m_running = true;
}

void PreflightMonitor::checkAgain()
{
    ++m_refresh;
    restart();
}

void PreflightMonitor::restart()
{
    if (!m_model)
        return;
    // Raised before anything else, so that even a result which still arrives from the old check no
    // longer matches in finished().
    ++m_task;
    if (m_running)
        *m_running = true;
    m_running.reset();
    m_wait.stop();
    // Image documents get no preflight: the list is emptied, the panel closed and no wait started.
    if (m_model->isImageDocument()) {
        m_state->setPreflight({});
        m_state->setShowPreflight(false);
        return;
    }
    // Set even while held, as release() uses it to see that a check is still owed.
    m_checking = true;
    if (!m_held)
        m_wait.start();
    updatePanel();
}

// Stops only the wait. A check already handed to the worker goes on, and its result is still
// accepted.
void PreflightMonitor::hold()
{
    m_held = true;
    m_wait.stop();
}

void PreflightMonitor::release()
{
    if (!std::exchange(m_held, false))
        return;
    // A set m_running means that a check from before the hold is still under way and no restart
    // has dropped it, so another one isn't needed.
    if (m_checking && !m_running)
        m_wait.start();
}

void PreflightMonitor::run()
{
    if (!m_model)
        return;
    // Compares two counters, so the force applies to one run. Two clicks on Check again within the
    // wait give one forced check, and the check after the next edit is unforced.
    const bool force = m_refresh != m_lastRefresh;
    m_lastRefresh = m_refresh;
    ++m_checks;
    m_lastForced = force;
    std::optional<QString> server;
    QString token;
    if (const auto* live = dynamic_cast<const LiveConnection*>(m_model->live().get())) {
        if (live->launch()) {
            server = live->launch()->server;
            token = CollaborationKeys::get(*server + QStringLiteral("session"));
        } else {
            token = live->key();
        }
    }
    const quint64 task = m_task;
    // The task number is captured by value; comparing it with m_task later shows whether restart()
    // ran in between.
    m_running = m_worker.check(m_model->document(), server, token, force, this,
                               [this, task](const PreflightWorker::Result& result) { finished(result, task); });
}

void PreflightMonitor::finished(const PreflightWorker::Result& result, quint64 task)
{
    if (task != m_task || !m_model)
        return;
    m_running.reset();
    if (result.issues) {
        // An equal list isn't set again, which spares those listening to the state a change that
        // is none. On failure the old list stays in the state, though the panel hides it.
        if (*result.issues != m_state->preflight())
            m_state->setPreflight(*result.issues);
        m_failed = false;
    } else {
        m_failed = true;
    }
    m_checking = false;
    updatePanel();
}

void PreflightMonitor::choose(const PreflightIssue& issue)
{
    if (!m_model)
        return;
    const QJsonValue page = m_model->document().value(issue.page);
    // The issue may be older than the document, so a page that is missing or marked deleted is not
    // opened.
    if (!page.isObject() || flag(page.toObject(), u"deleted"))
        return;
    m_model->setTool(EditorTool::select);
    m_model->choosePage(issue.page, true);
    // An issue whose target is the page itself has no object to select.
    if (issue.target != issue.page)
        m_model->select(IdSet{issue.target});
}

// Rebuilds the panel from the state and the flags. While hidden it returns early and leaves the
// rows as they were, because becoming visible calls it again. A failed check takes precedence over
// issues kept from an earlier one.
void PreflightMonitor::updatePanel()
{
    const bool shown = m_model && m_state->showPreflight() && !m_model->interfaceHidden();
    setVisible(shown);
    if (!shown)
        return;
    m_progress->setVisible(m_checking);
    const QList<PreflightIssue>& issues = m_state->preflight();
    QPalette secondary = m_message->palette();
    secondary.setColor(QPalette::WindowText, secondaryColour(palette()));
    if (m_failed) {
        m_message->setText(QStringLiteral("Check incomplete. Try again."));
        m_message->setPalette(palette());
    } else if (issues.isEmpty()) {
        m_message->setText(m_checking ? QStringLiteral("Checking artwork…") : QStringLiteral("No issues found"));
        m_message->setPalette(secondary);
    }
    m_message->setVisible(m_failed || issues.isEmpty());
    m_list->setVisible(!m_failed && !issues.isEmpty());
    m_rows->clear();
    for (const PreflightIssue& issue : issues) {
        auto* row = new QStandardItem;
        row->setData(issue.detail, detailRole);
        row->setData(issue.location, locationRole);
        row->setToolTip(issue.detail);
        m_rows->appendRow(row);
    }
    // Grows with the rows up to the limit, after which the list scrolls: four issues take 260
    // pixels, while five would need 325 and get 290.
    m_list->setFixedHeight(int(std::min<qsizetype>(kRowHeight * issues.size(), kListHeight)));
    m_panel->adjustSize();
    place();
}

void PreflightMonitor::place()
{
    if (!parentWidget())
        return;
    setGeometry(parentWidget()->rect());
    m_panel->adjustSize();
    // In a parent 1000 pixels wide the panel's left edge lands at 1000 - 16 - 288 = 696.
    m_panel->move(width() - kMargin - m_panel->width(), kMargin);
    // Only the panel takes events: everything else reaches the editor beneath.
    setMask(QRegion(m_panel->geometry().adjusted(-kShadow, -kShadow, kShadow, kShadow)));
}

bool PreflightMonitor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    // The event is passed on, so the parent still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

} // namespace brevant
