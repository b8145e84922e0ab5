#pragma once
// The Links section of the production tools: every linked image layer of the open
// document with its pin, pinning one to a saved version of its source, relinking one,
// updating every unpinned link at once, and packaging the whole document as one
// self-contained file. Document changes go through refreshResources and the model's
// patch; the panel keeps only view state.
#include "core/EngineState.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QTemporaryDir;
class QVBoxLayout;

namespace brevant {

class Cancellation;
class EditorModel;
class LiveLink;

class ResourcePanel : public QWidget {
    Q_OBJECT

public:
    static inline const QString emptyMessage = QStringLiteral("No linked images in this document.");
    static inline const QString notHostedMessage = QStringLiteral("Open a hosted image link first.");
    static inline const QString noVersionMessage = QStringLiteral("Name a version in the source image first.");
    static inline const QString pinLabel = QStringLiteral("Pin linked image");
    static inline const QString chooserTitle = QStringLiteral("Pin Saved Version");

    // One saved version of a source as the chooser offers it.
    struct Version {
        QString id; // empty when the entry names none
        QString title; // "label · r<revision>"
    };

    explicit ResourcePanel(EditorModel* model, QWidget* parent = nullptr);
    ~ResourcePanel() override;

    // The ids of the non-deleted nodes whose "linkedImageID" is a non-empty text,
    // ascending by plain comparison: a walk of the whole table.
    static QStringList keys(const QJsonObject& document);
    // The same for the model's document, kept from the nodes each engine state names: a
    // walk only when the panel opens, at the first state it sees, and for a document set
    // whole.
    QStringList keys() const;
    // The whole part of a revision number: 0 for one that is missing, no number or not
    // finite; held within the 64-bit range.
    static qint64 wholeRevision(const QJsonValue& value);
    // The source id a relink text names: the value of its first "doc" query item when
    // it is a valid URL whose such item has one, else the text as typed.
    static QString relinkSource(const QString& text);
    // The chooser's entries of a versions reply, in the reply's order; throws
    // BrevantError(noVersionMessage) unless it holds a non-empty list of objects.
    static QList<Version> versionEntries(const QJsonObject& reply);
    // A portable node table with every linked node pinned and every image inline, as
    // the compact package file.
    static QByteArray packageBytes(QJsonObject portable);

    bool busy() const { return m_busy; }
    const QString& error() const { return m_error; }
    // The layer being relinked; the relink row shows while it is set.
    const QString& target() const { return m_target; }
    const QString& replacement() const { return m_replacement; }
    // The last package written; removed with its folder when the panel goes.
    const std::optional<QString>& package() const { return m_package; }
    const QJsonArray& versions() const { return m_versions; }
    const QString& pinTarget() const { return m_pinTarget; }
    const QString& pinSource() const { return m_pinSource; }

    // The actions, as the controls run them.
    void setPinned(const QString& id, bool pinned);
    void pinSavedVersion(const QString& id);
    void beginRelink(const QString& id);
    void setReplacement(const QString& text);
    void applyRelink();
    void cancelRelink();
    void updateUnpinned();
    void packageDocument();
    // Chooses entry `index` of the version chooser.
    void chooseVersion(int index);
    // Copies the last package to `path`; false, with the reason in the error line,
    // when it cannot.
    bool savePackageTo(const QString& path);
    void savePackageAs();

    void refresh();

    // The controls, for the window's tests and accessibility.
    QLabel* emptyLabel() const { return m_empty; }
    QLabel* errorLabel() const { return m_errorLabel; }
    QWidget* relinkRow() const { return m_relinkRow; }
    QLineEdit* relinkField() const { return m_relinkField; }
    QPushButton* applyButton() const { return m_apply; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* updateButton() const { return m_update; }
    QPushButton* packageButton() const { return m_packageButton; }
    QPushButton* saveButton() const { return m_save; }
    QProgressBar* busyIndicator() const { return m_indicator; }
    // The version chooser while it is open (or was last opened), else none.
    QMenu* chooser() const { return m_chooser; }
    // The row widget of a listed layer (named "row:" + id), none for another id.
    QWidget* row(const QString& id) const;

Q_SIGNALS:
    // An operation ended, with or without an error.
    void finished();

private:
    struct Row;
    // Runs one operation of the panel: busy and disabled until it returns; a failure's
    // sentence goes to the error line, else `succeeded` runs.
    void perform(const std::function<QCoro::Task<void>()>& start, std::function<void()> succeeded = {});
    static QCoro::Task<void> running(QPointer<ResourcePanel> panel, QCoro::Task<void> task,
                                     std::function<void()> succeeded);
    static QCoro::Task<void> browsing(QPointer<ResourcePanel> panel, QPointer<EditorModel> model, QString source,
                                      QString layer, std::shared_ptr<Cancellation> cancellation);
    static QCoro::Task<void> packaging(QPointer<ResourcePanel> panel, QJsonObject document,
                                       std::shared_ptr<LiveLink> live, std::shared_ptr<QTemporaryDir> folder);
    void finish(const std::optional<QString>& failure);
    void scheduleRefresh();
    void documentMoved();
    void revisionMoved();
    // Brings m_keys up to the model's document.
    void syncKeys() const;
    // Keeps the rows of `ids` in that order, making the new ones.
    void syncRows(const QStringList& ids);
    Row* makeRow(const QString& id);
    // Sets a row's texts and pin from its node and page.
    void readRow(Row& row, const QJsonObject& document);
    void showVersions(const QString& source, const QString& layer, const QJsonArray& versions,
                      const QList<Version>& entries);

    QPointer<EditorModel> m_model;
    bool m_busy = false;
    QString m_error;
    QString m_target;
    QString m_replacement;
    std::optional<QString> m_package;
    QJsonArray m_versions;
    QString m_pinTarget;
    QString m_pinSource;
    bool m_refreshQueued = false;
    // The document changes not yet known by the nodes they changed: the model names an
    // engine state's nodes when it announces its revision, after its document.
    mutable int m_unnamedChanges = 0;
    // Whether the document last seen is the last engine state's, against which the next
    // state names its changes; not known of the document the panel opens on.
    mutable bool m_stateBased = false;
    // What changed since m_keys and the rows were last brought up to the document.
    mutable NodeChanges m_keyChanges;
    mutable NodeChanges m_rowChanges;
    mutable QStringList m_keys;
    std::shared_ptr<QTemporaryDir> m_folder;
    std::shared_ptr<Cancellation> m_cancellation;

    QWidget* m_content = nullptr;
    QLabel* m_empty = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    QStringList m_rowIDs;
    QList<Row*> m_rows; // in m_rowIDs order
    QWidget* m_relinkRow = nullptr;
    QLineEdit* m_relinkField = nullptr;
    QPushButton* m_apply = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_update = nullptr;
    QPushButton* m_packageButton = nullptr;
    QPushButton* m_save = nullptr;
    QProgressBar* m_indicator = nullptr;
    QLabel* m_errorLabel = nullptr;
    QMenu* m_chooser = nullptr;
};

} // namespace brevant
