/*
 * Keeps the fields of a new document consistent while the user changes them one by one, and turns
 * them into captions and the creation request. Changing the section or search may select a
 * template; select passes its size to choose, which overwrites the format fields together. Later
 * edits of the size keep layoutID and set presetID to custom. Labels, the default name and the
 * request are worked out from the current fields on each call, so they need no refreshing. While
 * busy is set, select does nothing.
 */
#include "pages/NewDocumentState.h"

#include "core/CoreBridge.h"
#include "core/Settings.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace brevant {

namespace {

const QString kCustom = QStringLiteral("custom");

// The preset a format category starts from.
QString defaultPreset(const QString& category)
{
    if (category == QLatin1StringView("Print"))
        return QStringLiteral("A4");
    if (category == QLatin1StringView("Booklet"))
        return QStringLiteral("booklet-a5");
    if (category == QLatin1StringView("Social"))
        return QStringLiteral("meta-square");
    if (category == QLatin1StringView("Screen"))
        return QStringLiteral("web");
    return {};
}

std::optional<CanvasPreset> presetIn(const QList<CanvasPreset>& presets, const QString& id)
{
    for (const CanvasPreset& preset : presets)
        if (preset.id == id)
            return preset;
    return std::nullopt;
}

} // namespace

const QString NewDocumentState::kRecentsKey = QStringLiteral("BrevantRecentTemplates");

NewDocumentState NewDocumentState::initial(QDate today)
{
    NewDocumentState state;
    state.calendarMonth = today.month();
    state.calendarYear = today.year();
    return state;
}

QStringList NewDocumentState::recentsIn(const QString& stored)
{
    return stored.split(QLatin1Char(','), Qt::SkipEmptyParts);
}

QString NewDocumentState::recentsAfter(const QString& stored, const QString& id)
{
    // The id goes in first and its older entry is skipped before the cut to eight, so reusing a
    // listed template pushes no other out: "a,b,c" with b becomes "b,a,c".
    QStringList ids{id};
    for (const QString& old : recentsIn(stored))
        if (old != id)
            ids.append(old);
    return ids.mid(0, kMaximumRecents).join(QLatin1Char(','));
}

void NewDocumentState::recordRecent(const QString& id)
{
    Settings::setValue(kRecentsKey, recentsAfter(Settings::value(kRecentsKey).toString(), id));
}

QStringList NewDocumentState::recentIDs() const { return recentsIn(Settings::value(kRecentsKey).toString()); }

QList<TemplateStyle> NewDocumentState::visibleTemplates() const { return designs(section, recentIDs(), search); }

bool NewDocumentState::selectionVisible() const
{
    const QList<TemplateStyle> visible = visibleTemplates();
    return std::any_of(visible.begin(), visible.end(), [this](const TemplateStyle& s) { return s.id == style; });
}

TemplateStyle NewDocumentState::selected() const
{
    std::optional<TemplateStyle> found = TemplateStyle::find(style);
    // A style that is not found falls back to the first template, so the catalogue must not be
    // empty.
    return found ? *found : TemplateStyle::all().first();
}

QString NewDocumentState::sizeCaption() const
{
    return localeNumber(width, 2) + QStringLiteral(" \u00D7 ") + localeNumber(height, 2) + QLatin1Char(' ') + unit;
}

QString NewDocumentState::sizeSuffix() const
{
    if (style == QLatin1StringView("slides"))
        return QStringLiteral(" \u00B7 4 slides");
    if (style == QLatin1StringView("calendar"))
        return QStringLiteral(" \u00B7 %1 mo").arg(months);
    // The fold is asked before duplex because choose switches duplex on for every folded preset,
    // which would otherwise read as front and back.
    if (fold)
        return QStringLiteral(" \u00B7 Outside and inside");
    if (booklet)
        return QStringLiteral(" \u00B7 %1 pages").arg(pageCount);
    if (duplex)
        return QStringLiteral(" \u00B7 Front and back");
    return {};
}

QString NewDocumentState::createLabel() const
{
    if (busy)
        return QStringLiteral("Creating\u2026");
    return selected().isImage() ? QStringLiteral("Create & Paint") : QStringLiteral("Create");
}

QString NewDocumentState::setupTitle() const
{
    return selected().isImage() ? QStringLiteral("Image Setup") : QStringLiteral("Document Setup");
}

QString NewDocumentState::layoutSwitchLabel() const
{
    return selected().isImage() ? tr("Colour, sketch and linework layers") : tr("Include starter layout");
}

// For a blank template, request sends the style blank whichever way the switch stands.
bool NewDocumentState::layoutSwitchEnabled() const { return selected().authoringStyle() != QLatin1StringView("blank"); }

QString NewDocumentState::hint() const
{
    if (selected().isImage())
        return QStringLiteral("Transparent canvas with one editable paint layer.");
    if (fold)
        return QStringLiteral("Outside and inside spreads. Fold guides do not print.");
    if (booklet)
        return QStringLiteral("Includes both covers, in reading order.");
    return QStringLiteral("You can resize pages and add different sizes later.");
}

void NewDocumentState::select(const TemplateStyle& chosen, bool reset)
{
    if (busy)
        return;
    if (!reset && chosen.id == style)
        return;
    // The size is looked up before any field changes, so a template without one leaves the state
    // as it was.
    const std::optional<CanvasPreset> size = chosen.size();
    if (!size)
        return;
    style = chosen.id;
    const QString authoring = chosen.authoringStyle();
    // Selecting sets the layout switch and the background afresh, dropping what the user had set
    // before.
    includeLayout = authoring != QLatin1StringView("blank");
    background = CoreBridge::templateColours().value(authoring, QStringLiteral("#FFFFFF"));
    error.reset();
    choose(*size);
    // This must follow choose, which has just set presetID to the preset's own id.
    if (chosen.id.startsWith(QLatin1StringView("custom-")))
        presetID = kCustom;
}

void NewDocumentState::changeFormat(const QString& newCategory)
{
    category = newCategory;
    // Set here for the paths below that end without choose; where a default preset is found,
    // choose derives category, booklet, fold and duplex again from that preset.
    booklet = newCategory == QLatin1StringView("Booklet");
    fold.reset();
    duplex = false;
    // Custom keeps width, height, unit and resolution as they are; only the fold, duplex and
    // booklet settings are dropped.
    if (newCategory == QLatin1StringView("Custom")) {
        presetID = kCustom;
        return;
    }
    const QString id = defaultPreset(newCategory);
    if (id.isEmpty())
        return;
    if (const std::optional<CanvasPreset> preset = presetIn(CanvasPreset::all(), id))
        choose(*preset);
}

void NewDocumentState::selectVisibleTemplate()
{
    const QList<TemplateStyle> visible = visibleTemplates();
    // With no match at all the old selection stays, and selectionVisible then reports false.
    if (visible.isEmpty()
        || std::any_of(visible.begin(), visible.end(), [this](const TemplateStyle& s) { return s.id == style; }))
        return;
    select(visible.first(), false);
}

void NewDocumentState::changeSection(WorkspaceSection newSection)
{
    section = newSection;
    search.clear();
    error.reset();
    const QList<TemplateStyle> listed = designs(section, recentIDs(), QString());
    if (listed.isEmpty())
        return;
    // Resetting reloads the format even when the first template is already selected, so size edits
    // made before the switch are lost.
    select(listed.first(), true);
    // Comes after select, whose preset would otherwise put its own category back.
    if (section == WorkspaceSection::custom)
        changeFormat(QStringLiteral("Custom"));
}

void NewDocumentState::changeSearch(const QString& text)
{
    search = text;
    selectVisibleTemplate();
}

void NewDocumentState::choose(const CanvasPreset& preset)
{
    presetID = preset.id;
    layoutID = preset.id;
    category = preset.category;
    width = preset.width;
    height = preset.height;
    unit = preset.unit;
    dpi = preset.resolution();
    bleed = preset.bleedMM();
    fold = preset.fold;
    // Reads the category and fold assigned above. A folded preset is duplex and not a booklet,
    // even in the Booklet category, so booklet and fold are never both on after this call.
    booklet = category == QLatin1StringView("Booklet") && !fold;
    duplex = fold.has_value();
}

// An id not found among the image sizes keeps the current size and marks it as the user's own;
// chooseSize instead ignores an unknown id.
void NewDocumentState::chooseImageSize(const QString& id)
{
    if (const std::optional<CanvasPreset> size = presetIn(CanvasPreset::imageSizes(), id))
        choose(*size);
    else
        presetID = kCustom;
}

// layoutID, category and fold stay, so the request still names the preset the layout came from.
void NewDocumentState::setWidth(double value)
{
    width = value;
    presetID = kCustom;
}

void NewDocumentState::setHeight(double value)
{
    height = value;
    presetID = kCustom;
}

void NewDocumentState::swapOrientation()
{
    std::swap(width, height);
    presetID = kCustom;
}

QStringList NewDocumentState::formats() const
{
    QStringList offered{QStringLiteral("Print"), QStringLiteral("Booklet"), QStringLiteral("Social"),
                        QStringLiteral("Screen"), QStringLiteral("Custom")};
    if (!showsBookletRows())
        offered.removeAll(QStringLiteral("Booklet"));
    return offered;
}

const QStringList& NewDocumentState::units()
{
    static const QStringList all{QStringLiteral("mm"), QStringLiteral("cm"), QStringLiteral("in"),
                                 QStringLiteral("px")};
    return all;
}

QList<CanvasPreset> NewDocumentState::sizes() const
{
    QList<CanvasPreset> listed;
    for (const CanvasPreset& preset : CanvasPreset::all())
        if (preset.category == category)
            listed.append(preset);
    return listed;
}

void NewDocumentState::chooseSize(const QString& id)
{
    if (id == kCustom) {
        presetID = kCustom;
        // The booklet flag makes the page count editable, which it is not for a folded preset.
        // Without a fold, booklet and duplex stay as set.
        if (fold) {
            fold.reset();
            duplex = false;
            booklet = true;
        }
        return;
    }
    if (const std::optional<CanvasPreset> preset = presetIn(CanvasPreset::all(), id))
        choose(*preset);
}

void NewDocumentState::changeUnit(const QString& newUnit)
{
    // Millimetres per unit; pixels at the resolution of this moment.
    const auto factor = [this](const QString& name) {
        if (name == QLatin1StringView("cm"))
            return 10.0;
        if (name == QLatin1StringView("in"))
            return 25.4;
        if (name == QLatin1StringView("px"))
            return 25.4 / dpi;
        return 1.0;
    };
    // Must be taken before unit changes. From mm to in the ratio is 1 / 25.4, so 210 becomes about
    // 8.27; to px at 300 dpi it is 300 / 25.4, so 210 becomes about 2480.3.
    const double ratio = factor(unit) / factor(newUnit);
    width = width * ratio;
    height = ratio * height;
    unit = newUnit;
    presetID = kCustom;
}

bool NewDocumentState::showsBookletRows() const
{
    return selected().authoringStyle() != QLatin1StringView("slides") && !showsCalendar();
}

QStringList NewDocumentState::monthNames(const QString& language)
{
    const QLocale locale(language);
    QStringList names;
    for (int month = 1; month <= 12; ++month)
        names.append(locale.standaloneMonthName(month, QLocale::LongFormat));
    return names;
}

QString NewDocumentState::defaultName() const
{
    // Image, fold and booklet are tested in that order; the template's own name is used only when
    // none of them applies and its id does not start with custom- or format-.
    const TemplateStyle chosen = selected();
    if (chosen.isImage())
        return QStringLiteral("Untitled Image");
    if (fold)
        return QStringLiteral("Untitled folder");
    if (booklet)
        return QStringLiteral("Untitled booklet");
    if (chosen.id.startsWith(QLatin1StringView("custom-")) || chosen.id.startsWith(QLatin1StringView("format-")))
        return QStringLiteral("Untitled");
    return chosen.name;
}

QJsonObject NewDocumentState::request() const
{
    const TemplateStyle chosen = selected();
    const bool image = chosen.isImage();
    // An image keeps its style with the switch off, since the switch reaches the engine through
    // layered instead; a document without its starter layout is sent as blank.
    const QString authoring = includeLayout || image ? chosen.authoringStyle() : QStringLiteral("blank");
    QJsonObject format{
        {QStringLiteral("id"), presetID},
        {QStringLiteral("layoutID"), layoutID},
        {QStringLiteral("category"), category},
        {QStringLiteral("width"), width},
        {QStringLiteral("height"), height},
        {QStringLiteral("unit"), unit},
        {QStringLiteral("bleedMM"), bleed},
        // Halves away from zero; a JSON number carries no "300.0", so the rounded value is sent.
        {QStringLiteral("dpi"), std::round(dpi)},
    };
    // Without a fold the key is left out rather than sent as null.
    if (fold)
        format.insert(QStringLiteral("fold"), *fold);
    QJsonObject request{
        {QStringLiteral("style"), authoring},
        {QStringLiteral("layered"), image && includeLayout},
        {QStringLiteral("language"), TemplateStyle::language()},
        {QStringLiteral("background"), background},
        {QStringLiteral("name"), name.isEmpty() ? defaultName() : name},
        {QStringLiteral("preset"), format},
        {QStringLiteral("duplex"), duplex},
        {QStringLiteral("booklet"), booklet},
        {QStringLiteral("pageCount"), pageCount},
    };
    // Tests the style being sent, not the template: a calendar with its starter layout off goes
    // out as blank, with a name and without the month fields.
    if (authoring == QLatin1StringView("calendar")) {
        // Without a typed name the engine names the calendar after its months.
        if (name.isEmpty())
            request.remove(QStringLiteral("name"));
        request.insert(QStringLiteral("month"), calendarMonth);
        request.insert(QStringLiteral("year"), calendarYear);
        request.insert(QStringLiteral("months"), months);
    }
    return request;
}

} // namespace brevant
