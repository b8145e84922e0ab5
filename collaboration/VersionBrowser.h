#pragma once
// The History section of the production tools: the named versions of a hosted document on
// its server, naming the latest synced revision, one saved version loaded with the images it
// refers to, a page of it previewed beside the current document or another version, and a
// page or one layer of it brought back as one undo step. With `library` set it browses another
// document of the workspace instead and imports brand material from it (BrandLibrary.h).
#include "hosted/CollaborationAPI.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace brevant {

class EditorModel;
class LiveConnection;
class LiveLink;

namespace collaboration {

class ProofDelivery;

// How the browser reads what the server sends: the saved table of a record, its pages and
// layers, the pages chosen first, the images hydration loads and the rows of the list.
// Pure functions of their inputs, for the browser, its tests and the fuzz target.
namespace versions {

// The record's "document" as a node table; empty when missing or not one.
QJsonObject savedTable(const QJsonObject& record);
// Live pages by "order" (0 when missing or not finite), equal orders by id.
QStringList pages(const QJsonObject& table);
// Live nodes whose "page" is `page` (the page itself aside), by id.
QStringList layers(const QJsonObject& table, const QString& page);
// The node's "name", else its id.
QString title(const QJsonObject& table, const QString& id);

struct PageChoice {
    QString page;
    QString printPage; // the first page with a bleed, else the first
    QString storyPage; // the first 9:16 page, else the first
};
PageChoice preselect(const QJsonObject& table, const QString& currentPage);

// The "brevant-asset:" texts under "src" then "maskSrc" of the live nodes, in table order
// (a reference as often as it is used).
QStringList assetReferences(const QJsonObject& table);

// The row of a list entry: its label, then " · r" and the revision's whole part when the
// revision is a finite number within the 64-bit range.
QString rowText(const QJsonObject& entry);
// "/" + the id percent-encoded when it is a UUID; none otherwise.
std::optional<QString> versionPath(const QString& id);
// 500 ÷ max(width, height, 1) of the page node (a value that is not a finite number counts 0).
double previewScale(const QJsonObject& page);

} // namespace versions

// What the browser shows and keeps; one value, started afresh each time the section shows.
struct VersionState {
    QJsonArray versions;
    QJsonArray sources; // the documents offered as libraries
    QString source; // the chosen library document
    QString name;
    QString error;
    QString selection;
    QString page;
    QString target; // empty: the page with its saved layers
    QString compare; // empty: the current document
    QJsonObject record;
    QJsonObject comparison;
    QString printPage;
    QString storyPage;
    bool busy = false;
};

// One page of a node table composed at the preview scale, kept until its inputs change, so
// that drawing it again never composes.
class VersionPreview : public QWidget {
    Q_OBJECT
public:
    // What the image was made from: which table (and its generation) and the page.
    struct Key {
        int table = 0;
        quint64 generation = 0;
        QString page;
        bool operator==(const Key&) const = default;
    };

    explicit VersionPreview(QWidget* parent = nullptr);
    // Composes unless the key is the one shown.
    void show(const QJsonObject& table, const Key& key, const QString& caption);
    const QImage& image() const { return m_image; }
    QString caption() const;
    int compositions() const { return m_compositions; }
    static constexpr int kMaxHeight = 190;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {60, kMaxHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<Key> m_key;
    QImage m_image;
    QImage m_fitted; // the image at the size last drawn

    QLabel* m_caption = nullptr;
    int m_compositions = 0;
};

class VersionBrowser : public QWidget {
    Q_OBJECT
public:
    // The model's connection at this moment is the one every request goes through; dismiss
    // closes the production panel.
    VersionBrowser(EditorModel* model, std::function<void()> dismiss, QWidget* parent = nullptr, bool library = false);
    ~VersionBrowser() override;

    const VersionState& state() const { return m_state; }

    // One request below "documents/<id>/versions" of the connection the browser was made
    // with: GET without a body, POST with one. "Workspace changed." when the model's
    // connection is another one now or has no launch.
    QCoro::Task<QJsonObject> api(QString path, std::optional<QJsonObject> body);
    // A GET of api() whose member `key` (a file in Base64) is read as bytes.
    QCoro::Task<CollaborationAPI::TextReply> apiText(QString path, QString key);
    // The record with every image it refers to in the local asset cache.
    QCoro::Task<QJsonObject> hydrated(QJsonObject record);

    // A piece of work run as one action: busy meanwhile, its failure's sentence in error.
    // The work holds the browser only through the pointer it is given and returns as soon
    // as that is gone.
    using Work = std::function<QCoro::Task<void>(QPointer<VersionBrowser> self)>;
    void load(Work work);

    // The user's actions, each as its control runs it.
    void refresh();
    void setName(const QString& name);
    void nameVersion();
    void setSelection(const QString& id);
    void setPage(const QString& id);
    void setCompare(const QString& id);
    void setTarget(const QString& id);
    // The restore (template false) or a library import.
    void commit(bool asTemplate);
    // The library document; empty clears its versions.
    void setSource(const QString& id);

    // The proof files of printPage and storyPage of the loaded version, built on a worker.
    QCoro::Task<QJsonObject> freezeFiles();
    // Loads the selected version again, as every proof write ends.
    static QCoro::Task<void> selectVersion(QPointer<VersionBrowser> self) { return selecting(std::move(self)); }
    bool isReadOnly() const { return readOnly(); }
    void setPrintPage(const QString& id);
    void setStoryPage(const QString& id);
    ProofDelivery* delivery() const { return m_delivery; }

    // The two previews, for tests and the bench.
    VersionPreview* savedPreview() const { return m_saved; }
    VersionPreview* otherPreview() const { return m_other; }

    // As tall as its content, which scrolls once the panel has less room.
    QSize sizeHint() const override;

private:
    static QCoro::Task<void> running(QPointer<VersionBrowser> self, Work work);
    static QCoro::Task<void> refreshing(QPointer<VersionBrowser> self);
    static QCoro::Task<void> naming(QPointer<VersionBrowser> self);
    static QCoro::Task<void> selecting(QPointer<VersionBrowser> self);
    static QCoro::Task<void> comparing(QPointer<VersionBrowser> self, QString id);
    static QCoro::Task<void> offering(QPointer<VersionBrowser> self);
    static QCoro::Task<void> importing(QPointer<VersionBrowser> self, bool asTemplate);

    // The connection the browser was made with while it is still the model's.
    LiveConnection* connection() const;
    // A GET of the library document's versions below `path`: the server, route and session
    // token to send it with. Throws when the path leaves the library's versions.
    struct LibraryRequest {
        QString server;
        QString route;
        QString token;
    };
    LibraryRequest libraryRequest(const LiveConnection& live, const QString& path) const;
    bool readOnly() const;
    void setRecord(const QJsonObject& record);
    void setComparison(const QJsonObject& comparison);
    // Brings the controls in line with the state.
    void sync();
    void syncVersions();
    void syncRecord();
    void syncPreviews();

    QPointer<EditorModel> m_model;
    std::weak_ptr<LiveLink> m_link;
    const LiveLink* m_linkIdentity = nullptr;
    std::function<void()> m_dismiss;
    bool m_library = false;
    VersionState m_state;
    // Bumped whenever the table behind a preview changes.
    quint64 m_recordGeneration = 0;
    quint64 m_comparisonGeneration = 0;
    quint64 m_documentGeneration = 0;

    QWidget* m_inner = nullptr;
    QWidget* m_content = nullptr;
    QWidget* m_nameRow = nullptr;
    QLineEdit* m_name = nullptr;
    QPushButton* m_nameButton = nullptr;
    QComboBox* m_versions = nullptr;
    QWidget* m_recordBox = nullptr;
    QComboBox* m_pages = nullptr;
    QComboBox* m_compare = nullptr;
    VersionPreview* m_saved = nullptr;
    VersionPreview* m_other = nullptr;
    QLabel* m_digest = nullptr;
    ProofDelivery* m_delivery = nullptr;
    QWidget* m_restoreBox = nullptr;
    QComboBox* m_target = nullptr;
    QPushButton* m_restore = nullptr;
    QComboBox* m_sources = nullptr;
    QWidget* m_brandBox = nullptr;
    QPushButton* m_updateBrand = nullptr;
    QPushButton* m_addTemplate = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_error = nullptr;
};

} // namespace collaboration
} // namespace brevant
