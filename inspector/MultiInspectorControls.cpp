/*
 * Turns the section records of MultiInspectorEngine into editable widgets and sends edits back
 * through applyMultiProperty. Model signals start a zero-interval timer whose timeout runs
 * rebuild(); that finds or makes a Section by identity, and a Section does the same for its Rows
 * by field key, so a focused or dragged control outlives a refresh. The free functions in
 * MultiInspector work out kinds, values, captions and order from the JSON without touching
 * widgets. MultiNumberBinding and MultiTextEdit hold a draft while an edit runs, so that arriving
 * records do not overwrite it. Widgets whose key did not come up in a pass are deleted at its end.
 */
#include "inspector/MultiInspectorControls.h"

#include "core/NodeAccess.h"
#include "inspector/GradientStopsControl.h"
#include "inspector/InspectorFontPicker.h"
#include "inspector/InspectorRows.h"
#include "inspector/InspectorSection.h"
#include "inspector/NumericField.h"
#include "inspector/StrokeStyleControls.h"
#include "inspector/MultiInspectorEngine.h"
#include "layers/LayerEffects.h"
#include "model/EditingOperations.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <string_view>

namespace brevant {

namespace MultiInspector {

namespace {
// Section::update compares the title with the same word, written out there, to show the constrain
// box; the two must stay equal.
const QString kTransform = QStringLiteral("Transform");
// The order matters: Section::update labels the fields of pair i with entries 2i and 2i + 1 of its
// compact titles. Another pair needs two more titles there and its keys in the skip test of
// rows().
constexpr std::array<std::pair<const char*, const char*>, 2> kPairs{{{"x", "y"}, {"width", "height"}}};

QString key(const QJsonObject& field) { return text(field, QLatin1StringView("key")); }
} // namespace

// An absent or unknown type becomes a text row. A new kind needs a branch here as well as cases in
// Row's constructor and Row::update.
RowKind kind(const QJsonObject& field)
{
    const QString type = text(field, QLatin1StringView("type"));
    if (type == u"number")
        return RowKind::number;
    if (type == u"choice")
        return RowKind::choice;
    if (type == u"bool")
        return RowKind::boolean;
    if (type == u"font")
        return RowKind::font;
    if (type == u"color")
        return RowKind::colour;
    return RowKind::text;
}

// Presence decides, not content: a stored JSON null still hides the fallback. With neither key the
// result is an empty string, which number rows read as 0.
QJsonValue shownValue(const QJsonObject& field)
{
    if (field.contains(QLatin1StringView("value")))
        return field.value(QLatin1StringView("value"));
    if (field.contains(QLatin1StringView("fallback")))
        return field.value(QLatin1StringView("fallback"));
    return QString();
}

QString textForm(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    // Shortest form that reads back as the same double, so 0.1 gives "0.1". Choice tags and the
    // selected value both pass through here, which lets a numeric option match a numeric value.
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // Null, arrays and objects have no text form and give a null string.
    return {};
}

// For example "design|Transform". MultiInspectorControls::section() builds the same string by
// hand, so a change of format must be made in both.
QString sectionIdentity(const QString& mode, const QJsonObject& section)
{
    return mode + u'|' + text(section, QLatin1StringView("title"));
}

// The field that switches the whole section, such as one keyed "shadow_enabled". The first match
// in record order wins; with no match the section gets a plain fold instead of a check box.
std::optional<QJsonObject> sectionSwitch(const QJsonObject& section)
{
    for (const QJsonValue& value : section.value(QLatin1StringView("fields")).toArray()) {
        const QJsonObject field = value.toObject();
        const QString k = key(field);
        if (k == u"fillEnabled" || k == u"strokeEnabled" || k.endsWith(u"_enabled"))
            return field;
    }
    return std::nullopt;
}

// Sorts a section's fields into what the layout needs. Fields that count no layers and the
// excluded key, which is the switch already shown as the header, are dropped; if nothing remains,
// the result has neither caption nor pairs.
Rows rows(const QJsonObject& section, const QString& excluding, qsizetype selectedDesignLayers)
{
    Rows out;
    QList<QJsonObject> visible;
    for (const QJsonValue& value : section.value(QLatin1StringView("fields")).toArray()) {
        const QJsonObject field = value.toObject();
        if (number(field, QLatin1StringView("count"), 0) > 0 && key(field) != excluding)
            visible.append(field);
    }
    if (visible.isEmpty())
        return out;
    // The first visible field speaks for the whole section: a count of 2 with 3 layers selected
    // gives "Applies to 2 of 3 selected layers", while 3 of 3 gives no caption. The finite test
    // comes before the cast because converting an infinity or NaN to an integer is undefined.
    const double count = number(visible.first(), QLatin1StringView("count"), 0);
    if (std::isfinite(count) && qsizetype(count) < selectedDesignLayers)
        out.caption =
            QStringLiteral("Applies to %1 of %2 selected layers").arg(qsizetype(count)).arg(selectedDesignLayers);
    const bool transform = text(section, QLatin1StringView("title")) == kTransform;
    const auto find = [&](const char* k) -> std::optional<QJsonObject> {
        for (const QJsonObject& field : std::as_const(visible))
            if (key(field) == QLatin1StringView(k))
                return field;
        return std::nullopt;
    };
    // Both pairs are added even when a field is missing, which leaves an empty optional in its
    // place. Skipping a pair would shift the indexes, and width would be labelled "X".
    if (transform)
        for (const auto& [first, second] : kPairs)
            out.pairs.append({find(first), find(second)});
    for (const QJsonObject& field : std::as_const(visible)) {
        const QString k = key(field);
        // These four are already in the pairs and would otherwise show twice.
        if (transform && (k == u"x" || k == u"y" || k == u"width" || k == u"height"))
            continue;
        out.fields.append(field);
    }
    return out;
}

// The "Mixed" item leads the list only while the values differ. Options are arrays of tag and
// label; shorter entries are skipped.
QList<std::pair<QString, QString>> choiceItems(const QJsonObject& field)
{
    QList<std::pair<QString, QString>> items;
    if (flag(field, QLatin1StringView("mixed")))
        items.append({mixedTag, QStringLiteral("Mixed")});
    for (const QJsonValue& entry : field.value(QLatin1StringView("options")).toArray()) {
        const QJsonArray option = entry.toArray();
        if (option.size() >= 2)
            items.append({textForm(option[0]), textForm(option[1])});
    }
    return items;
}

// Tests the same flag as choiceItems(), so the mixed tag is selected only when the menu has an
// item for it.
QString choiceSelection(const QJsonObject& field)
{
    return flag(field, QLatin1StringView("mixed")) ? mixedTag : textForm(shownValue(field));
}

} // namespace MultiInspector

// Number binding ------------------------------------------------------------------------

MultiNumberBinding::MultiNumberBinding(EditorModel* model, QString mode) : m_model(model), m_mode(std::move(mode)) { }

// Balances the beginNumericScrub() of sliderEditing(). A Row holds its binding by value, so
// deleting the row during a rebuild gets here.
MultiNumberBinding::~MultiNumberBinding()
{
    // A row that goes away mid-drag ends the scrub as the release would.
    if (m_tracking && m_model)
        m_model->endNumericScrub(QStringLiteral("Change selection ") + m_title);
}

// The value in shown units: a stored 0.5 with scale 100 reads as 50. A draft was given to set() in
// shown units already and is therefore not scaled again.
double MultiNumberBinding::value() const
{
    if (m_draft)
        return *m_draft;
    // A target without a stored value shows the property's fallback (opacity 1 is 100 %).
    const QJsonValue shown = MultiInspector::shownValue(m_field);
    return (shown.isDouble() ? shown.toDouble() : 0) * number(m_field, QLatin1StringView("scale"), 1);
}

// Takes shown units and passes them on unscaled, together with the field's key and the mode.
void MultiNumberBinding::set(double value)
{
    const QString param = text(m_field, QLatin1StringView("param"));
    // Counts must be whole before both the draft and the model get them: 5.4 becomes 5, so the
    // slider shows the number that was applied.
    if (param == u"sides" || param == u"points")
        value = std::round(value); // halves away from zero
    // During a drag the record may lag behind the slider; the draft keeps value() at the dragged
    // position.
    if (m_tracking)
        m_draft = value;
    if (m_model)
        applyMultiProperty(*m_model, text(m_field, QLatin1StringView("key")), value, m_mode, m_constrain);
}

void MultiNumberBinding::sliderEditing(bool started)
{
    if (!m_model)
        return;
    // A repeated start while tracking opens no second scrub.
    if (started && !m_tracking)
        m_model->beginNumericScrub();
    m_tracking = started;
    if (!started) {
        // Dropped before the scrub ends, so that value() reads the record again from here on.
        m_draft.reset();
        m_model->endNumericScrub(QStringLiteral("Change selection ") + m_title);
    }
}

// Text rule -----------------------------------------------------------------------------

QString MultiTextEdit::shown(const QString& value, bool mixed) const
{
    // While the field has focus the draft wins over the record, so a refresh cannot replace
    // half-typed text.
    if (m_focused)
        return m_draft;
    return mixed ? QString() : value;
}

// Starts a draft from the record, or from nothing when the values differ. Since it is not dirty
// yet, entering and leaving a mixed field without typing applies nothing and the layers keep their
// different values.
void MultiTextEdit::focusIn(const QString& value, bool mixed)
{
    m_focused = true;
    m_draft = mixed ? QString() : value;
    m_dirty = false;
}

void MultiTextEdit::edit(const QString& text)
{
    m_draft = text;
    m_dirty = true;
}

// Both Return and the loss of focus end up here; the dirty flag makes the second one do nothing
// unless more was typed in between.
void MultiTextEdit::submit()
{
    if (!m_dirty)
        return;
    // Cleared before the callback, so that a focus loss set off by applying does not apply the
    // same draft again.
    m_dirty = false;
    m_apply(m_draft);
}

void MultiTextEdit::focusOut()
{
    // Cleared first, so that shown() no longer returns the draft if applying leads back to it.
    m_focused = false;
    submit();
}

// Widgets -------------------------------------------------------------------------------

namespace {

using MultiInspector::RowKind;

// Deletes the widgets whose identity is no longer shown.
template <typename Widget> void dropOthers(QHash<QString, Widget*>& widgets, const QSet<QString>& kept)
{
    for (auto it = widgets.begin(); it != widgets.end();) {
        if (kept.contains(it.key())) {
            ++it;
            continue;
        }
        // Deleted at once rather than later, so no entry outlives its widget. erase() returns the
        // next entry, which keeps the loop valid.
        delete it.value();
        it = widgets.erase(it);
    }
}

// One property row; its controls follow the record's type and keep their state while the
// row's key stays.
class Row : public QWidget {
public:
    // The kind is fixed for the row's life; Section::row() replaces the row when the record's type
    // changes. Number and choice rows get their control only in update(), because its options come
    // from the record and may change.
    Row(EditorModel* model, const QString& mode, const QJsonObject& field, QWidget* parent)
        : QWidget(parent),
          m_model(model),
          m_mode(mode),
          m_kind(MultiInspector::kind(field)),
          m_number(model, mode),
          m_text([this](const QString& value) { apply(value); })
    {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        m_title = new QLabel(this);
        layout->addWidget(m_title);
        switch (m_kind) {
        case RowKind::number: break; // the field follows the record's options (showNumber)
        case RowKind::choice: break; // the menu follows the record's options (showChoice)
        case RowKind::boolean:
            m_check = new QCheckBox(this);
            layout->addWidget(m_check);
            // clicked comes from the user only, so update() setting the state applies nothing. A
            // click on a mixed box moves it from partly checked to checked and so applies true to
            // the selection.
            connect(m_check, &QCheckBox::clicked, this, [this] { apply(m_check->checkState() == Qt::Checked); });
            break;
        case RowKind::colour:
            m_colour = new QPushButton(this);
            layout->addWidget(m_colour);
            connect(m_colour, &QPushButton::clicked, this, [this] {
                const QColor chosen = QColorDialog::getColor(QColor::fromString(m_shownColour), this, m_title->text());
                // A cancelled dialog returns an invalid colour, and nothing is applied.
                if (chosen.isValid())
                    apply(colourText(chosen));
            });
            break;
        case RowKind::font:
            m_family = new InspectorFontPicker(model, this);
            layout->addWidget(m_family);
            break;
        case RowKind::text:
            m_line = new QLineEdit(this);
            // QLineEdit has no signal for gaining focus, so the draft is started and ended from
            // the filtered focus events.
            m_line->installEventFilter(this);
            layout->addWidget(m_line);
            // textEdited leaves out setText(), so a refresh of the shown text never marks the
            // draft dirty.
            connect(m_line, &QLineEdit::textEdited, this, [this](const QString& value) { m_text.edit(value); });
            connect(m_line, &QLineEdit::returnPressed, this, [this] { m_text.submit(); });
            break;
        }
    }

    // The line edit is a child and is deleted after this body and the members, so the filter comes
    // off while m_text still exists. A draft not submitted by then goes with the row.
    ~Row() override
    {
        if (m_line)
            m_line->removeEventFilter(this);
    }

    RowKind kind() const { return m_kind; }

    // Brings the row up to date with a new record. The record is stored first because the
    // callbacks of the number field and the menu read m_field and m_number when they are called,
    // not when they are made. An empty compact title means the record's own title is used.
    void update(const QJsonObject& field, const QString& compactTitle, bool constrain)
    {
        m_field = field;
        m_number.setField(field);
        m_number.setConstrain(constrain);
        m_constrain = constrain;
        const QString title = compactTitle.isEmpty() ? text(field, QLatin1StringView("title")) : compactTitle;
        m_title->setText(title);
        m_number.setTitle(title);
        const bool mixed = flag(field, QLatin1StringView("mixed"));
        const QJsonValue value = MultiInspector::shownValue(field);
        switch (m_kind) {
        case RowKind::number: showNumber(field); break;
        case RowKind::choice: showChoice(field); break;
        case RowKind::boolean: {
            const QSignalBlocker blocker(m_check);
            m_check->setText(title);
            m_title->hide();
            // Three states only while the values differ. On a uniform box a click would otherwise
            // stop at partly checked, which the click handler reads as false.
            m_check->setTristate(mixed);
            m_check->setCheckState(mixed ? Qt::PartiallyChecked : value.toBool() ? Qt::Checked : Qt::Unchecked);
            break;
        }
        case RowKind::colour:
            // Mixed colours show no one colour of them: the swatch says "Mixed" instead.
            m_shownColour = colourText(MultiInspector::textForm(value), QStringLiteral("#203B30"));
            // m_shownColour keeps a real colour even when the button says "Mixed", because the
            // colour dialog opens on it.
            m_colour->setText(mixed ? QStringLiteral("Mixed") : m_shownColour);
            break;
        case RowKind::font:
            m_title->hide();
            m_family->setFamily(mixed ? QStringLiteral("Mixed") : MultiInspector::textForm(value));
            break;
        case RowKind::text:
            m_line->setPlaceholderText(mixed ? QStringLiteral("Mixed") : QString());
            // A focused line edit is left alone, which keeps the typed text and the cursor through
            // a rebuild.
            if (!m_text.focused())
                m_line->setText(m_text.shown(MultiInspector::textForm(value), mixed));
            break;
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_line && event->type() == QEvent::FocusIn)
            m_text.focusIn(MultiInspector::textForm(MultiInspector::shownValue(m_field)),
                           flag(m_field, QLatin1StringView("mixed")));
        else if (watched == m_line && event->type() == QEvent::FocusOut)
            m_text.focusOut();
        // The event is not consumed; the line edit still needs it for its own focus handling.
        return QWidget::eventFilter(watched, event);
    }

private:
    void apply(const QJsonValue& value)
    {
        // The pointer clears itself when the model is destroyed, so a late edit is dropped.
        if (m_model)
            applyMultiProperty(*m_model, text(m_field, QLatin1StringView("key")), value, m_mode, m_constrain);
    }

    // The menu is made again when its items change (the "Mixed" item comes and goes).
    void showChoice(const QJsonObject& field)
    {
        m_title->hide();
        const QList<std::pair<QString, QString>> items = MultiInspector::choiceItems(field);
        const QString title = text(field, QLatin1StringView("title"));
        // An unchanged menu is kept and only refreshed. Its callbacks look up m_field afresh, so a
        // new selection needs no new menu, whereas items and title are fixed when it is made.
        if (!m_menu || items != m_items || m_menu->titleLabel()->text() != title) {
            delete m_menu;
            QList<InspectorMenu::Choice> choices;
            for (const auto& [tag, label] : items)
                choices.append({tag, label});
            m_menu = new InspectorMenu(
                title, choices, [this] { return MultiInspector::choiceSelection(m_field); },
                [this](const QString& tag) {
                    // "Mixed" describes the state and is not a value; choosing it changes nothing.
                    if (tag != MultiInspector::mixedTag)
                        apply(tag);
                },
                this);
            layout()->addWidget(m_menu);
            m_items = items;
        }
        m_menu->refresh();
    }

    // Keeps the numeric field while its title, range, suffix and the presence of a slider stay the
    // same, and makes a new one otherwise. Reuse matters during a drag: each step may trigger a
    // rebuild, and deleting the field would take the slider out from under the pointer.
    void showNumber(const QJsonObject& field)
    {
        m_title->hide();
        NumericField::Options options;
        options.title = m_title->text();
        options.range = {number(field, QLatin1StringView("min"), -20000),
                         number(field, QLatin1StringView("max"), 20000)};
        // A record may name its unit; a percentage scale otherwise reads as "%".
        options.suffix = field.contains(QLatin1StringView("unit"))             ? text(field, QLatin1StringView("unit"))
                         : number(field, QLatin1StringView("scale"), 1) == 100 ? QStringLiteral("%")
                                                                               : QString();
        const QJsonArray range = field.value(QLatin1StringView("slider")).toArray();
        std::optional<NumericField::Slider> slider;
        // A slider needs two ascending bounds: [0, 100] gives one, [5, 5] or a single number gives
        // none and leaves just the field.
        if (range.size() >= 2 && range[1].toDouble() > range[0].toDouble())
            slider = NumericField::Slider{[this] { return m_number.value(); },
                                          [this](double value) { m_number.set(value); },
                                          ValueRange{range[0].toDouble(), range[1].toDouble()}, 1,
                                          [this](bool started) { m_number.sliderEditing(started); }};
        const bool same = m_numeric && m_numeric->options().title == options.title
                          && m_numeric->options().range == options.range
                          && m_numeric->options().suffix == options.suffix && bool(m_numeric->slider()) == bool(slider);
        if (!same) {
            delete m_numeric;
            m_numeric = new NumericField(
                options, [this] { return m_number.value(); }, [this](double value) { m_number.set(value); }, this,
                slider);
            // During a drag there is one draft for the whole selection, so the field shows that
            // number even while the record still says mixed.
            m_numeric->setMixed([this] { return flag(m_field, QLatin1StringView("mixed")) && !m_number.tracking(); });
            layout()->addWidget(m_numeric);
        }
        m_numeric->refresh();
    }

    QPointer<EditorModel> m_model;
    QString m_mode;
    RowKind m_kind;
    QJsonObject m_field;
    bool m_constrain = false;
    MultiNumberBinding m_number;
    MultiTextEdit m_text;
    QLabel* m_title = nullptr;
    NumericField* m_numeric = nullptr;
    InspectorMenu* m_menu = nullptr;
    // The items the present menu was made with, for the comparison in showChoice().
    QList<std::pair<QString, QString>> m_items;
    QCheckBox* m_check = nullptr;
    QPushButton* m_colour = nullptr;
    QString m_shownColour;
    InspectorFontPicker* m_family = nullptr;
    QLineEdit* m_line = nullptr;
};

} // namespace

// One section of records under its identity; rows keep their state while their keys do.
class MultiInspectorControls::Section : public QWidget {
public:
    // Makes the fixed parts once; update() decides which of them show and where they sit.
    // Everything under the switch belongs to m_body, so the whole content can move between the
    // section itself and a fold by giving one widget a new parent.
    Section(MultiInspectorControls& owner, QWidget* parent) : QWidget(parent), m_owner(owner)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        m_switch = new QCheckBox(this);
        layout->addWidget(m_switch);
        m_body = new QWidget(this);
        m_bodyLayout = new QVBoxLayout(m_body);
        m_bodyLayout->setContentsMargins(15, 0, 0, 0);
        layout->addWidget(m_body);
        m_caption = new QLabel(m_body);
        m_convert = new QPushButton(QStringLiteral("Convert to Path"), m_body);
        m_convert->setToolTip(
            QStringLiteral("Keep the outline and edit individual points instead of shape parameters."));
        m_constrain = new QCheckBox(QStringLiteral("Constrain proportions"), m_body);
        m_stopsCaption = new QLabel(
            QStringLiteral("Mixed colour stops. Editing the ramp applies its stops to all selected gradients."),
            m_body);
        m_stopsCaption->setWordWrap(true);
        connect(m_switch, &QCheckBox::clicked, this, [this] {
            if (m_owner.m_model && m_switchField)
                applyMultiProperty(*m_owner.m_model, text(*m_switchField, QLatin1StringView("key")),
                                   m_switch->checkState() == Qt::Checked, m_owner.m_mode, false);
        });
        connect(m_convert, &QPushButton::clicked, this, [this] {
            if (ContextMenuFeatures* features = EditingServices::contextMenuFeatures(); features && m_owner.m_model)
                features->vectorEdit(*m_owner.m_model, QStringLiteral("convert"));
        });
        // toggled also reports changes made in code, so update() blocks it when copying the
        // owner's state.
        connect(m_constrain, &QCheckBox::toggled, this, [this](bool on) { m_owner.setConstrain(on); });

        // A section of one layer effect: reset or remove it on every layer that has it.
        m_effectHeader = new QWidget(m_body);
        auto* header = new QHBoxLayout(m_effectHeader);
        header->setContentsMargins(0, 0, 0, 0);
        header->addStretch();
        for (const auto& [label, action] : {std::pair{"Reset", "reset"}, std::pair{"Remove", "remove"}}) {
            auto* button = new QPushButton(QString::fromLatin1(label), m_effectHeader);
            button->setObjectName(QString::fromLatin1(label));
            // Compared as text: a plain comparison of two character pointers would compare their
            // addresses.
            if (action == std::string_view("remove"))
                button->setProperty("destructive", true);
            header->addWidget(button);
            connect(button, &QPushButton::clicked, this, [this, action] {
                // Looked up at the click, so the button acts on the effect that the last update()
                // stored.
                const LayerEffect* effect = LayerEffect::named(m_effect);
                if (m_owner.m_model && effect)
                    m_owner.m_model->changeEffect(*effect, QString::fromLatin1(action));
            });
        }
    }

    // Applies a record in a fixed order: header form, enabled state, then the content laid out
    // anew, and last the removal of rows and lines that were not used.
    void update(const QJsonObject& section)
    {
        EditorModel* model = m_owner.m_model;
        const QString title = text(section, QLatin1StringView("title"));
        m_switchField = MultiInspector::sectionSwitch(section);
        m_switch->setVisible(bool(m_switchField));
        const bool editable = model && !model->readOnly();
        bool bodyEnabled = true;
        if (m_switchField) {
            const bool mixed = flag(*m_switchField, QLatin1StringView("mixed"));
            const bool on = flag(*m_switchField, QLatin1StringView("value"));
            const QSignalBlocker blocker(m_switch);
            m_switch->setText(title);
            m_switch->setTristate(mixed);
            m_switch->setCheckState(mixed ? Qt::PartiallyChecked : on ? Qt::Checked : Qt::Unchecked);
            // Mixed counts as on, since some of the layers have the effect and their settings must
            // stay reachable.
            bodyEnabled = on || mixed;
            // The section had no switch until now. The body is moved out before the fold is
            // deleted, because deleting a parent widget deletes its children, rows and all.
            if (m_plain) {
                m_body->setParent(this);
                layout()->addWidget(m_body);
                delete m_plain;
                m_plain = nullptr;
            }
            // A read-only document disables the section with its switch; children of a disabled
            // parent stay disabled whatever m_body's own state says.
            setEnabled(editable);
        } else {
            if (!m_plain) {
                // Folded at first when the engine marks the section as detail; the
                // window's choice for the title wins once made.
                m_plain = new InspectorSection(title, false, !flag(section, QLatin1StringView("detail")), this);
                layout()->addWidget(m_plain);
                m_plain->addRow(m_body);
                // Qt hides a widget that is given a new parent until it is shown again.
                m_body->show();
            }
            m_plain->setRowsEnabled(editable);
        }
        m_body->setEnabled(bodyEnabled);

        // Take every row out, then lay them again in the records' order.
        while (QLayoutItem* item = m_bodyLayout->takeAt(0))
            delete item;
        const MultiInspector::Rows rows =
            MultiInspector::rows(section, m_switchField ? text(*m_switchField, QLatin1StringView("key")) : QString(),
                                 model ? model->designSelectionIDs().size() : 0);
        // Collects row keys and line identities in one set, which both clean-ups at the end use.
        // Lines are named "pair|0" and "pair|1" to keep them apart from field keys.
        QSet<QString> kept;
        m_effect = text(section, QLatin1StringView("effect"));
        // An empty or unknown name finds no effect, and the Reset and Remove buttons stay hidden.
        const bool effect = LayerEffect::named(m_effect) != nullptr;
        m_effectHeader->setVisible(effect);
        if (effect)
            m_bodyLayout->addWidget(m_effectHeader);
        m_caption->setVisible(bool(rows.caption));
        if (rows.caption) {
            m_caption->setText(*rows.caption);
            m_bodyLayout->addWidget(m_caption);
        }
        static const std::array<const char*, 4> compact{"X", "Y", "W", "H"};
        for (qsizetype i = 0; i < rows.pairs.size(); ++i) {
            const QString identity = QStringLiteral("pair|%1").arg(i);
            // A reference into the hash, valid only until the hash grows. The rest of this pass
            // adds to m_rows, not to m_lines.
            QWidget*& line = m_lines[identity];
            if (!line) {
                line = new QWidget(m_body);
                new QHBoxLayout(line);
                line->layout()->setContentsMargins(0, 0, 0, 0);
            }
            kept.insert(identity);
            // Only the layout items are deleted here; the rows are children of the line widget and
            // stay alive to be laid out again.
            while (QLayoutItem* item = line->layout()->takeAt(0))
                delete item;
            const auto& [first, second] = rows.pairs[i];
            // For the second pair, i = 1 gives the indexes 2 and 3, so width is titled "W" and
            // height "H".
            for (const auto& [field, index] : {std::pair{first, 2 * i}, std::pair{second, 2 * i + 1}}) {
                if (!field) {
                    // The spacer holds the place of the missing field, so the other one does not
                    // take the whole line.
                    line->layout()->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding));
                    continue;
                }
                Row* row = this->row(*field, line, kept);
                row->update(*field, QString::fromLatin1(compact[index]), m_owner.m_constrain);
                line->layout()->addWidget(row);
            }
            m_bodyLayout->addWidget(line);
        }
        for (const QJsonObject& field : rows.fields) {
            Row* row = this->row(field, m_body, kept);
            row->update(field, QString(), m_owner.m_constrain);
            m_bodyLayout->addWidget(row);
        }
        // What a row shows follows its own condition, never isVisible(): in a folded or
        // not yet shown section every row reads as hidden, and a row left out of the
        // layout then would appear at the top, over the first row, once shown.
        const bool plain = !m_switchField;
        const bool convert = plain && m_owner.m_mode == u"shapes";
        m_convert->setVisible(convert);
        if (convert)
            m_bodyLayout->addWidget(m_convert);
        const bool constrain = plain && title == u"Transform";
        m_constrain->setVisible(constrain);
        if (constrain) {
            const QSignalBlocker blocker(m_constrain);
            m_constrain->setChecked(m_owner.m_constrain);
            m_bodyLayout->addWidget(m_constrain);
        }
        // Called for other sections too, with false, so that a ramp left from an earlier record is
        // removed.
        updateGradient(plain && title == u"Gradient");

        // Rows go before lines. A paired row is a child of its line, so deleting the line first
        // would destroy the row and leave a dangling pointer in m_rows.
        dropOthers(m_rows, kept);
        dropOthers(m_lines, kept);
    }

private:
    // Finds or makes the row for a field and marks its key as kept. A row of another kind is
    // replaced, since its controls would not fit the new type; a row that moved between a pair
    // line and the body only changes parent and keeps its draft.
    Row* row(const QJsonObject& field, QWidget* parent, QSet<QString>& kept)
    {
        const QString identity = text(field, QLatin1StringView("key"));
        kept.insert(identity);
        Row*& row = m_rows[identity];
        if (row && row->kind() != MultiInspector::kind(field)) {
            delete row;
            row = nullptr;
        }
        if (!row)
            row = new Row(m_owner.m_model, m_owner.m_mode, field, parent);
        else if (row->parentWidget() != parent)
            row->setParent(parent);
        // Needed after a change of parent, which hides the row, and for a new row added to a
        // parent already on screen.
        row->show();
        return row;
    }

    // The ramp shows the first target's stops, while an edit goes to the whole selection through
    // applyMultiProperty. Without a first target in the visible document the control is deleted
    // and the caption stays hidden.
    void updateGradient(bool shown)
    {
        EditorModel* model = m_owner.m_model;
        std::optional<QJsonObject> first;
        bool mixedStops = false;
        if (shown && model) {
            const QStringList targets = MultiInspectorEngine::of(*model).targets(QStringLiteral("gradient"));
            const NodeTable& document = model->visibleDocument();
            if (!targets.isEmpty() && document.contains(targets.first())) {
                first = document.value(targets.first()).toObject();
                // A set keeps one copy of equal texts, so its size counts the different ramps:
                // stops A, A, B give 2 and the caption appears, A, A, A give 1 and it does not.
                QSet<QString> texts;
                for (const QString& id : targets)
                    texts.insert(text(document.value(id).toObject(), QLatin1StringView("gradientStops")));
                mixedStops = texts.size() >= 2;
            }
        }
        const bool caption = first && mixedStops;
        m_stopsCaption->setVisible(caption);
        if (caption)
            m_bodyLayout->addWidget(m_stopsCaption);
        if (!first) {
            delete m_stops;
            m_stops = nullptr;
            return;
        }
        if (!m_stops)
            m_stops = new GradientStopsControl(
                model,
                [this](const QJsonObject& values, const QString&) {
                    // Only the stops are taken from the reported values; a change without them is
                    // ignored.
                    const auto stops = values.constFind(QLatin1StringView("gradientStops"));
                    if (stops != values.constEnd() && m_owner.m_model)
                        applyMultiProperty(*m_owner.m_model, QStringLiteral("gradientStops"), *stops,
                                           QStringLiteral("design"), false);
                },
                m_body);
        m_stops->setNode(*first);
        m_bodyLayout->addWidget(m_stops);
    }

    MultiInspectorControls& m_owner;
    // A copy of the record's field, because the click handler needs its key long after update()
    // has returned.
    std::optional<QJsonObject> m_switchField;
    QCheckBox* m_switch = nullptr;
    InspectorSection* m_plain = nullptr; // the fold of a section without a switch
    QWidget* m_body = nullptr;
    QVBoxLayout* m_bodyLayout = nullptr;
    QLabel* m_caption = nullptr;
    QPushButton* m_convert = nullptr;
    QCheckBox* m_constrain = nullptr;
    QLabel* m_stopsCaption = nullptr;
    GradientStopsControl* m_stops = nullptr;
    QWidget* m_effectHeader = nullptr;
    QString m_effect; // the catalogue effect the section shows, if any
    // By field key. The widgets belong to their Qt parents, so an entry must be removed in step
    // with its widget.
    QHash<QString, Row*> m_rows;
    QHash<QString, QWidget*> m_lines;
};

MultiInspectorControls::MultiInspectorControls(EditorModel* model, QString mode, QWidget* parent)
    : QWidget(parent), m_model(model), m_mode(std::move(mode))
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    if (model) {
        // Model changes arrive in the middle of a row's own edits: evaluate afterwards, once.
        auto* pending = new QTimer(this);
        pending->setSingleShot(true);
        pending->setInterval(0);
        // A direct call could delete the menu or numeric field whose callback is still running.
        // Starting a pending timer again only restarts it, so several signals in a row lead to one
        // rebuild.
        connect(pending, &QTimer::timeout, this, &MultiInspectorControls::rebuild);
        for (auto signal :
             {&EditorModel::revisionChanged, &EditorModel::previewChanged, &EditorModel::selectionIDsChanged})
            connect(model, signal, pending, qOverload<>(&QTimer::start));
    }
    // Fills the widget at once instead of waiting for a first signal; without a model it stays
    // empty.
    rebuild();
}

MultiInspectorControls::~MultiInspectorControls() = default;

// The early return stops needless rebuilds. Otherwise it rebuilds directly, because the flag is
// not part of the model and no model signal would carry it to the rows.
void MultiInspectorControls::setConstrain(bool constrain)
{
    if (m_constrain == constrain)
        return;
    m_constrain = constrain;
    rebuild();
}

// Gives null when the current records have no section of that title.
QWidget* MultiInspectorControls::section(const QString& title) const { return m_sections.value(m_mode + u'|' + title); }

// Empties the layout but not the widgets, then adds the sections back in record order, so a
// changed order moves existing sections instead of making new ones.
void MultiInspectorControls::rebuild()
{
    const QJsonArray records = m_model ? MultiInspectorEngine::of(*m_model).sections(m_mode) : QJsonArray{};
    while (QLayoutItem* item = m_layout->takeAt(0))
        delete item;
    QSet<QString> kept;
    for (const QJsonValue& value : records) {
        const QJsonObject record = value.toObject();
        const QString identity = MultiInspector::sectionIdentity(m_mode, record);
        if (kept.contains(identity))
            continue; // titles name sections; a repeated one is left out
        kept.insert(identity);
        Section*& section = m_sections[identity];
        if (!section)
            section = new Section(*this, this);
        section->update(record);
        m_layout->addWidget(section);
    }
    // The old stretch was taken out with the other items, so it is added anew, after the last
    // section, to keep the sections at the top.
    m_layout->addStretch();
    dropOthers(m_sections, kept);
}

} // namespace brevant
