/*
 * Builds the fixed list of templates, sorts it into workspace sections and answers searches over
 * it. The list joins the designs, a blank entry for each page format and two custom-size entries;
 * page format, category, section and engine style are not stored but worked out from an entry's id
 * and preset on each call. The grouped catalogue and the lowered search texts are derived from
 * that list once, on first use, so a translation has to be installed before the list is first
 * read. Section names have a fixed English form for storage and a translated one for display.
 */
#include "pages/TemplateCatalogue.h"

#include <QCoreApplication>
#include <QHash>
#include <QLocale>

#include <array>

namespace brevant {

namespace {

// These ids belong to the image sizes, which are kept apart from the main preset catalogue, so the
// answer decides in which list size() looks up a custom or format entry.
bool isImageSize(const QString& preset)
{
    return preset == QLatin1StringView("square") || preset == QLatin1StringView("landscape")
           || preset == QLatin1StringView("print");
}

bool isCustom(const QString& id) { return id.startsWith(QLatin1StringView("custom-")); }
bool isFormat(const QString& id) { return id.startsWith(QLatin1StringView("format-")); }

// Gives a copy of the first preset with exactly this id, so the result does not depend on how long
// the list lives.
std::optional<CanvasPreset> presetIn(const QList<CanvasPreset>& presets, const QString& id)
{
    for (const CanvasPreset& preset : presets)
        if (preset.id == id)
            return preset;
    return std::nullopt;
}

// Ids and presets are plain ASCII, which Latin-1 reads correctly; name and detail arrive as
// finished, translated strings.
TemplateStyle entry(const char* id, const QString& name, const QString& detail, const char* preset)
{
    return TemplateStyle{QString::fromLatin1(id), name, detail, QString::fromLatin1(preset)};
}

// Needed for the names holding a middle dot, which is two bytes in UTF-8 and would turn into two
// characters if read as Latin-1.
QString text(const char* utf8) { return QString::fromUtf8(utf8); }

// The names a blank format takes instead of its preset's own.
QString formatName(const CanvasPreset& preset)
{
    // A preset whose id is not listed here keeps its own name. These names do not pass through
    // tr(), so they read the same in every language.
    static const QHash<QString, QString> names{
        {QStringLiteral("meta-square"), text("Instagram · Square")},
        {QStringLiteral("insta-portrait"), text("Instagram · Portrait")},
        {QStringLiteral("meta-feed"), text("Meta · Feed")},
        {QStringLiteral("meta-story"), text("Story / Reel")},
        {QStringLiteral("meta-link"), text("Facebook · Link")},
        {QStringLiteral("facebook-event"), text("Facebook Event")},
        {QStringLiteral("apple-phone"), text("iPhone")},
        {QStringLiteral("apple-pad"), text("iPad Pro")},
        {QStringLiteral("apple-mac"), text("Mac desktop")},
        {QStringLiteral("web"), text("Web desktop")},
        {QStringLiteral("presentation"), text("PowerPoint · 16:9")},
        {QStringLiteral("business"), text("Business card · EU")},
        {QStringLiteral("business-us"), text("Business card · US")},
    };
    return names.value(preset.id, preset.name);
}

// The section's stored form, which is also the source text of its title.
const char* sectionSource(WorkspaceSection section)
{
    // There is no default case, so a compiler can warn when a new section has no text. Each text
    // serves both as the stored value and as the translation key: changing one makes values stored
    // earlier unreadable to workspaceSection() and detaches the existing translation.
    switch (section) {
    case WorkspaceSection::home: return QT_TRANSLATE_NOOP("WorkspaceSection", "Home");
    case WorkspaceSection::documents: return QT_TRANSLATE_NOOP("WorkspaceSection", "My Documents");
    case WorkspaceSection::shared: return QT_TRANSLATE_NOOP("WorkspaceSection", "Shared");
    case WorkspaceSection::all: return QT_TRANSLATE_NOOP("WorkspaceSection", "All Templates");
    case WorkspaceSection::recent: return QT_TRANSLATE_NOOP("WorkspaceSection", "Recently Used");
    case WorkspaceSection::print: return QT_TRANSLATE_NOOP("WorkspaceSection", "Print");
    case WorkspaceSection::social: return QT_TRANSLATE_NOOP("WorkspaceSection", "Social Media");
    case WorkspaceSection::presentation: return QT_TRANSLATE_NOOP("WorkspaceSection", "Presentation");
    case WorkspaceSection::tables: return QT_TRANSLATE_NOOP("WorkspaceSection", "Tables");
    case WorkspaceSection::ai: return QT_TRANSLATE_NOOP("WorkspaceSection", "AI");
    case WorkspaceSection::booklets: return QT_TRANSLATE_NOOP("WorkspaceSection", "Booklets");
    case WorkspaceSection::screen: return QT_TRANSLATE_NOOP("WorkspaceSection", "Screen");
    case WorkspaceSection::image: return QT_TRANSLATE_NOOP("WorkspaceSection", "Image");
    case WorkspaceSection::custom: return QT_TRANSLATE_NOOP("WorkspaceSection", "Custom Size");
    }
    return "";
}

// workspaceSection() searches this list, so a new section has to be added here, and the count
// raised, before its stored form can be read back.
const std::array<WorkspaceSection, 14> kSections{
    WorkspaceSection::home,   WorkspaceSection::documents, WorkspaceSection::shared,   WorkspaceSection::all,
    WorkspaceSection::recent, WorkspaceSection::print,     WorkspaceSection::social,   WorkspaceSection::presentation,
    WorkspaceSection::tables, WorkspaceSection::ai,        WorkspaceSection::booklets, WorkspaceSection::screen,
    WorkspaceSection::image,  WorkspaceSection::custom,
};

using Catalog = QHash<WorkspaceSection, QList<TemplateStyle>>;

// Groups the entries by section() and then replaces the lists that need other content or another
// order. Sections that receive nothing, such as home and ai, have no key, and looking them up with
// value() gives an empty list.
const Catalog& catalog()
{
    static const Catalog sections = [] {
        const QList<TemplateStyle>& all = TemplateStyle::all();
        QList<TemplateStyle> grouped;
        for (const TemplateStyle& style : all)
            if (isCustom(style.id))
                grouped.append(style);
        // The order of joining becomes the order inside each section: custom-size entry, blank
        // formats, designs.
        grouped += TemplateStyle::formats();
        grouped += TemplateStyle::designs();
        Catalog result;
        for (const TemplateStyle& style : grouped)
            result[style.section()].append(style);
        // Only "blank" reports this section, so without the replacement All Templates would hold
        // that single entry.
        result[WorkspaceSection::all] = all;
        QList<TemplateStyle> custom;
        for (const TemplateStyle& style : all)
            if (style.id == QLatin1StringView("blank"))
                custom.append(style);
        result[WorkspaceSection::custom] = custom;
        // These two sections follow the order of all() instead, which puts the design first:
        // "image" comes before "format-square", and "slides" before "format-presentation".
        for (WorkspaceSection section : {WorkspaceSection::image, WorkspaceSection::presentation}) {
            QList<TemplateStyle> listed;
            for (const TemplateStyle& style : all)
                if (style.section() == section)
                    listed.append(style);
            result[section] = listed;
        }
        return result;
    }();
    return sections;
}

// Search texts lowered once per entry, so a keystroke only compares.
QString searchKey(const TemplateStyle& style)
{
    static const QHash<QString, QString> keys = [] {
        QHash<QString, QString> result;
        for (const TemplateStyle& entry : TemplateStyle::all())
            result.insert(entry.id, QLocale().toLower(entry.searchText()));
        return result;
    }();
    // A style whose id is not in all() has no prepared text, so its text is lowered on the spot.
    const auto found = keys.constFind(style.id);
    return found != keys.constEnd() ? *found : QLocale().toLower(style.searchText());
}

} // namespace

QString TemplateStyle::languageFor(const QStringList& preferredLanguages)
{
    // Only the first preference counts: "da-DK" followed by "en-US" gives "da", while "en-US"
    // followed by "da-DK" gives "en", as does an empty list.
    return !preferredLanguages.isEmpty() && preferredLanguages.first().startsWith(QLatin1StringView("da"))
               ? QStringLiteral("da")
               : QStringLiteral("en");
}

// The answer comes from the installed translation and not from the user's settings, so it agrees
// with the texts tr() returns; with no translation installed it is "en".
QString TemplateStyle::language()
{
    //: The code of the language new documents' texts are written in ("da" in Danish).
    return tr("en", "language code");
}

// Translates anew on every call, unlike designs(), which keeps its first result. The ids are more
// than labels: "blank", "image", "booklet" and the four table ids are compared by name below, and
// all but "booklet" go to the engine unchanged as the authoring style.
QList<TemplateStyle> TemplateStyle::translatedDesigns()
{
    return {
        entry("exhibition", tr("Form & Feeling"), tr("Exhibition poster"), "A3"),
        entry("blank", tr("Blank"), tr("A4 · 210 × 297 mm"), "A4"),
        entry("image", tr("Square Image"), tr("2048 × 2048 px"), "square"),
        entry("menu", tr("Sunday Table"), tr("Café menu"), "A4"),
        entry("editorial", tr("The Monthly"), tr("Editorial cover"), "A4"),
        entry("identity", tr("Studio Practice"), tr("Business card"), "business"),
        entry("booklet", tr("New Perspectives"), tr("Eight-page booklet"), "booklet-a5"),
        entry("social", tr("Something Good"), tr("Social announcement"), "meta-square"),
        entry("slides", tr("Pitch deck"), tr("4 slides · 16:9"), "presentation"),
        entry("list", tr("List"), tr("Numbered list"), "A4"),
        entry("todo", tr("To-do list"), tr("Checklist"), "A4"),
        entry("table", tr("Table"), tr("Project plan"), "A4"),
        entry("calendar", tr("Calendar"), tr("Month or year"), "A4"),
        entry("screen", tr("A Little Space"), tr("Landing page"), "web"),
    };
}

QList<TemplateStyle> TemplateStyle::formatsOf(const QList<CanvasPreset>& catalogue)
{
    static const QStringList preferred{QStringLiteral("A3"),      QStringLiteral("A4"), QStringLiteral("A5"),
                                       QStringLiteral("A6"),      QStringLiteral("A0"), QStringLiteral("letter"),
                                       QStringLiteral("business")};
    QList<CanvasPreset> ordered;
    // A preferred id that the catalogue lacks is passed over, so a smaller catalogue simply gives
    // a shorter list.
    for (const QString& id : preferred)
        if (std::optional<CanvasPreset> preset = presetIn(catalogue, id))
            ordered.append(*preset);
    // The remaining presets keep the catalogue's order; the preferred ones are left out because
    // they have been added already.
    for (const CanvasPreset& preset : catalogue)
        if (!preferred.contains(preset.id))
            ordered.append(preset);
    // Added whatever catalogue was given, so even an empty one yields the entries for the image
    // sizes.
    ordered += CanvasPreset::imageSizes();
    QList<TemplateStyle> result;
    result.reserve(ordered.size());
    // "A4" becomes the entry "format-A4": isFormat() recognises the prefix, while the bare id
    // stays in preset so that size() can find the format again.
    for (const CanvasPreset& preset : ordered)
        result.append({QStringLiteral("format-") + preset.id, formatName(preset), preset.caption(), preset.id});
    return result;
}

const QList<TemplateStyle>& TemplateStyle::designs()
{
    // The first call fixes the language: a translation installed later changes neither this list
    // nor all(), which copies it.
    static const QList<TemplateStyle> value = translatedDesigns();
    return value;
}

const QList<TemplateStyle>& TemplateStyle::formats()
{
    static const QList<TemplateStyle> value = formatsOf(CanvasPreset::all());
    return value;
}

const QList<TemplateStyle>& TemplateStyle::all()
{
    static const QList<TemplateStyle> value = [] {
        QList<TemplateStyle> result = designs() + formats();
        // The presets are starting formats that also place the entries: the category, and with it
        // the section, of "custom-print" follows from A4 and that of "custom-social" from
        // "meta-square".
        result.append(entry("custom-print", tr("Custom"), tr("Set size in mm"), "A4"));
        result.append(entry("custom-social", tr("Custom"), tr("Set size in pixels"), "meta-square"));
        return result;
    }();
    return value;
}

std::optional<TemplateStyle> TemplateStyle::find(const QString& id)
{
    for (const TemplateStyle& style : all())
        if (style.id == id)
            return style;
    return std::nullopt;
}

QString TemplateStyle::symbol(const QString& category)
{
    // The keys are the English names that category() returns, compared exactly, so translated text
    // must not be passed in. A name without a key, such as "All Templates", gets the grid symbol.
    static const QHash<QString, QString> symbols{
        {QStringLiteral("Presentation"), QStringLiteral("play.rectangle.on.rectangle")},
        {QStringLiteral("Tables"), QStringLiteral("tablecells")},
        {QStringLiteral("Image"), QStringLiteral("paintbrush")},
        {QStringLiteral("Print"), QStringLiteral("printer")},
        {QStringLiteral("Booklets"), QStringLiteral("book.closed")},
        {QStringLiteral("Social"), QStringLiteral("bubble.left.and.bubble.right")},
        {QStringLiteral("Screen"), QStringLiteral("display")},
    };
    return symbols.value(category, QStringLiteral("square.grid.2x2"));
}

std::optional<CanvasPreset> TemplateStyle::size(const QList<CanvasPreset>& catalogue) const
{
    // An image template ignores the given catalogue, since its preset is found only among the
    // image sizes.
    return presetIn(isImage() ? CanvasPreset::imageSizes() : catalogue, preset);
}

std::optional<CanvasPreset> TemplateStyle::size() const { return size(CanvasPreset::all()); }

bool TemplateStyle::isImage() const
{
    // Among the designs only "image" counts, by its id; custom and format entries count by their
    // preset, so "format-square" is an image and "format-A4" is not.
    return id == QLatin1StringView("image") || ((isCustom(id) || isFormat(id)) && isImageSize(preset));
}

// The tests run from the most specific to the most general. "calendar" uses A4 but is caught by
// its id as Tables, and the slide presets are caught before the format's own category is asked
// for. An unknown preset falls back to Print.
QString TemplateStyle::category() const
{
    static const QStringList tables{QStringLiteral("list"), QStringLiteral("todo"), QStringLiteral("table"),
                                    QStringLiteral("calendar")};
    if (tables.contains(id))
        return QStringLiteral("Tables");
    if (preset == QLatin1StringView("presentation") || preset == QLatin1StringView("slide-standard")
        || preset == QLatin1StringView("slide-wide"))
        return QStringLiteral("Presentation");
    const std::optional<CanvasPreset> format = size();
    if (!format)
        return QStringLiteral("Print");
    // Presets say "Booklet" while sections and symbols are keyed by "Booklets", so the name is
    // converted here.
    if (format->category == QLatin1StringView("Booklet"))
        return QStringLiteral("Booklets");
    return format->category;
}

bool TemplateStyle::isBooklet() const
{
    const std::optional<CanvasPreset> format = size();
    // Compares the preset's own singular name, not the result of category(). A format with a fold
    // is therefore still listed under Booklets, but creationRequest() does not ask the engine for
    // a booklet.
    return format && format->category == QLatin1StringView("Booklet") && !format->fold;
}

WorkspaceSection TemplateStyle::section() const
{
    // Has to come before the category lookup, which would file this entry under the category of
    // its A4 preset.
    if (id == QLatin1StringView("blank"))
        return WorkspaceSection::all;
    static const QHash<QString, WorkspaceSection> byCategory{
        {QStringLiteral("Social"), WorkspaceSection::social},
        {QStringLiteral("Booklets"), WorkspaceSection::booklets},
        {QStringLiteral("Image"), WorkspaceSection::image},
        {QStringLiteral("Screen"), WorkspaceSection::screen},
        {QStringLiteral("Presentation"), WorkspaceSection::presentation},
        {QStringLiteral("Tables"), WorkspaceSection::tables},
    };
    // Print has no key of its own: it is the answer for "Print" and for any category not in the
    // table.
    return byCategory.value(category(), WorkspaceSection::print);
}

// Image sizes are tested before the general custom and format rules, or "format-square" would
// become "starter". The rest follows the id: "format-presentation" gives "slides", "format-A4"
// gives "starter", "custom-print" gives "blank", "booklet" gives "editorial", and "menu" stays
// "menu".
QString TemplateStyle::authoringStyle() const
{
    if (id == QLatin1StringView("image"))
        return QStringLiteral("image");
    if ((isCustom(id) || isFormat(id)) && isImageSize(preset))
        return QStringLiteral("image");
    if (isCustom(id))
        return QStringLiteral("blank");
    if (isFormat(id))
        return category() == QLatin1StringView("Presentation") ? QStringLiteral("slides") : QStringLiteral("starter");
    if (id == QLatin1StringView("booklet"))
        return QStringLiteral("editorial");
    return id;
}

QString TemplateStyle::searchText() const
{
    const QString kind = category();
    const std::optional<CanvasPreset> format = size();
    // The category is the English name in every language, so a search for "print" works in a
    // translated interface too. Empty parts keep their separating space, so the text can end in
    // one.
    return QStringList{name,
                       detail,
                       kind,
                       preset,
                       format ? format->name : QString(),
                       kind == QLatin1StringView("Social") ? QStringLiteral("SoMe social media Meta") : QString()}
        .join(QLatin1Char(' '));
}

QString rawValue(WorkspaceSection section) { return QString::fromLatin1(sectionSource(section)); }

std::optional<WorkspaceSection> workspaceSection(const QString& raw)
{
    // The comparison is exact, including case: "My Documents" is found, "my documents" is not, and
    // the translated title is not accepted either.
    for (WorkspaceSection section : kSections)
        if (rawValue(section) == raw)
            return section;
    return std::nullopt;
}

QString sectionTitle(WorkspaceSection section)
{
    // Translated on every call, so titles follow a newly installed translation although the
    // template names do not.
    return QCoreApplication::translate("WorkspaceSection", sectionSource(section));
}

QString sectionTabName(WorkspaceSection section)
{
    switch (section) {
    case WorkspaceSection::social: return QCoreApplication::translate("WorkspaceSection", "SoMe");
    case WorkspaceSection::booklets: return QCoreApplication::translate("WorkspaceSection", "Booklet");
    case WorkspaceSection::custom: return QCoreApplication::translate("WorkspaceSection", "Custom");
    default: return sectionTitle(section);
    }
}

QString sectionSymbol(WorkspaceSection section)
{
    switch (section) {
    case WorkspaceSection::home: return QStringLiteral("house");
    case WorkspaceSection::documents: return QStringLiteral("doc.on.doc");
    case WorkspaceSection::shared: return QStringLiteral("person.2");
    case WorkspaceSection::recent: return QStringLiteral("clock");
    case WorkspaceSection::custom: return QStringLiteral("ruler");
    // Needs its own case because the stored form is "Social Media" while the symbol table is keyed
    // by "Social"; the default branch would give the grid symbol.
    case WorkspaceSection::social: return TemplateStyle::symbol(QStringLiteral("Social"));
    default: return TemplateStyle::symbol(rawValue(section));
    }
}

bool isTemplateSection(WorkspaceSection section)
{
    // Written as a list of exceptions, so a newly added section counts as a template section until
    // it is named here.
    return section != WorkspaceSection::home && section != WorkspaceSection::documents
           && section != WorkspaceSection::shared && section != WorkspaceSection::ai;
}

// Picks the section's entries first and filters them afterwards, so a search never reaches outside
// the section and keeps its order.
QList<TemplateStyle> designs(WorkspaceSection section, const QStringList& recentIDs, const QString& search)
{
    QList<TemplateStyle> base;
    if (section == WorkspaceSection::recent) {
        // Ids that no longer name an entry are dropped, while an id given twice is listed twice.
        for (const QString& id : recentIDs)
            if (std::optional<TemplateStyle> style = TemplateStyle::find(id))
                base.append(*style);
    } else {
        base = catalog().value(section);
    }
    // Trimmed first, so a search of spaces alone lists the whole section. The rest is matched as
    // one piece: " A4 " becomes "a4" and finds "blank" through its preset, but two words match
    // only when they stand together in that order.
    const QString needle = QLocale().toLower(search.trimmed());
    if (needle.isEmpty())
        return base;
    QList<TemplateStyle> kept;
    for (const TemplateStyle& style : base)
        if (searchKey(style).contains(needle))
            kept.append(style);
    return kept;
}

} // namespace brevant
