// The "Typography" section of a text node: family, size, weight and the character,
// language, paragraph and OpenType groups, written to the on-canvas editor while the
// text is edited in place and to the document otherwise.
#include "inspector/TypographyControls.h"

#include "canvas/SymbolIcon.h"
#include "core/InspectorOptions.h"
#include "core/NodeAccess.h"
#include "inspector/InspectorDisclosure.h"
#include "inspector/InspectorEnvironment.h"
#include "inspector/InspectorFontPicker.h"
#include "inspector/InspectorRows.h"
#include "inspector/InspectorSection.h"
#include "inspector/NumericField.h"
#include "model/EditorModel.h"
#include "model/StoryPagination.h"
#include "text/TextFlow.h"
#include "text/Typography.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <string>

namespace brevant {

namespace {

// The family reported for a node that stores no "font"; selectedFamily passes it as the fallback.
const QString kDefaultFamily = QStringLiteral("DM Sans");

// Both types hold UTF-16, so the buffer is read as QChar without conversion. The length is passed
// because ICU does not promise a terminator here, and QString copies the characters, so the result
// outlives the ICU string.
QString fromUnicode(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// A tag that ICU cannot parse gives the root locale, so callers get a usable locale for whatever
// was typed.
icu::Locale localeOf(const QString& tag)
{
    // ICU calls do nothing when the status they are handed already holds a failure, so it must
    // start at zero.
    UErrorCode status = U_ZERO_ERROR;
    const std::string bytes = tag.toStdString();
    icu::Locale locale = icu::Locale::forLanguageTag(bytes, status);
    return U_FAILURE(status) ? icu::Locale::getRoot() : locale;
}

// True only for a stored false. A missing key or a value of another type gives false, which lets
// activeGroups tell "switched off" from "never set" for a feature that is on by default.
bool isFalse(const QJsonObject& node, QLatin1StringView key)
{
    const QJsonValue value = node.value(key);
    return value.isBool() && !value.toBool();
}

} // namespace

// The style of the text selected on the canvas comes first, but only during editing and only when
// it is not empty. Otherwise the selected node is read through TextFlow. With nothing selected the
// object is empty and the rows show their fallbacks.
QJsonObject TypographyControls::node(EditorModel& model)
{
    if (model.editingTextID() && !model.textSelectionStyle().isEmpty())
        return model.textSelectionStyle();
    if (const std::optional<QString>& id = model.selection())
        return TextFlow::node(model.document(), *id);
    return {};
}

// The family at the start of the text. During editing the node passed in is normally the
// selection's own style, so its font is the answer. Otherwise the runs are searched backwards for
// the last one that covers the first character. With runs (start 0, length 5, A), (0, 2, B) and
// (3, 4, C), C is skipped for its start and B is returned.
QString TypographyControls::selectedFamily(EditorModel& model, const QJsonObject& node)
{
    const QString own = text(node, u"font", kDefaultFamily);
    if (model.editingTextID())
        return own;
    const QJsonArray runs = Typography::runs(node);
    for (qsizetype i = runs.size() - 1; i >= 0; --i) {
        const QJsonObject run = runs.at(i).toObject();
        const QJsonValue start = run.value(u"start");
        const QJsonValue length = run.value(u"length");
        // A run without a numeric start counts as starting at 0, while one without a numeric
        // length above 0 is ignored.
        if ((start.isDouble() && start.toDouble() != 0) || !length.isDouble() || !(length.toDouble() > 0))
            continue;
        const QJsonValue style = run.value(u"style");
        // The search ends at this run even if its style names no font: the node's own family is
        // then returned, not that of an earlier run.
        return style.isObject() ? text(style.toObject(), u"font", own) : own;
    }
    return own;
}

// Exactly one of two paths runs. With an active text input and a node in editing, the change goes
// to that input alone, with no document patch or pagination from here. Otherwise the selected node
// is patched, and "textLayout" is set in the same patch as the property, so both belong to one
// "Change typography" step.
void TypographyControls::set(EditorModel& model, const QString& key, const QJsonValue& value)
{
    if (const std::shared_ptr<TextInput> input = model.activeTextInput(); input && model.editingTextID()) {
        input->applyFormatting(QJsonObject{{key, value}});
        return;
    }
    model.patch(QJsonObject{{key, value}, {QStringLiteral("textLayout"), QStringLiteral("paragraph")}}, std::nullopt,
                QStringLiteral("Change typography"));
    // Larger type can push a story past its last frame.
    if (const std::optional<QString> story = model.selection())
        paginateStory(model, *story);
}

// A group is active when one of the values checked here differs from its default. The defaults
// must agree with the fallbacks typographySection gives the matching rows, or a group would count
// as used while its rows look untouched. A baselineShift of 3 makes the character group active; a
// stored 0 or a missing key does not.
TypographyControls::ActiveGroups TypographyControls::activeGroups(const QJsonObject& node)
{
    using L = QLatin1StringView;
    ActiveGroups groups;
    groups.character = flag(node, L("underline")) || flag(node, L("strikethrough"))
                       || number(node, L("baselineShift"), 0) != 0;
    groups.language = !text(node, L("textLanguage")).isEmpty()
                      || text(node, L("textDirection"), QStringLiteral("auto")) != u"auto";
    groups.paragraph = number(node, L("paragraphSpacing"), 0) != 0 || number(node, L("firstLineIndent"), 0) != 0
                       || flag(node, L("hyphenation"));
    // Ligatures are on by default, so a stored false is what counts, while small capitals and
    // fractions count when they are true.
    groups.openType = isFalse(node, L("ligatures")) || flag(node, L("smallCaps")) || flag(node, L("fractions"))
                      || text(node, L("numberStyle"), QStringLiteral("default")) != u"default"
                      || text(node, L("numberSpacing"), QStringLiteral("default")) != u"default";
    return groups;
}

// Built once on first use and returned by reference. The order is that of the "Choose language…"
// menu, and a chosen tag is written to "textLanguage" exactly as spelled here.
const QStringList& TypographyControls::languageTags()
{
    static const QStringList tags{QStringLiteral("en"),      QStringLiteral("ar"),      QStringLiteral("he"),
                                  QStringLiteral("fa"),      QStringLiteral("ur"),      QStringLiteral("ja"),
                                  QStringLiteral("zh-Hans"), QStringLiteral("zh-Hant"), QStringLiteral("ko"),
                                  QStringLiteral("hi"),      QStringLiteral("bn"),      QStringLiteral("ta"),
                                  QStringLiteral("th"),      QStringLiteral("fr"),      QStringLiteral("de")};
    return tags;
}

// Names the language in the display locale, or in Qt's default locale when none is given. The
// result is the tag itself whenever ICU has no name to offer, so a menu entry never ends up blank
// for a tag that is not empty.
QString TypographyControls::languageName(const QString& tag, const QString& displayLocale)
{
    const icu::Locale language = localeOf(tag);
    const icu::Locale display = localeOf(displayLocale.isEmpty() ? QLocale().bcp47Name() : displayLocale);
    // Without a name for the language ICU repeats its code: the tag reads better then.
    icu::UnicodeString languageOnly;
    language.getDisplayLanguage(display, languageOnly);
    // The test uses the language part alone because the full name can add a script or region. For
    // an unnamed language with a script, the full name would be the code plus the script's name,
    // which no longer equals the bare code.
    if (languageOnly.isEmpty() || fromUnicode(languageOnly) == QString::fromLatin1(language.getLanguage()))
        return tag;
    icu::UnicodeString name;
    language.getDisplayName(display, name);
    return name.isEmpty() ? tag : fromUnicode(name);
}

// `selection` is moved into m_selection, so the body must read the member and not the emptied
// parameter. m_value keeps the alignment this control was built for; it is what a click is
// compared with and what the owner checks before building a new control.
TextAlignmentControl::TextAlignmentControl(const QString& value, InspectorBinding<QString> selection, QWidget* parent)
    : QWidget(parent), m_value(value), m_selection(std::move(selection))
{
    setObjectName(QStringLiteral("text-alignment-row"));
    setAccessibleName(QStringLiteral("text-alignment-row"));
    setFixedHeight(24);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* label = new QLabel(QStringLiteral("Align"), this);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    row->addWidget(label);

    auto* picker = new QWidget(this);
    picker->setAccessibleName(QStringLiteral("Alignment"));
    auto* segmentRow = new QHBoxLayout(picker);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(0);
    // A row without a symbol shows its label as text. The value is what is written to the node, so
    // "Auto" stores "start".
    const struct {
        const char* symbol;
        const char* label;
        const char* value;
    } segments[] = {{nullptr, "Auto", "start"},
                    {"text.alignleft", "Align left", "left"},
                    {"text.aligncenter", "Centre", "center"},
                    {"text.alignright", "Align right", "right"},
                    {"text.justify", "Justify", "justify"}};
    const QColor ink = palette().color(QPalette::ButtonText);
    // The binding's getter wins over the value passed in, which serves only when there is no
    // getter.
    const QString shown = m_selection.get ? m_selection.get() : value;
    for (const auto& s : segments) {
        auto* button = new QToolButton(picker);
        const QString name = QString::fromLatin1(s.label);
        if (s.symbol)
            button->setIcon(symbolIcon(QString::fromLatin1(s.symbol), ink, 14, name));
        else
            button->setText(name);
        button->setAccessibleName(name);
        button->setToolTip(name);
        button->setCheckable(true);
        // An alignment that matches none of the segments leaves them all unchecked.
        button->setChecked(shown == QLatin1StringView(s.value));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setFixedHeight(24);
        // The handler needs its own copy, since `s` refers to a local array that is gone when the
        // click comes.
        const QString written = QString::fromLatin1(s.value);
        // Qt flips a checkable button before it emits clicked, so the handler first puts the state
        // back. With m_value "left", a click on "center" checks that segment, the handler unchecks
        // it, and "center" is then written. A click on the segment already in force is re-checked
        // and writes the same value again.
        connect(button, &QToolButton::clicked, this, [this, button, written] {
            // The segment shows what the node holds; the owner rebuilds when that changes.
            button->setChecked(m_value == written);
            if (m_selection.set)
                m_selection.set(written);
        });
        segmentRow->addWidget(button);
        m_segments.append(button);
    }
    row->addWidget(picker, 1);
}

// Builds the rows once and keeps them; later changes arrive by refresh. User input goes through
// `write` to TypographyControls::set, and each refresher reads the node again through `current`.
// The check boxes, language field, font picker and alignment row get their values only in a
// refresh, so the caller has to run `update` to fill them.
QWidget* InspectorParts::typographySection(InspectorView& view, std::function<void()>& update)
{
    using InspectorEnvironment::setComponentProperty;
    using TypographyControls::set;
    EditorModel* model = view.model();
    auto* section = new InspectorSection(QStringLiteral("Typography"), false, true, view.content());
    QWidget* rows = section->rows();
    // Asks for the node on every call instead of keeping it, so the rows follow a change of
    // selection or a switch to editing. The model may be null, which gives an empty object, but
    // the closures hold a plain pointer, so a model that is passed must outlive the section.
    auto current = [model] { return model ? TypographyControls::node(*model) : QJsonObject{}; };
    auto write = [model](const QString& key, const QJsonValue& value) {
        if (model)
            set(*model, key, value);
    };
    // One entry per control that shows a stored value. The updater at the end copies this list, so
    // a refresher added after setUpdater would never run.
    std::vector<std::function<void()>> refreshers;

    auto* actions = new QWidget(rows);
    auto* actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(0, 0, 0, 0);
    auto* editOnCanvas = new QPushButton(QStringLiteral("Edit on canvas"), actions);
    auto* fonts = new QPushButton(QStringLiteral("Fonts…"), actions);
    actionRow->addWidget(editOnCanvas);
    actionRow->addStretch(1);
    actionRow->addWidget(fonts);
    setComponentProperty(actions, QStringLiteral("text"));
    // "Edit on canvas" passes false and "Fonts…" passes true as the second argument.
    for (const bool withFonts : {false, true})
        QObject::connect(withFonts ? fonts : editOnCanvas, &QPushButton::clicked, actions, [model, withFonts] {
            if (model)
                model->beginTextEditing(std::nullopt, withFonts);
        });
    section->addRow(actions);

    auto* picker = new InspectorFontPicker(model, rows);
    setComponentProperty(picker, QStringLiteral("font"));
    section->addRow(picker);
    // Uses selectedFamily and not the plain "font" value, so a run that covers the start of the
    // text decides the family shown.
    refreshers.push_back([=] {
        if (model)
            picker->setFamily(TypographyControls::selectedFamily(*model, current()));
    });

    // The helpers below capture by reference because they are called only while the section is
    // built. The closures they create live as long as the rows, so those must capture by value.
    auto field = [&](QWidget* parent, const QString& key, const QString& title, double fallback, ValueRange range) {
        auto* row = new NumericField(
            NumericField::Options{title, range, {}, std::nullopt, std::nullopt},
            [current, key, fallback] { return number(current(), key, fallback); },
            [write, key](double value) { write(key, value); }, parent);
        setComponentProperty(row, key);
        refreshers.push_back([row] { row->refresh(); });
        return row;
    };
    auto toggle = [&](QWidget* parent, const QString& key, const QString& title, bool fallback) {
        auto* box = new QCheckBox(title, parent);
        setComponentProperty(box, key);
        // clicked, unlike toggled, is not emitted by setChecked, so a refresh cannot write the
        // value back to the node.
        QObject::connect(box, &QCheckBox::clicked, box, [write, key](bool on) { write(key, on); });
        refreshers.push_back([box, current, key, fallback] {
            // A missing or non-boolean value shows the fallback: "kerning" appears checked on a
            // node that has never stored it.
            const QJsonValue value = current().value(key);
            const QSignalBlocker blocker(box);
            box->setChecked(value.isBool() ? value.toBool() : fallback);
        });
        return box;
    };
    auto menu = [&](QWidget* parent, const QString& key, const QString& title, const QString& fallback,
                    const QList<InspectorMenu::Choice>& choices) {
        auto* row = new InspectorMenu(
            title, choices, [current, key, fallback] { return text(current(), key, fallback); },
            [write, key](const QString& value) { write(key, value); }, parent);
        setComponentProperty(row, key);
        refreshers.push_back([row] { row->refresh(); });
        return row;
    };
    auto options = [](const char* key) {
        QList<InspectorMenu::Choice> choices;
        for (const InspectorOptions::Choice& c : InspectorOptions::choices(QString::fromLatin1(key)))
            choices.append({c.id, c.title});
        return choices;
    };
    const auto group = [&](const QString& title) {
        return new InspectorDisclosure(title, false, false, nullptr, rows);
    };

    section->addRow(field(rows, QStringLiteral("size"), QStringLiteral("Size"), 32, ValueRange{1, 2000}));

    const QList<InspectorMenu::Choice> weights = options("fontWeights");
    // The node stores the weight as a number while the choices carry text ids, so both directions
    // convert.
    auto* weight = new InspectorMenu(
        QStringLiteral("Weight"), weights,
        [current, weights] {
            // Comparing as numbers returns the choice's own id however it is spelled. A weight
            // outside the list, such as 450, is returned as the text "450", and a missing one
            // reads as 400.
            const double value = number(current(), u"weight", 400);
            for (const InspectorMenu::Choice& c : weights)
                if (c.id.toDouble() == value)
                    return c.id;
            return QString::number(value);
        },
        [write](const QString& id) {
            bool ok = false;
            const double value = id.toDouble(&ok);
            if (ok)
                write(QStringLiteral("weight"), value);
        },
        rows);
    setComponentProperty(weight, QStringLiteral("weight"));
    refreshers.push_back([weight] { weight->refresh(); });
    section->addRow(weight);
    section->addRow(toggle(rows, QStringLiteral("italic"), QStringLiteral("Italic"), false));

    InspectorDisclosure* character = group(QStringLiteral("Character details"));
    character->addRow(toggle(character->rows(), QStringLiteral("underline"), QStringLiteral("Underline"), false));
    character->addRow(
        toggle(character->rows(), QStringLiteral("strikethrough"), QStringLiteral("Strikethrough"), false));
    character->addRow(field(character->rows(), QStringLiteral("baselineShift"), QStringLiteral("Baseline shift"), 0,
                            ValueRange{-500, 500}));
    section->addRow(character);

    section->addRow(field(rows, QStringLiteral("leading"), QStringLiteral("Line height"), 1.2, ValueRange{0.5, 4}));
    section->addRow(field(rows, QStringLiteral("spacing"), QStringLiteral("Tracking"), 0, ValueRange{-20, 100}));

    // The alignment row is made again only when the alignment shown changes.
    auto* alignHolder = new QWidget(rows);
    auto* alignLayout = new QHBoxLayout(alignHolder);
    alignLayout->setContentsMargins(0, 0, 0, 0);
    setComponentProperty(alignHolder, QStringLiteral("align"));
    section->addRow(alignHolder);
    // The refresher is copied along with the list, so the current control sits behind a shared
    // pointer that all copies see. The QPointer turns null if the control is destroyed with its
    // holder.
    auto alignment = std::make_shared<QPointer<TextAlignmentControl>>();
    refreshers.push_back([=] {
        const QString value = text(current(), u"align", QStringLiteral("start"));
        // With the same alignment the existing control stays, since its segments already match.
        if (*alignment && (*alignment)->value() == value)
            return;
        // On the first refresh this deletes null, which does nothing. Later it removes the old
        // control, which also takes it out of the layout before the new one is added.
        delete alignment->data();
        *alignment = new TextAlignmentControl(
            value,
            InspectorBinding<QString>{[current] { return text(current(), u"align", QStringLiteral("start")); },
                                      [write](const QString& v) { write(QStringLiteral("align"), v); }},
            alignHolder);
        alignLayout->addWidget(*alignment);
    });

    InspectorDisclosure* language = group(QStringLiteral("Language & direction"));
    language->addRow(menu(language->rows(), QStringLiteral("textDirection"), QStringLiteral("Direction"),
                          QStringLiteral("auto"),
                          {{QStringLiteral("auto"), QStringLiteral("Automatic")},
                           {QStringLiteral("ltr"), QStringLiteral("Left to right")},
                           {QStringLiteral("rtl"), QStringLiteral("Right to left")}}));
    auto* tag = new QLineEdit(language->rows());
    tag->setToolTip(QStringLiteral("Language tag: ar for Arabic, he for Hebrew, ja for Japanese, zh-Hant for "
                                   "Traditional Chinese. Leave empty for automatic."));
    // textEdited fires for typing but not for setText, so the refresher below does not cause a
    // write. Each keystroke is stored, including a half-typed tag.
    QObject::connect(tag, &QLineEdit::textEdited, tag,
                     [write](const QString& value) { write(QStringLiteral("textLanguage"), value); });
    auto* tagRow = new InspectorValueRow(QStringLiteral("Language"), true, tag, language->rows());
    setComponentProperty(tagRow, QStringLiteral("textLanguage"));
    refreshers.push_back([tag, current] {
        const QString value = text(current(), u"textLanguage");
        // While the field has focus it is left alone, because setText would move the cursor to the
        // end in the middle of typing. An equal text is not set again either.
        if (tag->text() != value && !tag->hasFocus())
            tag->setText(value);
    });
    language->addRow(tagRow);
    auto* choose = new QPushButton(QStringLiteral("Choose language…"), language->rows());
    auto* tags = new QMenu(choose);
    for (const QString& code : TypographyControls::languageTags())
        QObject::connect(tags->addAction(menuText(TypographyControls::languageName(code))), &QAction::triggered, tags,
                         [write, code] { write(QStringLiteral("textLanguage"), code); });
    tags->addSeparator();
    // The empty string is the same state as clearing the field by hand, and activeGroups does not
    // count it as a language in use.
    QObject::connect(tags->addAction(QStringLiteral("Automatic")), &QAction::triggered, tags,
                     [write] { write(QStringLiteral("textLanguage"), QString()); });
    choose->setMenu(tags);
    language->addRow(choose);
    section->addRow(language);

    InspectorDisclosure* paragraph = group(QStringLiteral("Paragraph"));
    // All of these read 0 when unset. Only the first-line indent may be negative, which lets the
    // first line start to the left of the others.
    const struct {
        const char* key;
        const char* title;
        ValueRange range;
    } paragraphFields[] = {{"paragraphSpaceBefore", "Before paragraph", {0, 20000}},
                           {"paragraphIndentLeft", "Left indent", {0, 20000}},
                           {"paragraphIndentRight", "Right indent", {0, 20000}},
                           {"paragraphSpacing", "After paragraph", {0, 500}},
                           {"firstLineIndent", "First-line indent", {-20000, 20000}}};
    for (const auto& f : paragraphFields)
        paragraph->addRow(
            field(paragraph->rows(), QString::fromLatin1(f.key), QString::fromLatin1(f.title), 0, f.range));
    paragraph->addRow(toggle(paragraph->rows(), QStringLiteral("hyphenation"), QStringLiteral("Hyphenation"), false));
    section->addRow(paragraph);

    InspectorDisclosure* openType = group(QStringLiteral("OpenType"));
    // `fallback` is the state shown when the node lacks the key, so the features marked true
    // appear checked until a false is stored.
    const struct {
        const char* key;
        const char* title;
        bool fallback;
    } features[] = {{"ligatures", "Standard ligatures", true},
                    {"discretionaryLigatures", "Discretionary ligatures", false},
                    {"contextualAlternates", "Contextual alternates", true},
                    {"kerning", "Font kerning", true},
                    {"smallCaps", "Small capitals", false},
                    {"fractions", "Fractions", false}};
    for (const auto& f : features)
        openType->addRow(
            toggle(openType->rows(), QString::fromLatin1(f.key), QString::fromLatin1(f.title), f.fallback));
    openType->addRow(menu(openType->rows(), QStringLiteral("numberStyle"), QStringLiteral("Numerals"),
                          QStringLiteral("default"), options("numberStyle")));
    openType->addRow(menu(openType->rows(), QStringLiteral("numberSpacing"), QStringLiteral("Number spacing"),
                          QStringLiteral("default"), options("numberSpacing")));
    auto* note = new QLabel(QStringLiteral("OpenType features depend on the selected font. Select characters on the "
                                           "canvas to apply fonts to part of the text."),
                            openType->rows());
    note->setWordWrap(true);
    InspectorEnvironment::makeSecondary(note, true);
    openType->addRow(note);
    section->addRow(openType);

    // Each group opens by itself when first shown for a node that uses it; after that only
    // the user folds it.
    auto shownID = std::make_shared<std::optional<QString>>();
    section->setUpdater([=] {
        const QJsonObject node = current();
        const TypographyControls::ActiveGroups active = TypographyControls::activeGroups(node);
        // The node being edited goes before the selection, so starting to edit a different node
        // also counts as a new node.
        const std::optional<QString> id = model ? (model->editingTextID() ? model->editingTextID() : model->selection())
                                                : std::nullopt;
        const std::pair<InspectorDisclosure*, bool> groups[] = {{character, active.character},
                                                                {language, active.language},
                                                                {paragraph, active.paragraph},
                                                                {openType, active.openType}};
        // Only the last id is remembered. Going from A to A keeps the user's folding; going from A
        // to B and back to A resets the groups both times. The id is shared through a pointer
        // because the updater's own captures are constant.
        const bool fresh = *shownID != id;
        *shownID = id;
        for (const auto& [g, on] : groups) {
            if (fresh)
                g->reset(on, on);
            // Unlike the reset, this happens on every refresh, so a group's active state follows
            // edits to the same node.
            g->setActive(on);
        }
        for (const auto& refresh : refreshers)
            refresh();
    });
    // Holds a plain pointer to the section, so the caller must not run it after the section is
    // destroyed.
    update = [section] { section->refresh(); };
    return section;
}

} // namespace brevant
