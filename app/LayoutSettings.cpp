/*
 * Builds the page-format form for documents and keeps it in step with a NewDocumentState that its
 * owner holds. A user's change is wrapped as a function on that state and handed to m_edit; the
 * owner applies it and calls refresh, which writes the resulting state back into the controls.
 * Refresh has to be silent, so it either blocks signals or relies on signals that setters do not
 * raise. The number fields read through m_state, the pointer refresh stores, so that state must
 * stay alive while the form is in use. Width and height have no fields until the first refresh
 * makes them for the state's unit.
 */
#include "app/LayoutSettings.h"

#include "app/PageColourPicker.h"
#include "app/WidgetSupport.h"
#include "core/Icons.h"
#include "inspector/NumericField.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>

namespace brevant {

namespace {

constexpr int kRowHeight = 28;
constexpr int kLabelWidth = 76;
constexpr int kUnitWidth = 24;
// The limits in stepPages, 4 and 128, are multiples of this step, so a count that starts on a
// multiple of four stays on one.
constexpr int kPagesStep = 4;

// Item data of the "Custom Size" entry: chooseSize receives it when the user picks that entry, and
// refresh selects the entry when the state's presetID equals it.
const QString kCustom = QStringLiteral("custom");

// Digits of equal width for counts and years.
QFont equalDigits(const QFont& base)
{
    // The system's fixed font comes with a size of its own, so the point size of the control's
    // font is carried over.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(base.pointSizeF());
    return font;
}

// Replaces a list's entries when they changed; selects `current` by its data, or nothing.
void showChoices(QComboBox* box, QStringList& listed, const QList<std::pair<QString, QString>>& entries,
                 const QString& current)
{
    // Clearing, filling and selecting all move the current index, which the box would announce as
    // a change.
    const QSignalBlocker quiet(box);
    QStringList ids;
    // The separator keeps id and title apart, so "a" with "bc" differs from "ab" with "c". With
    // the title in the key, a new title under an old id also counts as a change.
    for (const auto& entry : entries)
        ids.append(entry.first + QLatin1Char('\x1f') + entry.second);
    // An unchanged list is left as it is, so a refresh after an unrelated edit, such as a new
    // width, does not empty and refill the box.
    if (ids != listed) {
        box->clear();
        for (const auto& [id, title] : entries)
            box->addItem(title, id);
        listed = ids;
    }
    // findData returns -1 for an id that is not listed, and index -1 leaves the box without a
    // selection.
    box->setCurrentIndex(box->findData(current));
}

} // namespace

// The row becomes the control's parent, so deleting the row deletes the control as well. An empty
// label still takes up its column, which keeps a lone button or check box aligned with the
// controls of the other rows.
QWidget* setupRow(const QString& label, QWidget* control, QWidget* parent)
{
    auto* made = new QWidget(parent);
    auto* layout = new QHBoxLayout(made);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* title = new QLabel(label, made);
    title->setFixedWidth(kLabelWidth);
    title->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    makeSecondary(title);
    layout->addWidget(title);
    control->setParent(made);
    // The stretch gives the control's cell the remaining width, while the alignment keeps the
    // control at its own size on the left of that cell.
    layout->addWidget(control, 1, Qt::AlignLeft | Qt::AlignVCenter);
    made->setFixedHeight(kRowHeight);
    return made;
}

// Both functions are handed over to the field, so whatever they capture must stay valid for as
// long as the field can call them.
NumericField* setupNumber(const QString& title, ValueRange range, const QString& unit, std::function<double()> read,
                          std::function<void(double)> write, QWidget* parent)
{
    auto* field = new NumericField(NumericField::Options{title, range, unit, kLabelWidth, kUnitWidth}, std::move(read),
                                   std::move(write), parent);
    field->setFixedHeight(kRowHeight);
    return field;
}

// The finished form shows no state yet: the format and size lists stay empty until refresh fills
// them.
LayoutSettings::LayoutSettings(Edit edit, QWidget* parent) : QWidget(parent), m_edit(std::move(edit))
{
    setObjectName(QStringLiteral("LayoutSettings"));
    auto* column = flatColumn(this);
    column->setSpacing(6);
    // Turns a change taking a state and a value into a slot taking the value alone. The slot holds
    // its own copy of `change`, but the function given to m_edit refers to `change` and `value` by
    // reference, so m_edit has to run it before returning and must not store it.
    const auto write = [this](auto change) {
        return [this, change](auto value) { m_edit([&](NewDocumentState& s) { change(s, value); }); };
    };

    // The calendar's rows come first.
    m_calendarRows = new QWidget(this);
    auto* calendar = flatColumn(m_calendarRows);
    calendar->setSpacing(6);
    m_month = new QComboBox(m_calendarRows);
    m_month->setObjectName(QStringLiteral("CalendarMonth"));
    m_month->setAccessibleName(tr("Month"));
    const QStringList months = NewDocumentState::monthNames();
    // The items carry the month numbers 1 to 12 as data while the names are indexed from 0: month
    // 3 shows months[2]. monthNames must therefore return at least twelve entries.
    for (int month = 1; month <= 12; ++month)
        m_month->addItem(months[month - 1], month);
    // The box reports an index, which is translated into the item's data before it reaches the
    // state. setCurrentIndex does not raise this signal, so only a choice made in the box gets
    // here.
    connect(m_month, &QComboBox::activated, this, [this, write](int index) {
        write([](NewDocumentState& s, int month) { s.calendarMonth = month; })(m_month->itemData(index).toInt());
    });
    calendar->addWidget(setupRow(tr("Month"), m_month, m_calendarRows));
    m_year = new QSpinBox(m_calendarRows);
    m_year->setObjectName(QStringLiteral("CalendarYear"));
    m_year->setAccessibleName(tr("Year"));
    // Four-digit years only; setValue clamps to this range too.
    m_year->setRange(1000, 9999);
    m_year->setGroupSeparatorShown(false);
    m_year->setFont(equalDigits(m_year->font()));
    // A typed year is reported once the entry is finished, not while its digits are being changed,
    // so no refresh writes into the box halfway through.
    m_year->setKeyboardTracking(false);
    connect(m_year, &QSpinBox::valueChanged, this, write([](NewDocumentState& s, int year) { s.calendarYear = year; }));
    calendar->addWidget(setupRow(tr("Year"), m_year, m_calendarRows));
    m_period = new QComboBox(m_calendarRows);
    m_period->setObjectName(QStringLiteral("CalendarPeriod"));
    m_period->setAccessibleName(tr("Period"));
    // The count serves as the plural argument of the text and as the item's data, so a state with
    // 12 months selects the second entry.
    for (int count : {1, 12})
        m_period->addItem(tr("%n month(s)", nullptr, count), count);
    connect(m_period, &QComboBox::activated, this, [this, write](int index) {
        write([](NewDocumentState& s, int count) { s.months = count; })(m_period->itemData(index).toInt());
    });
    calendar->addWidget(setupRow(tr("Period"), m_period, m_calendarRows));
    column->addWidget(m_calendarRows);

    m_background = new PageColourPicker(this);
    connect(m_background, &PageColourPicker::hexChanged, this,
            write([](NewDocumentState& s, const QString& hex) { s.background = hex; }));
    column->addWidget(setupRow(QStringLiteral("Background"), m_background, this));

    m_format = new QComboBox(this);
    m_format->setObjectName(QStringLiteral("LayoutFormat"));
    m_format->setAccessibleName(QStringLiteral("Format"));
    // The list itself is filled by refresh, because the formats offered depend on the state. Id
    // and title are the same text here.
    connect(m_format, &QComboBox::activated, this, [this, write](int index) {
        write([](NewDocumentState& s, const QString& category) { s.changeFormat(category); })(
            m_format->itemData(index).toString());
    });
    column->addWidget(setupRow(QStringLiteral("Format"), m_format, this));

    m_size = new QComboBox(this);
    m_size->setObjectName(QStringLiteral("LayoutSize"));
    m_size->setAccessibleName(QStringLiteral("Size"));
    // The box takes its width from the 18 characters set below instead of from the longest preset
    // name, so a new list of sizes does not change the form's width.
    m_size->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_size->setMinimumContentsLength(18);
    connect(m_size, &QComboBox::activated, this, [this, write](int index) {
        write([](NewDocumentState& s, const QString& id) { s.chooseSize(id); })(m_size->itemData(index).toString());
    });
    column->addWidget(setupRow(QStringLiteral("Size"), m_size, this));

    m_units = new QComboBox(this);
    m_units->setObjectName(QStringLiteral("LayoutUnits"));
    m_units->setAccessibleName(QStringLiteral("Units"));
    for (const QString& unit : NewDocumentState::units())
        m_units->addItem(unit, unit);
    connect(m_units, &QComboBox::activated, this, [this, write](int index) {
        write([](NewDocumentState& s, const QString& unit) { s.changeUnit(unit); })(
            m_units->itemData(index).toString());
    });
    column->addWidget(setupRow(QStringLiteral("Units"), m_units, this));

    // Width and height get a container of their own, so that buildSizeFields can delete and append
    // them without losing their place between the units and the swap button.
    auto* sizeFields = new QWidget(this);
    m_sizeRows = flatColumn(sizeFields);
    m_sizeRows->setSpacing(6);
    column->addWidget(sizeFields);

    auto* swap = new QPushButton(Icons::icon(QStringLiteral("arrow.left.arrow.right")),
                                 QStringLiteral("Swap Orientation"), this);
    swap->setObjectName(QStringLiteral("LayoutSwap"));
    connect(swap, &QPushButton::clicked, this, [this] { m_edit([](NewDocumentState& s) { s.swapOrientation(); }); });
    column->addWidget(setupRow(QString(), swap, this));

    // The reader falls back to 300 as long as no refresh has set m_state.
    m_resolution = setupNumber(
        QStringLiteral("Resolution"), ValueRange{72, 600}, QStringLiteral("ppi"),
        [this] { return m_state ? m_state->dpi : 300; },
        write([](NewDocumentState& s, double value) { s.dpi = value; }), this);
    m_resolution->setObjectName(QStringLiteral("LayoutResolution"));
    column->addWidget(m_resolution);
    // Bleed is labelled in millimetres whatever unit is chosen; a change of unit rebuilds the
    // width and height fields alone.
    m_bleed = setupNumber(
        QStringLiteral("Bleed"), ValueRange{0, 100}, QStringLiteral("mm"),
        [this] { return m_state ? m_state->bleed : 3; },
        write([](NewDocumentState& s, double value) { s.bleed = value; }), this);
    m_bleed->setObjectName(QStringLiteral("LayoutBleed"));
    column->addWidget(m_bleed);

    m_bookletRows = new QWidget(this);
    auto* booklet = flatColumn(m_bookletRows);
    booklet->setSpacing(6);
    m_booklet = new QCheckBox(QStringLiteral("Booklet"), m_bookletRows);
    m_booklet->setObjectName(QStringLiteral("LayoutBooklet"));
    // `clicked` carries the new check state and is not raised by setChecked, so refresh can set
    // this box without a blocker.
    connect(m_booklet, &QCheckBox::clicked, this, write([](NewDocumentState& s, bool on) { s.booklet = on; }));
    booklet->addWidget(setupRow(QString(), m_booklet, m_bookletRows));

    // The count and both buttons share this widget, so refresh enables or disables them with one
    // call.
    m_pages = new QWidget(m_bookletRows);
    m_pages->setObjectName(QStringLiteral("LayoutPages"));
    auto* pages = new QHBoxLayout(m_pages);
    pages->setContentsMargins(0, 0, 0, 0);
    pages->setSpacing(4);
    m_pageCount = new QLabel(m_pages);
    m_pageCount->setObjectName(QStringLiteral("LayoutPageCount"));
    m_pageCount->setFont(equalDigits(m_pageCount->font()));
    m_pageCount->setFixedWidth(40);
    m_pageCount->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    pages->addWidget(m_pageCount);
    // The stepper: one step of four pages down or up.
    m_fewer = new QToolButton(m_pages);
    m_fewer->setText(QStringLiteral("\u2212"));
    m_fewer->setAccessibleName(QStringLiteral("Fewer pages"));
    m_more = new QToolButton(m_pages);
    m_more->setText(QStringLiteral("+"));
    m_more->setAccessibleName(QStringLiteral("More pages"));
    for (QToolButton* button : {m_fewer, m_more}) {
        // Holding a button down repeats its click, and each repeat is an edit of its own followed
        // by a refresh.
        button->setAutoRepeat(true);
        pages->addWidget(button);
    }
    pages->addStretch(1);
    connect(m_fewer, &QToolButton::clicked, this, [this] { stepPages(-1); });
    connect(m_more, &QToolButton::clicked, this, [this] { stepPages(1); });
    booklet->addWidget(setupRow(QStringLiteral("Pages"), m_pages, m_bookletRows));

    m_duplex = new QCheckBox(QStringLiteral("Front and back (duplex)"), m_bookletRows);
    m_duplex->setObjectName(QStringLiteral("LayoutDuplex"));
    connect(m_duplex, &QCheckBox::clicked, this, write([](NewDocumentState& s, bool on) { s.duplex = on; }));
    booklet->addWidget(setupRow(QString(), m_duplex, m_bookletRows));
    column->addWidget(m_bookletRows);
}

// The count is taken from the state, not from the label. From 8, one step down gives 4 and another
// stays at 4; from 128, a step up would give 132 and is held at 128.
void LayoutSettings::stepPages(int steps)
{
    m_edit([steps](NewDocumentState& s) { s.pageCount = std::clamp(s.pageCount + steps * kPagesStep, 4, 128); });
}

// Refresh calls this on its first run and whenever the state's unit differs from m_fieldUnit. On
// the first run there is nothing to delete; later, deleting the fields also takes them out of the
// layout. Pointers obtained earlier from widthField() and heightField() are invalid afterwards.
void LayoutSettings::buildSizeFields(const QString& unit)
{
    // The fields carry their unit, so a new unit gets new fields; nobody is typing in
    // them then, since the unit changes from its own list.
    delete m_width;
    delete m_height;
    auto* owner = m_sizeRows->parentWidget();
    // The reader looks at m_state when it is called, so the field follows later refreshes without
    // being rebuilt.
    m_width = setupNumber(
        QStringLiteral("Width"), ValueRange{1, 10000}, unit, [this] { return m_state ? m_state->width : 0; },
        [this](double value) { m_edit([value](NewDocumentState& s) { s.setWidth(value); }); }, owner);
    m_width->setObjectName(QStringLiteral("LayoutWidth"));
    m_height = setupNumber(
        QStringLiteral("Height"), ValueRange{1, 10000}, unit, [this] { return m_state ? m_state->height : 0; },
        [this](double value) { m_edit([value](NewDocumentState& s) { s.setHeight(value); }); }, owner);
    m_height->setObjectName(QStringLiteral("LayoutHeight"));
    m_sizeRows->addWidget(m_width);
    m_sizeRows->addWidget(m_height);
    // Remembered for the comparison in refresh, which would otherwise rebuild the fields each time
    // and take the focus from the one being typed in.
    m_fieldUnit = unit;
}

void LayoutSettings::refresh(const NewDocumentState& state)
{
    // Set before any field is refreshed, since their readers go through this pointer.
    m_state = &state;
    m_calendarRows->setVisible(state.showsCalendar());
    {
        // The year box raises valueChanged for setValue as well; unblocked, showing the state
        // would send an edit back in the middle of the refresh.
        const QSignalBlocker quietMonth(m_month), quietYear(m_year), quietPeriod(m_period);
        m_month->setCurrentIndex(m_month->findData(state.calendarMonth));
        m_year->setValue(state.calendarYear);
        m_period->setCurrentIndex(m_period->findData(state.months));
    }
    // A colour that came from the picker itself is already shown there and is not set a second
    // time.
    if (m_background->hex() != state.background)
        m_background->setHex(state.background);

    QList<std::pair<QString, QString>> formats;
    for (const QString& category : state.formats())
        formats.append({category, category});
    showChoices(m_format, m_listedFormats, formats, state.category);
    // The custom entry heads the list, ahead of whatever presets the state offers, so the list is
    // not empty even without presets.
    QList<std::pair<QString, QString>> sizes{{kCustom, QStringLiteral("Custom Size")}};
    for (const CanvasPreset& preset : state.sizes())
        sizes.append({preset.id, preset.name});
    showChoices(m_size, m_listedSizes, sizes, state.presetID);
    m_size->setEnabled(state.sizeEnabled());
    {
        const QSignalBlocker quiet(m_units);
        m_units->setCurrentIndex(m_units->findData(state.unit));
    }
    // Has to come before the loop below, which uses both fields without a check.
    if (!m_width || m_fieldUnit != state.unit)
        buildSizeFields(state.unit);
    for (NumericField* field : {m_width, m_height, m_resolution, m_bleed})
        field->refresh();

    m_bookletRows->setVisible(state.showsBookletRows());
    m_booklet->setChecked(state.booklet);
    m_booklet->setEnabled(state.bookletEnabled());
    m_pageCount->setText(QString::number(state.pageCount));
    m_pages->setEnabled(state.pagesEnabled());
    m_duplex->setChecked(state.duplex);
    m_duplex->setEnabled(state.duplexEnabled());
}

} // namespace brevant
