/*
 * Shows a merge review as a window-modal dialog: the JSON review is read into entries, and each
 * entry gets a list row with the target's and the branch's value, plus a picker where they
 * conflict. setReview replaces entries, choices and row model together; row widgets are then built
 * only as scrolling, layout or showing brings them into view. Choices are kept by entry address in
 * m_choices, so a row built late still shows what was picked. The dialog neither merges nor closes
 * itself here: buttons and pickers only emit signals, and setReview, setMessage and setBusy bring
 * the results back.
 */
#include "collaboration/BranchReview.h"

#include "collaboration/PlainLabel.h"

#include <QAbstractListModel>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include <cmath>

namespace brevant::collaboration {

namespace {

constexpr int kSheetWidth = 570;
constexpr int kListHeight = 380;
constexpr int kLineSpacing = 6;
constexpr int kRowSpacing = 14;
constexpr qsizetype kValueClusters = 300;

// A missing key or a value that is not a string gives an empty text, so an incomplete review still
// shows, with blanks.
QString text(const QJsonObject& object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

// A button takes a single & as its mnemonic mark: "R&D" has to be passed as "R&&D" to be shown as
// "R&D".
QString doubled(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

// The first clusters of the text, never splitting a character the reader sees as one.
QString firstClusters(const QString& text, qsizetype count)
{
    // size counts UTF-16 units and a cluster has at least one, so a text this short cannot hold
    // more than count clusters.
    if (text.size() <= count)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype clusters = 0;
    while (clusters < count && finder.toNextBoundary() >= 0)
        ++clusters;
    // The position is negative once the finder has run off the end. 200 clusters of two units each
    // are 400 units, which passes the size test above, yet the text has fewer than 300 clusters
    // and is returned whole.
    return finder.position() < 0 ? text : text.left(finder.position());
}

QString numberText(double number)
{
    // Infinity and NaN must leave here, since casting them to an integer below would be undefined.
    if (!std::isfinite(number))
        return QString::number(number);
    // Below 2 to the 53rd power a double holds whole numbers exactly and fits qint64, so 3.0 is
    // shown as "3".
    if (std::trunc(number) == number && std::fabs(number) < 9007199254740992.0)
        return QString::number(static_cast<qint64>(number));
    // The fewest digits that read back as the same double, without an exponent: 0.1 stays "0.1".
    return QString::number(number, 'f', QLocale::FloatingPointShortest);
}

QFont captionFont(const QFont& base)
{
    QFont caption = base;
    caption.setPointSizeF(base.pointSizeF() * 0.85);
    return caption;
}

QFont headlineFont(const QFont& base)
{
    QFont headline = base;
    headline.setBold(true);
    return headline;
}

} // namespace

// The list's rows: one per entry; the widgets stand in for what a row shows.
class ReviewRows : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    void reset(qsizetype count, QList<bool> conflicts)
    {
        // Count and flags change inside one reset, so the view never sees a count that belongs to
        // other flags.
        beginResetModel();
        m_count = int(count);
        m_conflicts = std::move(conflicts);
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_count; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // The conflict flag is the only data given out; RowHeights reads it to pick the height of
        // the row.
        if (role == Qt::UserRole && index.isValid() && index.row() < m_conflicts.size())
            return m_conflicts[index.row()];
        return {};
    }

private:
    int m_count = 0;
    QList<bool> m_conflicts;
};

namespace {

// Two heights only: a plain row and a conflicting one, measured once from the fonts.
class RowHeights : public QStyledItemDelegate {
public:
    RowHeights(const QFont& font, int pickerHeight, QObject* parent) : QStyledItemDelegate(parent)
    {
        const int headline = QFontMetrics(headlineFont(font)).height();
        const int caption = QFontMetrics(captionFont(font)).height();
        // These sums mirror the layout built in row(), so a line added there needs its height
        // added here. With a headline of 20, captions of 15 and a picker of 30, a plain row takes
        // 20 + 2 * (15 + 6) + 14 + 1 = 77 and a conflicting one 77 + 15 + 6 + 30 + 6 = 134.
        m_plain = headline + 2 * (caption + kLineSpacing) + kRowSpacing + 1;
        m_conflict = m_plain + caption + kLineSpacing + pickerHeight + kLineSpacing;
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        // 570 - 80 = 490, which is 24 less than the 514 the sheet's side margins leave for the
        // list and its scroll bar.
        return {kSheetWidth - 80, index.data(Qt::UserRole).toBool() ? m_conflict : m_plain};
    }
    // The row's widget shows the content, so a row whose widget is not made yet stays blank.
    void paint(QPainter*, const QStyleOptionViewItem&, const QModelIndex&) const override { }

private:
    int m_plain = 0;
    int m_conflict = 0;
};

} // namespace

BranchReviewSheet::BranchReviewSheet(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("mergeReview"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(kSheetWidth);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(16);
    column->setContentsMargins(28, 28, 28, 28);
    m_title = plainLabel({}, this);
    QFont titleFont = headlineFont(font());
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    m_title->setFont(titleFont);
    m_summary = plainLabel({}, this);
    m_summary->setForegroundRole(QPalette::PlaceholderText);
    m_rows = new ReviewRows(this);
    m_list = new QListView(this);
    m_list->setModel(m_rows);
    m_list->setUniformItemSizes(false);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setMaximumHeight(kListHeight);
    m_list->setFocusPolicy(Qt::NoFocus);
    // Never shown: it only lends its height, as the delegate needs it before a picker exists.
    QComboBox probe;
    m_list->setItemDelegate(new RowHeights(font(), probe.sizeHint().height(), m_list));
    m_message = plainLabel({}, this);
    m_message->setWordWrap(true);
    m_message->setForegroundRole(QPalette::PlaceholderText);
    m_message->setFont(captionFont(font()));
    auto* buttons = new QHBoxLayout;
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Buttons in a dialog are auto-default unless told otherwise, and Return would then press the
    // focused one instead of the merge button.
    m_cancel->setAutoDefault(false);
    m_refresh = new QPushButton(QStringLiteral("Refresh Review"), this);
    m_refresh->setAutoDefault(false);
    m_merge = new QPushButton(this);
    m_merge->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    buttons->addWidget(m_refresh);
    buttons->addWidget(m_merge);
    column->addWidget(m_title);
    column->addWidget(m_summary);
    column->addWidget(m_list);
    column->addWidget(m_message);
    column->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &BranchReviewSheet::cancelRequested);
    connect(m_refresh, &QPushButton::clicked, this, &BranchReviewSheet::refreshRequested);
    connect(m_merge, &QPushButton::clicked, this, [this] {
        if (m_merge->isEnabled())
            Q_EMIT mergeRequested();
    });
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, &BranchReviewSheet::makeShownRows);
    // A new layout can bring other rows into view while the scroll value stays the same, so the
    // range is watched as well.
    connect(m_list->verticalScrollBar(), &QScrollBar::rangeChanged, this, &BranchReviewSheet::makeShownRows);
}

// The widgets, the model and the delegate have the dialog or the list as parent, and Qt deletes
// them with it.
BranchReviewSheet::~BranchReviewSheet() = default;

QList<ReviewEntry> BranchReviewSheet::entries(const QJsonObject& review)
{
    QList<ReviewEntry> list;
    const QJsonValue all = review.value(QLatin1StringView("entries"));
    if (!all.isArray())
        return list;
    const QJsonArray array = all.toArray();
    // An array with anything but objects is no list of entries.
    for (const QJsonValue& item : array) {
        // All items are checked before one is read, so a bad last item gives an empty list and not
        // a partial one.
        if (!item.isObject())
            return {};
    }
    list.reserve(array.size());
    for (const QJsonValue& item : array) {
        const QJsonObject entry = item.toObject();
        const QJsonValue conflict = entry.value(QLatin1StringView("conflict"));
        // A number counts as a flag too: 1 is a conflict, 0 is not. A string such as "true" is not
        // one either.
        const bool set = conflict.isBool() ? conflict.toBool() : (conflict.isDouble() && conflict.toDouble() != 0);
        // The fields are filled by position, so the order here has to follow the members of
        // ReviewEntry.
        list.append({text(entry, QLatin1StringView("name")), text(entry, QLatin1StringView("key")),
                     text(entry, QLatin1StringView("address")), entry.value(QLatin1StringView("source")),
                     entry.value(QLatin1StringView("target")), set, text(entry, QLatin1StringView("reason"))});
    }
    return list;
}

QString BranchReviewSheet::value(const QJsonValue& value)
{
    QString shown;
    switch (value.type()) {
    case QJsonValue::Undefined:
    case QJsonValue::Null: return QStringLiteral("Inherited / absent");
    case QJsonValue::String: shown = value.toString(); break;
    case QJsonValue::Double: shown = numberText(value.toDouble()); break;
    case QJsonValue::Bool: shown = value.toBool() ? QStringLiteral("1") : QStringLiteral("0"); break;
    case QJsonValue::Array:
        shown = QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
        break;
    case QJsonValue::Object:
        shown = QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
        break;
    }
    // Only a string can match, because array text starts with [ and object text with {.
    if (shown.startsWith(QLatin1StringView("data:")))
        return QStringLiteral("Image data");
    return firstClusters(shown, kValueClusters);
}

bool BranchReviewSheet::allChosen(const QList<ReviewEntry>& entries, const QHash<QString, QString>& choices)
{
    for (const ReviewEntry& entry : entries) {
        // A missing choice and an empty one count the same, so going back to the picker's first
        // item makes the answer false again. Entries without conflict need no choice.
        if (entry.conflict && choices.value(entry.address).isEmpty())
            return false;
    }
    return true;
}

void BranchReviewSheet::setReview(const QJsonObject& review, const QHash<QString, QString>& choices)
{
    // Entries, choices and target name are stored before the model is reset, because row() reads
    // all three when it builds a widget.
    m_entries = entries(review);
    m_choices = choices;
    m_targetName = text(review, QLatin1StringView("targetName"));
    m_title->setText(QStringLiteral("Merge ") + text(review, QLatin1StringView("sourceName")));
    m_summary->setText(QString::number(m_entries.size()) + QStringLiteral(" changed properties · destination: ")
                       + m_targetName);
    m_merge->setText(QStringLiteral("Merge into ") + doubled(m_targetName));
    QList<bool> conflicts;
    conflicts.reserve(m_entries.size());
    for (const ReviewEntry& entry : std::as_const(m_entries))
        conflicts.append(entry.conflict);
    // The model's reset drops the widgets of the rows before.
    m_rows->reset(m_entries.size(), std::move(conflicts));
    m_list->scrollToTop();
    // Called directly because a review with the same heights may change neither the scroll value
    // nor the range, and then no signal would build the rows.
    makeShownRows();
}

void BranchReviewSheet::setMessage(const QString& message)
{
    m_message->setText(message);
    // A hidden label takes no room in the layout, so an empty message leaves no gap.
    m_message->setVisible(!message.isEmpty());
}

void BranchReviewSheet::setBusy(bool busy, bool mergeAllowed)
{
    // This state also decides whether Escape cancels, see keyPressEvent.
    m_cancel->setEnabled(!busy);
    m_refresh->setEnabled(!busy);
    m_merge->setEnabled(!busy && mergeAllowed);
}

QWidget* BranchReviewSheet::row(int index)
{
    if (index < 0 || index >= m_entries.size())
        return nullptr;
    const QModelIndex at = m_rows->index(index);
    // The view itself is the store of built rows, so asking again is cheap and keeps the picker
    // the user may be using.
    if (QWidget* made = m_list->indexWidget(at))
        return made;
    const ReviewEntry& entry = m_entries[index];
    // Made without a parent; setIndexWidget below hands it to the view, which owns it from then
    // on.
    auto* widget = new QWidget;
    auto* lines = new QVBoxLayout(widget);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(kLineSpacing);
    QLabel* heading = plainLabel(entry.name + QStringLiteral(" · ") + entry.key, widget);
    heading->setFont(headlineFont(font()));
    lines->addWidget(heading);
    for (const QString& line : {m_targetName + QStringLiteral(": ") + value(entry.target),
                                QStringLiteral("This branch: ") + value(entry.source)}) {
        QLabel* shown = plainLabel(line, widget);
        shown->setFont(captionFont(font()));
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
        lines->addWidget(shown);
    }
    if (entry.conflict) {
        QLabel* reason = plainLabel(entry.reason, widget);
        reason->setFont(captionFont(font()));
        // A style sheet, since the list's viewport hands its own palette to what it holds.
        reason->setObjectName(QStringLiteral("reason"));
        reason->setStyleSheet(QStringLiteral("color: #ff9500;"));
        lines->addWidget(reason);
        auto* keep = new QHBoxLayout;
        QLabel* label = plainLabel(QStringLiteral("Keep"), widget);
        auto* picker = new QComboBox(widget);
        picker->setObjectName(QStringLiteral("keep"));
        // Item texts are shown as they are: no mnemonic is read from them.
        picker->addItem(QStringLiteral("Choose a version…"), QString());
        picker->addItem(QStringLiteral("This branch"), QStringLiteral("source"));
        picker->addItem(m_targetName, QStringLiteral("target"));
        const int chosen = picker->findData(m_choices.value(entry.address));
        // A choice that matches no item falls back to the prompt at index 0.
        picker->setCurrentIndex(chosen < 0 ? 0 : chosen);
        label->setBuddy(picker);
        keep->addWidget(label);
        keep->addWidget(picker);
        keep->addStretch(1);
        lines->addLayout(keep);
        // Connected after the index is set, so restoring an earlier choice does not report a new
        // one. The address is captured as a copy, since the entry reference ends with this call.
        connect(picker, &QComboBox::currentIndexChanged, this, [this, picker, address = entry.address] {
            const QString choice = picker->currentData().toString();
            m_choices.insert(address, choice);
            Q_EMIT choiceChanged(address, choice);
        });
    }
    // Takes up spare height, which keeps the separator at the bottom edge of the row.
    lines->addStretch(1);
    auto* separator = new QFrame(widget);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    lines->addWidget(separator);
    m_list->setIndexWidget(at, widget);
    return widget;
}

QComboBox* BranchReviewSheet::picker(int index)
{
    // Builds the row if needed, even one out of view. The result is null for an index out of range
    // and for an entry without conflict.
    QWidget* made = row(index);
    return made ? made->findChild<QComboBox*>(QStringLiteral("keep")) : nullptr;
}

int BranchReviewSheet::madeRows() const
{
    int made = 0;
    // Asks the view and not row(), which would build the very widgets being counted.
    for (int i = 0; i < m_rows->rowCount(); ++i)
        made += m_list->indexWidget(m_rows->index(i)) ? 1 : 0;
    return made;
}

void BranchReviewSheet::makeShownRows()
{
    if (m_entries.isEmpty())
        return;
    const QRect view = m_list->viewport()->rect();
    const QModelIndex first = m_list->indexAt(view.topLeft());
    // With no item at the top left corner, the walk starts from the first row.
    int from = first.isValid() ? first.row() : 0;
    for (int i = from; i < m_entries.size(); ++i) {
        const QRect shown = m_list->visualRect(m_rows->index(i));
        // Stops at the first row that begins below the view. With plain rows of 77 in a view of
        // 380, rows 0 to 4 are made, since row 5 begins at 385. Rows scrolled out of view keep
        // their widgets until the next reset.
        if (i > from && shown.top() > view.bottom())
            break;
        row(i);
    }
}

void BranchReviewSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A review set while the dialog was hidden was measured against a view without its final size,
    // so the shown rows are worked out again.
    makeShownRows();
}

void BranchReviewSheet::keyPressEvent(QKeyEvent* event)
{
    // Escape cancels as the button does, and not while a request runs.
    if (event->key() == Qt::Key_Escape) {
        if (m_cancel->isEnabled())
            Q_EMIT cancelRequested();
        // QDialog's own handling of Escape would reject and close the dialog, so the key ends here
        // even while Cancel is disabled.
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace brevant::collaboration
