/*
 * Adds a status line, a review entry and a separator to the top of a menu for as long as the
 * document has a hosted live connection. The three actions are made once, outside the menu;
 * refresh() runs each time the menu is about to show, puts them in or takes them out, sets the
 * status text and shows the review entry only while at least one conflict is counted. Choosing
 * that entry runs review(), which calls the function that opens the share panel or leaves an error
 * message in the model.
 */
#include "collaboration/HostedSaveStatus.h"

#include "hosted/DocumentLinks.h"
#include "model/EditorModel.h"
#include "model/EditorServices.h"

#include <QAction>
#include <QMenu>

#include <cmath>

namespace brevant::collaboration {

HostedSaveStatus::HostedSaveStatus(QMenu* menu, EditorModel* model, std::function<void()> openShare)
    : QObject(menu), m_menu(menu), m_model(model), m_openShare(std::move(openShare))
{
    m_status = new QAction(menu);
    m_status->setEnabled(false);
    m_review = new QAction(QStringLiteral("Review Retained Edits…"), menu);
    connect(m_review, &QAction::triggered, this, &HostedSaveStatus::review);
    m_separator = new QAction(menu);
    m_separator->setSeparator(true);
    connect(menu, &QMenu::aboutToShow, this, &HostedSaveStatus::refresh);
}

qint64 HostedSaveStatus::countIn(const QJsonObject& summary)
{
    const QJsonValue value = summary.value(QLatin1StringView("conflictCount"));
    if (!value.isDouble())
        return 0;
    const double whole = std::trunc(value.toDouble());
    // 2^63 is exact as a double; the range is [-2^63, 2^63).
    constexpr double limit = 9223372036854775808.0;
    // NaN would slip through both comparisons, hence the finite test; a cast from outside the
    // range would be undefined. 2.9 gives 2, and 2^63 itself gives 0.
    if (!std::isfinite(whole) || whole < -limit || whole >= limit)
        return 0;
    return static_cast<qint64>(whole);
}

qint64 HostedSaveStatus::conflictCount(EditorModel& model)
{
    try {
        return countIn(model.session().liveQueue(QString()));
    } catch (...) {
        // An engine that cannot say has nothing to review.
        return 0;
    }
}

void HostedSaveStatus::refresh()
{
    const auto live = m_model ? m_model->live() : nullptr;
    const bool hosted = live && live->hosted();
    // Without a hosted connection the section is not in the menu at all.
    const bool inMenu = m_menu->actions().contains(m_status);
    // An empty menu gives a null action here, and the entries are then appended.
    if (hosted && !inMenu)
        m_menu->insertActions(m_menu->actions().value(0), {m_status, m_review, m_separator});
    else if (!hosted && inMenu)
        for (QAction* action : {m_status, m_review, m_separator})
            m_menu->removeAction(action);
    m_review->setVisible(hosted && conflictCount(*m_model) >= 1);
    if (hosted) {
        QString status = m_model->collaborationStatus();
        // A single "&" in a menu text marks a mnemonic and would not be seen.
        m_status->setText(status.replace(QLatin1Char('&'), QStringLiteral("&&")));
    }
}

void HostedSaveStatus::review()
{
    if (!m_model)
        return;
    if (canShareDocument(*m_model)) {
        if (m_openShare)
            m_openShare();
        return;
    }
    m_model->setErrorMessage(QStringLiteral("Open a document from your hosted workspace to share it."));
}

} // namespace brevant::collaboration
