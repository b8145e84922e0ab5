#pragma once
// The merge review sheet of a branch: the changed properties the server reviewed,
// with a picker for every conflicting one, and the buttons that cancel, refresh the
// review or merge. Rows are made only once they scroll into view, so a review of
// thousands of entries opens at once.
#include <QDialog>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

class QComboBox;
class QLabel;
class QListView;
class QPushButton;

namespace brevant::collaboration {

class ReviewRows;

// One entry of a review as the sheet reads it.
struct ReviewEntry {
    QString name;
    QString key;
    QString address; // empty when the server gave none
    QJsonValue source; // Undefined when missing
    QJsonValue target;
    bool conflict = false;
    QString reason;
};

class BranchReviewSheet : public QDialog {
    Q_OBJECT
public:
    explicit BranchReviewSheet(QWidget* parent = nullptr);
    ~BranchReviewSheet() override;

    // The entries of a review: "entries" when it is an array of objects, else none.
    static QList<ReviewEntry> entries(const QJsonObject& review);
    // The text shown for a value: "Inherited / absent", "Image data", or its text
    // form cut to 300 grapheme clusters.
    static QString value(const QJsonValue& value);
    // Whether every conflicting entry has a choice.
    static bool allChosen(const QList<ReviewEntry>& entries, const QHash<QString, QString>& choices);

    // Shows a review; every picker starts at the choice given.
    void setReview(const QJsonObject& review, const QHash<QString, QString>& choices);
    void setMessage(const QString& message);
    void setBusy(bool busy, bool mergeAllowed);

    QListView* list() const { return m_list; }
    QLabel* title() const { return m_title; }
    QLabel* summary() const { return m_summary; }
    QLabel* message() const { return m_message; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* refreshButton() const { return m_refresh; }
    QPushButton* mergeButton() const { return m_merge; }
    // The row's widget, made now when it was not yet; null past the end.
    QWidget* row(int index);
    QComboBox* picker(int index);
    // Rows made so far.
    int madeRows() const;

Q_SIGNALS:
    void choiceChanged(const QString& address, const QString& choice);
    void cancelRequested();
    void refreshRequested();
    void mergeRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Makes the widgets of the rows in view.
    void makeShownRows();

    QString m_targetName;
    QList<ReviewEntry> m_entries;
    QHash<QString, QString> m_choices;
    ReviewRows* m_rows = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_summary = nullptr;
    QListView* m_list = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_refresh = nullptr;
    QPushButton* m_merge = nullptr;
};

} // namespace brevant::collaboration
