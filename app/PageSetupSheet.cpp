/*
 * Builds the sheet that creates an artboard or resizes the current page, and fills the add-page
 * menu. The controls write into members, with width, height and bleed held in the displayed unit,
 * and a change of size, bleed or unit ends in refresh(), which shows the members in the controls
 * again. m_reference carries the scale for unit conversion, while m_original is the page as it was
 * at opening, which apply() compares with the document before it hands the settings to the model.
 * The menu calls the model directly for a like page or a preset, and opens the sheet only for a
 * custom size.
 */
#include "app/PageSetupSheet.h"

#include "app/BrevantHelp.h"
#include "app/EditorSheets.h"
#include "app/PageColourPicker.h"
#include "app/WidgetSupport.h"
#include "canvas/SymbolIcon.h"
#include "core/NodeAccess.h"
#include "inspector/InspectorRows.h"
#include "inspector/NumericField.h"
#include "model/EditorModel.h"
#include "pages/PageSizing.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace brevant {

namespace {

constexpr int kWidth = 460;

// The id must equal a preset's category exactly, since both the picker and the menu filter by it:
// a preset with another category is listed in neither. The heading and submenu are display text
// and may differ from it, as "Social" shows as "SoMe".
struct Category {
    const char* id;
    const char* heading; // in the preset picker
    const char* submenu; // in the add-page menu
    const char* symbol;
};
constexpr Category kCategories[] = {
    {"Print", "Print", "Print Artboard", "printer"},
    {"Social", "SoMe", "SoMe Artboard", "iphone"},
    {"Screen", "Screen", "Screen Artboard", "display"},
};

// A preset as pickers and menus list it: "Portrait post · 1080 × 1350 px".
QString presetTitle(const CanvasPreset& preset) { return preset.name + QStringLiteral(" · ") + preset.caption(); }

// Menu texts take "&" as a mnemonic mark.

QFont scaled(QFont font, double factor, QFont::Weight weight)
{
    // The font must carry a point size, because Qt reports -1 here for a font sized in pixels.
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setWeight(weight);
    return font;
}

// Messages for the refusals that apply() finds itself, before the model is asked.
const QString kViewOnly = QStringLiteral("You have view-only access to this document.");
const QString kGone = QStringLiteral("This page is no longer available.");
const QString kChanged =
    QStringLiteral("The page size changed while this panel was open. Reopen Resize page to use its latest size.");

} // namespace

// Reads the page once, builds the controls around the members and then fills them through
// refresh(). The creating flag decides the rows: a new artboard gets a name and a background, a
// resize gets the anchor. Without a model the sheet still builds, from an empty page and a white
// background, but it can't be applied.
PageSetupPanel::PageSetupPanel(EditorModel* model, bool creating, QWidget* parent)
    : QWidget(parent), m_model(model), m_creating(creating)
{
    setObjectName(QStringLiteral("PageSetupPanel"));
    setFixedWidth(kWidth);
    if (m_model) {
        // The page is fixed at opening, so apply() resizes this one even if another page has
        // become current since.
        m_target = m_model->pageID();
        m_original = m_model->page();
        const QJsonObject paint = m_model->document().value(m_model->pagePaintID()).toObject();
        m_background = text(paint, QLatin1StringView("fill"), QStringLiteral("#FFFFFF"));
    } else {
        m_background = QStringLiteral("#FFFFFF");
    }
    // The starting unit, size and bleed all come from this reference, so it has to exist before
    // the fields are built.
    m_reference = PageSizing::setupReference(m_original);
    const QJsonObject initial = PageSizing::initialSettings(m_reference);
    m_unit = initial.value(u"unit").toString();
    m_width = initial.value(u"width").toDouble();
    m_height = initial.value(u"height").toDouble();
    m_bleed = initial.value(u"bleed").toDouble();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* symbol = new QLabel(this);
    symbol->setPixmap(symbolIcon(QStringLiteral("doc.badge.gearshape"), palette().color(QPalette::WindowText), 20)
                          .pixmap(QSize(20, 20), devicePixelRatioF()));
    header->addWidget(symbol);
    auto* title = new QLabel(creating ? QStringLiteral("New Artboard") : QStringLiteral("Resize page"), this);
    title->setFont(scaled(title->font(), 1.4, QFont::Bold));
    header->addWidget(title);
    header->addStretch(1);
    column->addLayout(header);

    if (!creating) {
        auto* pageName = secondaryLabel(text(m_original, QLatin1StringView("name")),
                                        int(std::lround(font().pointSizeF() * 4 / 3)), QFont::Normal, this);
        // The page name is the user's own text, so it is shown literally and not read as rich
        // text.
        pageName->setTextFormat(Qt::PlainText);
        column->addWidget(pageName);
    }

    auto* form = new QWidget(this);
    form->setFixedHeight(270);
    auto* rows = new QFormLayout(form);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    if (creating) {
        m_nameField = new QLineEdit(m_name, form);
        m_nameField->setAccessibleName(QStringLiteral("Page name"));
        connect(m_nameField, &QLineEdit::textEdited, this, [this](const QString& value) { m_name = value; });
        rows->addRow(QStringLiteral("Page name"), m_nameField);
        m_backgroundPicker = new PageColourPicker(form);
        m_backgroundPicker->setHex(m_background);
        connect(m_backgroundPicker, &PageColourPicker::hexChanged, this,
                [this](const QString& hex) { m_background = hex; });
        rows->addRow(QStringLiteral("Background"), m_backgroundPicker);
    }

    m_presetPicker = new QComboBox(form);
    m_presetPicker->setAccessibleName(QStringLiteral("Preset"));
    // Custom stays at index 0, because refresh() falls back to that index when no preset matches.
    m_presetPicker->addItem(QStringLiteral("Custom size"), QStringLiteral("custom"));
    auto* items = qobject_cast<QStandardItemModel*>(m_presetPicker->model());
    for (const Category& category : kCategories) {
        m_presetPicker->insertSeparator(m_presetPicker->count());
        m_presetPicker->addItem(QString::fromLatin1(category.heading));
        if (QStandardItem* heading = items ? items->item(m_presetPicker->count() - 1) : nullptr) {
            // A heading without flags can be neither chosen nor highlighted. It also has no item
            // data, so findData() with a preset id doesn't land on it.
            heading->setFlags(Qt::NoItemFlags);
            heading->setFont(scaled(m_presetPicker->font(), 1, QFont::DemiBold));
        }
        for (const CanvasPreset& preset : CanvasPreset::all())
            if (preset.category == QLatin1StringView(category.id))
                m_presetPicker->addItem(presetTitle(preset), preset.id);
    }
    // The activated signal comes from the user's choice and not from setCurrentIndex(), so
    // refresh() can set the index without applying a preset. The m_refreshing test guards the same
    // path a second time.
    connect(m_presetPicker, &QComboBox::activated, this, [this](int index) {
        if (!m_refreshing)
            choosePreset(m_presetPicker->itemData(index).toString());
    });
    rows->addRow(QStringLiteral("Preset"), m_presetPicker);

    m_unitPicker = new QComboBox(form);
    m_unitPicker->setAccessibleName(QStringLiteral("Units"));
    const std::pair<const char*, const char*> units[] = {
        {"Millimetres (mm)", "mm"}, {"Centimetres (cm)", "cm"}, {"Inches (in)", "in"}, {"Pixels (px)", "px"}};
    for (const auto& [label, value] : units)
        m_unitPicker->addItem(QString::fromLatin1(label), QString::fromLatin1(value));
    connect(m_unitPicker, &QComboBox::activated, this, [this](int index) {
        if (!m_refreshing)
            changeUnit(m_unitPicker->itemData(index).toString());
    });
    rows->addRow(QStringLiteral("Units"), m_unitPicker);

    auto* sizeRow = new QWidget(form);
    auto* size = new QHBoxLayout(sizeRow);
    size->setContentsMargins(0, 0, 0, 0);
    // The limits are plain numbers in whatever unit is displayed: 20000 bounds millimetres and
    // pixels alike. The suffix is empty because the size fields, unlike the bleed field, stay in
    // place when the unit changes.
    m_widthField = valueField(QStringLiteral("Width"), {0.001, 20000}, QString(), m_width, sizeRow);
    size->addWidget(m_widthField, 1);
    m_swap = new QToolButton(sizeRow);
    m_swap->setIcon(symbolIcon(QStringLiteral("arrow.left.arrow.right"), palette().color(QPalette::WindowText), 14,
                               QStringLiteral("↔")));
    m_swap->setAutoRaise(true);
    m_swap->setToolTip(QStringLiteral("Swap width and height"));
    m_swap->setAccessibleName(QStringLiteral("Swap width and height"));
    connect(m_swap, &QToolButton::clicked, this, &PageSetupPanel::swapSize);
    size->addWidget(m_swap);
    m_heightField = valueField(QStringLiteral("Height"), {0.001, 20000}, QString(), m_height, sizeRow);
    size->addWidget(m_heightField, 1);
    rows->addRow(sizeRow);

    m_bleedRow = new QWidget(form);
    auto* bleedLayout = new QHBoxLayout(m_bleedRow);
    bleedLayout->setContentsMargins(0, 0, 0, 0);
    rows->addRow(m_bleedRow);
    // Needs the row's layout from just above, and must come before refresh(), which uses the field
    // without a null check.
    buildBleedField();

    if (!creating) {
        m_anchorPicker = new QComboBox(form);
        m_anchorPicker->setAccessibleName(QStringLiteral("Keep artwork anchored to"));
        m_anchorPicker->addItem(QStringLiteral("Top left"), QStringLiteral("top-left"));
        m_anchorPicker->addItem(QStringLiteral("Page centre"), QStringLiteral("center"));
        connect(m_anchorPicker, &QComboBox::activated, this,
                [this](int index) { m_anchor = m_anchorPicker->itemData(index).toString(); });
        rows->addRow(QStringLiteral("Keep artwork anchored to"), m_anchorPicker);
    }
    column->addWidget(form);

    auto* explanation = new QLabel(creating ? QStringLiteral("The new artboard opens alongside your existing pages.")
                                            : QStringLiteral("Artwork keeps its size. Anything outside the resized "
                                                             "page remains editable. You can undo this change."),
                                   this);
    explanation->setWordWrap(true);
    explanation->setFont(scaled(explanation->font(), 0.92, QFont::Normal));
    QPalette secondary = explanation->palette();
    secondary.setColor(QPalette::WindowText, secondaryColour(palette()));
    explanation->setPalette(secondary);
    column->addWidget(explanation);

    m_errorLabel = new QLabel(this);
    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The height is reserved even with no message, so the buttons below don't move when one
    // appears.
    m_errorLabel->setFixedHeight(36);
    m_errorLabel->setFont(scaled(m_errorLabel->font(), 0.92, QFont::Normal));
    QPalette red = m_errorLabel->palette();
    red.setColor(QPalette::WindowText, QColor(0xD7, 0x26, 0x1E));
    m_errorLabel->setPalette(red);
    column->addWidget(m_errorLabel);

    auto* buttons = new QHBoxLayout;
    auto* help = new BrevantHelpButton(BrevantHelp::Topic::pages, QStringLiteral("Help with page sizes"), this);
    help->setFixedSize(22, 22);
    buttons->addWidget(help);
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Inside a dialog a focused auto-default button takes the Enter key, which should stay with
    // the apply button.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &PageSetupPanel::dismiss);
    buttons->addWidget(cancel);
    m_apply = new QPushButton(creating ? QStringLiteral("Add Artboard") : QStringLiteral("Apply size"), this);
    m_apply->setDefault(true);
    connect(m_apply, &QPushButton::clicked, this, &PageSetupPanel::apply);
    buttons->addWidget(m_apply);
    column->addLayout(buttons);

    // Access can change while the sheet is open, and refresh() then updates the apply button.
    // Typed values survive, because refresh() reads only the panel's members for them and doesn't
    // load the page again.
    if (m_model)
        for (auto signal :
             {&EditorModel::liveChanged, &EditorModel::collaborationStatusChanged, &EditorModel::revisionChanged})
            connect(m_model, signal, this, &PageSetupPanel::refresh);
    // Has to come last, since refresh() touches the error label and the apply button.
    refresh();
}

void PageSetupPanel::install()
{
    // The mode is read from the model at the moment the panel is built, so newPageSetup must be
    // set before the sheet is shown. A null model gives the resize mode.
    EditorSheets::registerPanel(SheetKind::pageSetup, [](EditorModel* model, QWidget* parent) -> QWidget* {
        return new PageSetupPanel(model, model && model->newPageSetup(), parent);
    });
}

// Replaces the bleed field when the unit changes, because its suffix is given at construction.
// With an unchanged unit it returns early, which matters beyond saving work: typing a bleed runs
// refresh() from inside the field's own callback, and deleting the field there would destroy it
// while it is still running.
void PageSetupPanel::buildBleedField()
{
    if (m_bleedField && m_bleedField->options().suffix == m_unit)
        return;
    delete m_bleedField;
    m_bleedField = valueField(QStringLiteral("Bleed"), {0, 1000}, m_unit, m_bleed, m_bleedRow);
    m_bleedRow->layout()->addWidget(m_bleedField);
}

// Both callbacks keep a reference to the value and not a copy, so it must be a member of this
// panel; a local variable would be gone by the first edit. Each accepted number is stored first
// and then refresh() runs, so the preset picker follows it.
NumericField* PageSetupPanel::valueField(const QString& title, ValueRange range, const QString& suffix, double& value,
                                         QWidget* parent)
{
    return new NumericField(
        {title, range, suffix, std::nullopt, std::nullopt}, [&value] { return value; },
        [this, &value](double typed) {
            value = typed;
            refresh();
        },
        parent);
}

// The bleed takes no part in the match, so editing it alone leaves the same preset shown.
QString PageSetupPanel::matchedPreset() const { return PageSizing::presetID(m_reference, m_width, m_height, m_unit); }

// Order matters here: the reference and the unit are set before the bleed is converted, because
// the conversion reads both. When resizing, the reference keeps the page's own scale.
void PageSetupPanel::choosePreset(const QString& id)
{
    const QList<CanvasPreset>& all = CanvasPreset::all();
    const auto preset =
        std::find_if(all.begin(), all.end(), [&](const CanvasPreset& candidate) { return candidate.id == id; });
    if (preset == all.end())
        return;
    if (m_creating) {
        const bool pixels = preset->unit == u"px";
        // A pixel preset gets one page unit per pixel at its resolution: 300 dpi gives 300 / 25.4,
        // about 11.81 units per millimetre. Other presets use 2 units per millimetre.
        m_reference.insert(QStringLiteral("unitsPerMM"), pixels ? preset->resolution() / 25.4 : 2.0);
        m_reference.insert(QStringLiteral("dpi"), preset->resolution());
    }
    m_unit = preset->unit;
    m_width = preset->width;
    m_height = preset->height;
    // Goes from millimetres to page units and then to the display unit. With 2 units per
    // millimetre, a 3 mm bleed is 6 page units, and dividing by a factor of 2 for mm gives 3
    // again.
    m_bleed = preset->bleedMM() * PageSizing::unitsPerMM(m_reference) / PageSizing::factor(m_reference, m_unit);
    refresh();
}

void PageSetupPanel::changeUnit(const QString& unit)
{
    // A factor is the number of page units in one display unit, so the ratio keeps the physical
    // size. With factors of 2 for mm and 20 for cm the ratio is 0.1, and 210 mm becomes 21 cm. It
    // must be taken before m_unit is overwritten.
    const double ratio = PageSizing::factor(m_reference, m_unit) / PageSizing::factor(m_reference, unit);
    m_width *= ratio;
    m_height *= ratio;
    m_bleed *= ratio;
    m_unit = unit;
    refresh();
}

void PageSetupPanel::swapSize()
{
    std::swap(m_width, m_height);
    refresh();
}

// Copies the members into the controls, and is safe to call repeatedly because it changes none of
// the values. The name and background are left out, as their controls write to the members
// directly and nothing else changes them. An error stays visible through later edits until another
// apply() replaces or clears it.
void PageSetupPanel::refresh()
{
    m_refreshing = true;
    const int preset = m_presetPicker->findData(matchedPreset());
    // A result of -1 means that no item carries the id, and the picker then shows "Custom size".
    m_presetPicker->setCurrentIndex(preset >= 0 ? preset : 0);
    m_unitPicker->setCurrentIndex(std::max(0, m_unitPicker->findData(m_unit)));
    if (m_anchorPicker)
        m_anchorPicker->setCurrentIndex(std::max(0, m_anchorPicker->findData(m_anchor)));
    buildBleedField();
    m_widthField->refresh();
    m_heightField->refresh();
    m_bleedField->refresh();
    m_errorLabel->setText(m_error.value_or(QString()));
    m_apply->setEnabled(m_model && !m_model->readOnly());
    m_refreshing = false;
}

// Only reports the dismissal to EditorSheets; the panel neither hides nor deletes itself.
void PageSetupPanel::dismiss()
{
    if (m_model)
        EditorSheets::dismissed(*m_model, SheetKind::pageSetup);
}

// Checks access first, then for a resize that the page still exists and has the size it had at
// opening, and only then submits. A refusal leaves the sheet open with the fields as typed.
void PageSetupPanel::apply()
{
    if (!m_model)
        return;
    const auto fail = [this](const QString& message) {
        m_error = message;
        refresh();
    };
    if (m_model->readOnly())
        return fail(kViewOnly);
    if (!m_creating) {
        // Looked up afresh in the document, as the page may have been removed or marked deleted
        // since the sheet opened.
        const auto page = m_model->document().constFind(m_target);
        if (page == m_model->document().constEnd() || !page->isObject()
            || flag(page->toObject(), QLatin1StringView("deleted")))
            return fail(kGone);
        for (const char* key : {"width", "height", "unitsPerMM", "bleed"}) {
            const QLatin1StringView name(key);
            // A key missing on both sides reads as 0 twice and counts as unchanged. If the width
            // was 420 at opening and is 400 now, the resize is refused; a changed page name
            // doesn't matter.
            if (number(page->toObject(), name, 0) != number(m_original, name, 0))
                return fail(kChanged);
        }
    }
    // Width, height and bleed go out in the display unit, so the unit and the scale must travel
    // with them.
    QJsonObject settings{{QStringLiteral("width"), m_width},
                         {QStringLiteral("height"), m_height},
                         {QStringLiteral("bleed"), m_bleed},
                         {QStringLiteral("unit"), m_unit},
                         {QStringLiteral("anchor"), m_anchor},
                         {QStringLiteral("name"), m_name},
                         {QStringLiteral("unitsPerMM"), PageSizing::unitsPerMM(m_reference)}};
    if (m_creating) {
        const double dpi = number(m_reference, QLatin1StringView("dpi"), 0);
        // The resolution is sent only when it is a usable number; a missing one reads as 0 and the
        // key is left out.
        if (std::isfinite(dpi) && dpi > 0)
            settings.insert(QStringLiteral("dpi"), dpi);
        settings.insert(QStringLiteral("background"), m_background);
    }
    if (m_model->applyPageSetup(settings, m_target, m_creating, m_creating)) {
        m_error.reset();
        dismiss();
        return;
    }
    // The engine's refusal belongs to this sheet, not to the window's alert.
    m_error = m_model->errorMessage();
    // The message has been copied to m_error by now, so clearing it here doesn't lose the text
    // shown below.
    m_model->setErrorMessage(std::nullopt);
    refresh();
}

// The actions hold the model through a QPointer, so an item triggered after the model is gone does
// nothing.
void addPageMenuItems(QMenu& menu, EditorModel* model)
{
    QPointer<EditorModel> guarded = model;
    const QColor ink = menu.palette().color(QPalette::WindowText);
    QAction* addPage =
        menu.addAction(symbolIcon(QStringLiteral("doc.badge.plus"), ink, 14), QStringLiteral("Add Page"));
    QObject::connect(addPage, &QAction::triggered, &menu, [guarded] {
        if (!guarded)
            return;
        // Taken from the page that is current when the item is triggered, not when the menu was
        // built.
        const QJsonObject settings = PageSizing::initialSettings(PageSizing::setupReference(guarded->page()));
        guarded->applyPageSetup(settings, guarded->pageID(), true, false);
    });
    const auto retitle = [guarded, addPage] {
        if (guarded)
            addPage->setText(menuText(QStringLiteral("Add Page · ") + PageSizing::caption(guarded->page())));
    };
    retitle();
    // The current page can change between two openings, so the title is renewed before each one.
    // Using the action as context ends the connection when the action is destroyed.
    QObject::connect(&menu, &QMenu::aboutToShow, addPage, retitle);
    menu.addSeparator();
    for (const Category& category : kCategories) {
        QMenu* formats = menu.addMenu(symbolIcon(QString::fromLatin1(category.symbol), ink, 14),
                                      QString::fromLatin1(category.submenu));
        for (const CanvasPreset& preset : CanvasPreset::all()) {
            if (preset.category != QLatin1StringView(category.id))
                continue;
            // The preset is captured by value, so the action doesn't depend on the loop's
            // reference.
            formats->addAction(menuText(presetTitle(preset)), formats, [guarded, preset] {
                if (guarded)
                    guarded->addArtboard(preset);
            });
        }
    }
    // Tested while the menu is built, so the panel must be registered through install() before
    // that for the item to appear.
    if (EditorSheets::has(SheetKind::pageSetup)) {
        QAction* custom = menu.addAction(symbolIcon(QStringLiteral("slider.horizontal.3"), ink, 14),
                                         QStringLiteral("Custom Artboard…"));
        QObject::connect(custom, &QAction::triggered, &menu, [guarded] {
            if (!guarded)
                return;
            // Set before the sheet is shown, because the panel factory reads it to choose between
            // a new artboard and a resize.
            guarded->setNewPageSetup(true);
            guarded->setShowPageSetup(true);
        });
    }
}

} // namespace brevant
