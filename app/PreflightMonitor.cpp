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

namespace brevant {

namespace {

constexpr int kPanelWidth = 288;
constexpr int kPadding = 14;
constexpr int kMargin = 16; // from the content's corner
constexpr int kShadow = 16; // room for the shadow around the panel
constexpr int kRowHeight = 65;
constexpr int kListHeight = 290;
constexpr int kWaitMs = 500;

enum Role { Detail = Qt::UserRole + 1, Location };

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
        const QRect detailRect(inner.left(), inner.top(), inner.width(), inner.height() - 14 - 3);
        p->setFont(detail);
        p->setPen(option.palette.color(QPalette::WindowText));
        p->drawText(detailRect, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, index.data(Detail).toString());
        p->setFont(caption);
        p->setPen(secondaryColour(option.palette));
        const QRect locationRect(inner.left(), inner.bottom() - 14, inner.width(), 15);
        p->drawText(locationRect, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(caption).elidedText(index.data(Location).toString(), Qt::ElideRight, inner.width()));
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

PreflightMonitor::PreflightMonitor(EditorModel* model, QWidget* parent) : QWidget(parent), model_(model)
{
    setAttribute(Qt::WA_TranslucentBackground);
    wait_.setSingleShot(true);
    wait_.setInterval(kWaitMs);
    connect(&wait_, &QTimer::timeout, this, &PreflightMonitor::run);

    panel_ = new PanelFrame(this);
    panel_->setFixedWidth(kPanelWidth);
    auto* shadow = new QGraphicsDropShadowEffect(panel_);
    shadow->setColor(QColor(0, 0, 0, 31));
    shadow->setBlurRadius(20);
    shadow->setOffset(0, 4);
    panel_->setGraphicsEffect(shadow);
    auto* stack = new QVBoxLayout(panel_);
    stack->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    stack->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    auto* symbol = new QLabel(panel_);
    symbol->setPixmap(Icons::icon(QStringLiteral("checklist")).pixmap(16, 16));
    auto* title = new QLabel(QStringLiteral("Preflight"), panel_);
    QFont headline = title->font();
    headline.setWeight(QFont::DemiBold);
    headline.setPixelSize(14);
    title->setFont(headline);
    header->addWidget(symbol);
    header->addWidget(title);
    header->addStretch(1);
    progress_ = new QProgressBar(panel_);
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedSize(28, 6);
    header->addWidget(progress_);
    QToolButton* again = headerButton(QStringLiteral("arrow.clockwise"), QStringLiteral("Check again"), panel_);
    connect(again, &QToolButton::clicked, this, &PreflightMonitor::checkAgain);
    header->addWidget(again);
    QToolButton* close = headerButton(QStringLiteral("xmark.circle.fill"), QStringLiteral("Close preflight"), panel_);
    connect(close, &QToolButton::clicked, this, [this] {
        if (model_)
            state_->setShowPreflight(false);
    });
    header->addWidget(close);
    stack->addLayout(header);

    message_ = new QLabel(panel_);
    message_->setWordWrap(true);
    stack->addWidget(message_);
    rows_ = new QStandardItemModel(this);
    list_ = new QListView(panel_);
    list_->setModel(rows_);
    list_->setItemDelegate(new IssueRow(list_));
    list_->setUniformItemSizes(true);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setMouseTracking(true);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->viewport()->setAutoFillBackground(false);
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (model_ && index.row() < state_->preflight().size())
            choose(state_->preflight().at(index.row()));
    });
    stack->addWidget(list_);
    QLabel* footer = secondaryLabel(QStringLiteral("Print pages · 300 ppi target · bleed checks use object bounds"), 11,
                                    QFont::Normal, panel_);
    footer->setWordWrap(true);
    stack->addWidget(footer);

    if (parent)
        parent->installEventFilter(this);
    if (model_) {
        state_ = &featureState<PreflightState>(*model_);
        connect(model_, &EditorModel::revisionChanged, this, &PreflightMonitor::restart);
        connect(state_, &PreflightState::showPreflightChanged, this, &PreflightMonitor::restart);
        connect(state_, &PreflightState::showPreflightChanged, this, &PreflightMonitor::updatePanel);
        connect(model_, &EditorModel::interfaceHiddenChanged, this, &PreflightMonitor::updatePanel);
        connect(state_, &PreflightState::preflightChanged, this, &PreflightMonitor::updatePanel);
    }
    restart();
    updatePanel();
}

PreflightMonitor::~PreflightMonitor()
{
    if (running_)
        *running_ = true;
}

void PreflightMonitor::checkAgain()
{
    ++refresh_;
    restart();
}

void PreflightMonitor::restart()
{
    if (!model_)
        return;
    ++task_;
    if (running_)
        *running_ = true;
    running_.reset();
    wait_.stop();
    if (model_->isImageDocument()) {
        state_->setPreflight({});
        state_->setShowPreflight(false);
        return;
    }
    checking_ = true;
    wait_.start();
    updatePanel();
}

void PreflightMonitor::run()
{
    if (!model_)
        return;
    const bool force = refresh_ != lastRefresh_;
    lastRefresh_ = refresh_;
    ++checks_;
    lastForced_ = force;
    std::optional<QString> server;
    QString token;
    if (const auto* live = dynamic_cast<const LiveConnection*>(model_->live().get())) {
        if (live->launch()) {
            server = live->launch()->server;
            token = CollaborationKeys::get(*server + QStringLiteral("session"));
        } else {
            token = live->key();
        }
    }
    const quint64 task = task_;
    running_ = worker_.check(model_->document(), server, token, force, this,
                             [this, task](const PreflightWorker::Result& result) { finished(result, task); });
}

void PreflightMonitor::finished(const PreflightWorker::Result& result, quint64 task)
{
    if (task != task_ || !model_)
        return;
    running_.reset();
    if (result.issues) {
        if (*result.issues != state_->preflight())
            state_->setPreflight(*result.issues);
        failed_ = false;
    } else {
        failed_ = true;
    }
    checking_ = false;
    updatePanel();
}

void PreflightMonitor::choose(const PreflightIssue& issue)
{
    if (!model_)
        return;
    const QJsonValue page = model_->document().value(issue.page);
    if (!page.isObject() || flag(page.toObject(), u"deleted"))
        return;
    model_->setTool(EditorTool::select);
    model_->choosePage(issue.page, true);
    if (issue.target != issue.page)
        model_->select(IdSet{issue.target});
}

void PreflightMonitor::updatePanel()
{
    const bool shown = model_ && state_->showPreflight() && !model_->interfaceHidden();
    setVisible(shown);
    if (!shown)
        return;
    progress_->setVisible(checking_);
    const QList<PreflightIssue>& issues = state_->preflight();
    QPalette secondary = message_->palette();
    secondary.setColor(QPalette::WindowText, secondaryColour(palette()));
    if (failed_) {
        message_->setText(QStringLiteral("Check incomplete. Try again."));
        message_->setPalette(palette());
    } else if (issues.isEmpty()) {
        message_->setText(checking_ ? QStringLiteral("Checking artwork…") : QStringLiteral("No issues found"));
        message_->setPalette(secondary);
    }
    message_->setVisible(failed_ || issues.isEmpty());
    list_->setVisible(!failed_ && !issues.isEmpty());
    rows_->clear();
    for (const PreflightIssue& issue : issues) {
        auto* row = new QStandardItem;
        row->setData(issue.detail, Detail);
        row->setData(issue.location, Location);
        row->setToolTip(issue.detail);
        rows_->appendRow(row);
    }
    list_->setFixedHeight(int(std::min<qsizetype>(kRowHeight * issues.size(), kListHeight)));
    panel_->adjustSize();
    place();
}

void PreflightMonitor::place()
{
    if (!parentWidget())
        return;
    setGeometry(parentWidget()->rect());
    panel_->adjustSize();
    panel_->move(width() - kMargin - panel_->width(), kMargin);
    // Only the panel takes events: everything else reaches the editor beneath.
    setMask(QRegion(panel_->geometry().adjusted(-kShadow, -kShadow, kShadow, kShadow)));
}

bool PreflightMonitor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

} // namespace brevant
