/*
 * Lays out a conversion report as a dialog and decides when its action may run. The constructor
 * builds the title, counts, explanation and scrolling issue rows from the report, and adds the
 * confirmation box only if something is lost. The box and setBusy() both lead to updateAction(),
 * the one place that enables the default button. A click on that button, or Return, runs the
 * caller's action and leaves the dialog open.
 */
#include "app/InterchangeReview.h"

#include "core/Icons.h"
#include "inspector/InspectorRows.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace brevant {

QLabel* InterchangeReview::plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // By default a QLabel guesses whether its text is markup; the plain format makes tags appear
    // as typed characters.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QWidget* InterchangeReview::issueRow(const InterchangeIssue& issue, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("InterchangeIssue"));
    // The object name and this property let a row be found and matched to its issue from outside.
    row->setProperty("issueID", issue.id());
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* icon = new QLabel(row);
    const QString symbol = issue.isLoss() ? QStringLiteral("exclamationmark.triangle") : QStringLiteral("info.circle");
    // The symbol's name doubles as the object name, so a loss can be told from a note without
    // looking at the pixmap.
    icon->setObjectName(symbol);
    icon->setPixmap(Icons::icon(symbol).pixmap(16, 16));
    icon->setAlignment(Qt::AlignTop);
    auto* message = plainLabel(issue.message, row);
    QFont callout = message->font();
    callout.setPointSizeF(callout.pointSizeF() * 0.95);
    message->setFont(callout);
    layout->addWidget(icon, 0, Qt::AlignTop);
    layout->addWidget(message, 1);
    return row;
}

InterchangeReview::InterchangeReview(InterchangeReport report, const QString& actionTitle, std::function<void()> action,
                                     QWidget* parent)
    : QDialog(parent), m_report(std::move(report)), m_perform(std::move(action))
{
    setObjectName(QStringLiteral("InterchangeReview"));
    setWindowModality(Qt::WindowModal);
    // From here on the report must be read from m_report: the parameter was moved from in the
    // initialiser list.
    setWindowTitle(QStringLiteral("Review ") + m_report.format);
    setFixedWidth(520);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    auto* title = plainLabel(QStringLiteral("Review ") + m_report.format, this);
    title->setObjectName(QStringLiteral("InterchangeReviewTitle"));
    QFont heading = title->font();
    heading.setPointSizeF(heading.pointSizeF() * 1.4);
    heading.setBold(true);
    title->setFont(heading);
    layout->addWidget(title);

    // The default locale groups the digits, so 1200 objects read "1,200" under English settings.
    const QLocale locale;
    auto* counts = plainLabel(locale.toString(m_report.counts.pages) + QStringLiteral(" pages \u00B7 ")
                                  + locale.toString(m_report.counts.objects) + QStringLiteral(" objects"),
                              this);
    counts->setObjectName(QStringLiteral("InterchangeReviewCounts"));
    counts->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(counts);

    const bool loss = m_report.hasLoss();
    auto* explanation =
        plainLabel(loss ? QStringLiteral("This conversion changes or omits the items below. Your original file stays "
                                         "unchanged.")
                        : QStringLiteral("Check text layout, fonts and colours against the original after conversion."),
                   this);
    explanation->setObjectName(QStringLiteral("InterchangeReviewExplanation"));
    layout->addWidget(explanation);

    m_list = new QScrollArea(this);
    m_list->setObjectName(QStringLiteral("InterchangeReviewIssues"));
    m_list->setWidgetResizable(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The list takes between 120 and 320 pixels of height; longer reports scroll, which keeps the
    // buttons within reach.
    m_list->setMinimumHeight(120);
    m_list->setMaximumHeight(320);
    auto* rows = new QWidget(m_list);
    auto* rowLayout = new QVBoxLayout(rows);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(12);
    for (const InterchangeIssue& issue : m_report.issues)
        rowLayout->addWidget(issueRow(issue, rows));
    // Takes up the height left over when there are few issues, so the rows stay together at the
    // top.
    rowLayout->addStretch(1);
    m_list->setWidget(rows);
    layout->addWidget(m_list, 1);

    // Without a loss m_accept stays null, so confirmation() returns null too and callers have to
    // test it.
    if (loss) {
        m_accept = new QCheckBox(QStringLiteral("Continue with these changes"), this);
        m_accept->setObjectName(QStringLiteral("InterchangeReviewAccept"));
        connect(m_accept, &QCheckBox::toggled, this, &InterchangeReview::updateAction);
        layout->addWidget(m_accept);
    }

    auto* buttons = new QHBoxLayout;
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("InterchangeReviewCancel"));
    // Buttons in a dialog are auto-default unless told otherwise, and a focused Cancel would then
    // take over the default role from the action button.
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(m_cancel, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    auto* spinner = new QProgressBar(this);
    spinner->setObjectName(QStringLiteral("InterchangeReviewBusy"));
    // An empty range turns the progress bar into a moving busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(48, 8);
    spinner->hide();
    m_spinner = spinner;
    buttons->addWidget(spinner, 0, Qt::AlignVCenter);
    m_action = new QPushButton(menuText(actionTitle), this);
    m_action->setObjectName(QStringLiteral("InterchangeReviewAction"));
    m_action->setDefault(true);
    // Nothing here closes the dialog or blocks a second press; the action has to call
    // setBusy(true) if it goes on working after it returns.
    connect(m_action, &QPushButton::clicked, this, [this] {
        if (m_perform)
            m_perform();
    });
    buttons->addWidget(m_action, 0, Qt::AlignVCenter);
    layout->addLayout(buttons);
    // Sets the starting state: with a loss the button is disabled until the box is ticked,
    // otherwise it is ready at once.
    updateAction();
}

void InterchangeReview::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    // Busy affects the spinner and the action button; Cancel stays usable, and so does Escape.
    m_spinner->setVisible(busy);
    updateAction();
}

void InterchangeReview::updateAction()
{
    // Three cases: busy disables the button whatever else holds; a report without loss enables it;
    // a report with loss needs the ticked box. The null test covers a report whose confirmation
    // box was not made.
    m_action->setEnabled(!m_busy && (!m_report.hasLoss() || (m_accept && m_accept->isChecked())));
}

void InterchangeReview::keyPressEvent(QKeyEvent* event)
{
    // Return always means the default button, whichever control has focus; a disabled
    // button ignores it.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            // Enter on the number pad carries KeypadModifier, which is why that modifier is let
            // through with none at all. Return with Shift or Ctrl goes on to QDialog.
            if (m_action->isEnabled())
                m_action->click();
            // Accepted even when the button is disabled, so QDialog does not look for a button of
            // its own to press.
            event->accept();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

} // namespace brevant
