/*
 * Builds Home, with its section sidebar, toolbar, document grid and list, and the sheets for
 * links, imports and the account, and keeps it in step with the workspace and the navigation.
 * Changes in either arrive as signals that end in a render; choosing a section or document asks
 * the navigation and waits for its signal. Grid and list share one selection, and a flag set while
 * rendering stops programmatic changes from being taken for the user's. Creating, importing and
 * opening links are coroutines that may outlive the widget, so they check guarded pointers after
 * waiting. Covers come from an installed loader, cancelled when Home is hidden.
 */
#include "app/HomeView.h"

#include "app/WidgetSupport.h"

#include "app/DocumentGallery.h"
#include "app/NewDocumentPanel.h"
#include "app/StarterWheelTarget.h"
#include "core/BrevantError.h"
#include "core/DialogFolder.h"
#include "core/Icons.h"
#include "core/Settings.h"
#include "hosted/AccountSettings.h"
#include "hosted/DocumentImport.h"
#include "hosted/HostedSessions.h"
#include "app/InterchangeReview.h"
#include "model/EditorModel.h"

#include <QActionGroup>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

namespace brevant {
namespace {

// The chosen view lives in the settings alone. Each render reads it back through documentView, so
// there is no member that could disagree with it.
const QString kDocumentViewKey = QStringLiteral("BrevantDocumentView");
constexpr int kIdRole = Qt::UserRole;
constexpr int kSymbolRole = Qt::UserRole + 1;
constexpr int kPagesRole = Qt::UserRole + 2;
constexpr int kSectionRole = Qt::UserRole + 3;

// One factory for the whole process, shared by all Home views; an empty function means that no
// strip is installed. Being local to the function, it is constructed on first use, whatever the
// order of static initialisation.
HomeView::StarterStrip& starterStrip()
{
    static HomeView::StarterStrip installed;
    return installed;
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

QFont scaled(QFont font, double factor, bool bold = false)
{
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setBold(bold);
    return font;
}

// The table's name column: the title, then "N pages" in a smaller, quieter font.
class NameDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The base class paints the ordinary cell first and the count is added on top, to the right of
    // the title. With a title 100 pixels wide and a 16 pixel icon, the count starts 100 + 16 + 24
    // = 140 pixels from the left edge of the cell. Rows with fewer than two pages, or without a
    // page count, keep the ordinary look.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        const int pages = index.data(kPagesRole).toInt();
        if (pages < 2)
            return;
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        const QString count = QStringLiteral("%1 pages").arg(pages);
        const QFont caption = scaled(option.font, 0.85);
        const int titleWidth = option.fontMetrics.horizontalAdvance(index.data(Qt::DisplayRole).toString())
                               + option.decorationSize.width();
        QRect text = option.rect.adjusted(titleWidth + 24, 0, -4, 0);
        // The view paints its other cells with the same painter, so the font and the pen have to
        // be put back afterwards.
        painter->save();
        painter->setFont(caption);
        painter->setPen(option.palette.color(option.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                                   : QPalette::PlaceholderText));
        painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft, count);
        painter->restore();
    }
};

} // namespace

// The user and the section are taken over at once, so that the first signal is not mistaken for a
// switch of account or section, which would clear search and selection. The widgets must exist
// before the signals are connected and before showPanel and render, as all of these reach into
// them without null checks.
HomeView::HomeView(WorkspaceModel& workspace, WorkspaceNavigation& navigation, HostedSessions& sessions,
                   QWidget* parent)
    : QWidget(parent),
      m_workspace(&workspace),
      m_navigation(&navigation),
      m_sessions(sessions),
      m_userID(workspace.userID()),
      m_section(navigation.section())
{
    setObjectName(QStringLiteral("Home"));
    build();
    connect(&workspace, &WorkspaceModel::changed, this, &HomeView::workspaceChanged);
    connect(&navigation, &WorkspaceNavigation::changed, this, &HomeView::navigationChanged);
    showPanel();
    render();
}

HomeView::HomeView(WorkspaceModel& workspace, WorkspaceNavigation& navigation, QWidget* parent)
    : HomeView(workspace, navigation, HostedSessions::shared(), parent)
{
}

HomeView::~HomeView()
{
    // The loader holds the run through a shared pointer and may still be working; destroying this
    // view alone would not tell it to stop.
    if (m_coverRun)
        m_coverRun->cancel();
}

void HomeView::setStarterStrip(StarterStrip strip) { starterStrip() = std::move(strip); }

// Clearing the key makes runCovers treat an unchanged list of documents as new, so that the new
// loader gets to see it. While Home is hidden nothing starts here; showEvent does it later.
void HomeView::setCoverLoader(CoverLoader loader)
{
    m_coverLoader = std::move(loader);
    m_coverKey.clear();
    if (isVisible())
        runCovers();
}

void HomeView::setCovers(DocumentCovers covers)
{
    m_covers = std::move(covers);
    // The version is part of the key by which renderDocuments decides whether to rebuild the list.
    // Without it, page counts from newly loaded covers would not reach the rows, as the documents
    // themselves are unchanged.
    ++m_coversVersion;
    renderDocuments();
}

void HomeView::setOpenInTab(OpenInTab open)
{
    m_openInTab = std::move(open);
    // The grid has to be told whether the action exists, and an empty action takes it away. The
    // list needs no such call, because its context menu tests m_openInTab each time it opens.
    m_gallery->setOpenInTabAction(m_openInTab ? DocumentGallery::Action([this](const QString& id) { openInNewTab(id); })
                                              : DocumentGallery::Action());
}

// The order matters. The sidebar comes first because buildDocuments connects a button to
// m_account, and the documents page must be the first one added to m_detail, since showPanel
// returns to it by index 0.
void HomeView::build()
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    layout->addWidget(split);
    split->addWidget(buildSidebar());

    auto* detail = new QWidget(split);
    detail->setObjectName(QStringLiteral("HomeDetail"));
    detail->setAutoFillBackground(true);
    QPalette palette = detail->palette();
    // The panes inside paint with the window colour, so giving that role the base colour makes the
    // whole detail side look like a document list, next to a sidebar in the ordinary window
    // colour.
    palette.setColor(QPalette::Window, palette.color(QPalette::Base));
    detail->setPalette(palette);
    auto* column = flatColumn(detail);

    auto* toolbar = new QToolBar(detail);
    toolbar->setObjectName(QStringLiteral("HomeToolbar"));
    toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_back = toolbar->addAction(QString());
    connect(m_back, &QAction::triggered, this, [this] {
        if (m_navigation && m_navigation->previous())
            m_navigation->open(*m_navigation->previous());
    });
    m_title = new QLabel(toolbar);
    m_title->setObjectName(QStringLiteral("HomeTitle"));
    m_title->setFont(scaled(m_title->font(), 1.25, true));
    m_title->setContentsMargins(8, 0, 8, 0);
    toolbar->addWidget(m_title);
    auto* spacer = new QWidget(toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);

    m_viewGroup = new QActionGroup(this);
    m_viewIcons = toolbar->addAction(QStringLiteral("Icons"));
    m_viewList = toolbar->addAction(QStringLiteral("List"));
    for (QAction* action : {m_viewIcons, m_viewList}) {
        action->setCheckable(true);
        action->setToolTip(QStringLiteral("View as icons or list"));
        m_viewGroup->addAction(action);
    }
    // These are the very strings that setDocumentView stores and documentView compares. The group
    // reacts to triggered, which a user's click emits and setChecked does not, so the renders may
    // set the check marks without storing the view again.
    m_viewIcons->setData(QStringLiteral("icons"));
    m_viewList->setData(QStringLiteral("list"));
    connect(m_viewGroup, &QActionGroup::triggered, this,
            [this](QAction* action) { setDocumentView(action->data().toString()); });

    auto* sort = new QMenu(QStringLiteral("Sort"), this);
    sort->addSection(QStringLiteral("Sort By"));
    m_sortGroup = new QActionGroup(this);
    // "name" is the value that the sorting tests for; whatever else it is given sorts by date.
    // Changing the spelling here alone would silently turn the name order into the date order.
    for (const auto& [title, value] : {std::pair{QStringLiteral("Date Modified"), QStringLiteral("modified")},
                                       std::pair{QStringLiteral("Name"), QStringLiteral("name")}}) {
        QAction* item = sort->addAction(title);
        item->setCheckable(true);
        item->setData(value);
        m_sortGroup->addAction(item);
    }
    connect(m_sortGroup, &QActionGroup::triggered, this,
            [this](QAction* action) { setSortBy(action->data().toString()); });
    m_sortMenu = sort->menuAction();
    toolbar->addAction(m_sortMenu);
    if (auto* button = qobject_cast<QToolButton*>(toolbar->widgetForAction(m_sortMenu)))
        button->setPopupMode(QToolButton::InstantPopup);

    m_newDocument = toolbar->addAction(QStringLiteral("New Document"));
    connect(m_newDocument, &QAction::triggered, this, [this] {
        // With a starter strip the new document is chosen on Home; without one a
        // blank A4 document is all there is to make.
        if (starterStrip() && m_navigation)
            m_navigation->setSection(WorkspaceSection::home);
        else
            createDocument(blankDocument());
    });

    auto* more = new QMenu(QStringLiteral("More"), this);
    more->menuAction()->setObjectName(QStringLiteral("HomeMore"));
    connect(more->addAction(QStringLiteral("Import Document\u2026")), &QAction::triggered, this, &HomeView::importFile);
    connect(more->addAction(QStringLiteral("Open Shared Link\u2026")), &QAction::triggered, this,
            &HomeView::showLinkSheet);
    m_refresh = more->addAction(QStringLiteral("Refresh"));
    connect(m_refresh, &QAction::triggered, this, [this] {
        if (m_workspace)
            m_workspace->refresh();
    });
    toolbar->addAction(more->menuAction());
    if (auto* button = qobject_cast<QToolButton*>(toolbar->widgetForAction(more->menuAction())))
        button->setPopupMode(QToolButton::InstantPopup);

    m_searchField = new QLineEdit(toolbar);
    m_searchField->setObjectName(QStringLiteral("HomeSearch"));
    m_searchField->setPlaceholderText(QStringLiteral("Search Documents"));
    m_searchField->setClearButtonEnabled(true);
    m_searchField->setFixedWidth(220);
    // Toolbar widgets are shown and hidden through the action that addWidget returns, not through
    // the widget itself. That is why the actions of both search fields are kept.
    m_searchAction = toolbar->addWidget(m_searchField);
    connect(m_searchField, &QLineEdit::textChanged, this, &HomeView::setSearch);
    // The template sections search templates with a field of their own, so a text typed
    // for one never filters the other.
    m_templateSearch = new QLineEdit(toolbar);
    m_templateSearch->setObjectName(QStringLiteral("HomeTemplateSearch"));
    m_templateSearch->setPlaceholderText(QStringLiteral("Search Templates"));
    m_templateSearch->setClearButtonEnabled(true);
    m_templateSearch->setFixedWidth(220);
    m_templateSearchAction = toolbar->addWidget(m_templateSearch);
    m_templateSearchAction->setVisible(false);
    column->addWidget(toolbar);
    column->addWidget(divider(detail));
    m_detail = new QStackedWidget(detail);
    m_detail->addWidget(buildDocuments());
    column->addWidget(m_detail, 1);

    split->addWidget(detail);
    // Only the detail side takes up extra width when the window grows. The first split gives the
    // sidebar 210 pixels, which lies within its limits of 180 and 250.
    split->setStretchFactor(1, 1);
    split->setSizes({210, 790});

    // Return and the keypad's Enter are different keys to Qt, hence two shortcuts for one action.
    // They work while the focus is anywhere inside Home, and showPanel switches them off in the
    // template sections.
    auto* enter = new QShortcut(QKeySequence(Qt::Key_Return), this);
    enter->setContext(Qt::WidgetWithChildrenShortcut);
    auto* enterPad = new QShortcut(QKeySequence(Qt::Key_Enter), this);
    enterPad->setContext(Qt::WidgetWithChildrenShortcut);
    m_openShortcuts = {enter, enterPad};
    for (QShortcut* shortcut : {enter, enterPad}) {
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (m_selected)
                openDocument(*m_selected);
        });
    }
    buildLinkSheet();
}

QWidget* HomeView::buildSidebar()
{
    auto* sidebar = new QWidget(this);
    sidebar->setObjectName(QStringLiteral("HomeSidebarColumn"));
    sidebar->setMinimumWidth(180);
    sidebar->setMaximumWidth(250);
    sidebar->setAutoFillBackground(true);
    auto* column = flatColumn(sidebar);
    m_sidebar = new QListWidget(sidebar);
    m_sidebar->setObjectName(QStringLiteral("HomeSidebar"));
    m_sidebar->setFrameShape(QFrame::NoFrame);
    m_sidebar->setStyleSheet(
        QStringLiteral("QListWidget#HomeSidebar { background: transparent; padding: 10px 8px; outline: 0; }"
                       "QListWidget#HomeSidebar::item { padding: 6px 8px; border-radius: 5px; }"
                       "QListWidget#HomeSidebar::item:selected { background: palette(highlight);"
                       " color: palette(highlighted-text); }"));
    const auto addRow = [this](WorkspaceSection section) {
        auto* row = new QListWidgetItem(Icons::icon(sectionSymbol(section)), sectionTitle(section), m_sidebar);
        row->setData(kSectionRole, int(section));
    };
    for (WorkspaceSection section : {WorkspaceSection::home, WorkspaceSection::documents, WorkspaceSection::shared})
        addRow(section);
    // The template sections, under their heading; the AI section is reached elsewhere.
    auto* heading = new QListWidgetItem(QStringLiteral("Templates"), m_sidebar);
    heading->setFlags(Qt::NoItemFlags);
    // The heading needs a value of its own, since a row without one would read as 0 when
    // renderToolbar looks for the current section. Having no item flags, it cannot be chosen by
    // the user either.
    heading->setData(kSectionRole, -1);
    heading->setFont(scaled(m_sidebar->font(), 0.85, true));
    heading->setForeground(secondaryColour(m_sidebar->palette()));
    for (WorkspaceSection section :
         {WorkspaceSection::all, WorkspaceSection::recent, WorkspaceSection::print, WorkspaceSection::social,
          WorkspaceSection::booklets, WorkspaceSection::presentation, WorkspaceSection::tables,
          WorkspaceSection::screen, WorkspaceSection::image, WorkspaceSection::custom})
        addRow(section);
    // A click only asks the navigation for the section; the view changes when the navigation's
    // signal comes back. The rendering flag is needed because renderToolbar moves the current row
    // itself and would otherwise send that move back as a request.
    connect(m_sidebar, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* row) {
        if (row && !m_rendering && m_navigation)
            m_navigation->setSection(WorkspaceSection(row->data(kSectionRole).toInt()));
    });
    column->addWidget(m_sidebar, 1);

    m_account = new QPushButton(sidebar);
    m_account->setObjectName(QStringLiteral("HomeAccount"));
    m_account->setFlat(true);
    m_account->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_account->setToolTip(QStringLiteral("Account Settings"));
    m_account->setFixedHeight(52);
    // The button has no text of its own: the two labels in this layout stand in for it. A screen
    // reader would find it nameless, so renderToolbar gives it an accessible name along with the
    // user's.
    auto* accountRow = new QHBoxLayout(m_account);
    accountRow->setContentsMargins(16, 0, 16, 0);
    m_accountName = new QLabel(m_account);
    m_accountName->setObjectName(QStringLiteral("HomeAccountName"));
    auto* chevron = new QLabel(QStringLiteral("\u203A"), m_account);
    chevron->setFont(scaled(chevron->font(), 1.2, true));
    chevron->setForegroundRole(QPalette::PlaceholderText);
    accountRow->addWidget(m_accountName, 1);
    accountRow->addWidget(chevron);
    connect(m_account, &QPushButton::clicked, this, [this] {
        if (!m_workspace || m_accountSheet)
            return;
        m_accountSheet = new AccountSettings(*m_workspace, this);
        m_accountSheet->setAttribute(Qt::WA_DeleteOnClose);
        m_accountSheet->open();
    });
    column->addWidget(divider(sidebar));
    column->addWidget(m_account);
    return sidebar;
}

QWidget* HomeView::buildDocuments()
{
    auto* documents = new QWidget(this);
    auto* column = flatColumn(documents);

    m_starters = new QWidget(documents);
    m_starters->setObjectName(QStringLiteral("HomeStarters"));
    auto* starters = flatColumn(m_starters);
    m_findWorkspace = new QPushButton(QStringLiteral("Find my workspace"), m_starters);
    m_findWorkspace->setObjectName(QStringLiteral("HomeFindWorkspace"));
    m_findWorkspace->setFlat(true);
    // Goes through the account button instead of opening the sheet directly, so that its check for
    // a sheet that is already there holds for both buttons.
    connect(m_findWorkspace, &QPushButton::clicked, m_account, &QPushButton::click);
    auto* find = new QHBoxLayout;
    find->setContentsMargins(0, 0, 0, 10);
    find->addStretch();
    find->addWidget(m_findWorkspace);
    find->addStretch();
    starters->addLayout(find);
    starters->addWidget(divider(m_starters));
    column->addWidget(m_starters);

    // The marker sits behind the presentations in the same cell, so that it always
    // has the document area's frame, and takes no mouse events.
    auto* area = new QWidget(documents);
    auto* cell = new QGridLayout(area);
    cell->setContentsMargins(0, 0, 0, 0);
    m_documentArea = new QWidget(area);
    m_documentArea->setObjectName(QStringLiteral("HomeDocumentArea"));
    m_documentArea->setAttribute(Qt::WA_TransparentForMouseEvents);
    cell->addWidget(m_documentArea, 0, 0);
    m_presentations = new QStackedWidget(area);
    cell->addWidget(m_presentations, 0, 0);
    m_documentArea->lower();

    auto* grid = new QWidget(m_presentations);
    auto* gridCell = new QGridLayout(grid);
    gridCell->setContentsMargins(0, 0, 0, 0);
    m_gallery = new DocumentGallery(grid);
    m_gallery->setObjectName(QStringLiteral("HomeGallery"));
    m_gallery->setAccessibleName(QStringLiteral("Hosted documents"));
    // An empty id from the grid means that nothing is selected. Selections that renderDocuments
    // sets are ignored here, since they come from m_selected in the first place.
    m_gallery->setSelectAction([this](const QString& id) {
        if (!m_rendering)
            adoptSelection(id.isEmpty() ? std::nullopt : std::optional<QString>(id));
    });
    m_gallery->setOpenAction([this](const QString& id) { openDocument(id); });
    gridCell->addWidget(m_gallery, 0, 0);
    m_empty = new QWidget(grid);
    m_empty->setObjectName(QStringLiteral("HomeEmptyState"));
    // The hint lies in the same cell as the gallery and above it, so it lets the mouse through to
    // the grid underneath.
    m_empty->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* empty = new QVBoxLayout(m_empty);
    empty->setAlignment(Qt::AlignCenter);
    m_emptyTitle = new QLabel(m_empty);
    m_emptyTitle->setFont(scaled(m_emptyTitle->font(), 1.4, true));
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    m_emptyText = new QLabel(m_empty);
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyText->setForegroundRole(QPalette::PlaceholderText);
    empty->addWidget(m_emptyTitle);
    empty->addWidget(m_emptyText);
    gridCell->addWidget(m_empty, 0, 0, Qt::AlignCenter);
    // The grid is page 0 and the list, added below, page 1. renderDocuments switches between them
    // by these numbers.
    m_presentations->addWidget(grid);

    m_list = new QTreeWidget(m_presentations);
    m_list->setObjectName(QStringLiteral("HomeList"));
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Access"), QStringLiteral("Modified")});
    m_list->setItemDelegateForColumn(0, new NameDelegate(m_list));
    m_list->header()->setStretchLastSection(false);
    m_list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_list->header()->setSectionResizeMode(1, QHeaderView::Interactive);
    m_list->header()->setSectionResizeMode(2, QHeaderView::Interactive);
    m_list->header()->setMinimumSectionSize(80);
    m_list->header()->resizeSection(1, 90);
    m_list->header()->resizeSection(2, 140);
    m_presentations->addWidget(m_list);
    column->addWidget(area, 1);

    const auto selectionFrom = [this](QAbstractItemView* view) {
        connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, view] {
            if (m_rendering)
                return;
            // selectedRows gives the index in column 0, the only column that carries the id, so it
            // can be read directly. A double click or a context menu may land in another column
            // and has to step to column 0 first.
            const QModelIndexList rows = view->selectionModel()->selectedRows();
            adoptSelection(rows.isEmpty() ? std::nullopt
                                          : std::optional<QString>(rows.first().data(kIdRole).toString()));
        });
        connect(view, &QAbstractItemView::doubleClicked, this,
                [this](const QModelIndex& index) { openDocument(index.siblingAtColumn(0).data(kIdRole).toString()); });
        connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& position) {
            // The clicked row; empty space offers nothing.
            const QModelIndex index = view->indexAt(position);
            if (!index.isValid())
                return;
            // The id is copied before the menu opens. While the menu runs its own event loop, a
            // change in the workspace may rebuild the rows and leave the index pointing at
            // nothing.
            const QString id = index.siblingAtColumn(0).data(kIdRole).toString();
            QMenu menu(this);
            connect(menu.addAction(QStringLiteral("Open")), &QAction::triggered, this,
                    [this, id] { openDocument(id); });
            if (m_openInTab) {
                connect(menu.addAction(QStringLiteral("Open in New Tab")), &QAction::triggered, this,
                        [this, id] { openInNewTab(id); });
            }
            menu.exec(view->viewport()->mapToGlobal(position));
        });
    };
    selectionFrom(m_list);

    column->addWidget(divider(documents));
    auto* bar = new QWidget(documents);
    bar->setObjectName(QStringLiteral("HomeBottomBar"));
    bar->setFixedHeight(52);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(20, 0, 20, 0);
    row->setSpacing(14);
    m_message = new QLabel(bar);
    m_message->setObjectName(QStringLiteral("HomeMessage"));
    m_message->setForegroundRole(QPalette::PlaceholderText);
    // With the width ignored, a long message is cut off at the space there is and cannot force the
    // window wider.
    m_message->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_message, 1);
    m_busy = new QProgressBar(bar);
    m_busy->setObjectName(QStringLiteral("HomeBusy"));
    // An empty range makes the bar run without an end, as the workspace says only that it is busy
    // and not how far it has got.
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setFixedSize(60, 8);
    row->addWidget(m_busy);
    m_open = new QPushButton(QStringLiteral("Open"), bar);
    m_open->setObjectName(QStringLiteral("HomeOpen"));
    m_open->setDefault(true);
    connect(m_open, &QPushButton::clicked, this, [this] {
        if (m_selected)
            openDocument(*m_selected);
    });
    row->addWidget(m_open);
    column->addWidget(bar);
    return documents;
}

// Built once and reused: the sheet is shown with open and hidden with accept or reject. Its Open
// button does not close it. openLink does so after the link has been resolved, so a refused link
// leaves the sheet up with the text still in the field.
void HomeView::buildLinkSheet()
{
    m_linkSheet = new QDialog(this);
    m_linkSheet->setObjectName(QStringLiteral("HomeLinkSheet"));
    m_linkSheet->setWindowTitle(QStringLiteral("Open Shared Link"));
    m_linkSheet->setFixedWidth(500);
    auto* column = new QVBoxLayout(m_linkSheet);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(18);
    auto* heading = new QLabel(QStringLiteral("Open a shared document"), m_linkSheet);
    heading->setFont(scaled(heading->font(), 1.5, true));
    column->addWidget(heading);
    column->addWidget(new QLabel(QStringLiteral("Paste an Vesk link from your collaborator."), m_linkSheet));
    m_link = new QLineEdit(m_linkSheet);
    m_link->setObjectName(QStringLiteral("HomeLinkField"));
    m_link->setPlaceholderText(QStringLiteral("Vesk document link"));
    column->addWidget(m_link);
    m_linkMessage = new QLabel(m_linkSheet);
    m_linkMessage->setObjectName(QStringLiteral("HomeLinkMessage"));
    m_linkMessage->setFont(scaled(m_linkMessage->font(), 0.85));
    m_linkMessage->setForegroundRole(QPalette::PlaceholderText);
    m_linkMessage->setWordWrap(true);
    column->addWidget(m_linkMessage);
    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), m_linkSheet);
    auto* open = new QPushButton(QStringLiteral("Open"), m_linkSheet);
    open->setObjectName(QStringLiteral("HomeLinkOpen"));
    open->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addStretch();
    buttons->addWidget(open);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, m_linkSheet, &QDialog::reject);
    connect(open, &QPushButton::clicked, this, &HomeView::openLink);
}

void HomeView::showLinkSheet()
{
    // Filled in here so that the sheet opens with the current message; while it is up,
    // renderDocuments keeps the label current.
    m_linkMessage->setText(m_workspace ? m_workspace->message() : QString());
    m_linkSheet->open();
}

void HomeView::openLink()
{
    // The lambda captures nothing and takes everything as parameters, which are copied into the
    // coroutine's frame. Captures would live in the temporary lambda, which is gone by the time
    // the coroutine resumes after its wait.
    [](QPointer<HomeView> self, QPointer<WorkspaceModel> workspace, QPointer<WorkspaceNavigation> navigation,
       QString link) -> QCoro::Task<void> {
        if (!workspace)
            co_return;
        try {
            // Home, the workspace or the navigation may disappear during this wait, so each is
            // checked again on its own. A link that resolves still opens when only Home has gone.
            const SharedLaunch launch = co_await workspace->openLink(link);
            if (self)
                self->m_linkSheet->accept();
            if (navigation)
                navigation->open(launch);
        } catch (const BrevantError& error) {
            if (workspace)
                workspace->setMessage(error.message());
        }
    }(this, m_workspace, m_navigation, m_link->text());
}

QString HomeView::documentView() const
{
    // Anything but "list" counts as icons, including a setting that was never written.
    return Settings::value(kDocumentViewKey).toString() == QLatin1String("list") ? QStringLiteral("list")
                                                                                 : QStringLiteral("icons");
}

void HomeView::setDocumentView(const QString& view)
{
    Settings::setValue(kDocumentViewKey, view);
    renderDocuments();
}

void HomeView::setSortBy(const QString& sortBy)
{
    m_sortBy = sortBy;
    renderDocuments();
}

void HomeView::setSearch(const QString& search)
{
    // Stored before anything else, because listed() below filters by it. When a caller other than
    // the field sets the search, setText comes back into this method with the same text; the
    // comparison then finds the field up to date and the recursion ends after one step.
    m_search = search;
    if (m_searchField->text() != search)
        m_searchField->setText(search);
    // A search that hides the selected document drops the selection.
    if (m_selected) {
        const QList<WorkspaceDocument> shown = listed();
        if (std::none_of(shown.begin(), shown.end(), [&](const WorkspaceDocument& d) { return d.id == *m_selected; }))
            m_selected.reset();
    }
    renderDocuments();
}

void HomeView::setSelectedDocument(const std::optional<QString>& id)
{
    m_selected = id;
    renderDocuments();
}

// Takes over a selection that the user made in one of the two views. It does not render, as that
// view already shows it; the other one is brought in line by the next renderDocuments, which a
// switch of view also runs.
void HomeView::adoptSelection(const std::optional<QString>& id)
{
    m_selected = id;
    m_open->setEnabled(m_selected.has_value());
}

QList<WorkspaceDocument> HomeView::listed() const
{
    if (!m_workspace)
        return {};
    return browserDocuments(m_workspace->documents(), shownSection(), m_search, m_sortBy);
}

WorkspaceSection HomeView::shownSection() const
{
    // The AI starter is not part of this build; its section shows Home's documents.
    return m_section == WorkspaceSection::ai ? WorkspaceSection::home : m_section;
}

static SharedLaunch launchFor(const WorkspaceModel& workspace, const QString& id)
{
    return SharedLaunch{workspace.server(), id, id, std::nullopt, std::nullopt};
}

void HomeView::openDocument(const QString& id)
{
    if (!m_workspace || !m_navigation || id.isEmpty())
        return;
    // A link sheet left open would otherwise stay in front of Home after the document was opened.
    m_linkSheet->reject();
    m_navigation->open(launchFor(*m_workspace, id));
}

// Unlike openDocument this leaves the navigation alone, so Home stays where it is while the
// installed handler opens the tab.
void HomeView::openInNewTab(const QString& id)
{
    if (m_workspace && m_openInTab && !id.isEmpty())
        m_openInTab(launchFor(*m_workspace, id));
}

// The page size is given in units, at 2 units per millimetre: 420 / 2 = 210 mm by 594 / 2 = 297
// mm, which is A4 upright. Width, height and unitsPerMM therefore have to change together.
QJsonObject HomeView::blankDocument()
{
    return QJsonObject{{QStringLiteral("project"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("project")},
                                                               {QStringLiteral("title"), QStringLiteral("Untitled")}}},
                       {QStringLiteral("poster"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                              {QStringLiteral("name"), QStringLiteral("Page 1")},
                                                              {QStringLiteral("order"), 0},
                                                              {QStringLiteral("width"), 420},
                                                              {QStringLiteral("height"), 594},
                                                              {QStringLiteral("unitsPerMM"), 2},
                                                              {QStringLiteral("pageUnit"), QStringLiteral("mm")},
                                                              {QStringLiteral("fill"), QStringLiteral("#FFFFFF")}}}};
}

QCoro::Task<bool> HomeView::createDocument(QJsonObject table)
{
    // Not tied to Home: a creation that ends after Home went away still opens.
    const QPointer<HomeView> self(this);
    const QPointer<WorkspaceModel> workspace = m_workspace;
    const QPointer<WorkspaceNavigation> navigation = m_navigation;
    if (!workspace)
        co_return false;
    // From here on only the local pointers may be used, since this object can be gone once the
    // wait ends. The table is moved in from the coroutine's own parameter, so the caller need not
    // keep it. A missing launch gives false, on which importReviewed keeps its sheet open.
    const std::optional<SharedLaunch> launch = co_await workspace->create(QStringLiteral("blank"), std::move(table));
    if (!launch)
        co_return false;
    if (self)
        self->m_linkSheet->reject();
    if (navigation)
        navigation->open(*launch);
    co_return true;
}

namespace {

// The converted file or the sentence that refused it, so that nothing throws across the
// worker thread.
struct Converted {
    std::optional<InterchangeImport> imported;
    QString failure;
};

// Runs on a worker thread, so it works only with its path and what it opens itself, and touches
// neither widgets nor the workspace. The answer holds either an import or a failure text, and the
// caller tells them apart by whether the import is there.
Converted convertFile(const QString& path)
{
    const QFileInfo info(path);
    const QString unreadable = QStringLiteral("The file \u201C%1\u201D could not be read.").arg(info.fileName());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {std::nullopt, unreadable};
    // Never more than one byte past the budget: the conversion refuses anything larger.
    const QByteArray data = file.read(AdobeInterchange::kImportLimit + 1);
    // A read that fails midway still returns the bytes it got. Without this check the beginning of
    // a file would be converted as though it were the whole.
    if (file.error() != QFileDevice::NoError)
        return {std::nullopt, unreadable};
    file.close();
    try {
        return {AdobeInterchange::read(data, info.fileName()), {}};
    } catch (const BrevantError& error) {
        return {std::nullopt, error.message()};
    } catch (const std::bad_alloc&) {
        return {std::nullopt, QStringLiteral("There is not enough memory to convert this document.")};
    }
}

} // namespace

// There are two ways in. Native files go straight to DocumentImport and open when that succeeds.
// The others are converted on a worker thread and end in a review sheet, and nothing is created
// until the user confirms it there.
QCoro::Task<void> HomeView::importPath(QString path)
{
    const QPointer<HomeView> self(this);
    const QPointer<WorkspaceModel> workspace = m_workspace;
    const QPointer<WorkspaceNavigation> navigation = m_navigation;
    if (!workspace)
        co_return;
    if (!DocumentImport::isNative(path)) {
        workspace->setMessage(QStringLiteral("Reading document\u2026"));
        // The wait resumes on the thread that started it, so the code after it may use the
        // workspace and open widgets. The workspace is checked first because a failure is reported
        // there even when Home has gone; a successful conversion needs Home to show its review and
        // is dropped without it.
        Converted converted = co_await QtConcurrent::run(convertFile, path);
        if (!workspace)
            co_return;
        if (!converted.imported) {
            workspace->setMessage(converted.failure);
            co_return;
        }
        if (!self)
            co_return;
        self->review(std::move(*converted.imported));
        workspace->setMessage(QStringLiteral("Review the conversion before importing."));
        co_return;
    }
    try {
        const std::optional<SharedLaunch> launch = co_await DocumentImport::run(*workspace, std::move(path));
        if (!launch)
            co_return;
        if (self)
            self->m_linkSheet->reject();
        if (navigation)
            navigation->open(*launch);
    } catch (const BrevantError& error) {
        if (workspace)
            workspace->setMessage(error.message());
    }
}

InterchangeReview* HomeView::interchangeReview() const { return m_review; }

void HomeView::review(InterchangeImport imported)
{
    // Only one review exists at a time. The earlier one has to be ended before the new import is
    // stored, because endReview also resets m_interchangeImport.
    endReview();
    m_interchangeImport = std::move(imported);
    auto* sheet = new InterchangeReview(
        m_interchangeImport->report, QStringLiteral("Import"), [this] { importReviewed(); }, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // The sheet may open while the workspace is already busy, when no change signal is due to tell
    // it. Later changes reach it through workspaceChanged.
    sheet->setBusy(m_workspace && m_workspace->busy());
    m_review = sheet;
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        // Only the current sheet may clear the import. One closed by endReview is no longer in
        // m_review when it finishes, so a late signal from it cannot discard the import of the
        // review that replaced it.
        if (m_review == sheet) {
            m_review = nullptr;
            m_interchangeImport.reset();
        }
    });
    sheet->open();
}

void HomeView::endReview()
{
    m_interchangeImport.reset();
    if (InterchangeReview* sheet = m_review) {
        // Cleared before close, since closing emits finished, whose handler must no longer take
        // this sheet for the current one.
        m_review = nullptr;
        sheet->close();
    }
}

QCoro::Task<void> HomeView::importReviewed()
{
    // A busy workspace is refused, so a second press during a running creation does not make a
    // second document.
    if (!m_interchangeImport || !m_workspace || m_workspace->busy())
        co_return;
    const QPointer<HomeView> self(this);
    const QPointer<InterchangeReview> sheet = m_review;
    // A created document opens even when Home went meanwhile; the sheet closes only
    // then, and stays for another try when the server refused.
    const bool created = co_await createDocument(m_interchangeImport->document);
    if (created && self && self->m_review == sheet)
        self->endReview();
}

void HomeView::importFile()
{
    auto* dialog = new QFileDialog(this, QStringLiteral("Import Document"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    // Only what some import reads: the application's own documents and JSON, PDF and
    // Illustrator files, and the formats the converter reads.
    QStringList patterns;
    const QStringList converted = AdobeInterchange::convertedExtensions();
    for (const AdobeInterchange::FileType& type : AdobeInterchange::types())
        if (DocumentImport::isNative(QStringLiteral("file.") + type.extension)
            || AdobeInterchange::isPlacedPDF(type.extension) || converted.contains(type.extension))
            patterns.append(QStringLiteral("*.") + type.extension);
    dialog->setNameFilters({QStringLiteral("Documents (%1)").arg(patterns.join(QLatin1Char(' ')))});
    dialog->setDirectory(DialogFolder::start());
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) {
        // The folder is remembered once a file has been chosen, so a cancelled dialog changes
        // nothing. The import then runs on by itself, and its outcome shows in the workspace's
        // message or in a new sheet.
        DialogFolder::remember(path);
        importPath(path);
    });
    dialog->open();
}

void HomeView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Forgetting the key asks for the covers anew each time Home is shown, even for an unchanged
    // list. Qt already counts the widget as visible during this event, so the visibility test in
    // runCovers passes.
    m_coverKey.clear();
    runCovers();
}

void HomeView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_coverRun)
        m_coverRun->cancel();
    m_coverRun.reset();
}

// Called on every change of the workspace, but starts a run only when the key differs or no run is
// held. A change of message or busy state leaves the key alone and so costs no new load. A
// finished run stays in m_coverRun, which keeps it from being repeated. The older run is cancelled
// before it is replaced, so at most one run is wanted at a time.
void HomeView::runCovers()
{
    if (!m_workspace || !m_coverLoader || !isVisible())
        return;
    const QString key = coverKey(m_workspace->documents());
    if (key == m_coverKey && m_coverRun)
        return;
    m_coverKey = key;
    if (m_coverRun)
        m_coverRun->cancel();
    m_coverRun = std::make_shared<Cancellation>();
    m_coverLoader(m_workspace->documents(), m_coverRun);
}

void HomeView::workspaceChanged()
{
    if (!m_workspace)
        return;
    if (m_review)
        m_review->setBusy(m_workspace->busy());
    // The new user is stored first, so that a signal arriving during the clean-up does not start
    // it again. Clearing the search field may render through setSearch, which is why the selection
    // and the search text are already gone by then.
    if (m_workspace->userID() != m_userID) {
        // Nothing of the previous account stays on screen.
        m_userID = m_workspace->userID();
        endReview();
        m_selected.reset();
        m_search.clear();
        m_searchField->clear();
        m_link->clear();
        m_linkSheet->reject();
        if (m_accountSheet)
            m_accountSheet->reject();
    }
    runCovers();
    render();
}

void HomeView::navigationChanged()
{
    if (m_navigation && m_navigation->section() != m_section) {
        // The section is taken over before sectionChanged, because clearing the search field there
        // can render at once and has to list the new section. A signal that leaves the section as
        // it was keeps the search and the selection.
        m_section = m_navigation->section();
        sectionChanged();
    }
    showPanel();
    render();
}

NewDocumentPanel* HomeView::templatePanel() const { return m_panel; }

// Switches the detail side between the documents page and the template panel, which exists only
// while a template section is shown. Moving from one template section to another keeps the panel
// and tells it the new section, so its search text stays.
void HomeView::showPanel()
{
    const WorkspaceSection section = shownSection();
    const bool templates = isTemplateSection(section);
    for (QShortcut* shortcut : m_openShortcuts)
        shortcut->setEnabled(!templates);
    if (!templates) {
        // Coming back to a template section starts afresh.
        if (m_panel) {
            m_panel->hide();
            // The panel may be the one that asked for this, through its callback that goes back to
            // Home. Deleting it on the spot would destroy it under its own running code, so it is
            // hidden now and deleted when control returns to the event loop.
            m_panel->deleteLater();
            m_panel = nullptr;
        }
        m_templateSearch->clear();
        m_detail->setCurrentIndex(0);
        return;
    }
    if (m_panel) {
        m_panel->setSection(section);
        return;
    }
    const QPointer<HomeView> self(this);
    m_panel = new NewDocumentPanel(
        section,
        [self](QJsonObject table) -> QCoro::Task<bool> {
            if (!self)
                co_return false;
            co_return co_await self->createDocument(std::move(table));
        },
        [self] {
            if (self)
                self->chooseSection(WorkspaceSection::home);
        },
        m_detail);
    // Cleared before it is attached, so the panel starts with an empty search and does not have to
    // react to the clearing.
    m_templateSearch->clear();
    m_panel->attachSearchField(m_templateSearch);
    m_detail->addWidget(m_panel);
    m_detail->setCurrentWidget(m_panel);
}

void HomeView::setStarterCategory(std::optional<WorkspaceSection> category)
{
    // Signals only a real change, so a listener may set the same category again without setting
    // off a loop.
    if (m_starterCategory == category)
        return;
    m_starterCategory = category;
    Q_EMIT starterCategoryChanged();
}

void HomeView::chooseSection(WorkspaceSection section)
{
    if (m_navigation)
        m_navigation->setSection(section);
}

void HomeView::sectionChanged()
{
    setStarterCategory(std::nullopt);
    m_selected.reset();
    m_search.clear();
    m_searchField->clear();
}

void HomeView::render()
{
    renderToolbar();
    renderDocuments();
}

void HomeView::renderToolbar()
{
    if (!m_workspace || !m_navigation)
        return;
    // Restores the earlier value on every way out, not simply false. A render that runs inside
    // another one therefore leaves the flag set for the outer one.
    const QScopedValueRollback rendering(m_rendering, true);
    const WorkspaceSection section = shownSection();
    // shownSection has already turned the AI section, which has no row of its own, into Home, so
    // the Home row is the one marked for it.
    for (int row = 0; row < m_sidebar->count(); ++row) {
        if (m_sidebar->item(row)->data(kSectionRole).toInt() == int(section))
            m_sidebar->setCurrentRow(row);
    }
    m_title->setText(sectionTitle(section));
    m_accountName->setText(m_workspace->userName());
    m_account->setAccessibleName(QStringLiteral("Account Settings, ") + m_workspace->userName());

    const bool templates = isTemplateSection(section);
    m_viewIcons->setVisible(!templates);
    m_viewList->setVisible(!templates);
    m_sortMenu->setVisible(!templates);
    m_searchAction->setVisible(!templates);
    m_templateSearchAction->setVisible(templates);

    const std::optional<SharedLaunch>& previous = m_navigation->previous();
    m_back->setVisible(previous.has_value());
    if (previous) {
        const EditorModel* model = m_sessions.cached(*previous);
        const QString label = QStringLiteral("Return to ") + (model ? model->title() : QStringLiteral("Document"));
        // A toolbar that shows text only draws the icon text, so the arrow is what appears on the
        // button. The full label goes to the tool tip and the status tip, with "Document" in place
        // of the title when the session is not cached.
        m_back->setText(QStringLiteral("\u2190"));
        m_back->setToolTip(label);
        m_back->setIconText(QStringLiteral("\u2190"));
        m_back->setStatusTip(label);
    }
    // On Home the starter strip makes new documents; without one this is the only way.
    m_newDocument->setVisible(!templates && (section != WorkspaceSection::home || !starterStrip()));
    m_refresh->setEnabled(!m_workspace->busy());
    const bool list = documentView() == QLatin1String("list");
    (list ? m_viewList : m_viewIcons)->setChecked(true);
    // Any sort value other than "name" marks Date Modified, the same fallback that the sorting
    // uses.
    for (QAction* item : m_sortGroup->actions())
        item->setChecked(item->data().toString()
                         == (m_sortBy == QLatin1String("name") ? m_sortBy : QStringLiteral("modified")));
}

void HomeView::renderDocuments()
{
    if (!m_workspace || !m_navigation)
        return;
    const QScopedValueRollback rendering(m_rendering, true);
    const WorkspaceSection section = shownSection();
    // Fetched once, so that the list, the grid and the empty hint describe the same documents.
    const QList<WorkspaceDocument> documents = listed();
    const bool list = documentView() == QLatin1String("list");
    (list ? m_viewList : m_viewIcons)->setChecked(true);

    const bool home = section == WorkspaceSection::home;
    m_starters->setVisible(home);
    // The strip is made on the first render of the Home section and then kept. If the factory
    // returns nothing, the next render asks again.
    if (home && !m_strip && starterStrip()) {
        m_strip = starterStrip()(*this);
        if (m_strip) {
            static_cast<QVBoxLayout*>(m_starters->layout())->insertWidget(0, m_strip);
            new StarterWheelTarget(m_strip, m_documentArea);
        }
    }
    // Looks at the whole workspace and not at the filtered list, so a search without results does
    // not bring the button up. While the workspace is busy, or without a user, it stays hidden
    // too.
    m_findWorkspace->setVisible(m_workspace->documents().isEmpty() && !m_workspace->busy()
                                && !m_workspace->userID().isEmpty());
    // isVisibleTo tells whether the button would show if its container did. Plain isVisible would
    // be false whenever the container is hidden, and the container could then never come back on
    // the button's account.
    m_starters->setVisible(home && (m_strip || m_findWorkspace->isVisibleTo(m_starters)));

    // Status changes arrive far more often than list changes; rebuilding the items
    // only when what they show changed keeps the scroll position and the focus.
    QString shown = documentView() + m_search + QString::number(m_coversVersion);
    for (const WorkspaceDocument& document : documents) {
        shown += QLatin1Char('|') + document.id + QLatin1Char('\x1f') + document.title + QLatin1Char('\x1f')
                 + document.role + QString::number(document.updated.toMSecsSinceEpoch()) + QLatin1Char(':')
                 + QString::number(document.pageCount) + (document.isImage ? QLatin1Char('i') : QLatin1Char('d'));
    }
    const bool unchanged = shown == m_shownKey;
    m_shownKey = shown;
    // Clearing drops the selected row and reports an empty selection. The rendering flag keeps
    // adoptSelection out of it, so m_selected survives and is put back below.
    if (!unchanged)
        m_list->clear();
    for (const WorkspaceDocument& document : unchanged ? QList<WorkspaceDocument>{} : documents) {
        const int pages = pageCount(document, m_covers);
        auto* row = new QTreeWidgetItem(m_list);
        row->setText(0, document.title);
        row->setData(0, kIdRole, document.id);
        row->setData(0, kSymbolRole, documentSymbol(document, pages));
        row->setData(0, kPagesRole, pages);
        row->setIcon(0, style()->standardIcon(document.isImage ? QStyle::SP_DesktopIcon : QStyle::SP_FileIcon));
        row->setText(1, accessText(document.role));
        row->setText(2, modifiedText(document.updated));
        for (int column : {1, 2})
            row->setForeground(column, palette().color(QPalette::PlaceholderText));
    }
    // The gallery compares what it is given with what it shows, so a new cover
    // repaints only its own tile.
    GallerySection tiles{gallerySectionTitle(section, m_search), {}};
    tiles.items.reserve(documents.size());
    for (const WorkspaceDocument& document : documents) {
        const auto cover = m_covers.constFind(document.id);
        // A document without a cover yet still gets its tile, with no sheets and the page count
        // from the workspace's list.
        tiles.items.append(GalleryEntry{document.id, document.title, gallerySubtitle(document),
                                        cover != m_covers.cend() ? cover->sheets : QList<QImage>{},
                                        pageCount(document, m_covers), std::nullopt});
    }
    m_gallery->setSections({std::move(tiles)});
    // The grid and the table share the one selection.
    m_gallery->setSelection(m_selected.value_or(QString()));
    // Done on every render, even when the rows were kept, since the selection is not part of the
    // key. With nothing selected, each row is set to unselected.
    for (int i = 0; i < m_list->topLevelItemCount(); ++i)
        m_list->topLevelItem(i)->setSelected(m_selected
                                             && m_list->topLevelItem(i)->data(0, kIdRole).toString() == *m_selected);
    m_empty->setVisible(documents.isEmpty());
    m_emptyTitle->setText(m_search.isEmpty() ? QStringLiteral("No Documents") : QStringLiteral("No Results"));
    m_emptyText->setText(m_search.isEmpty() ? QStringLiteral("Create a document or open a shared link to get started.")
                                            : QStringLiteral("Try another document name."));
    m_presentations->setCurrentIndex(list ? 1 : 0);

    // The bottom bar and the link sheet show the same message, so a link that fails is explained
    // in the sheet lying over the bar.
    m_message->setText(m_workspace->message());
    m_linkMessage->setText(m_workspace->message());
    m_busy->setVisible(m_workspace->busy());
    m_open->setEnabled(m_selected.has_value());
}

} // namespace brevant
