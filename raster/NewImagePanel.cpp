/*
 * Builds the form and keeps the size picker, the two side fields and the create button in step.
 * Choosing a preset writes both fields, typing in a field turns the picker to "custom", and a
 * change of either text runs refresh, which settles the hint and the button. Changes of the model
 * lead to refresh as well, through m_refreshSoon. Creating tests everything once more, adds the
 * image, and dismisses the sheet before opening the image for painting; a failure keeps the sheet
 * open with a message.
 */
#include "raster/NewImagePanel.h"

#include "model/EditorModel.h"
#include "raster/NewImage.h"
#include "raster/PixelEditing.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace brevant {

namespace {

// One entry of the size picker. The picker is filled in the order of kPresets, so its row number
// is also the index into that table; a width of 0 marks the entry that sets no sides.
struct Preset {
    const char* tag;
    const char* label;
    int width;
    int height;
};

// "custom" keeps the sides as they are.
constexpr Preset kPresets[] = {
    {"square", "Square \u2014 2048 \u00d7 2048", 2048, 2048},
    {"landscape", "Landscape \u2014 3840 \u00d7 2160", 3840, 2160},
    {"print", "A4 at 300 ppi \u2014 2480 \u00d7 3508", 2480, 3508},
    {"custom", "Custom", 0, 0},
};

QLabel* secondary(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QLabel* red(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: #D70015;"));
    label->hide();
    return label;
}

// Whole numbers in the user's locale, without group separators, which the field's own text
// must not carry either.
QLocale sideLocale()
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

QLineEdit* sideField(const QString& accessibleName, int value, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setAccessibleName(accessibleName);
    // The validator lets any number of digits through so that an out-of-range side shows the
    // hint instead of being silently refused.
    auto* validator = new QIntValidator(-999999999, 999999999, field);
    // The validator, the text written into the field and sideOf use the same locale, so a number
    // put in by toString reads back as itself.
    validator->setLocale(sideLocale());
    field->setValidator(validator);
    field->setText(sideLocale().toString(value));
    field->setAlignment(Qt::AlignRight);
    field->setMaximumWidth(96);
    return field;
}

// An empty field or a lone minus sign gives none. 0 and negative numbers do parse and are turned
// down later by validSide.
std::optional<qint64> sideOf(const QLineEdit* field)
{
    bool ok = false;
    const qint64 value = sideLocale().toLongLong(field->text().trimmed(), &ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

NewImagePanel::NewImagePanel(EditorModel* model, std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), m_model(model), m_dismiss(std::move(dismiss))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);

    auto* title = new QLabel(QStringLiteral("New Image"), this);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.45);
    titleFont.setBold(true);
    title->setFont(titleFont);
    column->addWidget(title);

    auto* form = new QFormLayout;
    m_name = new QLineEdit(QStringLiteral("Untitled Image"), this);
    m_name->setAccessibleName(QStringLiteral("Name"));
    form->addRow(QStringLiteral("Name"), m_name);
    m_preset = new QComboBox(this);
    m_preset->setAccessibleName(QStringLiteral("Size"));
    for (const Preset& preset : kPresets)
        m_preset->addItem(QString::fromUtf8(preset.label), QString::fromLatin1(preset.tag));
    form->addRow(QStringLiteral("Size"), m_preset);
    auto* sides = new QHBoxLayout;
    sides->setAlignment(Qt::AlignVCenter);
    // 2048 × 2048 repeats the first preset, which the picker takes as current once it has items.
    // No signal is connected yet, so presetChosen has not filled the fields.
    m_width = sideField(QStringLiteral("Image width"), 2048, this);
    m_height = sideField(QStringLiteral("Image height"), 2048, this);
    sides->addWidget(new QLabel(QStringLiteral("Width"), this));
    sides->addWidget(m_width);
    sides->addWidget(secondary(QStringLiteral("\u00d7"), this));
    sides->addWidget(new QLabel(QStringLiteral("Height"), this));
    sides->addWidget(m_height);
    sides->addWidget(secondary(QStringLiteral("px"), this));
    sides->addStretch(1);
    form->addRow(sides);
    column->addLayout(form);

    column->addWidget(secondary(QStringLiteral("Transparent background \u00b7 One editable paint layer"), this));
    m_hint = red(this);
    m_hint->setText(invalidSizeText);
    column->addWidget(m_hint);
    m_messageLabel = red(this);
    column->addWidget(m_messageLabel);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // In a dialog an auto-default button takes over Return while it has the focus; with that off,
    // Return still goes to the create button.
    m_cancel->setAutoDefault(false);
    m_create = new QPushButton(QStringLiteral("Create && Paint"), this);
    m_create->setDefault(true);
    m_create->setAutoDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_create);
    column->addLayout(buttons);

    connect(m_preset, &QComboBox::currentIndexChanged, this, &NewImagePanel::presetChosen);
    // textEdited comes from the user's typing alone, while textChanged also follows setText. A
    // preset's numbers therefore reach refresh without counting as an edit.
    connect(m_width, &QLineEdit::textEdited, this, &NewImagePanel::sideEdited);
    connect(m_height, &QLineEdit::textEdited, this, &NewImagePanel::sideEdited);
    connect(m_width, &QLineEdit::textChanged, this, &NewImagePanel::refresh);
    connect(m_height, &QLineEdit::textChanged, this, &NewImagePanel::refresh);
    // Escape rejects the dialog around the sheet; a plain widget closes through the button.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_dismiss)
            m_dismiss();
    });
    connect(m_create, &QPushButton::clicked, this, &NewImagePanel::create);
    // The panel can be built without a model; refresh then keeps the create button disabled.
    if (m_model)
        connect(m_model, &EditorModel::willChange, this, [this] { m_refreshSoon.request(); });
    // No signal has fired yet, so the button gets its first state here.
    refresh();
}

// The width stays 440 whatever the layout would ask for; the height is the layout's own, up to
// 10000.
QSize NewImagePanel::sizeHint() const { return QSize(440, QWidget::sizeHint().height()).boundedTo({520, 10000}); }

QString NewImagePanel::preset() const { return m_preset->currentData().toString(); }

// An unknown tag leaves the picker as it is, since findData gives -1 for it.
void NewImagePanel::choosePreset(const QString& tag)
{
    const int index = m_preset->findData(tag);
    if (index >= 0)
        m_preset->setCurrentIndex(index);
}

// Hides QWidget::width(): inside this class a bare width() is the typed side, and the widget's own
// extent needs the qualified name. The same holds for height().
std::optional<qint64> NewImagePanel::width() const { return sideOf(m_width); }

std::optional<qint64> NewImagePanel::height() const { return sideOf(m_height); }

void NewImagePanel::presetChosen(int index)
{
    if (index < 0 || index >= int(std::size(kPresets)) || kPresets[index].width == 0)
        return;
    // Each setText runs refresh by itself, so going from square to landscape passes through 3840 ×
    // 2048. While the flag is set, sideEdited leaves the picker on the chosen preset.
    m_settingSize = true;
    m_width->setText(sideLocale().toString(kPresets[index].width));
    m_height->setText(sideLocale().toString(kPresets[index].height));
    m_settingSize = false;
}

void NewImagePanel::sideEdited()
{
    if (m_settingSize)
        return;
    // Switching to "custom" calls presetChosen, which returns at the width of 0, so the typed
    // digits stay. Typing the exact sides of a preset does not bring that preset back.
    choosePreset(QStringLiteral("custom"));
}

void NewImagePanel::refresh()
{
    const std::optional<qint64> w = width();
    const std::optional<qint64> h = height();
    // Both sides must be present before they are dereferenced. 1 and 131072 pass; an empty field,
    // 0 or 131073 brings up the hint.
    const bool valid = w && h && NewImage::validSide(*w) && NewImage::validSide(*h);
    m_hint->setVisible(!valid);
    m_messageLabel->setText(m_message);
    m_messageLabel->setVisible(!m_message.isEmpty());
    // The hint speaks of the sides alone: with valid sides and a model that cannot take an image
    // now, the button is disabled and no hint shows.
    m_create->setEnabled(valid && m_model && canCreateImageCanvas(*m_model));
}

void NewImagePanel::create()
{
    // The model may have changed since the last refresh, so the button's state is renewed before
    // it is relied on. Once it is enabled, both sides are known to hold values that fit an int.
    refresh();
    if (!m_create->isEnabled() || !m_model)
        return;
    const std::optional<QString> id = createImageCanvas(*m_model, m_name->text(), int(*width()), int(*height()));
    if (!id) {
        // The failure belongs to the sheet, not to the window's alert.
        m_message = m_model->errorMessage().value_or(failedText);
        // Cleared only after its text has been taken over. failedText stands in when creation was
        // refused without a message.
        m_model->setErrorMessage(std::nullopt);
        refresh();
        return;
    }
    // Dismissing may destroy this panel, so the model is held in a local and no member is touched
    // afterwards. The QPointer turns null if the model goes too.
    const QPointer<EditorModel> model = m_model;
    if (m_dismiss)
        m_dismiss();
    if (model)
        beginPixelEditing(*model, *id, false);
}

} // namespace brevant
