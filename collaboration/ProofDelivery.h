#pragma once
// The delivery of a named version to a client and the client's review of it, under the
// previews of the History section: the proof files preflighted and frozen once, each
// downloaded only after its SHA-256 matched, notes on the proof pages and one permanent
// decision per reviewer.
#include "collaboration/ProofDownload.h"
#include "hosted/CollaborationAPI.h"
#include "model/PreflightIssue.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QBoxLayout;
class QComboBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QToolButton;

namespace brevant::collaboration {

class VersionBrowser;

// The pieces of the delivery, pure functions of their inputs or, for the files, of the
// node table alone; for the browser, its tests, the bench and the fuzz target.
namespace proofs {

// Sides of a 9:16 page: positive, finite and |width ÷ height − 0.5625| < 0.00001. The one
// test of both the story page chosen first and the page the story is made from.
bool isStory(double width, double height);

// The story page composed at 1080 ÷ width as exactly 1080 × 1920 pixels; a composition
// one pixel over on either side (the page's size rounded up) is cropped to it. Throws
// "Could not render the story." otherwise.
QImage storyImage(const QJsonObject& table, const QString& page);
// The print PDF (`all` false: the page with its bleed) or the proof PDF (`all` true: every
// page without bleed), written to a private temporary file that is gone once this returns,
// also after a failure. `written`, when given, sees the file's path before it is read back.
QByteArray pdfFile(const QJsonObject& table, const QString& page, bool all,
                   const std::function<void(const QString& path)>& written = {});
// {"print": {"page", "data"}, "story": {"page", "data"}, "proof": {"data"}} in Base64 without
// line breaks. Throws "Select a print page with bleed and a 9:16 story." for pages that
// cannot make the files, else the failures of the story and the PDFs. Any thread.
QJsonObject freezePayload(const QJsonObject& table, const QString& printPage, const QString& storyPage);

// A GET reply of one frozen file checked against its manifest entry: "data" strict Base64
// (no white space), missing data read as no bytes, its SHA-256 in lower-case hexadecimal
// equal to the entry's "hash". Throws "File verification failed." on any difference.
ProofDownload verifiedDownload(const QJsonObject& reply, const QJsonObject& entry);
// The same for the reply read with its "data" as bytes.
ProofDownload verifiedDownload(const CollaborationAPI::TextReply& reply, const QJsonObject& entry);

// Row texts of the area.
QString findingText(const PreflightIssue& issue, const QString& printPage, const QString& storyPage);
QString noteText(const QJsonObject& table, const QJsonObject& note);
QString decisionText(const QJsonObject& decision);
// "Record “<decision>” for all <n> pages?", n the pages of the version's table.
QString confirmationTitle(const QString& decision, const QJsonObject& table);

} // namespace proofs

// The delivery part (the draft warning, the files or the preparation, the notes and the
// note field) and, apart from it under the restore controls, the review part (the
// decisions and the two decision buttons). Both read the browser's record and work
// through its load, each write ending in the browser selecting the version again.
class ProofDelivery : public QWidget {
    Q_OBJECT
public:
    ProofDelivery(VersionBrowser* browser, QWidget* parent);

    // The review part, placed by the browser under its restore controls.
    QWidget* review() const { return m_review; }

    // Forgets what lived until the record's next load: the preflight, its findings and the note.
    void reset();
    // Brings the controls in line with the browser's state.
    void sync();

    // The user's actions.
    void preflight();
    void freeze();
    void download(const QJsonObject& entry);
    void setNote(const QString& note);
    void postNote();
    // "approved" or "changes requested": asks for confirmation first.
    void decide(const QString& decision);
    void recordDecision();

    // Where a verified download is saved: the file chosen in the save dialog, empty when
    // cancelled. Tests answer for the dialog.
    using SavePath = std::function<QString(QWidget* parent, const ProofDownload& download)>;
    void setSavePath(SavePath choose) { m_savePath = std::move(choose); }

    bool checked() const { return m_checked; }
    const QList<PreflightIssue>& warnings() const { return m_warnings; }
    QMessageBox* confirmation() const;

private:
    struct Checked {
        QList<PreflightIssue> issues;
        QString error;
    };
    static Checked checkedIssues(const QJsonObject& old);
    // The work of each action; values only, the views through pointers that may go.
    static QCoro::Task<void> preflighting(QPointer<VersionBrowser> browser, QPointer<ProofDelivery> self,
                                          QJsonObject old);
    static QCoro::Task<void> freezing(QPointer<VersionBrowser> browser);
    static QCoro::Task<void> downloading(QPointer<VersionBrowser> browser, QPointer<ProofDelivery> self,
                                         QJsonObject entry);
    static QCoro::Task<void> saving(ProofDownload download, QString path);
    static QCoro::Task<void> posting(QPointer<VersionBrowser> browser, QPointer<ProofDelivery> self);
    static QCoro::Task<void> recording(QPointer<VersionBrowser> browser, QString decision);
    void offerLater(const ProofDownload& download);
    void offer(const ProofDownload& download);
    void fill(QBoxLayout* layout, QList<QWidget*>& shown, const QList<QWidget*>& rows);

    QPointer<VersionBrowser> m_browser;
    bool m_checked = false;
    QList<PreflightIssue> m_warnings;
    QString m_note;
    QString m_decision;
    SavePath m_savePath;
    // What the lists were last built from.
    QJsonObject m_shownRecord;
    QList<PreflightIssue> m_shownWarnings;
    bool m_built = false;

    QLabel* m_draftChanged = nullptr;
    QWidget* m_files = nullptr;
    QList<QWidget*> m_fileRows;
    QWidget* m_prepare = nullptr;
    QToolButton* m_prepareToggle = nullptr;
    QWidget* m_prepareBody = nullptr;
    QComboBox* m_printPage = nullptr;
    QComboBox* m_storyPage = nullptr;
    QWidget* m_findings = nullptr;
    QList<QWidget*> m_findingRows;
    QPushButton* m_preflight = nullptr;
    QLabel* m_clean = nullptr;
    QWidget* m_notes = nullptr;
    QList<QWidget*> m_noteRows;
    QWidget* m_noteRow = nullptr;
    QLineEdit* m_noteField = nullptr;
    QPushButton* m_post = nullptr;
    QWidget* m_review = nullptr;
    QWidget* m_decisions = nullptr;
    QList<QWidget*> m_decisionRows;
    QWidget* m_decide = nullptr;
    QPointer<QMessageBox> m_confirm;
};

} // namespace brevant::collaboration
