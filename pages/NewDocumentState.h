#pragma once

#include "pages/CanvasPresets.h"
#include "pages/TemplateCatalogue.h"

#include <QCoreApplication>
#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace brevant {

// What the new-document panel holds while the user picks a template and sets up the
// document: the section and search, the chosen template and its page format, the name,
// the calendar settings and the creation's progress. Every rule that keeps these fields
// consistent lives here, so the panel's widgets only read and write them. A plain value;
// the recently used templates are the one thing read from the user defaults, afresh on
// every use. Main thread.
struct NewDocumentState {
    Q_DECLARE_TR_FUNCTIONS(NewDocumentState)

public:
    // The user default that lists recently used template ids, newest first.
    static const QString kRecentsKey;
    static constexpr int kMaximumRecents = 8;

    WorkspaceSection section = WorkspaceSection::all;
    QString search;
    QString style; // the selected template's id
    QString category = QStringLiteral("Print");
    QString presetID = QStringLiteral("A4"); // or "custom" once the size is the user's own
    QString layoutID = QStringLiteral("A4"); // the last preset chosen
    QString name;
    QString unit = QStringLiteral("mm");
    double width = 210;
    double height = 297;
    double bleed = 3; // millimetres whatever the unit
    QString background = QStringLiteral("#FFFFFF");
    double dpi = 300;
    std::optional<QString> fold;
    bool duplex = false;
    bool booklet = false;
    int pageCount = 8;
    int calendarMonth = 1;
    int calendarYear = 2000;
    int months = 1;
    bool includeLayout = true;
    bool busy = false;
    std::optional<QString> error;

    // A new panel's state: the calendar starts at the month and year of `today`, which is
    // read once, so a panel left open past midnight keeps what it showed.
    static NewDocumentState initial(QDate today = QDate::currentDate());

    // The stored list read as its non-empty pieces, in order, untrimmed.
    static QStringList recentsIn(const QString& stored);
    // The stored list after creating from `id`: it first, no repeats, at most eight.
    static QString recentsAfter(const QString& stored, const QString& id);
    // Moves `id` to the front of the user default.
    static void recordRecent(const QString& id);
    QStringList recentIDs() const;

    // The templates the section lists for the search; the panel and the creation use it.
    QList<TemplateStyle> visibleTemplates() const;
    // Whether the selected template is among them (a creation needs it).
    bool selectionVisible() const;
    // The template with the id `style`, else the catalogue's first.
    TemplateStyle selected() const;

    // "210 × 297 mm" with up to two fraction digits in the user's locale.
    QString sizeCaption() const;
    // " · 4 slides", " · 12 mo", " · Outside and inside", " · 8 pages", " · Front and back" or "".
    QString sizeSuffix() const;
    QString summary() const { return sizeCaption() + sizeSuffix(); }
    // "Creating…", "Create & Paint" or "Create".
    QString createLabel() const;
    // "Image Setup" or "Document Setup".
    QString setupTitle() const;
    // The starter-layout switch: its label and whether it applies.
    QString layoutSwitchLabel() const;
    bool layoutSwitchEnabled() const;
    // The line under the setup column saying what will be made.
    QString hint() const;

    // Makes the template the selected one and takes over its format, unless busy, the
    // template is already selected and `reset` is off, or it has no page format.
    void select(const TemplateStyle& chosen, bool reset);
    // Switches the format category, taking its default preset where it has one.
    void changeFormat(const QString& category);
    // After a search change: keeps the selection among the visible templates.
    void selectVisibleTemplate();
    // Shows another section: clears the search and error and selects its first template.
    void changeSection(WorkspaceSection section);
    void changeSearch(const QString& search);
    // Takes over a page preset's size, unit, resolution, bleed and fold.
    void choose(const CanvasPreset& preset);
    // A choice in the image size list: one of the image sizes, or "custom".
    void chooseImageSize(const QString& id);
    // Width and height written by the user make the size their own.
    void setWidth(double value);
    void setHeight(double value);
    void swapOrientation();

    // The layout settings of documents. The format categories offered ("Booklet" is left
    // out for slides and calendars), the units, and the presets of the current category.
    QStringList formats() const;
    static const QStringList& units();
    QList<CanvasPreset> sizes() const;
    // A choice in the Size list: "custom" keeps the size (a folded format becomes a
    // booklet), a preset id applies that preset.
    void chooseSize(const QString& id);
    // Converts width and height to `unit` at the current resolution, without rounding;
    // the bleed stays in millimetres.
    void changeUnit(const QString& newUnit);
    // Which rows of the layout settings show and which work.
    bool showsCalendar() const { return style == QLatin1StringView("calendar"); }
    bool showsBookletRows() const;
    bool sizeEnabled() const { return category != QLatin1StringView("Custom"); }
    bool bookletEnabled() const { return !fold.has_value(); }
    bool pagesEnabled() const { return booklet; }
    bool duplexEnabled() const { return !booklet && !fold.has_value(); }

    // The month names of the catalogue language, January first.
    static QStringList monthNames(const QString& language = TemplateStyle::language());

    // The name sent when none was typed.
    QString defaultName() const;
    // The engine's creation request for the current choices.
    QJsonObject request() const;
};

} // namespace brevant
