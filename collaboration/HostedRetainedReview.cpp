/*
 * Shows the edits an engine holds back for a decision as a column of cards, and sends the user's
 * choice for each over the live connection. refresh() reads the list and compares it with the one
 * shown; only a different list goes to rebuild(), which reuses cards of records still listed and
 * makes or drops the others. A card carries its record's position in that list as a property, and
 * decide() sends this position, so cards and list must come from the same reading. A decision ends
 * with another refresh(), and the whole panel is hidden while the list is empty.
 */
#include "collaboration/HostedRetainedReview.h"

#include "model/EditorModel.h"
#include "model/EditorServices.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTextBoundaryFinder>
#include <QToolButton>
#include <QVBoxLayout>

namespace brevant::collaboration {

namespace {

const QLatin1StringView kOp("op");
constexpr qsizetype kValueClusters = 160;

// A rounded card in a faint fill.
class CardFrame final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::Text);
        fill.setAlphaF(0.06);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(path, fill);
    }
};

// Cuts after `count` grapheme clusters, so that an emoji or an accented letter is not split. With
// a count of 160, a text of 200 units in 120 clusters runs out of boundaries in the loop and comes
// back whole.
QString clusters(const QString& text, qsizetype count)
{
    // No more units than clusters: a short text is whole.
    if (text.size() <= count)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text;
        end = next;
    }
    return text.left(end);
}

QLabel* plain(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

HostedRetainedReview::HostedRetainedReview(EditorModel* model, QWidget* parent) : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("retainedReview"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    column->addWidget(line);
    QLabel* heading = plain(QStringLiteral("Review retained changes"), this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    column->addWidget(heading);
    QLabel* explanation = plain(QStringLiteral("Someone changed the same property before these edits arrived. Choose "
                                               "which version to keep."),
                                this);
    explanation->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(explanation);
    m_cards = new QWidget(this);
    auto* cards = new QVBoxLayout(m_cards);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(14);
    column->addWidget(m_cards);
    hide();
    refresh();
}

// One item that is not an object discards the whole list, not just that item: a decision names a
// record by its position, and leaving one out would shift the positions after it.
QJsonArray HostedRetainedReview::conflictsIn(const QJsonObject& answer)
{
    const QJsonValue list = answer.value(QLatin1StringView("conflicts"));
    if (!list.isArray())
        return {};
    const QJsonArray array = list.toArray();
    for (const QJsonValue& item : array)
        if (!item.isObject())
            return {};
    return array;
}

QJsonArray HostedRetainedReview::conflicts(EditorModel& model)
{
    try {
        return conflictsIn(model.session().liveQueue(QStringLiteral("conflicts")));
    } catch (...) {
        // An engine that cannot say has nothing to review.
        return {};
    }
}

// An absent key and a null differ: without "value" the text is "Reset", with a JSON null it is
// "null". Numbers are written without an exponent, in as few digits as give the same value back,
// so 0.1 stays "0.1" and 1e21 becomes a 1 with 21 zeros.
QString HostedRetainedReview::valueText(const QJsonObject& change)
{
    const auto it = change.constFind(QLatin1StringView("value"));
    if (it == change.constEnd())
        return QStringLiteral("Reset");
    const QJsonValue value = *it;
    QString text;
    if (value.isString())
        text = value.toString();
    else if (value.isDouble())
        text = QString::number(value.toDouble(), 'f', QLocale::FloatingPointShortest);
    else if (value.isArray())
        text = QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    else if (value.isObject())
        text = QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    else if (value.isBool())
        text = value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    else
        text = QStringLiteral("null");
    return clusters(text, kValueClusters);
}

// A change {"id": "n1", "key": "width", "value": 12.5} gives "n1 · width: 12.5". Without a
// "changes" array there are no lines and the text is empty.
QString HostedRetainedReview::changeLines(const QJsonObject& operation)
{
    QStringList lines;
    for (const QJsonValue& item : operation.value(QLatin1StringView("changes")).toArray()) {
        const QJsonObject change = item.toObject();
        lines.append(change.value(QLatin1StringView("id")).toString() + QStringLiteral(" · ")
                     + change.value(QLatin1StringView("key")).toString() + QStringLiteral(": ") + valueText(change));
    }
    return lines.join(QLatin1Char('\n'));
}

// `position` counts from 0 in the list as it was last read; `retry` is true for applying the
// user's changes and false for keeping the shared version.
QJsonObject HostedRetainedReview::decision(qsizetype position, bool retry)
{
    return {{QStringLiteral("review"), qint64(position)}, {QStringLiteral("retry"), retry}};
}

void HostedRetainedReview::refresh()
{
    if (!m_model)
        return;
    QJsonArray current = conflicts(*m_model);
    // m_read makes the first reading count as a change even when it is empty, since m_shown starts
    // out empty too.
    if (m_read && current == m_shown) {
        // The list is the same; only the right to apply may have changed.
        updateRights();
        return;
    }
    m_read = true;
    m_shown = std::move(current);
    rebuild();
}

void HostedRetainedReview::rebuild()
{
    ++m_builds;
    auto* cards = static_cast<QVBoxLayout*>(m_cards->layout());
    QList<Card> before = std::move(m_shownCards);
    m_shownCards.clear();
    // Taken out and put back in the new order; the cards themselves stay.
    while (QLayoutItem* item = cards->takeAt(0))
        delete item;
    m_shownCards.reserve(m_shown.size());
    // Records keep their order in the engine's queue: a record still listed is found a few
    // places on at most, so the walk stays linear.
    constexpr qsizetype kLookAhead = 4;
    qsizetype next = 0;
    QList<QWidget*> made;
    // With A, B, C shown and A decided, the new list is B, C: B is found at index 1 and moves
    // `next` to 2, C is found at 2, and A's widget is left over. A record not found leaves `next`
    // alone. The search covers four places, so when four or more records vanish from the front at
    // once, the cards behind them are made anew.
    for (qsizetype position = 0; position < m_shown.size(); ++position) {
        const QJsonObject record = m_shown[position].toObject();
        Card card{record, nullptr};
        for (qsizetype j = next; j < before.size() && j < next + kLookAhead; ++j) {
            if (before[j].record == record) {
                // Taking the pointer out marks the card as used, so the clean-up after the loop
                // leaves it alone. The search goes on behind the match, so two equal records each
                // get a card of their own.
                card.widget = std::exchange(before[j].widget, nullptr);
                next = j + 1;
                break;
            }
        }
        const QJsonValue op = record.value(kOp);
        // No operation, no card; the records after it keep their positions.
        if (!card.widget && op.isObject())
            made.append(card.widget = makeCard(op.toObject(), record));
        if (card.widget) {
            place(card.widget, position);
            cards->addWidget(card.widget);
        }
        // Appended even without a widget, so that m_shownCards keeps one entry for each record, in
        // the order of m_shown.
        m_shownCards.append(std::move(card));
    }
    for (const Card& gone : std::as_const(before)) {
        // Out of the panel at once; freed once the event that got here has ended (a
        // decision's own button may be what rebuilds).
        if (gone.widget) {
            gone.widget->hide();
            gone.widget->setParent(nullptr);
            gone.widget->deleteLater();
        }
    }
    updateRights();
    // A card added to a shown list shows only when told to. Each one shown lays the list
    // out again, so many new ones are shown with the list out of view: one layout.
    constexpr qsizetype kShownOneByOne = 8;
    const bool many = made.size() > kShownOneByOne && m_cards->isVisible();
    if (many)
        m_cards->hide();
    for (QWidget* card : std::as_const(made))
        card->show();
    if (many)
        m_cards->show();
    setVisible(!m_shown.isEmpty());
}

// Relies on makeCard() naming the button "apply": findChild() gives null for a card without one,
// and the result is used untested. Keeping the shared version stays open to a read-only user.
void HostedRetainedReview::updateRights()
{
    const bool readOnly = m_model && m_model->readOnly();
    for (const Card& card : std::as_const(m_shownCards))
        if (card.widget)
            card.widget->findChild<QPushButton*>(QStringLiteral("apply"))->setEnabled(!readOnly);
}

// Called for kept cards too: the position is what decide() sends, and it changes when a record in
// front of the card goes.
void HostedRetainedReview::place(QWidget* card, qsizetype position)
{
    card->setObjectName(QStringLiteral("conflict:%1").arg(position));
    card->setProperty("position", qint64(position));
}

QWidget* HostedRetainedReview::makeCard(const QJsonObject& operation, const QJsonObject& record)
{
    ++m_made;
    auto* card = new CardFrame(m_cards);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    QFont caption = font();
    caption.setPointSizeF(font().pointSizeF() * 0.85);
    QFont bold = font();
    bold.setBold(true);
    QLabel* label = plain(operation.value(QLatin1StringView("label")).toString(), card);
    label->setObjectName(QStringLiteral("label"));
    label->setFont(bold);
    column->addWidget(label);
    QLabel* error = plain(record.value(QLatin1StringView("error")).toString(), card);
    error->setObjectName(QStringLiteral("error"));
    error->setFont(caption);
    column->addWidget(error);

    auto* disclosure = new QToolButton(card);
    disclosure->setObjectName(QStringLiteral("myChanges"));
    disclosure->setText(QStringLiteral("My changes"));
    disclosure->setCheckable(true);
    disclosure->setAutoRaise(true);
    disclosure->setArrowType(Qt::RightArrow);
    disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    column->addWidget(disclosure);
    // The lines are made when first opened: most cards are decided without.
    connect(disclosure, &QToolButton::toggled, card, [disclosure, card, column, operation](bool open) {
        disclosure->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        auto* lines = card->findChild<QLabel*>(QStringLiteral("changes"));
        // A label made by an earlier opening is found by its name, so the text is built once and
        // afterwards only shown or hidden.
        if (!lines && open) {
            lines = new QLabel(changeLines(operation), card);
            lines->setObjectName(QStringLiteral("changes"));
            lines->setTextFormat(Qt::PlainText);
            QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            mono.setPointSizeF(card->font().pointSizeF() * 0.85);
            lines->setFont(mono);
            lines->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            column->insertWidget(column->indexOf(disclosure) + 1, lines);
        }
        if (lines)
            lines->setVisible(open);
    });

    auto* buttons = new QHBoxLayout;
    auto* keep = new QPushButton(QStringLiteral("Keep shared version"), card);
    keep->setObjectName(QStringLiteral("keep"));
    auto* apply = new QPushButton(QStringLiteral("Apply my changes now"), card);
    apply->setObjectName(QStringLiteral("apply"));
    apply->setEnabled(!(m_model && m_model->readOnly()));
    for (QPushButton* button : {keep, apply}) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    buttons->addStretch();
    // The click passes the card, not its position, which a rebuild may have changed by then.
    connect(keep, &QPushButton::clicked, this, [this, card] { decide(card, false); });
    connect(apply, &QPushButton::clicked, this, [this, card] { decide(card, true); });
    column->addLayout(buttons);
    return card;
}

void HostedRetainedReview::decide(QWidget* card, bool retry)
{
    if (!m_model)
        return;
    // The button is disabled for a read-only user, but the right may have gone since that was last
    // set, so it is asked again here.
    if (retry && m_model->readOnly())
        return;
    // Without a live connection there is nobody to decide with.
    if (const auto live = m_model->live())
        live->action(decision(card->property("position").toLongLong(), retry));
    // Runs with or without a connection. If the decided record has left the list, its card goes
    // with it and the positions of those behind it are set anew.
    refresh();
}

} // namespace brevant::collaboration
