/*
 * Lets the user pick a template, adjust its settings and create a document from it. Input goes
 * through edit, which changes the one NewDocumentState and calls refresh to show it in the
 * gallery, the setup column and the footer; m_refreshing keeps signals raised on the way from
 * starting another edit. Creating takes the request from the state, marks the state busy and
 * starts a coroutine that builds the table, awaits the host's create function and reports back
 * through a callback. While the state is busy, the gallery, the column and both buttons are
 * disabled.
 */
#include "app/NewDocumentPanel.h"

#include "app/DocumentGallery.h"
#include "app/LayoutSettings.h"
#include "app/TemplateShelfView.h"
#include "app/WidgetSupport.h"
#include "core/BrevantError.h"
#include "core/Icons.h"
#include "inspector/InspectorRows.h"
#include "inspector/NumericField.h"
#include "model/DocumentSession.h"
#include "pages/TemplateShelves.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>

#include <QCoro/QCoroTimer>

namespace brevant {

namespace {

constexpr int kPadding = 22;
constexpr int kRowHeight = 28;
// Has to match the label column of setupRow, because the minimum widths of the name field and the
// layout switch are worked out from what remains beside it.
constexpr int kLabelWidth = 76;
constexpr double kShelfGap = 14;

const QString kCreateFailed = QStringLiteral("Could not create the document. Please try again.");

// Point sizes of the design at this platform's point size.
QFont sized(QFont font, double points, QFont::Weight weight = QFont::Normal)
{
    // Three quarters of the design size: 20 becomes 15 and 12 becomes 9.
    font.setPointSizeF(points * 0.75);
    font.setWeight(weight);
    return font;
}

QFrame* line(QFrame::Shape shape, QWidget* parent)
{
    auto* divider = new QFrame(parent);
    divider->setFrameShape(shape);
    divider->setFrameShadow(QFrame::Plain);
    // A plain frame is drawn in its foreground colour; Mid makes the line quieter than text.
    divider->setForegroundRole(QPalette::Mid);
    return divider;
}

// The creation after `createDocument` returned: the engine builds the table in a context
// of its own, released at once; the host stores and opens it. The request and template
// were copied when Create was pressed, so later edits in the panel change nothing here.
QCoro::Task<void> creating(QPointer<NewDocumentPanel> panel, NewDocumentPanel::Create create, QJsonObject request,
                           QString templateID, std::function<void(NewDocumentPanel&, std::optional<QString>)> finish)
{
    // One turn of the event loop first, so that the busy state is on screen.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    QJsonObject table;
    try {
        table = DocumentSession::templateDocument(request);
    } catch (const BrevantError& failure) {
        // The panel may have been destroyed during the wait. The pointer is then null and there is
        // nobody left to tell.
        if (panel)
            finish(*panel, failure.message());
        co_return;
    }
    // Without a create function the result counts as a failure and gets the same message as a
    // refusal by the host.
    const bool created = create ? co_await create(std::move(table)) : false;
    // A template enters the recent ones only after its document was created, and does so even if
    // the panel is gone by then.
    if (created)
        NewDocumentState::recordRecent(templateID);
    if (panel)
        finish(*panel, created ? std::nullopt : std::optional<QString>(kCreateFailed));
}

} // namespace

NewDocumentPanel::NewDocumentPanel(WorkspaceSection section, Create create, Cancel cancel, QWidget* parent)
    : QWidget(parent), m_state(NewDocumentState::initial()), m_create(std::move(create)), m_cancel(std::move(cancel))
{
    setObjectName(QStringLiteral("NewDocumentPanel"));
    auto* page = flatColumn(this);
    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);

    // The gallery area, with the empty state laid over it.
    auto* area = new QWidget(this);
    area->setAutoFillBackground(true);
    area->setBackgroundRole(QPalette::Base);
    // The gallery stack and the empty state share the grid's single cell, which makes them
    // overlap; the empty state is created later and so lies on top.
    auto* cell = new QGridLayout(area);
    cell->setContentsMargins(0, 0, 0, 0);
    m_galleryArea = new QStackedWidget(area);
    m_galleryArea->setObjectName(QStringLiteral("NewDocumentGalleryArea"));
    m_shelfScroller = new QScrollArea(m_galleryArea);
    m_shelfScroller->setObjectName(QStringLiteral("NewDocumentShelves"));
    m_shelfScroller->setFrameShape(QFrame::NoFrame);
    m_shelfScroller->setWidgetResizable(true);
    m_shelfScroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_shelfScroller->viewport()->setBackgroundRole(QPalette::Base);
    // The shelves become page 0 and the gallery's holder page 1. refreshGallery switches by these
    // numbers, so the order of the two additions matters.
    m_galleryArea->addWidget(m_shelfScroller);
    m_galleryHolder = new QWidget(m_galleryArea);
    // Gives the holder the layout to which rebuildGallery adds each new gallery.
    flatColumn(m_galleryHolder);
    m_galleryArea->addWidget(m_galleryHolder);
    cell->addWidget(m_galleryArea, 0, 0);

    m_empty = new QWidget(area);
    m_empty->setObjectName(QStringLiteral("NewDocumentEmptyState"));
    // The overlay lets mouse events through to the gallery beneath it.
    m_empty->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* empty = new QVBoxLayout(m_empty);
    empty->setAlignment(Qt::AlignCenter);
    empty->setSpacing(8);
    m_emptySymbol = new QLabel(m_empty);
    m_emptySymbol->setAlignment(Qt::AlignCenter);
    m_emptyTitle = new QLabel(m_empty);
    m_emptyTitle->setFont(sized(font(), 20, QFont::DemiBold));
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    m_emptyText = new QLabel(m_empty);
    m_emptyText->setAlignment(Qt::AlignCenter);
    makeSecondary(m_emptyText);
    empty->addWidget(m_emptySymbol);
    empty->addWidget(m_emptyTitle);
    empty->addWidget(m_emptyText);
    cell->addWidget(m_empty, 0, 0, Qt::AlignCenter);
    top->addWidget(area, 1);
    top->addWidget(line(QFrame::VLine, this));
    top->addWidget(buildColumn());
    page->addLayout(top, 1);
    page->addWidget(line(QFrame::HLine, this));
    page->addWidget(buildFooter());

    // Escape cancels and Return creates from anywhere in the panel; the buttons' own
    // states decide, so neither works while a creation runs.
    const auto shortcut = [this](QKeySequence keys, auto action) {
        auto* made = new QShortcut(keys, this);
        // The keys work only while the focus is in the panel or one of its children.
        made->setContext(Qt::WidgetWithChildrenShortcut);
        connect(made, &QShortcut::activated, this, action);
    };
    shortcut(QKeySequence(Qt::Key_Escape), [this] {
        if (m_cancelButton->isEnabled())
            this->cancel();
    });
    // Return is the main key and Enter the one on the keypad. The button's state is not asked
    // here, since createDocument makes the same checks itself.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter})
        shortcut(QKeySequence(key), [this] { createDocument(); });

    // The section goes into the state directly, because edit would refresh as well. The refresh
    // comes last, as it writes to widgets made by buildColumn and buildFooter, and it builds the
    // first gallery for this section.
    m_state.changeSection(section);
    refresh();
}

NewDocumentPanel::~NewDocumentPanel() = default;

// The scroll area holds two alternative sets of rows: the image rows, collected in m_imageRows,
// and the page-format form. refreshColumn shows one of them depending on whether the selected
// template is an image.
QWidget* NewDocumentPanel::buildColumn()
{
    m_column = new QWidget(this);
    m_column->setObjectName(QStringLiteral("NewDocumentSetup"));
    m_column->setFixedWidth(kColumnWidth);
    m_column->setAutoFillBackground(true);
    m_column->setBackgroundRole(QPalette::Window);
    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(16);

    m_title = new QLabel(m_column);
    m_title->setObjectName(QStringLiteral("NewDocumentSetupTitle"));
    m_title->setFont(sized(font(), 13, QFont::Bold));
    m_title->setFixedHeight(kRowHeight);
    column->addWidget(m_title);

    auto* scroller = new QScrollArea(m_column);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No bar takes width from the rows; if they are taller than the area, the wheel and moving the
    // focus still scroll them.
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->viewport()->setAutoFillBackground(false);
    auto* rows = new QWidget(scroller);
    rows->setAutoFillBackground(false);
    auto* stack = new QVBoxLayout(rows);
    stack->setContentsMargins(0, 2, 0, 2);
    stack->setSpacing(6);

    m_name = new QLineEdit(rows);
    m_name->setObjectName(QStringLiteral("NewDocumentName"));
    m_name->setAccessibleName(QStringLiteral("Name"));
    // textEdited is raised by typing and not by setText, so showing the name in refreshColumn
    // starts no edit.
    connect(m_name, &QLineEdit::textEdited, this,
            [this](const QString& text) { edit([&](NewDocumentState& s) { s.name = text; }); });
    // The width left in a row after the column's margins, the label and the gap of 10. For a
    // column of 340 that is 340 - 44 - 76 - 10 = 210.
    m_name->setMinimumWidth(kColumnWidth - 2 * kPadding - kLabelWidth - 10);
    stack->addWidget(setupRow(QStringLiteral("Name"), m_name, rows));

    m_layoutSwitch = new QCheckBox(rows);
    m_layoutSwitch->setObjectName(QStringLiteral("NewDocumentLayoutSwitch"));
    // The longer label would widen the column past its 340 points: a smaller size, then
    // eliding, with the whole text as its tooltip.
    m_layoutSwitch->setFont(sized(font(), 12));
    // With its size hint ignored, the switch no longer demands the width of its whole label.
    m_layoutSwitch->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // refreshColumn elides the label to fit this minimum width, so the two belong together.
    m_layoutSwitch->setMinimumWidth(kColumnWidth - 2 * kPadding - kLabelWidth - 10);
    connect(m_layoutSwitch, &QCheckBox::clicked, this,
            [this](bool on) { edit([on](NewDocumentState& s) { s.includeLayout = on; }); });
    stack->addWidget(setupRow(QString(), m_layoutSwitch, rows));

    m_imageSize = new QComboBox(rows);
    m_imageSize->setObjectName(QStringLiteral("NewDocumentImageSize"));
    m_imageSize->setAccessibleName(QStringLiteral("Size"));
    // The column is narrow: the longest size names elide rather than widen it.
    m_imageSize->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_imageSize->setMinimumContentsLength(16);
    // The text shows name and caption, while the id in the item's data is what chooseImageSize
    // receives and what refreshColumn looks up.
    for (const CanvasPreset& size : CanvasPreset::imageSizes())
        m_imageSize->addItem(size.name + QStringLiteral(" \u00B7 ") + size.caption(), size.id);
    // The same id as that of the custom entry in the page-format form.
    m_imageSize->addItem(QStringLiteral("Custom"), QStringLiteral("custom"));
    connect(m_imageSize, &QComboBox::activated, this, [this](int index) {
        const QString id = m_imageSize->itemData(index).toString();
        edit([&](NewDocumentState& s) { s.chooseImageSize(id); });
    });
    m_imageRows.append(setupRow(QStringLiteral("Size"), m_imageSize, rows));

    // Makes a field tied to one number of the state: the reader follows the pointer to member, and
    // a typed value goes through edit to the given setter. The title also completes the object
    // name, so "Width" gives NewDocumentImageWidth.
    const auto pixels = [this, rows](const QString& title, double NewDocumentState::*value,
                                     void (NewDocumentState::*write)(double)) {
        NumericField* field = setupNumber(
            title, ValueRange{1, 131072}, QStringLiteral("px"), [this, value] { return m_state.*value; },
            [this, write](double typed) { edit([&](NewDocumentState& s) { (s.*write)(typed); }); }, rows);
        field->setObjectName(QStringLiteral("NewDocumentImage") + title);
        return field;
    };
    m_imageWidth = pixels(QStringLiteral("Width"), &NewDocumentState::width, &NewDocumentState::setWidth);
    m_imageHeight = pixels(QStringLiteral("Height"), &NewDocumentState::height, &NewDocumentState::setHeight);
    m_imageRows.append({m_imageWidth, m_imageHeight});
    auto* swap = new QPushButton(Icons::icon(QStringLiteral("arrow.left.arrow.right")),
                                 QStringLiteral("Swap Orientation"), rows);
    swap->setObjectName(QStringLiteral("NewDocumentSwap"));
    connect(swap, &QPushButton::clicked, this, [this] { edit([](NewDocumentState& s) { s.swapOrientation(); }); });
    m_imageRows.append(setupRow(QString(), swap, rows));
    for (QWidget* imageRow : m_imageRows)
        stack->addWidget(imageRow);

    // The page-format settings of documents take this place.
    m_layoutSettings = new LayoutSettings([this](const auto& change) { edit(change); }, rows);
    stack->addWidget(m_layoutSettings);
    stack->addStretch(1);
    scroller->setWidget(rows);
    column->addWidget(scroller, 1);

    m_hint = new QLabel(m_column);
    m_hint->setObjectName(QStringLiteral("NewDocumentHint"));
    m_hint->setFont(sized(font(), 11));
    m_hint->setWordWrap(true);
    m_hint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The height is fixed, so the rows above do not move when the hint appears, wraps or goes
    // away.
    m_hint->setFixedHeight(32);
    makeSecondary(m_hint);
    column->addWidget(m_hint);
    return m_column;
}

QWidget* NewDocumentPanel::buildFooter()
{
    auto* footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("NewDocumentFooter"));
    footer->setFixedHeight(kFooterHeight);
    auto* layout = new QHBoxLayout(footer);
    layout->setContentsMargins(20, 0, 20, 0);
    layout->setSpacing(14);

    m_summary = new QWidget(footer);
    m_summary->setObjectName(QStringLiteral("NewDocumentSummary"));
    m_summary->setMaximumWidth(230);
    QSizePolicy keep = m_summary->sizePolicy();
    // The hidden summary keeps its space, so the rest of the footer stays in place when a search
    // finds no template.
    keep.setRetainSizeWhenHidden(true);
    m_summary->setSizePolicy(keep);
    auto* texts = new QVBoxLayout(m_summary);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(4);
    m_summaryName = new QLabel(m_summary);
    m_summaryName->setObjectName(QStringLiteral("NewDocumentSummaryName"));
    m_summaryName->setFont(sized(font(), 12, QFont::Medium));
    m_summarySize = new QLabel(m_summary);
    m_summarySize->setObjectName(QStringLiteral("NewDocumentSummarySize"));
    m_summarySize->setFont(sized(font(), 12));
    makeSecondary(m_summarySize);
    for (QLabel* text : {m_summaryName, m_summarySize}) {
        // A long template name is cut off at the summary's width instead of widening the footer.
        text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts->addWidget(text);
    }
    layout->addWidget(m_summary, 1, Qt::AlignVCenter);
    layout->addSpacing(10);
    layout->addStretch(1);

    m_progress = new QProgressBar(footer);
    m_progress->setObjectName(QStringLiteral("NewDocumentProgress"));
    // Equal limits turn the bar into a busy indicator without a percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(48, 8);
    layout->addWidget(m_progress);

    m_error = new QLabel(footer);
    m_error->setObjectName(QStringLiteral("NewDocumentError"));
    m_error->setFont(sized(font(), 10));
    m_error->setWordWrap(true);
    m_error->setMaximumWidth(200);
    // Room for two lines of text; refreshFooter also puts the whole message into the tooltip in
    // case it needs more.
    m_error->setMaximumHeight(2 * m_error->fontMetrics().lineSpacing() + 2);
    QPalette red = m_error->palette();
    red.setColor(QPalette::WindowText, QColor(0xC0, 0x2A, 0x1F));
    m_error->setPalette(red);
    layout->addWidget(m_error);

    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), footer);
    m_cancelButton->setObjectName(QStringLiteral("NewDocumentCancel"));
    connect(m_cancelButton, &QPushButton::clicked, this, &NewDocumentPanel::cancel);
    layout->addWidget(m_cancelButton);
    m_createButton = new QPushButton(footer);
    m_createButton->setObjectName(QStringLiteral("NewDocumentCreate"));
    m_createButton->setDefault(true);
    connect(m_createButton, &QPushButton::clicked, this, &NewDocumentPanel::createDocument);
    layout->addWidget(m_createButton);
    return footer;
}

void NewDocumentPanel::edit(const std::function<void(NewDocumentState&)>& change)
{
    // Showing the state can make widgets raise their change signals. Without this return they
    // would write back into the state and start a refresh inside the running one.
    if (m_refreshing)
        return;
    // The change runs before edit returns. Callers depend on that, as many of the functions they
    // pass capture local values by reference.
    change(m_state);
    refresh();
}

// Moves an existing panel to another section. The same section again is ignored and costs no
// refresh.
void NewDocumentPanel::setSection(WorkspaceSection section)
{
    if (section == m_state.section)
        return;
    edit([section](NewDocumentState& s) { s.changeSection(section); });
}

void NewDocumentPanel::setSearch(const QString& search)
{
    if (search != m_state.search)
        edit([&](NewDocumentState& s) { s.changeSearch(search); });
}

void NewDocumentPanel::attachSearchField(QLineEdit* field)
{
    m_searchField = field;
    if (!field)
        return;
    field->setPlaceholderText(QStringLiteral("Search Templates"));
    connect(field, &QLineEdit::textChanged, this, &NewDocumentPanel::setSearch);
    // Puts the state's current search into the newly attached field.
    refresh();
}

// Both kinds of gallery end here: a shelf passes its style directly, while the document gallery
// reports an id that rebuildGallery first looks up.
void NewDocumentPanel::select(const TemplateStyle& style)
{
    edit([&](NewDocumentState& s) { s.select(style, false); });
}

void NewDocumentPanel::cancel()
{
    // Busy is tested here in addition to the button's enabled state. With an empty cancel function
    // the call does nothing.
    if (!m_state.busy && m_cancel)
        m_cancel();
}

void NewDocumentPanel::commitTyping()
{
    // Return reaches the panel's shortcut before the field sees it: a number or year
    // being typed counts as entered.
    QWidget* focused = QApplication::focusWidget();
    // Nothing is committed when the focus is nowhere or outside this panel, for instance in a
    // search field placed elsewhere.
    if (!focused || !isAncestorOf(focused))
        return;
    // Climbs from the focused widget towards the panel, so a spin box is found whether it or a
    // child inside it has the focus.
    for (QWidget* widget = focused; widget && widget != this; widget = widget->parentWidget()) {
        if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget)) {
            // Takes over the typed text now. If that changes the value, valueChanged runs an edit
            // before createDocument reads the state.
            spin->interpretText();
            return;
        }
    }
    // Any other line edit is told that editing has finished, as Return would have done. The name
    // field has already passed on each keystroke, so nothing is pending there.
    if (auto* field = qobject_cast<QLineEdit*>(focused))
        Q_EMIT field->editingFinished();
}

void NewDocumentPanel::createDocument()
{
    // Comes first, because it can change the state from which the request is taken.
    commitTyping();
    // The Return shortcut gets here even when the button is disabled, so a running creation and a
    // selection that is not visible are turned away at this point.
    if (m_state.busy || !m_state.selectionVisible())
        return;
    // Set before the coroutine starts, so a second press during its first wait fails the check
    // above.
    m_state.busy = true;
    const QJsonObject request = m_state.request();
    const QString templateID = m_state.selected().id;
    // Shows the busy state before the coroutine's first wait, which gives the window the chance to
    // paint it.
    refresh();
    // The returned task is not awaited; the coroutine runs on by itself. The callback receives the
    // panel as an argument instead of capturing it, because it is called only if the panel still
    // exists.
    creating(this, m_create, request, templateID, [](NewDocumentPanel& panel, std::optional<QString> failure) {
        if (failure)
            panel.m_state.error = std::move(failure);
        panel.m_state.busy = false;
        panel.refresh();
    });
}

bool NewDocumentPanel::eventFilter(QObject* watched, QEvent* event)
{
    // The gallery opens on Return; here Return belongs to Create.
    if (watched == m_gallery && event->type() == QEvent::ShortcutOverride) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Qt sends this event before it tries shortcuts, and a widget that accepts it keeps
            // the key for itself. Ignoring the event and returning true stops the gallery from
            // seeing it, so the key goes on to the panel's shortcut. Other keys are passed on
            // unchanged.
            event->ignore();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void NewDocumentPanel::refresh()
{
    // Stays on for the whole refresh and is put back on leaving. Besides edit, the gallery's
    // choose function checks it.
    const QScopedValueRollback guard(m_refreshing, true);
    // Text that is already equal is not set again, so the cursor keeps its place during typing.
    // The blocker keeps textChanged from calling setSearch.
    if (m_searchField && m_searchField->text() != m_state.search) {
        const QSignalBlocker quiet(m_searchField);
        m_searchField->setText(m_state.search);
    }
    refreshGallery();
    refreshColumn();
    refreshFooter();
}

void NewDocumentPanel::rebuildShelves()
{
    // The old views belong to the old content widget and are deleted with it further down;
    // clearing the list first leaves no pointers to them.
    m_shelves.clear();
    auto* content = new QWidget(m_shelfScroller);
    content->setBackgroundRole(QPalette::Base);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(22);
    // The search decides which shelves there are. If there are none, m_shelves stays empty, which
    // refreshGallery takes as the sign to show the empty state.
    for (const TemplateShelf& shelf : TemplateShelf::rows(m_state.search)) {
        auto* view = new TemplateShelfView(
            shelf, m_state.style, [this](const TemplateStyle& style) { select(style); }, kShelfGap, content);
        column->addWidget(view);
        m_shelves.append(view);
    }
    // Keeps a few shelves at the top instead of spreading them over the height.
    column->addStretch(1);
    // A new content widget starts at the top.
    delete m_shelfScroller->takeWidget();
    m_shelfScroller->setWidget(content);
    m_shelfScroller->verticalScrollBar()->setValue(0);
}

// A section other than `all` starts with a fresh gallery. A changed search does not come here;
// refreshGallery just replaces the sections shown.
void NewDocumentPanel::rebuildGallery()
{
    delete m_gallery;
    m_gallery = new DocumentGallery(m_galleryHolder);
    m_gallery->setObjectName(QStringLiteral("NewDocumentGallery"));
    m_gallery->setAccessibleName(QStringLiteral("Templates"));
    m_gallery->installEventFilter(this);
    const auto choose = [this](const QString& id) {
        // Filling the gallery or setting its selection during a refresh is not a choice by the
        // user.
        if (m_refreshing)
            return;
        // A click beside the tiles clears nothing: the selected template stays shown.
        if (id.isEmpty()) {
            m_gallery->setSelection(m_state.style);
            return;
        }
        // The gallery knows ids only, so the style is looked up among the visible templates; an id
        // not found there changes nothing.
        for (const TemplateStyle& style : m_state.visibleTemplates())
            if (style.id == id) {
                select(style);
                return;
            }
    };
    m_gallery->setSelectAction(choose);
    // Opening a tile does no more than select it; creating is left to the button and the Return
    // key.
    m_gallery->setOpenAction(choose);
    m_galleryHolder->layout()->addWidget(m_gallery);
}

void NewDocumentPanel::refreshGallery()
{
    const bool all = m_state.section == WorkspaceSection::all;
    const bool sectionChanged = m_builtSection != m_state.section;
    // Shelves depend on the search as well, so either change rebuilds them. The plain gallery gets
    // its entries anew further down on each refresh and needs rebuilding for a new section only.
    if (all && (sectionChanged || m_builtSearch != m_state.search))
        rebuildShelves();
    if (!all && sectionChanged)
        rebuildGallery();
    // Recorded for both kinds of section, so going from `all` to another section and back counts
    // as a change and rebuilds the shelves even if the search is the same.
    m_builtSection = m_state.section;
    m_builtSearch = m_state.search;
    m_galleryArea->setCurrentIndex(all ? 0 : 1);

    const QList<TemplateStyle> visible = m_state.visibleTemplates();
    if (all) {
        for (TemplateShelfView* shelf : m_shelves)
            if (shelf->selection() != m_state.style)
                shelf->setSelection(m_state.style);
    } else {
        QList<GallerySection> sections;
        // Without matches no section is made at all, so no heading stands above an empty list.
        if (!visible.isEmpty()) {
            GallerySection listed{
                m_state.search.isEmpty() ? QStringLiteral("New Document") : QStringLiteral("Search Results"), {}};
            for (const TemplateStyle& style : visible)
                listed.items.append(GalleryEntry{style.id, style.name, style.detail, {}, 1, style});
            sections.append(listed);
        }
        // The sections go in first, so that the selection applies to the entries now listed.
        m_gallery->setSections(std::move(sections));
        m_gallery->setSelection(m_state.style);
    }
    m_galleryArea->setEnabled(!m_state.busy);

    // The clock and its text are for a recent section that is empty without a search. With a
    // search the message quotes the trimmed text, so " poster " in the recent section is reported
    // as a search for "poster".
    const bool noRecents = m_state.section == WorkspaceSection::recent && m_state.search.isEmpty();
    // In `all` the shelves are counted, elsewhere the visible templates.
    m_empty->setVisible(all ? m_shelves.isEmpty() : visible.isEmpty());
    m_emptySymbol->setVisible(noRecents);
    if (noRecents)
        m_emptySymbol->setPixmap(Icons::icon(QStringLiteral("clock")).pixmap(40, 40));
    m_emptyTitle->setText(noRecents ? QStringLiteral("No Recent Templates") : QStringLiteral("No Results"));
    m_emptyText->setText(noRecents
                             ? QStringLiteral("Templates you use will appear here.")
                             : QStringLiteral("No templates match \u201C%1\u201D.").arg(m_state.search.trimmed()));
}

void NewDocumentPanel::refreshColumn()
{
    const TemplateStyle chosen = m_state.selected();
    const bool image = chosen.isImage();
    // The same two conditions decide whether the Create button is enabled: no creation running and
    // at least one visible template.
    m_column->setEnabled(!m_state.busy && !m_state.visibleTemplates().isEmpty());
    m_title->setText(m_state.setupTitle());
    m_name->setPlaceholderText(chosen.name);
    // setText would move the cursor to the end, so the name is written only when it differs from
    // what the field holds.
    if (m_name->text() != m_state.name)
        m_name->setText(m_state.name);
    const QString switchLabel = m_state.layoutSwitchLabel();
    // The text's room is the minimum width less the icon size, standing for the check box, and 12
    // for spacing. With a minimum of 210 and an icon 16 wide, that is 210 - 16 - 12 = 182.
    const int room = m_layoutSwitch->minimumWidth() - m_layoutSwitch->iconSize().width() - 12;
    m_layoutSwitch->setText(m_layoutSwitch->fontMetrics().elidedText(switchLabel, Qt::ElideRight, room));
    m_layoutSwitch->setToolTip(switchLabel);
    // Assistive technology gets the whole label, not the elided one.
    m_layoutSwitch->setAccessibleName(switchLabel);
    m_layoutSwitch->setChecked(m_state.includeLayout);
    m_layoutSwitch->setEnabled(m_state.layoutSwitchEnabled());
    for (QWidget* imageRow : m_imageRows)
        imageRow->setVisible(image);
    // An id that is not among the image sizes gives -1 and leaves the box without a selection.
    m_imageSize->setCurrentIndex(m_imageSize->findData(m_state.presetID));
    m_imageWidth->refresh();
    m_imageHeight->refresh();
    m_layoutSettings->setVisible(!image);
    // The form keeps a pointer to m_state from here on. While an image template is selected it is
    // hidden and not refreshed; it catches up when a document template is chosen.
    if (!image)
        m_layoutSettings->refresh(m_state);
    m_hint->setText(m_state.hint());
}

void NewDocumentPanel::refreshFooter()
{
    // With no visible template there is nothing to summarise or create, although the state may
    // still have one selected.
    const bool anything = !m_state.visibleTemplates().isEmpty();
    m_summary->setVisible(anything);
    m_summaryName->setText(m_state.selected().name);
    m_summarySize->setText(m_state.summary());
    m_progress->setVisible(m_state.busy);
    m_error->setText(m_state.error.value_or(QString()));
    m_error->setToolTip(m_state.error.value_or(QString()));
    m_error->setVisible(m_state.error.has_value());
    m_cancelButton->setEnabled(!m_state.busy);
    // "&" marks a mnemonic in button texts; the label's own is doubled.
    m_createButton->setText(menuText(m_state.createLabel()));
    m_createButton->setEnabled(!m_state.busy && anything);
}

} // namespace brevant
