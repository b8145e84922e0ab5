/*
 * Shows the strip of category tiles with a custom-size form below it, and turns clicks into calls
 * on the home. The home owns the selected category: a click only asks for a change, and the home's
 * signal comes back to categoryChanged, which marks the tile and shows or hides the form.
 * Submitting builds a document from the draft that the form edits, then waits for the home to
 * create it while the strip is disabled. Strip and home can each go away on their own, so both are
 * held by guarded pointers and checked before use.
 */
#include "app/WorkspaceStarters.h"

#include "app/HomeView.h"
#include "app/InlineDocumentSetup.h"
#include "core/BrevantError.h"
#include "core/Resource.h"
#include "pages/GalleryStack.h"

#include <QBoxLayout>
#include <QEnterEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>

namespace brevant {

namespace {

// Shared by sizeHint and paintEvent, which must agree on it and on the gap of 6 below the preview.
constexpr int kPreviewHeight = 116;

// Ties a section to the base name of its cover: "booklet" is read from
// assets/starters/booklet.png.
struct Category {
    WorkspaceSection section;
    const char* cover;
};

const Category kCategories[] = {
    {WorkspaceSection::print, "print"},
    {WorkspaceSection::social, "social"},
    {WorkspaceSection::booklets, "booklet"},
    {WorkspaceSection::presentation, "presentation"},
    {WorkspaceSection::tables, "tables"},
    {WorkspaceSection::custom, "custom"},
    {WorkspaceSection::ai, "ai"},
};

} // namespace

StarterTile::StarterTile(WorkspaceSection section, const QImage& cover, QWidget* parent)
    : QAbstractButton(parent), m_section(section), m_cover(cover)
{
    setText(sectionTabName(section));
    setAccessibleName(text());
    setCursor(Qt::PointingHandCursor);
    setMinimumWidth(90);
    setMaximumWidth(168);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize StarterTile::sizeHint() const
{
    // With a cover the height is 116 + 6 + 4 = 126 plus one text line; without one only the text
    // line and 4 remain, and paintEvent likewise starts the label at the top.
    return QSize(90, (m_cover.isNull() ? 0 : kPreviewHeight + 6) + fontMetrics().height() + 4);
}

void StarterTile::setSelected(bool selected)
{
    // Every change of category calls this on all tiles, so those that stay as they were skip the
    // repaint.
    if (m_selected == selected)
        return;
    m_selected = selected;
    setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
    update();
}

void StarterTile::enterEvent(QEnterEvent* event)
{
    // Hover changes the label's colour only, which paintEvent picks, hence the repaint on entering
    // and on leaving.
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void StarterTile::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void StarterTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor accent = palette().color(QPalette::Highlight);
    int top = 0;
    if (!m_cover.isNull()) {
        const QRectF preview(0, 0, width(), kPreviewHeight);
        GalleryStack::paint(painter, preview, {m_cover}, m_section == WorkspaceSection::presentation ? 3 : 1,
                            m_selected, accent);
        top = kPreviewHeight + 6;
    }
    QFont font = painter.font();
    font.setPointSizeF(13 * 0.75); // 13 points of the design at this platform's point size
    painter.setFont(font);
    painter.setPen(m_selected || m_hovered ? accent : palette().color(QPalette::WindowText));
    // The label takes what is left below the preview. A name too wide for the tile is cut with an
    // ellipsis at its right end, since the tile never grows beyond 168.
    const QRect label(0, top, width(), height() - top);
    painter.drawText(label, Qt::AlignHCenter | Qt::AlignTop,
                     painter.fontMetrics().elidedText(text(), Qt::ElideRight, label.width()));
}

const QHash<WorkspaceSection, QImage>& WorkspaceStarters::covers()
{
    // Filled by the first call and kept until the process ends, so the returned reference stays
    // valid and later strips read no files.
    static const QHash<WorkspaceSection, QImage> images = [] {
        QHash<WorkspaceSection, QImage> result;
        for (const Category& category : kCategories) {
            // A missing cover is a broken installation: Resource::path stops the program.
            const QImage image(
                Resource::path(QStringLiteral("assets/starters/%1.png").arg(QLatin1StringView(category.cover))));
            // An image that did not load gets no entry; looking up its section with value() then
            // yields a null image, which the tile takes as having no cover.
            if (!image.isNull())
                result.insert(category.section, image);
        }
        return result;
    }();
    return images;
}

QList<WorkspaceSection> WorkspaceStarters::offered()
{
    // The AI tile waits for an AI starter to lead to.
    return {WorkspaceSection::print,        WorkspaceSection::social, WorkspaceSection::booklets,
            WorkspaceSection::presentation, WorkspaceSection::tables, WorkspaceSection::custom};
}

WorkspaceStarters::WorkspaceStarters(HomeView& home, QWidget* parent) : QScrollArea(parent), m_home(&home)
{
    setObjectName(QStringLiteral("WorkspaceStarters"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The height follows sizeHint alone, so each change of the content's height has to be
    // announced with updateGeometry.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* content = new QWidget(this);
    content->setBackgroundRole(QPalette::Base);
    content->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(28, 16, 28, 16);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("New Document"), content);
    QFont font = title->font();
    font.setPointSizeF(20 * 0.75);
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    header->addWidget(title);
    header->addStretch();
    m_progress = new QProgressBar(content);
    // An empty range makes the bar a busy indicator without a percentage, as the creation reports
    // no progress.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedWidth(48);
    m_progress->hide();
    header->addWidget(m_progress);
    auto* allTemplates = new QPushButton(QStringLiteral("All Templates"), content);
    allTemplates->setObjectName(QStringLiteral("StarterAllTemplates"));
    allTemplates->setFlat(true);
    connect(allTemplates, &QPushButton::clicked, this, [this] {
        if (m_home)
            m_home->chooseSection(WorkspaceSection::all);
    });
    header->addWidget(allTemplates);
    column->addLayout(header);

    auto* categories = new QWidget(content);
    categories->setAccessibleName(QStringLiteral("Template category"));
    auto* row = new QHBoxLayout(categories);
    row->setContentsMargins(0, 3, 0, 3);
    row->setSpacing(10);
    for (WorkspaceSection section : offered()) {
        auto* tile = new StarterTile(section, covers().value(section), categories);
        // The section is captured by value because the loop variable is gone by the time of the
        // click.
        connect(tile, &StarterTile::clicked, this, [this, section] { selectCategory(section); });
        row->addWidget(tile);
        m_tiles.append(tile);
    }
    row->addStretch();
    column->addWidget(categories);

    // The form edits m_draft in place, so submit() reads the current values without asking the
    // form for them.
    m_form = new InlineDocumentSetup(
        m_draft, [this] { submit(); }, content);
    // An error describes the draft as it was submitted, so the first edit removes it.
    connect(m_form, &InlineDocumentSetup::draftEdited, this, [this] { setError(std::nullopt); });
    // The form's block is at most 880 wide, centred.
    m_form->setMaximumWidth(880);
    column->addWidget(m_form, 0, Qt::AlignHCenter);
    m_errorLabel = new QLabel(content);
    m_errorLabel->setObjectName(QStringLiteral("StarterError"));
    m_errorLabel->setWordWrap(true);
    QPalette red = m_errorLabel->palette();
    red.setColor(QPalette::WindowText, QColor(0xC0, 0x2A, 0x1F));
    m_errorLabel->setPalette(red);
    column->addWidget(m_errorLabel);
    setWidget(content);

    connect(&home, &HomeView::starterCategoryChanged, this, &WorkspaceStarters::categoryChanged);
    // The signal reports later changes only; this call takes over the category the home already
    // has and gives the tiles, form and error label their first state.
    categoryChanged();
}

QSize WorkspaceStarters::sizeHint() const
{
    const int height = widget() ? widget()->sizeHint().height() : 0;
    return QSize(QScrollArea::sizeHint().width(), height + 2 * frameWidth());
}

// The minimum height equals the preferred one, so a layout cannot squeeze the strip and cut off
// the form, which has no vertical scroll bar. The width may shrink to nothing.
QSize WorkspaceStarters::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

void WorkspaceStarters::categoryChanged()
{
    // The selected section, or -1 for none.
    const int category = m_home && m_home->starterCategory() ? int(*m_home->starterCategory()) : -1;
    for (StarterTile* tile : m_tiles)
        tile->setSelected(category == int(tile->section()));
    // Only the custom category has a form; for any other category, or none, the strip shrinks back
    // to its tiles.
    m_form->setVisible(category == int(WorkspaceSection::custom));
    setError(std::nullopt);
    updateGeometry();
}

void WorkspaceStarters::setError(std::optional<QString> error)
{
    m_error = std::move(error);
    m_errorLabel->setText(m_error.value_or(QString()));
    // isVisibleTo asks whether the form would show if the strip did, so an error set while Home
    // itself is hidden still appears later.
    m_errorLabel->setVisible(m_error.has_value() && m_form->isVisibleTo(this));
}

void WorkspaceStarters::setBusy(bool busy)
{
    // submit() checks this flag, so a second submission is ignored until the first has finished.
    m_busy = busy;
    m_progress->setVisible(busy);
    widget()->setEnabled(!busy);
    m_progress->setEnabled(true);
}

void WorkspaceStarters::selectCategory(WorkspaceSection section)
{
    if (!m_home)
        return;
    if (section == WorkspaceSection::custom) {
        // The custom tile is a toggle: a click while its form is open clears the category and so
        // closes it.
        const bool open = m_home->starterCategory() == WorkspaceSection::custom;
        m_home->setStarterCategory(open ? std::nullopt : std::optional(WorkspaceSection::custom));
        return;
    }
    // Other tiles lead to their section instead of opening anything here, so an open custom form
    // is closed first.
    m_home->setStarterCategory(std::nullopt);
    m_home->chooseSection(section);
}

void WorkspaceStarters::submit()
{
    if (!m_home || m_home->starterCategory() != WorkspaceSection::custom || m_busy)
        return;
    QJsonObject table;
    // The draft is turned into a document before the strip goes busy, so a draft that is refused
    // shows its message and leaves the strip usable.
    try {
        table = m_draft.document();
    } catch (const BrevantError& error) {
        setError(error.message());
        return;
    }
    setBusy(true);
    setError(std::nullopt);
    const QPointer<WorkspaceStarters> self(this);
    // The lambda captures nothing and takes all it needs as parameters: those are copied into the
    // coroutine and survive its suspension, while captures would die with the lambda at the end of
    // this statement.
    [](QPointer<WorkspaceStarters> strip, QPointer<HomeView> home, QJsonObject document) -> QCoro::Task<void> {
        const bool created = home ? co_await home->createDocument(std::move(document)) : false;
        // The strip may have been deleted during the wait, so it is checked before anything in it
        // is touched.
        if (!strip)
            co_return;
        if (!created)
            strip->setError(QStringLiteral("Could not create the document. Please try again."));
        strip->setBusy(false);
    }(self, m_home, std::move(table));
}

} // namespace brevant
