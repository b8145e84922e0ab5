#pragma once
// Home: what a workspace window shows while it shows no document. A sidebar of
// sections with the account at its foot, and the documents of the chosen section
// as a grid of covers or a table, with search, sort, import and shared links.
// Documents open only through the window's navigation and are created only
// through the workspace model.
#include "app/HomeDocuments.h"
#include "app/WorkspaceNavigation.h"
#include "hosted/CollaborationAPI.h"
#include "hosted/WorkspaceModel.h"
#include "output/AdobeInterchange.h"

#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QAbstractScrollArea;
class QAction;
class QActionGroup;
class QDialog;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QShortcut;
class QStackedWidget;
class QToolButton;
class QTreeWidget;
class QVBoxLayout;

namespace brevant {

class DocumentGallery;
class HostedSessions;
class InterchangeReview;
class NewDocumentPanel;
class StarterWheelTarget;

class HomeView : public QWidget {
    Q_OBJECT
public:
    // Renders and publishes covers for the documents whose modification changed;
    // a new run cancels the previous one.
    using CoverLoader = std::function<QCoro::Task<void>(QList<WorkspaceDocument> documents,
                                                        std::shared_ptr<Cancellation> cancellation)>;
    // Shows the launch in a new tab of this window.
    using OpenInTab = std::function<void(const SharedLaunch& launch)>;
    // The starter strip of the new-documents feature: a horizontally scrolling row
    // that creates documents through `home.createDocument`; absent until that
    // feature installs it.
    using StarterStrip = std::function<QAbstractScrollArea*(HomeView& home)>;

    HomeView(WorkspaceModel& workspace, WorkspaceNavigation& navigation, HostedSessions& sessions,
             QWidget* parent = nullptr);
    HomeView(WorkspaceModel& workspace, WorkspaceNavigation& navigation, QWidget* parent = nullptr);
    ~HomeView() override;

    static void setStarterStrip(StarterStrip strip);
    void setCoverLoader(CoverLoader loader);
    void setCovers(DocumentCovers covers);
    void setOpenInTab(OpenInTab open);

    const QString& search() const { return m_search; }
    void setSearch(const QString& search);
    const std::optional<QString>& selectedDocument() const { return m_selected; }
    void setSelectedDocument(const std::optional<QString>& id);
    // "icons" or "list", the user default "BrevantDocumentView" shared by all windows.
    QString documentView() const;
    void setDocumentView(const QString& view);
    const QString& sortBy() const { return m_sortBy; }
    void setSortBy(const QString& sortBy);
    // What the grid or table lists now.
    QList<WorkspaceDocument> listed() const;
    // Marks the document area for the starter strip's wheel routing.
    QWidget* documentArea() const { return m_documentArea; }

    // The starter category selected on the strip; cleared on every change of section.
    const std::optional<WorkspaceSection>& starterCategory() const { return m_starterCategory; }
    void setStarterCategory(std::optional<WorkspaceSection> category);
    // Shows a section in this window.
    void chooseSection(WorkspaceSection section);

    void openDocument(const QString& id);
    void openInNewTab(const QString& id);
    // The creation path of every new-document entry: a blank document with the
    // node table, opened in this window on its first page; whether one was created.
    QCoro::Task<bool> createDocument(QJsonObject table);
    // What "New Document" makes: the project and one A4 page, in millimetres at two
    // units each.
    static QJsonObject blankDocument();
    // Imports a file chosen by the user. The application's own documents open at once;
    // other files are converted and their report reviewed before the document is
    // created. Refusals and failures go to the workspace message.
    QCoro::Task<void> importPath(QString path);
    // The conversion waiting for review, and its review sheet.
    const std::optional<InterchangeImport>& interchangeImport() const { return m_interchangeImport; }
    InterchangeReview* interchangeReview() const;
    // Asks for a file to import.
    void importFile();
    // The new-document panel while a template section shows.
    NewDocumentPanel* templatePanel() const;
    // The toolbar's search field of the template sections.
    QLineEdit* templateSearchField() const { return m_templateSearch; }
    // The open-link sheet.
    void showLinkSheet();
    QDialog* linkSheet() const { return m_linkSheet; }

Q_SIGNALS:
    void starterCategoryChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void build();
    QWidget* buildSidebar();
    QWidget* buildDocuments();
    void buildLinkSheet();
    void workspaceChanged();
    void navigationChanged();
    void sectionChanged();
    void render();
    void renderDocuments();
    void renderToolbar();
    void adoptSelection(const std::optional<QString>& id);
    void runCovers();
    void openLink();
    void showPanel();
    WorkspaceSection shownSection() const;
    void review(InterchangeImport imported);
    void endReview();
    QCoro::Task<void> importReviewed();

    QPointer<WorkspaceModel> m_workspace;
    QPointer<WorkspaceNavigation> m_navigation;
    HostedSessions& m_sessions;

    QString m_search;
    std::optional<QString> m_selected;
    QString m_sortBy = QStringLiteral("modified");
    QString m_userID;
    WorkspaceSection m_section;
    std::optional<WorkspaceSection> m_starterCategory;
    DocumentCovers m_covers;
    int m_coversVersion = 0;
    QString m_shownKey;
    CoverLoader m_coverLoader;
    QString m_coverKey;
    std::shared_ptr<Cancellation> m_coverRun;
    OpenInTab m_openInTab;
    bool m_rendering = false;

    QListWidget* m_sidebar = nullptr;
    QPushButton* m_account = nullptr;
    QLabel* m_accountName = nullptr;
    QLabel* m_title = nullptr;
    QAction* m_back = nullptr;
    QActionGroup* m_viewGroup = nullptr;
    QActionGroup* m_sortGroup = nullptr;
    QAction* m_viewIcons = nullptr;
    QAction* m_viewList = nullptr;
    QAction* m_sortMenu = nullptr;
    QAction* m_newDocument = nullptr;
    QAction* m_refresh = nullptr;
    QLineEdit* m_searchField = nullptr;
    QAction* m_searchAction = nullptr;
    QLineEdit* m_templateSearch = nullptr;
    QAction* m_templateSearchAction = nullptr;
    QList<QShortcut*> m_openShortcuts;
    QStackedWidget* m_detail = nullptr;
    QPointer<NewDocumentPanel> m_panel;
    QWidget* m_starters = nullptr;
    QAbstractScrollArea* m_strip = nullptr;
    QPushButton* m_findWorkspace = nullptr;
    QWidget* m_documentArea = nullptr;
    QStackedWidget* m_presentations = nullptr;
    DocumentGallery* m_gallery = nullptr;
    QWidget* m_empty = nullptr;
    QLabel* m_emptyTitle = nullptr;
    QLabel* m_emptyText = nullptr;
    QTreeWidget* m_list = nullptr;
    QLabel* m_message = nullptr;
    QProgressBar* m_busy = nullptr;
    QPushButton* m_open = nullptr;
    QDialog* m_linkSheet = nullptr;
    QLineEdit* m_link = nullptr;
    QLabel* m_linkMessage = nullptr;
    QPointer<QDialog> m_accountSheet;
    std::optional<InterchangeImport> m_interchangeImport;
    QPointer<InterchangeReview> m_review;
};

} // namespace brevant
