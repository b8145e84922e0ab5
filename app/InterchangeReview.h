#pragma once
// The sheet that shows a conversion report before the converted document is used: the
// findings, and a confirmation the user must tick when anything is lost.
#include "output/AdobeInterchange.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;

namespace brevant {

class InterchangeReview : public QDialog {
    Q_OBJECT
public:
    // A window-modal sheet over `parent`. `action` runs on each press of the default
    // button; closing the sheet afterwards is the presenter's business.
    InterchangeReview(InterchangeReport report, const QString& actionTitle, std::function<void()> action,
                      QWidget* parent);

    // One finding: its symbol ("exclamationmark.triangle" for a loss, else "info.circle")
    // and its message as plain text, wrapping.
    static QWidget* issueRow(const InterchangeIssue& issue, QWidget* parent);
    // A wrapping label of text from a converter, a foreign file or a document: never
    // read as markup.
    static QLabel* plainLabel(const QString& text, QWidget* parent);

    const InterchangeReport& report() const { return m_report; }
    // While busy, a spinner shows and the default button is disabled.
    void setBusy(bool busy);
    bool busy() const { return m_busy; }

    QPushButton* actionButton() const { return m_action; }
    QPushButton* cancelButton() const { return m_cancel; }
    // Shown only when the report has a loss.
    QCheckBox* confirmation() const { return m_accept; }
    QScrollArea* issueList() const { return m_list; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void updateAction();

    InterchangeReport m_report;
    std::function<void()> m_perform;
    bool m_busy = false;
    QPushButton* m_action = nullptr;
    QPushButton* m_cancel = nullptr;
    QCheckBox* m_accept = nullptr;
    QScrollArea* m_list = nullptr;
    QWidget* m_spinner = nullptr;
};

} // namespace brevant
