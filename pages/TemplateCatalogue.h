#pragma once

#include "pages/CanvasPresets.h"

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace brevant {

// The Home sections and template categories, in their order on Home.
enum class WorkspaceSection {
    home,
    documents,
    shared,
    all,
    recent,
    print,
    social,
    presentation,
    tables,
    ai,
    booklets,
    screen,
    image,
    custom,
};

// One entry of the template catalogue: a designed template, a blank page format
// ("format-" + preset id) or one of the two custom-size entries ("custom-print",
// "custom-social"). Fixed data: the statics are built once, thread-safely, and may be
// read from any thread.
struct TemplateStyle {
    Q_DECLARE_TR_FUNCTIONS(TemplateStyle)

public:
    QString id;
    QString name;
    QString detail;
    QString preset; // a catalogue preset id or one of the three image sizes

    // The language of the installed translations, "da" or "en": the engine writes the
    // texts of new documents in it.
    static QString language();
    // The fourteen designed templates in the installed translation, as first read.
    static const QList<TemplateStyle>& designs();
    // One blank-format entry per page format: the preferred formats first, then the rest
    // of the catalogue, then the image sizes.
    static const QList<TemplateStyle>& formats();
    // The designs, the formats, then the two custom-size entries.
    static const QList<TemplateStyle>& all();

    // The pure rules behind the statics: the language for the user's preferred languages
    // ("da" when the first is Danish, else "en"), the designs translated now, and the
    // formats of a catalogue.
    static QString languageFor(const QStringList& preferredLanguages);
    static QList<TemplateStyle> translatedDesigns();
    static QList<TemplateStyle> formatsOf(const QList<CanvasPreset>& catalogue);
    // The entry for `id` in `all()`, if any.
    static std::optional<TemplateStyle> find(const QString& id);

    // The symbol name shown for a category or section name ("Print" → "printer").
    static QString symbol(const QString& category);

    // The template's page format, looked up in `catalogue` (the image sizes for image
    // templates); nothing when the preset is unknown.
    std::optional<CanvasPreset> size() const;
    std::optional<CanvasPreset> size(const QList<CanvasPreset>& catalogue) const;
    bool isImage() const;
    QString category() const;
    bool isBooklet() const;
    WorkspaceSection section() const;
    // The "style" the engine builds the document from.
    QString authoringStyle() const;
    // Name, detail, category, preset, the size's name and the social words, joined by spaces.
    QString searchText() const;
};

// The section's English title, which is also its stored form ("My Documents").
QString rawValue(WorkspaceSection section);
// The section with exactly that stored form.
std::optional<WorkspaceSection> workspaceSection(const QString& rawValue);
// The display title: the stored form in the installed translation.
QString sectionTitle(WorkspaceSection section);
// The short label used where space is tight.
QString sectionTabName(WorkspaceSection section);
QString sectionSymbol(WorkspaceSection section);
// Whether the section lists templates rather than documents.
bool isTemplateSection(WorkspaceSection section);
// The templates the section lists (for `recent`, the entries named by `recentIDs` in
// their order), kept to those whose search text holds the trimmed search, ignoring case.
QList<TemplateStyle> designs(WorkspaceSection section, const QStringList& recentIDs, const QString& search);

} // namespace brevant
