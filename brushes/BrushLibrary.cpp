/*
 * Builds the brush picker, a widget with a browsing form and an editing form stacked in m_forms,
 * and keeps both in step with one BrushLibraryModel. Clicks and typing call the model; its changed
 * signal leads to refresh(), which picks the form, fills it and opens or closes the rename dialog.
 * Brush writes take a shorter path through brushWritten(), which updates marks and editor without
 * reloading the list. The row list and section list are rebuilt when their contents differ from
 * the last built copy, and are otherwise just recoloured. Import state and messages come from the
 * store through refreshLibraryState().
 */
#include "brushes/BrushLibrary.h"

#include "brushes/BrushDynamicsControls.h"
#include "brushes/BrushLibraryStore.h"
#include "canvas/SymbolIcon.h"
#include "core/DialogFolder.h"
#include "inspector/NativeSearchField.h"

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace brevant {

// Doubles each ampersand so that a menu shows it instead of reading it as a shortcut marker: "Pen
// & Ink" becomes "Pen && Ink".
QString menuText(const QString& name)
{
    QString out = name;
    return out.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

namespace {

constexpr int kSpacing = 12;
constexpr int kPadding = 16;

// The palette is read on each call, so a caller that paints with the result follows the current
// palette, while one that stores it keeps the old colour until it asks again. Alpha runs from 0 to
// 1.
QColor primary(const QWidget* widget, double alpha)
{
    QColor color = widget->palette().color(QPalette::WindowText);
    color.setAlphaF(alpha);
    return color;
}

QColor accent(const QWidget* widget, double alpha)
{
    QColor color = widget->palette().color(QPalette::Highlight);
    color.setAlphaF(alpha);
    return color;
}

// A QLabel guesses by default whether its text is markup. Fixing the format to plain text makes a
// brush named "<b>Ink</b>" appear with its brackets rather than in bold.
QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

// A clickable rounded panel: a brush row or a section title.
class PanelButton : public QAbstractButton {
public:
    PanelButton(double radius, QWidget* parent) : QAbstractButton(parent), m_radius(radius) { }
    // Stores the colour and schedules a repaint; selection and the current brush are shown through
    // this fill, because paintEvent() draws no checked state of its own.
    void setFill(QColor fill)
    {
        m_fill = fill;
        update();
    }
    // QAbstractButton does not size itself by its content. A brush row has a layout and takes its
    // size from that; a section title has none and falls back to 100 × 28.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(100, 28); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(40, 20); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_fill);
        painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
        // Section titles set a text and have it drawn here. Brush rows leave it empty and set just
        // an accessible name, since their child label shows the name; setting a text on a row
        // would paint it a second time under that label.
        if (!text().isEmpty()) {
            painter.setPen(palette().color(QPalette::WindowText));
            painter.drawText(rect().adjusted(8, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
        }
    }

private:
    double m_radius;
    QColor m_fill = Qt::transparent;
};

// The preview above the editor on its faint rounded background.
class PreviewPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(primary(this, 0.035));
        painter.drawRoundedRect(QRectF(rect()), 12, 12);
    }
};

QToolButton* flatButton(const QString& text, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setAutoRaise(true);
    return button;
}

// The medium decides, and the id stands in when no medium is set. Id "spray" without a medium
// counts as spray; id "spray" with medium "ink" does not; any id with medium "spray" does.
bool isSpray(const BrushSettings& brush) { return brush.medium.value_or(brush.id) == QLatin1String("spray"); }

} // namespace

// The parameters moved from here, requester among them, must not be used in the body; the previews
// below take m_requester. The model has to exist before the widgets, because building them already
// reads its category and current brush.
BrushLibrary::BrushLibrary(BrushBinding brush, QList<BrushSettings> presets, bool vector, std::function<void()> close,
                           BrushLibraryStore* library, QWidget* parent, BrushStrokePreview::Requester requester,
                           std::optional<QList<BrushSettings>> illustration)
    : QWidget(parent), m_close(std::move(close)), m_requester(std::move(requester))
{
    // Writes through the binding, the editor's included, are shown at once.
    BrushBinding watched{brush.get, [this, set = brush.set](const BrushSettings& value) {
                             set(value);
                             // Runs after the caller's setter, so the widgets redraw from the
                             // value just stored and not from the one before it.
                             brushWritten();
                         }};
    m_model = std::make_unique<BrushLibraryModel>(std::move(watched), std::move(presets), vector, library, nullptr,
                                                  std::move(illustration));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    layout->setSpacing(kSpacing);

    // The check and star images are made once and shared by all the rows, so decorateRows() can
    // swap stars without drawing icons again.
    m_checkmark = symbolIcon(QStringLiteral("checkmark"), palette().color(QPalette::Highlight), 12, QStringLiteral("✓"))
                      .pixmap(14, 14);
    m_star = symbolIcon(QStringLiteral("star"), palette().color(QPalette::WindowText), 12, QStringLiteral("☆"));
    m_starFilled =
        symbolIcon(QStringLiteral("star.fill"), palette().color(QPalette::WindowText), 12, QStringLiteral("★"));

    // Header.
    auto* header = new QHBoxLayout;
    auto* back = flatButton(QString(), this);
    back->setIcon(
        symbolIcon(QStringLiteral("chevron.left"), palette().color(QPalette::WindowText), 14, QStringLiteral("<")));
    back->setAccessibleName(QStringLiteral("Back to brush library"));
    back->setToolTip(QStringLiteral("Back to brush library"));
    connect(back, &QAbstractButton::clicked, this, [this] { m_model->setEditing(false); });
    m_back = back;
    header->addWidget(back);
    m_title = plainLabel(QStringLiteral("Brush Library"), this);
    QFont headline = m_title->font();
    headline.setBold(true);
    m_title->setFont(headline);
    // While editing, the title is the brush's name. The Ignored policy stops a long name from
    // widening the form; the label just takes the space the buttons leave.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    header->addWidget(m_title, 1);
    m_save = new QPushButton(QStringLiteral("Save Brush"), this);
    connect(m_save, &QAbstractButton::clicked, this, [this] { m_model->saveCurrent(); });
    header->addWidget(m_save);
    m_done = new QPushButton(QStringLiteral("Done"), this);
    // The callback may be empty, and calling an empty std::function throws, hence the test here
    // and in the row's click handler.
    connect(m_done, &QAbstractButton::clicked, this, [this] {
        if (m_close)
            m_close();
    });
    header->addWidget(m_done);
    layout->addLayout(header);

    m_forms = new QStackedWidget(this);
    layout->addWidget(m_forms, 1);

    // Browsing form.
    auto* browse = new QWidget(m_forms);
    auto* browseLayout = new QVBoxLayout(browse);
    browseLayout->setContentsMargins(0, 0, 0, 0);
    browseLayout->setSpacing(kSpacing);
    m_search = new NativeSearchField(
        QStringLiteral("Search brushes"), [this] { return m_model->search(); },
        [this](const QString& text) { m_model->setSearch(text); }, {}, browse);
    m_search->addAction(symbolIcon(QStringLiteral("magnifyingglass"), palette().color(QPalette::PlaceholderText), 12),
                        QLineEdit::LeadingPosition);
    browseLayout->addWidget(m_search);

    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    m_collection = new QButtonGroup(browse);
    m_collection->setExclusive(true);
    const QStringList categories{BrushLibraryModel::allCategory, BrushLibraryModel::favouritesCategory,
                                 BrushLibraryModel::recentCategory};
    // The button text doubles as the category key: refreshRows() compares it with the model's
    // category, so a label that differed from the constant would never be checked. Only clicked is
    // connected, which setChecked() does not emit, so a refresh cannot call setCategory() again.
    for (const QString& category : categories) {
        auto* segment = new QToolButton(browse);
        segment->setText(category);
        segment->setCheckable(true);
        segment->setChecked(category == m_model->category());
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        segment->setAccessibleDescription(QStringLiteral("Collection"));
        connect(segment, &QAbstractButton::clicked, this, [this, category] { m_model->setCategory(category); });
        m_collection->addButton(segment);
        segments->addWidget(segment);
    }
    browseLayout->addLayout(segments);

    m_rowsArea = new QScrollArea(browse);
    m_rowsArea->setWidgetResizable(true);
    m_rowsArea->setFrameShape(QFrame::NoFrame);
    m_rowsArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_rowsBody = new QWidget(m_rowsArea);
    m_rowsLayout = new QVBoxLayout(m_rowsBody);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(6);
    m_empty = plainLabel(emptyCollection, m_rowsBody);
    m_empty->setContentsMargins(24, 24, 24, 24);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setForegroundRole(QPalette::PlaceholderText);
    m_rowsLayout->addWidget(m_empty);
    // The empty message and this stretch stay at the end of the layout. rebuildRows() inserts from
    // index 0, so with three rows the message sits at index 3 and the stretch at 4, keeping the
    // rows at the top.
    m_rowsLayout->addStretch();
    m_rowsArea->setWidget(m_rowsBody);
    browseLayout->addWidget(m_rowsArea, 1);

    auto* divider = new QFrame(browse);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    browseLayout->addWidget(divider);

    auto* bar = new QHBoxLayout;
    // Import is offered for non-vector brushes alone. For vector ones m_import is not assigned,
    // which is why refreshLibraryState() tests it.
    if (!vector) {
        auto* import = flatButton(QStringLiteral("Import…"), browse);
        import->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        import->setIcon(symbolIcon(QStringLiteral("square.and.arrow.down"), palette().color(QPalette::WindowText), 14));
        import->setToolTip(QStringLiteral("Import ABR or GBR brush files"));
        connect(import, &QAbstractButton::clicked, this, &BrushLibrary::chooseImportFile);
        m_import = import;
        bar->addWidget(import);
    }
    m_manage = flatButton(QString(), browse);
    m_manage->setIcon(symbolIcon(QStringLiteral("folder.badge.gearshape"), palette().color(QPalette::WindowText), 14,
                                 QStringLiteral("Manage")));
    m_manage->setToolTip(QStringLiteral("Manage brushes"));
    m_manage->setAccessibleName(QStringLiteral("Manage brushes"));
    m_manage->setPopupMode(QToolButton::InstantPopup);
    m_manageMenu = new QMenu(m_manage);
    m_manageMenu->addAction(QStringLiteral("Duplicate Current Brush"), this, [this] { m_model->duplicateCurrent(); });
    m_renameCurrent =
        m_manageMenu->addAction(QStringLiteral("Rename Current Brush…"), this, [this] { m_model->renameCurrent(); });
    m_deleteCurrent =
        m_manageMenu->addAction(QStringLiteral("Delete Current Brush"), this, [this] { m_model->deleteCurrent(); });
    // The menu is built once but the current brush changes, so whether it can be renamed or
    // deleted is asked each time the menu opens. Duplicating needs no such permission.
    connect(m_manageMenu, &QMenu::aboutToShow, this, [this] {
        const bool held = m_model->canManage(m_model->current().id);
        m_renameCurrent->setEnabled(held);
        m_deleteCurrent->setEnabled(held);
    });
    m_manage->setMenu(m_manageMenu);
    bar->addWidget(m_manage);
    bar->addStretch();
    m_edit = new QPushButton(QStringLiteral("Edit Brush…"), browse);
    connect(m_edit, &QAbstractButton::clicked, this, [this] { m_model->setEditing(true); });
    bar->addWidget(m_edit);
    browseLayout->addLayout(bar);
    m_forms->addWidget(browse);

    // Editing form.
    auto* edit = new QWidget(m_forms);
    auto* editLayout = new QVBoxLayout(edit);
    editLayout->setContentsMargins(0, 0, 0, 0);
    editLayout->setSpacing(kSpacing);
    auto* panel = new PreviewPanel(edit);
    auto* panelLayout = new QHBoxLayout(panel);
    panelLayout->setContentsMargins(12, 0, 12, 0);
    m_editorPreview = new BrushStrokePreview(m_model->current(), vector, false, false, panel, m_requester);
    panelLayout->addWidget(m_editorPreview);
    editLayout->addWidget(panel);
    auto* columns = new QHBoxLayout;
    // Both columns fill the height; their contents keep to the top.
    columns->setSpacing(16);
    auto* sectionsArea = new QScrollArea(edit);
    sectionsArea->setFixedWidth(125);
    sectionsArea->setWidgetResizable(true);
    sectionsArea->setFrameShape(QFrame::NoFrame);
    sectionsArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_sectionList = new QWidget(sectionsArea);
    m_sectionLayout = new QVBoxLayout(m_sectionList);
    m_sectionLayout->setContentsMargins(0, 0, 0, 0);
    m_sectionLayout->setSpacing(2);
    // Holds the section buttons at the top; rebuildSections() inserts them ahead of it.
    m_sectionLayout->addStretch();
    sectionsArea->setWidget(m_sectionList);
    columns->addWidget(sectionsArea);
    m_controlsArea = new QScrollArea(edit);
    m_controlsArea->setWidgetResizable(true);
    m_controlsArea->setFrameShape(QFrame::NoFrame);
    columns->addWidget(m_controlsArea, 1);
    editLayout->addLayout(columns, 1);
    m_forms->addWidget(edit);

    // Import state and the store's message, under both forms.
    auto* importing = new QWidget(this);
    auto* importingLayout = new QHBoxLayout(importing);
    importingLayout->setContentsMargins(0, 0, 0, 0);
    auto* progress = new QProgressBar(importing);
    // An empty range makes the bar a busy indicator, as no progress figure is available here.
    progress->setRange(0, 0);
    progress->setFixedSize(60, 8);
    progress->setTextVisible(false);
    importingLayout->addWidget(progress);
    importingLayout->addWidget(plainLabel(QStringLiteral("Importing brushes…"), importing));
    importingLayout->addStretch();
    m_importing = importing;
    layout->addWidget(importing);
    m_message = plainLabel(QString(), this);
    m_message->setWordWrap(true);
    m_message->setForegroundRole(QPalette::PlaceholderText);
    QFont caption = m_message->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_message->setFont(caption);
    // Caps the message at three lines of the smaller font, so a long one cannot squeeze the forms
    // above it. With a line spacing of 14 the limit is 42 pixels.
    m_message->setMaximumHeight(QFontMetrics(caption).lineSpacing() * 3);
    layout->addWidget(m_message);

    // The signals report later changes only, so both refreshes are also called once directly to
    // fill the widgets for the first time.
    connect(m_model.get(), &BrushLibraryModel::changed, this, &BrushLibrary::refresh);
    connect(m_model.get(), &BrushLibraryModel::libraryStateChanged, this, &BrushLibrary::refreshLibraryState);
    refresh();
    refreshLibraryState();
}

// Deletes by hand what QWidget's destructor would otherwise delete as children after this class's
// members, m_model included, are already gone. The dialogs go here for the same reason: the rename
// dialog's destroyed handler writes members of this object.
BrushLibrary::~BrushLibrary()
{
    // The rows go before the model their slots read.
    delete m_forms;
    // Null marks the forms as gone: refresh() and brushWritten() return at once, so a signal that
    // still arrives during destruction touches no deleted widget.
    m_forms = nullptr;
    if (m_renameDialog)
        delete m_renameDialog;
    if (m_importDialog)
        delete m_importDialog;
}

// The size depends on the form in use: editing takes 580 × 490 for either kind of brush, and
// browsing is taller for vector brushes. refresh() emits formChanged when the form switches, which
// is when a size read earlier no longer holds.
QSize BrushLibrary::formSize() const
{
    if (m_model->editing())
        return {580, 490};
    return m_model->vector() ? QSize(358, 620) : QSize(340, 470);
}

// Leaves the row list itself alone: a changed brush gets a new title, editor preview and marks,
// while its row's preview waits for the next refreshRows().
void BrushLibrary::brushWritten()
{
    // Written by the model, which refreshes on its own signal, or by the editor.
    if (m_forms)
        refreshHeader(), refreshEditor(), decorateRows();
}

// Brings the whole widget to the model's state and may be called at any time, also when nothing
// changed. Only the visible form is filled; the other one catches up when the model switches to
// it.
void BrushLibrary::refresh()
{
    if (!m_forms)
        return;
    const bool editing = m_model->editing();
    refreshHeader();
    // The indexes follow the order in which the constructor adds the forms: browsing is 0, editing
    // is 1.
    m_forms->setCurrentIndex(editing ? 1 : 0);
    if (editing)
        refreshEditor();
    else
        refreshRows();
    // The dialog follows the model's renaming flag and not the other way round. It is closed with
    // deleteLater() because this can run inside a click handler of the dialog's own Cancel or
    // Rename button, where an immediate delete would destroy the button while it is still
    // emitting.
    if (m_model->renaming() && !m_renameDialog)
        showRename();
    else if (!m_model->renaming() && m_renameDialog)
        m_renameDialog->deleteLater();
    // Emitted last, when the new form is already in place. The flag is stored first, so a listener
    // that causes another refresh() does not set off the signal again.
    if (editing != m_wasEditing) {
        m_wasEditing = editing;
        Q_EMIT formChanged();
    }
}

void BrushLibrary::refreshHeader()
{
    const bool editing = m_model->editing();
    m_back->setVisible(editing);
    m_save->setVisible(editing);
    m_title->setText(editing ? m_model->current().name : QStringLiteral("Brush Library"));
}

void BrushLibrary::refreshRows()
{
    m_search->refresh();
    // The group is exclusive, so Qt ignores unchecking its checked button; the old segment loses
    // its check when the new one gains it.
    for (QAbstractButton* segment : m_collection->buttons())
        segment->setChecked(segment->text() == m_model->category());
    const QList<BrushSettings> brushes = m_model->filtered();
    // Comparing whole brushes, not just ids, means that an edited or renamed brush also rebuilds
    // the rows, while a change of current brush or favourite that leaves the list the same keeps
    // the widgets and their previews.
    if (brushes != m_shown)
        rebuildRows(brushes);
    decorateRows();
}

// Replaces every row. The label, check, preview and star are children of the row's button, so
// deleting the button frees them, and m_rows must be cleared straight after because its pointers
// are then stale. m_shown is updated here too, or refreshRows() would rebuild each time.
void BrushLibrary::rebuildRows(const QList<BrushSettings>& brushes)
{
    for (Row& row : m_rows)
        delete row.select;
    m_rows.clear();
    m_shown = brushes;
    const bool vector = m_model->vector();
    int at = 0;
    for (const BrushSettings& brush : brushes) {
        Row row;
        row.brush = brush;
        auto* button = new PanelButton(10, m_rowsBody);
        button->setAccessibleName(brush.name);
        button->setContextMenuPolicy(Qt::CustomContextMenu);
        row.select = button;
        row.name = plainLabel(brush.name, button);
        QFont callout = row.name->font();
        callout.setWeight(QFont::Medium);
        row.name->setFont(callout);
        row.check = new QLabel(button);
        row.check->setPixmap(m_checkmark);
        row.preview = new BrushStrokePreview(brush, vector, false, vector, button, m_requester);
        row.star = new QToolButton(button);
        row.star->setAutoRaise(true);
        // Clicks on these parts fall through to the row's button and select the brush. The star is
        // left out of the list so that it receives its own clicks.
        for (QWidget* part :
             {static_cast<QWidget*>(row.name), static_cast<QWidget*>(row.check), static_cast<QWidget*>(row.preview)})
            part->setAttribute(Qt::WA_TransparentForMouseEvents);

        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        line->addWidget(row.name, 1);
        line->addWidget(row.check);
        // A vector row is a single 44-pixel line with a small preview beside the name, which may
        // shrink to make room. Other rows put the preview on its own line below the name and star.
        if (vector) {
            row.name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            row.preview->setFixedSize(128, BrushStrokePreview::compactHeight);
            line->addWidget(row.preview);
            line->addWidget(row.star);
            line->setContentsMargins(10, 1, 10, 1);
            button->setLayout(line);
            button->setFixedHeight(44);
            button->setToolTip(isSpray(brush) ? sprayTip : brush.name.toHtmlEscaped());
        } else {
            line->addWidget(row.star);
            auto* stack = new QVBoxLayout;
            stack->setContentsMargins(10, 6, 10, 6);
            stack->setSpacing(2);
            stack->addLayout(line);
            row.preview->setMinimumHeight(BrushStrokePreview::rowHeight);
            stack->addWidget(row.preview);
            button->setLayout(stack);
        }
        const QString id = brush.id;
        // The lambda holds its own copy of the brush, so it does not depend on the list passed to
        // this method. The brush is selected before the closing callback runs.
        connect(button, &QAbstractButton::clicked, this, [this, brush] {
            m_model->select(brush);
            if (m_close)
                m_close();
        });
        connect(row.star, &QAbstractButton::clicked, this, [this, id] { m_model->toggleFavourite(id); });
        connect(button, &QWidget::customContextMenuRequested, this, [this, button, brush](const QPoint& point) {
            // The menu's parent is this widget and not the row, so an action that rebuilds the
            // rows does not delete the menu along with its row. popup() returns at once, so the
            // menu deletes itself on closing.
            QMenu* menu = contextMenu(brush, this);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(button->mapToGlobal(point));
        });
        m_rowsLayout->insertWidget(at++, button);
        m_rows.push_back(row);
    }
    m_empty->setVisible(brushes.isEmpty());
}

// Updates what can change without a new list: the check, the fill and the star. Rows are matched
// by id, since the current brush's other settings may already differ from the copy the row holds.
void BrushLibrary::decorateRows()
{
    const QString current = m_model->current().id;
    const QSet<QString> favourites = m_model->favouriteIDs();
    for (Row& row : m_rows) {
        const bool isCurrent = row.brush.id == current;
        const bool favourite = favourites.contains(row.brush.id);
        row.check->setVisible(isCurrent);
        // The cast relies on rebuildRows() creating each select button as a PanelButton.
        static_cast<PanelButton*>(row.select)->setFill(isCurrent ? accent(this, 0.10) : primary(this, 0.035));
        row.star->setIcon(favourite ? m_starFilled : m_star);
        row.star->setAccessibleName(favourite ? QStringLiteral("Remove ") + row.brush.name
                                                    + QStringLiteral(" from favourites")
                                              : QStringLiteral("Favourite ") + row.brush.name);
    }
}

// Built anew for each request, so the permission to rename or delete is current when the menu
// appears. The caller takes care of deleting the menu.
QMenu* BrushLibrary::contextMenu(const BrushSettings& brush, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    const bool held = m_model->canManage(brush.id);
    menu->addAction(QStringLiteral("Edit Brush…"), this, [this, brush] { m_model->editBrush(brush); });
    menu->addAction(QStringLiteral("Duplicate Brush"), this, [this, brush] { m_model->duplicateBrush(brush); });
    QAction* rename = menu->addAction(QStringLiteral("Rename…"), this, [this, brush] { m_model->startRename(brush); });
    rename->setEnabled(held);
    QAction* remove =
        menu->addAction(QStringLiteral("Delete Brush"), this, [this, id = brush.id] { m_model->deleteBrush(id); });
    remove->setEnabled(held);
    return menu;
}

void BrushLibrary::refreshEditor()
{
    if (!m_model->editing())
        return;
    const BrushSettings brush = m_model->current();
    m_editorPreview->setBrush(brush);
    const QStringList sections = m_model->sections();
    // Has to come before the loop below, which colours the buttons of the current section list.
    if (sections != m_builtSections)
        rebuildSections();
    // The model may name a section that this brush does not offer; the first one is then shown,
    // without writing that choice back to the model. The list must therefore hold at least one
    // section.
    const QString section = sections.contains(m_model->section()) ? m_model->section() : sections.front();
    for (QAbstractButton* button : m_sectionButtons) {
        const bool on = button->text() == section;
        static_cast<PanelButton*>(button)->setFill(on ? accent(this, 0.14) : QColor(Qt::transparent));
        button->setChecked(on);
    }
    // The controls are replaced only when the section changes. A write coming from one of them
    // reaches this method through brushWritten(), and keeping the widget lets that control finish
    // its work. On a change, setWidget() deletes the previous controls.
    if (!m_controls || m_controls->section() != section) {
        m_controls = new BrushDynamicsControls(m_model->binding(), section, m_model->vector());
        m_controlsArea->setWidget(m_controls);
    }
}

void BrushLibrary::rebuildSections()
{
    for (QAbstractButton* button : m_sectionButtons)
        delete button;
    m_sectionButtons.clear();
    m_builtSections = m_model->sections();
    int at = 0;
    for (const QString& section : m_builtSections) {
        auto* button = new PanelButton(6, m_sectionList);
        button->setText(section);
        button->setCheckable(true);
        button->setFixedHeight(28);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(button, &QAbstractButton::clicked, this, [this, section] { m_model->setSection(section); });
        m_sectionLayout->insertWidget(at++, button);
        m_sectionButtons.push_back(button);
    }
}

// The store may be null; the widget then shows no import state and no message, and an Import
// button, if there is one, stays enabled.
void BrushLibrary::refreshLibraryState()
{
    BrushLibraryStore* store = m_model->library();
    const bool importing = store && store->importing();
    m_importing->setVisible(importing);
    if (m_import)
        m_import->setEnabled(!importing);
    const QString message = store ? store->message() : QString();
    m_message->setText(message);
    m_message->setVisible(!message.isEmpty());
}

// Must be called before the dialog is shown. The popup returns on the dialog's destroyed signal,
// which covers every way of dismissing it, but requires the dialog to be deleted on closing, as
// both callers arrange. With the popup as the connection's context, nothing is called if the popup
// is destroyed first.
void BrushLibrary::stepAsideFor(QDialog* dialog)
{
    // An open popup takes every click and key, and closes on a click elsewhere, which would
    // take the dialog with it: the popup is hidden while the dialog is open.
    QWidget* popup = window();
    // Nothing to hide when this widget is its own window, sits in an ordinary window, or its popup
    // is already hidden. The last case also avoids showing a popup later that was not open before.
    if (popup == this || popup->windowType() != Qt::Popup || !popup->isVisible())
        return;
    popup->hide();
    connect(dialog, &QObject::destroyed, popup, [popup] { popup->show(); });
}

// Shows the model's pending name and sends each edit back to it. The buttons do not close the
// dialog themselves: they tell the model, and refresh() removes the dialog once renaming has
// ended, so it stays open as long as the model is still renaming.
void BrushLibrary::showRename()
{
    auto* dialog = new QDialog(this);
    dialog->setWindowTitle(QStringLiteral("Rename Brush"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(plainLabel(QStringLiteral("Rename Brush"), dialog));
    m_renameField = new QLineEdit(dialog);
    m_renameField->setPlaceholderText(QStringLiteral("Name"));
    m_renameField->setAccessibleName(QStringLiteral("Name"));
    m_renameField->setText(m_model->name());
    layout->addWidget(m_renameField);
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    QPushButton* confirm = buttons->addButton(QStringLiteral("Rename"), QDialogButtonBox::AcceptRole);
    m_renameConfirm = confirm;
    layout->addWidget(buttons);
    const auto update = [this, confirm] { confirm->setEnabled(BrushLibraryModel::acceptableName(m_model->name())); };
    // textEdited reports the user's typing and not setText(), so filling in the initial name does
    // not write it back. The name goes to the model before update(), which checks the model's
    // copy.
    connect(m_renameField, &QLineEdit::textEdited, this, [this, update](const QString& text) {
        m_model->setName(text);
        update();
    });
    // Sets the Rename button's state for the initial name, before any typing.
    update();
    connect(cancel, &QAbstractButton::clicked, this, [this] { m_model->cancelRename(); });
    connect(confirm, &QAbstractButton::clicked, this, [this] { m_model->confirmRename(); });
    // Escape or the window's close button dismiss it.
    connect(dialog, &QDialog::rejected, this, [this] { m_model->cancelRename(); });
    // The field and button die with the dialog, so their pointers are cleared to keep them from
    // dangling.
    connect(dialog, &QObject::destroyed, this, [this] {
        m_renameField = nullptr;
        m_renameConfirm = nullptr;
    });
    m_renameDialog = dialog;
    // Qt applies a change of modality only when the window is next shown, so it is set before
    // show().
    dialog->setWindowModality(Qt::WindowModal);
    stepAsideFor(dialog);
    dialog->show();
}

void BrushLibrary::chooseImportFile()
{
    // One file dialog at a time: a second click while it is open does nothing.
    if (m_importDialog)
        return;
    auto* dialog = new QFileDialog(this, QStringLiteral("Import Brushes"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setDirectory(DialogFolder::start());
    dialog->setNameFilter(QStringLiteral("Brush files (*.abr *.gbr)"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Slots run in the order they were connected, so the folder is remembered before the import
    // starts, whatever the import's outcome.
    connect(dialog, &QFileDialog::fileSelected, this, [](const QString& path) { DialogFolder::remember(path); });
    connect(dialog, &QFileDialog::fileSelected, this, &BrushLibrary::importPath);
    m_importDialog = dialog;
    stepAsideFor(dialog);
    // open() returns at once and makes the dialog window-modal; the chosen path arrives later
    // through fileSelected, and cancelling imports nothing.
    dialog->open();
}

// Without a store the path is silently dropped. Progress and any message come back through the
// store's state, not from this call.
void BrushLibrary::importPath(const QString& path)
{
    if (BrushLibraryStore* store = m_model->library())
        store->importPath(path);
}

} // namespace brevant
