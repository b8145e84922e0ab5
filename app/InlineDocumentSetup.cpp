/*
 * Builds the controls once and fills them from a draft held by reference, so the draft must
 * outlive the form. A user's change runs from the control's signal into m_draft and then through
 * edited(), which shows the draft again and emits draftEdited(). The rows are not tied to the
 * controls: arrange() puts the same widgets into a new layout when resizeEvent() sees the width
 * cross kWideMinimum. The constructor has to fill m_columns before it calls arrange(), which picks
 * widgets by position.
 */
#include "app/InlineDocumentSetup.h"

#include "app/PageColourPicker.h"
#include "core/Icons.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>

namespace brevant {

namespace {

// Takes just the families of the system's fixed-width font, so the field keeps its own size and
// weight. No validator is set: the text reaches the draft exactly as typed.
QLineEdit* numberField(const QString& placeholder, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(placeholder);
    QFont font = field->font();
    font.setFamilies(QFontDatabase::systemFont(QFontDatabase::FixedFont).families());
    field->setFont(font);
    return field;
}

// The layout starts without a parent; it gets its owner when the caller adds it to another layout.
QHBoxLayout* row(int spacing, Qt::Alignment alignment = Qt::AlignBottom)
{
    auto* layout = new QHBoxLayout;
    layout->setSpacing(spacing);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setAlignment(alignment);
    return layout;
}

} // namespace

InlineDocumentSetup::InlineDocumentSetup(CustomDocumentDraft& draft, std::function<void()> submit, QWidget* parent)
    : QWidget(parent), m_draft(draft), m_submit(std::move(submit))
{
    setObjectName(QStringLiteral("InlineDocumentSetup"));
    m_name = new QLineEdit(this);
    m_name->setPlaceholderText(QStringLiteral("Untitled"));
    m_name->setAccessibleName(QStringLiteral("Name"));
    m_background = new PageColourPicker(this);
    m_layout = new QComboBox(this);
    m_layout->setAccessibleName(QStringLiteral("Layout"));
    // The enum value travels as item data, so refresh() can find the entry by value and the
    // activated handler can cast it back without relying on the entry's position.
    for (auto layout : {CustomDocumentDraft::Layout::single, CustomDocumentDraft::Layout::duplex,
                        CustomDocumentDraft::Layout::booklet})
        m_layout->addItem(CustomDocumentDraft::layoutName(layout), int(layout));
    m_pages = new QComboBox(this);
    m_pages->setAccessibleName(QStringLiteral("Pages"));
    m_units = new QComboBox(this);
    m_units->setAccessibleName(QStringLiteral("Units"));
    m_units->addItems({QStringLiteral("mm"), QStringLiteral("cm"), QStringLiteral("in"), QStringLiteral("px")});
    m_width = numberField(QStringLiteral("Width"), this);
    m_height = numberField(QStringLiteral("Height"), this);
    m_dpi = numberField(QStringLiteral("Resolution (ppi)"), this);
    m_bleed = numberField(QStringLiteral("Bleed (mm)"), this);
    m_swap = new QToolButton(this);
    m_swap->setIcon(Icons::icon(QStringLiteral("arrow.left.arrow.right")));
    m_swap->setToolTip(QStringLiteral("Swap orientation"));
    m_swap->setAccessibleName(QStringLiteral("Swap orientation"));
    m_create = new QPushButton(QStringLiteral("Create"), this);
    m_create->setDefault(true);

    // The order is a contract with arrange(), which uses indexes 0 to 10. The swap button goes in
    // bare as number 6, since it has no title above it.
    m_columns = {column(QStringLiteral("Name"), m_name),
                 column(QStringLiteral("Background"), m_background),
                 column(QStringLiteral("Layout"), m_layout, 146),
                 column(QStringLiteral("Pages"), m_pages, 88),
                 column(QStringLiteral("Units"), m_units, 88),
                 column(QStringLiteral("Width"), m_width),
                 m_swap,
                 column(QStringLiteral("Height"), m_height),
                 column(QStringLiteral("Resolution (ppi)"), m_dpi, 146),
                 column(QStringLiteral("Bleed (mm)"), m_bleed, 88),
                 column(QString(), m_create, 88)};

    // Binds a field to a draft member through a pointer to member. textEdited comes from the
    // user's typing and not from setText(), so refresh() can fill the fields without writing back
    // to the draft.
    const auto text = [this](QLineEdit* field, QString CustomDocumentDraft::*member) {
        connect(field, &QLineEdit::textEdited, this, [this, member](const QString& value) {
            m_draft.*member = value;
            edited();
        });
        connect(field, &QLineEdit::returnPressed, this, [this] {
            // An empty std::function would throw when called, so a form without a submit action
            // ignores Return.
            if (m_submit)
                m_submit();
        });
    };
    text(m_name, &CustomDocumentDraft::name);
    text(m_width, &CustomDocumentDraft::width);
    text(m_height, &CustomDocumentDraft::height);
    text(m_dpi, &CustomDocumentDraft::dpi);
    text(m_bleed, &CustomDocumentDraft::bleed);
    connect(m_background, &PageColourPicker::hexChanged, this, [this](const QString& hex) {
        m_draft.background = hex;
        edited();
    });
    // activated reports a choice made by the user; the setCurrentIndex() calls in refresh() do not
    // raise it.
    connect(m_layout, &QComboBox::activated, this, [this](int index) {
        m_draft.layout = CustomDocumentDraft::Layout(m_layout->itemData(index).toInt());
        edited();
    });
    connect(m_pages, &QComboBox::activated, this, [this](int index) {
        // Only a booklet's count is the draft's; the fixed 1 or 2 writes nothing.
        if (m_draft.layout == CustomDocumentDraft::Layout::booklet) {
            m_draft.pages = m_pages->itemData(index).toInt();
            edited();
        }
    });
    connect(m_units, &QComboBox::activated, this, [this](int index) {
        // The draft does the unit change itself; the refresh inside edited() then shows whatever
        // it made of the other fields.
        m_draft.changeUnit(m_units->itemText(index));
        edited();
    });
    connect(m_swap, &QToolButton::clicked, this, [this] {
        // The texts are exchanged unparsed: "210" by "297" becomes "297" by "210", and a
        // half-typed value moves over as it is.
        std::swap(m_draft.width, m_draft.height);
        edited();
    });
    connect(m_create, &QPushButton::clicked, this, [this] {
        if (m_submit)
            m_submit();
    });
    // Starts wide, in step with the initial m_wide. A first resize to less than kWideMinimum then
    // counts as a change and rearranges the rows.
    arrange(true);
    refresh();
}

// Moves the control into a new widget under an optional small title and returns that widget. A
// width of 0 leaves it free to stretch; a larger one fixes it.
QWidget* InlineDocumentSetup::column(const QString& title, QWidget* control, int width)
{
    auto* piece = new QWidget(this);
    auto* layout = new QVBoxLayout(piece);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    if (!title.isEmpty()) {
        auto* label = new QLabel(title, piece);
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() * 0.85);
        label->setFont(font);
        label->setForegroundRole(QPalette::PlaceholderText);
        layout->addWidget(label);
    }
    control->setParent(piece);
    layout->addWidget(control);
    if (width > 0)
        piece->setFixedWidth(width);
    return piece;
}

void InlineDocumentSetup::arrange(bool wide)
{
    m_wide = wide;
    // A widget accepts a new layout only after the old one is gone. Deleting it also deletes the
    // nested rows but not the widgets, which stay children of the form. On the first call there is
    // none, and deleting null does nothing.
    delete layout();
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(wide ? 12 : 10);
    const auto& c = m_columns; // name, background, layout, pages, units, width, swap, height, dpi, bleed, create
    const auto group = [](int spacing, std::initializer_list<QWidget*> widgets) {
        QHBoxLayout* layout = row(spacing);
        for (QWidget* widget : widgets)
            layout->addWidget(widget, 0, Qt::AlignBottom);
        return layout;
    };
    if (wide) {
        QHBoxLayout* first = row(14);
        // The stretch of 1 hands the spare width of the row to name and background; the columns
        // after them keep their fixed widths.
        first->addLayout(group(12, {c[0], c[1]}), 1);
        first->addWidget(c[2], 0, Qt::AlignBottom);
        first->addWidget(c[3], 0, Qt::AlignBottom);
        first->addWidget(c[4], 0, Qt::AlignBottom);
        QHBoxLayout* second = row(14);
        second->addLayout(group(6, {c[5], c[6], c[7]}), 1);
        second->addWidget(c[8], 0, Qt::AlignBottom);
        second->addWidget(c[9], 0, Qt::AlignBottom);
        second->addWidget(c[10], 0, Qt::AlignBottom);
        rows->addLayout(first);
        rows->addLayout(second);
        // The narrow form sets these two columns to 86 and 74, and a fixed width outlives the
        // layout, so the wide form has to set 88 again.
        c[4]->setFixedWidth(88);
        c[3]->setFixedWidth(88);
    } else {
        rows->addLayout(group(12, {c[0], c[1]}));
        QHBoxLayout* size = group(6, {c[5], c[6], c[7]});
        size->addWidget(c[4], 0, Qt::AlignBottom);
        c[4]->setFixedWidth(86);
        rows->addLayout(size);
        QHBoxLayout* output = row(12, Qt::AlignVCenter);
        output->addWidget(c[8]);
        output->addWidget(c[9]);
        rows->addLayout(output);
        QHBoxLayout* last = group(12, {c[2], c[3], c[10]});
        c[3]->setFixedWidth(74);
        rows->addLayout(last);
    }
    rows->addStretch();
}

void InlineDocumentSetup::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The limit itself is wide: 572 gives two rows, 571 gives four. Comparing with m_wide avoids a
    // new layout on each resize step.
    const bool wide = event->size().width() >= kWideMinimum;
    if (wide != m_wide)
        arrange(wide);
}

void InlineDocumentSetup::edited()
{
    // A control may signal while refresh() sets it; without this return that would start a nested
    // refresh and report a user edit that never happened.
    if (m_refreshing)
        return;
    refresh();
    Q_EMIT draftEdited();
}

void InlineDocumentSetup::refresh()
{
    m_refreshing = true;
    const auto set = [](QLineEdit* field, const QString& text) {
        // setText() moves the cursor to the end, so rewriting equal text would make the cursor
        // jump while the user types in the middle of a field.
        if (field->text() != text)
            field->setText(text);
    };
    set(m_name, m_draft.name);
    set(m_width, m_draft.width);
    set(m_height, m_draft.height);
    set(m_dpi, m_draft.dpi);
    set(m_bleed, m_draft.bleed);
    m_background->setHex(m_draft.background);
    m_layout->setCurrentIndex(m_layout->findData(int(m_draft.layout)));
    m_units->setCurrentIndex(m_units->findText(m_draft.unit));
    // The page list depends on the layout and is filled anew: 4, 8, 12 up to 128 for a booklet,
    // else one fixed entry. That single entry becomes current by itself, because a combo box
    // selects the first item added to an empty list.
    m_pages->clear();
    const bool booklet = m_draft.layout == CustomDocumentDraft::Layout::booklet;
    if (booklet) {
        for (int count = 4; count <= 128; count += 4)
            m_pages->addItem(QString::number(count), count);
        // A count that is not in the list, such as 6, is found at -1 and leaves the box without a
        // selection.
        m_pages->setCurrentIndex(m_pages->findData(m_draft.pages));
    } else {
        const int fixed = m_draft.layout == CustomDocumentDraft::Layout::duplex ? 2 : 1;
        m_pages->addItem(QString::number(fixed), fixed);
    }
    m_pages->setEnabled(booklet);
    m_refreshing = false;
}

} // namespace brevant
