/*
 * Checks the catalogue of page formats and templates, from the stored JSON to finished pages.
 * Preset JSON is decoded to CanvasPreset values, TemplateStyle entries refer to those by id, and
 * section, category and authoring style are derived from an entry's id and preset. The first tests
 * work on such data alone, with small made-up catalogues or the shipped one. The later ones turn
 * entries into requests, have CoreBridge build a table of nodes from them, and lay out or render
 * that table. Where lists of ids are compared, their order counts as well.
 */
#include "pages/CanvasPresets.h"
#include "pages/TemplateCatalogue.h"

#include "core/BrevantError.h"
#include "core/CoreBridge.h"
#include "core/Resource.h"
#include "render/PageRenderer.h"
#include "text/RendererServices.h"
#include "text/TextLayout.h"

#include "TranslatedScope.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

using namespace brevant;

namespace {

// Keeps order and duplicates, so a comparison of the result also checks sorting and repeated
// entries.
QStringList ids(const QList<TemplateStyle>& styles)
{
    QStringList result;
    for (const TemplateStyle& style : styles)
        result.append(style.id);
    return result;
}

QByteArray presetsJSON(const QList<QJsonObject>& presets)
{
    QJsonArray array;
    for (const QJsonObject& preset : presets)
        array.append(preset);
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// An entry that decode accepts; the bad catalogues below are made by spoiling one field of it. The
// name equals the id, which shows where the catalogue puts in a name of its own.
QJsonObject paper(const char* id, const char* category = "Print")
{
    return QJsonObject{{QStringLiteral("id"), QString::fromLatin1(id)},
                       {QStringLiteral("name"), QString::fromLatin1(id)},
                       {QStringLiteral("category"), QString::fromLatin1(category)},
                       {QStringLiteral("width"), 100},
                       {QStringLiteral("height"), 200},
                       {QStringLiteral("unit"), QStringLiteral("mm")},
                       {QStringLiteral("bleed"), 3}};
}

QStringList list(std::initializer_list<const char*> items)
{
    QStringList result;
    for (const char* item : items)
        result.append(QString::fromLatin1(item));
    return result;
}

// Builds an entry without any lookup, so ids and presets that exist nowhere can be tested too. The
// name repeats the id and the detail stays empty.
TemplateStyle entryFor(const QString& id, const QString& preset) { return TemplateStyle{id, id, QString(), preset}; }

} // namespace

TEST(CanvasPresets, TheShippedCatalogueHoldsEveryFormatTheTemplatesName)
{
    const QList<CanvasPreset>& all = CanvasPreset::all();
    ASSERT_FALSE(all.isEmpty());
    QHash<QString, CanvasPreset> byID;
    for (const CanvasPreset& preset : all) {
        // Has to come before the insert, which would silently replace an earlier preset with the
        // same id.
        EXPECT_FALSE(byID.contains(preset.id)) << qPrintable(preset.id);
        byID.insert(preset.id, preset);
    }
    for (const char* id : {"A0",
                           "A3",
                           "A4",
                           "A5",
                           "A6",
                           "letter",
                           "business",
                           "business-us",
                           "meta-square",
                           "insta-portrait",
                           "meta-feed",
                           "meta-story",
                           "meta-link",
                           "facebook-event",
                           "apple-phone",
                           "apple-pad",
                           "apple-mac",
                           "web",
                           "presentation",
                           "booklet-a5",
                           "slide-standard",
                           "slide-wide"})
        EXPECT_TRUE(byID.contains(QString::fromLatin1(id))) << id;
    // A missing id would give a default preset here, so the comparison fails without a crash.
    EXPECT_EQ(byID.value(QStringLiteral("booklet-a5")).category, QStringLiteral("Booklet"));
    // Folded leaflets are booklet formats with a fold.
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const CanvasPreset& preset) {
        return preset.category == QLatin1StringView("Booklet") && preset.fold;
    }));
}

TEST(CanvasPresets, ACatalogueWithOneBadEntryIsEmpty)
{
    // Each of these three differs from a valid entry in one field, so a rejection can only come
    // from that field.
    QJsonObject missing = paper("A4");
    missing.remove(QStringLiteral("bleed"));
    QJsonObject wrongType = paper("A4");
    // A number written as text is not converted; the entry counts as malformed.
    wrongType.insert(QStringLiteral("width"), QStringLiteral("210"));
    QJsonObject badFold = paper("A4");
    // The fold may be left out, as in paper(), but when present it has to be a string.
    badFold.insert(QStringLiteral("fold"), 2);
    // The fourth case pairs a sound A3 with a bad entry and still expects nothing: decoding is all
    // or nothing, never a shortened catalogue.
    for (const QByteArray& json :
         {QByteArray("{}"), QByteArray("[1]"), QByteArray("not json"), presetsJSON({paper("A3"), missing}),
          presetsJSON({wrongType}), presetsJSON({badFold})})
        EXPECT_TRUE(CanvasPreset::decode(json).isEmpty()) << json.constData();
    // Unknown keys are ignored, so a catalogue with additional fields still loads in full.
    QJsonObject extra = paper("A4");
    extra.insert(QStringLiteral("colour"), QStringLiteral("red"));
    EXPECT_EQ(CanvasPreset::decode(presetsJSON({paper("A3"), extra})).size(), 2);
}

TEST(CanvasPresets, SettingsCaptionAndBleed)
{
    CanvasPreset social{QStringLiteral("insta-portrait"),
                        QStringLiteral("Portrait"),
                        QStringLiteral("Social"),
                        1080,
                        1350,
                        QStringLiteral("px"),
                        38};
    EXPECT_EQ(social.caption(), QStringLiteral("1080 × 1350 px"));
    // Pixels are converted at 96 to the inch, so 38 px come to about 10.05 mm.
    EXPECT_NEAR(social.bleedMM(), 38 * 25.4 / 96, 1e-9);
    const QJsonObject json = social.json();
    // No resolution was given, so it follows from the unit: 96 for pixels here and 300 for the
    // centimetre format below. An explicit value, such as 600 for the letter, wins.
    EXPECT_EQ(json.value(u"dpi").toDouble(), 96);
    // An unset fold is left out of the JSON altogether instead of being written as null or empty.
    EXPECT_FALSE(json.contains(u"fold"));

    CanvasPreset leaflet{QStringLiteral("fold"),
                         QStringLiteral("Leaflet"),
                         QStringLiteral("Booklet"),
                         29.7,
                         21,
                         QStringLiteral("cm"),
                         0.3,
                         std::nullopt,
                         QStringLiteral("tri")};
    // Whole numbers are shown without decimals, while 29.7 keeps its own.
    EXPECT_EQ(leaflet.caption(), QStringLiteral("29.7 × 21 cm"));
    EXPECT_NEAR(leaflet.bleedMM(), 3, 1e-9);
    EXPECT_EQ(leaflet.json().value(u"dpi").toDouble(), 300);
    EXPECT_EQ(leaflet.json().value(u"fold").toString(), QStringLiteral("tri"));
    CanvasPreset letter{QStringLiteral("letter"),
                        QStringLiteral("Letter"),
                        QStringLiteral("Print"),
                        8.5,
                        11,
                        QStringLiteral("in"),
                        0.125,
                        600.0};
    // 0.125 × 25.4 is 3.175. The conversion goes by the unit alone; the 600 dpi of this preset
    // play no part in it.
    EXPECT_NEAR(letter.bleedMM(), 3.175, 1e-9);
    EXPECT_EQ(letter.json().value(u"dpi").toDouble(), 600);
}

TEST(TemplateCatalogue, LanguageFromTheFirstPreferredLanguageOnly)
{
    // The region is dropped, so da-DK gives da. Danish in second place, as in the next case, has
    // no effect, and an empty list falls back to English.
    EXPECT_EQ(TemplateStyle::languageFor({QStringLiteral("da-DK"), QStringLiteral("en-GB")}), QStringLiteral("da"));
    EXPECT_EQ(TemplateStyle::languageFor({QStringLiteral("en-GB"), QStringLiteral("da-DK")}), QStringLiteral("en"));
    EXPECT_EQ(TemplateStyle::languageFor({}), QStringLiteral("en"));
}

TEST(TemplateCatalogue, TheInstalledLanguageNamesTheDesignsAndSections)
{
    struct Design {
        const char* id;
        const char* english[2]; // name, detail
        const char* danish[2];
    };
    // Listed in the order translatedDesigns() returns, because the two are compared by index.
    // Where both columns agree, the text is expected to stay the same in Danish.
    const Design designs[] = {
        {"exhibition", {"Form & Feeling", "Exhibition poster"}, {"Form & Feeling", "Exhibition poster"}},
        {"blank", {"Blank", "A4 · 210 × 297 mm"}, {"Blank", "A4 · 210 × 297 mm"}},
        {"image", {"Square Image", "2048 × 2048 px"}, {"Square Image", "2048 × 2048 px"}},
        {"menu", {"Sunday Table", "Café menu"}, {"Sunday Table", "Café menu"}},
        {"editorial", {"The Monthly", "Editorial cover"}, {"The Monthly", "Editorial cover"}},
        {"identity", {"Studio Practice", "Business card"}, {"Studio Practice", "Business card"}},
        {"booklet", {"New Perspectives", "Eight-page booklet"}, {"New Perspectives", "Eight-page booklet"}},
        {"social", {"Something Good", "Social announcement"}, {"Something Good", "Social announcement"}},
        {"slides", {"Pitch deck", "4 slides · 16:9"}, {"Præsentation", "4 slides · 16:9"}},
        {"list", {"List", "Numbered list"}, {"Liste", "Nummereret liste"}},
        {"todo", {"To-do list", "Checklist"}, {"Opgaver", "Tjekliste"}},
        {"table", {"Table", "Project plan"}, {"Tabel", "Projektplan"}},
        {"calendar", {"Calendar", "Month or year"}, {"Kalender", "Måned eller år"}},
        {"screen", {"A Little Space", "Landing page"}, {"A Little Space", "Landing page"}},
    };
    struct Language {
        QStringList preferred;
        bool inDanish;
    };
    // Covers a region code, a bare language, Danish in second place, a language without a
    // translation and no preference at all. The last three must come out in English.
    const Language languages[] = {
        {{QStringLiteral("da-DK"), QStringLiteral("en-GB")}, true},
        {{QStringLiteral("da")}, true},
        {{QStringLiteral("en-GB"), QStringLiteral("da-DK")}, false},
        {{QStringLiteral("de-DE")}, false},
        {{}, false},
    };
    for (const Language& language : languages) {
        // Made anew in each pass and gone at its end, so every language is checked under a scope
        // of its own.
        const test::TranslatedScope scope(language.preferred);
        const std::string name = language.preferred.join(u',').toStdString();
        EXPECT_EQ(TemplateStyle::language(), language.inDanish ? QStringLiteral("da") : QStringLiteral("en")) << name;
        const QList<TemplateStyle> translated = TemplateStyle::translatedDesigns();
        // Stops here on a different count, since the loop below indexes the table with positions
        // from the translated list.
        ASSERT_EQ(translated.size(), std::size(designs));
        for (qsizetype i = 0; i < translated.size(); ++i) {
            const Design& design = designs[i];
            const char* const* texts = language.inDanish ? design.danish : design.english;
            EXPECT_EQ(translated[i].id, QString::fromLatin1(design.id)) << name;
            EXPECT_EQ(translated[i].name, QString::fromUtf8(texts[0])) << name << " " << design.id;
            EXPECT_EQ(translated[i].detail, QString::fromUtf8(texts[1])) << name << " " << design.id;
        }
        EXPECT_EQ(sectionTitle(WorkspaceSection::presentation),
                  QString::fromUtf8(language.inDanish ? "Præsentation" : "Presentation"))
            << name;
        EXPECT_EQ(sectionTabName(WorkspaceSection::tables),
                  QString::fromUtf8(language.inDanish ? "Tabeller" : "Tables"))
            << name;
        // These two texts are expected to be the same in both languages.
        EXPECT_EQ(sectionTitle(WorkspaceSection::documents), QStringLiteral("My Documents")) << name;
        EXPECT_EQ(sectionTabName(WorkspaceSection::social), QStringLiteral("SoMe")) << name;
        // The stored form stays English, so a saved section reads back in any language.
        EXPECT_EQ(rawValue(WorkspaceSection::tables), QStringLiteral("Tables")) << name;
        EXPECT_EQ(workspaceSection(QStringLiteral("Presentation")), WorkspaceSection::presentation) << name;
    }
}

TEST(TemplateCatalogue, DerivedPropertiesOfEntries)
{
    struct Case {
        const char* id;
        const char* preset;
        bool image;
        const char* category;
        const char* authoring;
        WorkspaceSection section;
    };
    // Categories and authoring styles come from the id and the preset together. The preset "print"
    // is an image format, so format-print is an image while custom-print is not. A preset that is
    // not found falls back to a plain print starter, and "blank" has the category Print but
    // belongs to no single section.
    const Case cases[] = {
        {"booklet", "booklet-a5", false, "Booklets", "editorial", WorkspaceSection::booklets},
        {"format-slide-wide", "slide-wide", false, "Presentation", "slides", WorkspaceSection::presentation},
        {"format-A4", "A4", false, "Print", "starter", WorkspaceSection::print},
        {"format-print", "print", true, "Image", "image", WorkspaceSection::image},
        {"custom-print", "A4", false, "Print", "blank", WorkspaceSection::print},
        {"custom-social", "meta-square", false, "Social", "blank", WorkspaceSection::social},
        {"image", "square", true, "Image", "image", WorkspaceSection::image},
        {"calendar", "A4", false, "Tables", "calendar", WorkspaceSection::tables},
        {"blank", "A4", false, "Print", "blank", WorkspaceSection::all},
        {"format-nowhere", "nowhere", false, "Print", "starter", WorkspaceSection::print},
    };
    for (const Case& c : cases) {
        const TemplateStyle style = entryFor(QString::fromLatin1(c.id), QString::fromLatin1(c.preset));
        EXPECT_EQ(style.isImage(), c.image) << c.id;
        EXPECT_EQ(style.category(), QString::fromLatin1(c.category)) << c.id;
        EXPECT_EQ(style.authoringStyle(), QString::fromLatin1(c.authoring)) << c.id;
        EXPECT_EQ(style.section(), c.section) << c.id;
    }
    // An image format takes the built-in size even where the catalogue has the same id.
    const QList<CanvasPreset> catalogue = CanvasPreset::decode(presetsJSON({paper("square")}));
    // The made-up entry measures 100 × 200 mm, so a width of 2048 px can only be the built-in
    // size.
    const std::optional<CanvasPreset> square =
        entryFor(QStringLiteral("format-square"), QStringLiteral("square")).size(catalogue);
    ASSERT_TRUE(square);
    EXPECT_EQ(square->width, 2048);
    EXPECT_EQ(square->unit, QStringLiteral("px"));
    // A folded booklet format lists with the booklets but is no booklet.
    const TemplateStyle folded = entryFor(QStringLiteral("format-fold-a4-half"), QStringLiteral("fold-a4-half"));
    // The section decides only where the entry is listed, whereas isBooklet() is what the requests
    // to the engine pass on as their booklet field.
    EXPECT_EQ(folded.section(), WorkspaceSection::booklets);
    EXPECT_FALSE(folded.isBooklet());
    EXPECT_TRUE(entryFor(QStringLiteral("booklet"), QStringLiteral("booklet-a5")).isBooklet());
}

TEST(TemplateCatalogue, FormatsPutThePreferredFirstAndSkipWhatIsMissing)
{
    QTemporaryDir folder;
    QFile file(QDir(folder.path()).filePath(QStringLiteral("presets.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Written in a jumbled order, so the expected order below cannot simply be that of the file.
    file.write(presetsJSON({paper("web", "Screen"), paper("business"), paper("A6"), paper("letter"), paper("A5"),
                            paper("A4"), paper("A3"), paper("meta-square", "Social")}));
    // Flushes the data to disk before load() opens the same file.
    file.close();
    const QList<TemplateStyle> formats = TemplateStyle::formatsOf(CanvasPreset::load(folder.path()));
    // Preferred formats that the file lacks, such as the slide sizes, are left out without a gap.
    // The three image formats at the end are built in and appear although the file does not name
    // them.
    EXPECT_EQ(ids(formats),
              list({"format-A3", "format-A4", "format-A5", "format-A6", "format-letter", "format-business",
                    "format-web", "format-meta-square", "format-square", "format-landscape", "format-print"}));
    EXPECT_EQ(formats.at(1).detail, QStringLiteral("100 × 200 mm"));
    // The made-up preset is called "business", so this name is supplied by the catalogue code and
    // replaces the one in the file. The same goes for "web" below.
    EXPECT_EQ(formats.at(5).name, QString::fromUtf8("Business card · EU"));
    EXPECT_EQ(formats.at(6).name, QStringLiteral("Web desktop"));
    EXPECT_EQ(formats.at(10).name, QStringLiteral("A4 at 300 ppi"));
}

TEST(TemplateCatalogue, SectionsListTheirTemplates)
{
    const QStringList all = ids(designs(WorkspaceSection::all, {}, {}));
    EXPECT_EQ(all, ids(TemplateStyle::all()));
    // The blank entry is the whole of the custom section, and the next check keeps it out of print
    // although its category is Print.
    EXPECT_EQ(ids(designs(WorkspaceSection::custom, {}, {})), QStringList{QStringLiteral("blank")});
    EXPECT_FALSE(ids(designs(WorkspaceSection::print, {}, {})).contains(QStringLiteral("blank")));
    // Designed templates come before the blank formats in the image and presentation sections.
    EXPECT_EQ(designs(WorkspaceSection::image, {}, {}).first().id, QStringLiteral("image"));
    EXPECT_EQ(designs(WorkspaceSection::presentation, {}, {}).first().id, QStringLiteral("slides"));
    // Elsewhere a custom-size entry leads, then the blank formats, then the designs.
    const QStringList social = ids(designs(WorkspaceSection::social, {}, {}));
    EXPECT_EQ(social.first(), QStringLiteral("custom-social"));
    EXPECT_EQ(social.last(), QStringLiteral("social"));
    // These sections hold no templates. A recent id is passed along to show that the list of
    // recents does not leak into them.
    for (WorkspaceSection section :
         {WorkspaceSection::home, WorkspaceSection::documents, WorkspaceSection::shared, WorkspaceSection::ai})
        EXPECT_TRUE(designs(section, {QStringLiteral("blank")}, {}).isEmpty());
    // Recents keep the given order and their duplicates. An id that no longer exists, here "gone",
    // is skipped: table, gone, blank, table becomes table, blank, table.
    EXPECT_EQ(
        ids(designs(WorkspaceSection::recent,
                    {QStringLiteral("table"), QStringLiteral("gone"), QStringLiteral("blank"), QStringLiteral("table")},
                    {})),
        list({"table", "blank", "table"}));
}

TEST(TemplateCatalogue, SearchIsTrimmedAndIgnoresCase)
{
    const QList<TemplateStyle> everything = designs(WorkspaceSection::all, {}, {});
    // Trimming leaves nothing of this search text, and an empty search filters nothing out.
    EXPECT_EQ(ids(designs(WorkspaceSection::all, {}, QStringLiteral(" \n\t "))), ids(everything));
    const QList<TemplateStyle> found = designs(WorkspaceSection::all, {}, QStringLiteral("  SOCIAL \n"));
    for (const TemplateStyle& style : everything) {
        // The category is searched as well as the texts of an entry, so every entry of the Social
        // category has to be found whatever its name.
        if (style.category() == QLatin1StringView("Social")) {
            EXPECT_TRUE(ids(found).contains(style.id)) << qPrintable(style.id);
        }
    }
    EXPECT_TRUE(ids(found).contains(QStringLiteral("social")));
    EXPECT_FALSE(ids(found).contains(QStringLiteral("format-A4")));
    // The words occur in the English detail of the table design, not in its name, so this covers
    // searching by detail.
    EXPECT_EQ(ids(designs(WorkspaceSection::tables, {}, QStringLiteral("project plan"))), list({"table"}));
}

TEST(TemplateCatalogue, SectionTextsAndRawValues)
{
    EXPECT_EQ(workspaceSection(QStringLiteral("My Documents")), WorkspaceSection::documents);
    // Raw values are matched exactly, including case; anything else gives an empty optional and
    // not a default section.
    EXPECT_FALSE(workspaceSection(QStringLiteral("my documents")));
    EXPECT_EQ(sectionSymbol(WorkspaceSection::social), QStringLiteral("bubble.left.and.bubble.right"));
    EXPECT_EQ(sectionSymbol(WorkspaceSection::ai), QStringLiteral("square.grid.2x2"));
    EXPECT_EQ(sectionSymbol(WorkspaceSection::booklets), QStringLiteral("book.closed"));
    EXPECT_EQ(sectionTabName(WorkspaceSection::social), QStringLiteral("SoMe"));
    EXPECT_EQ(sectionTabName(WorkspaceSection::screen), QStringLiteral("Screen"));
    EXPECT_TRUE(isTemplateSection(WorkspaceSection::custom));
    EXPECT_FALSE(isTemplateSection(WorkspaceSection::ai));
}

TEST(TemplateCatalogue, TheEngineBuildsADocumentForEveryCatalogueEntry)
{
    CoreBridge bridge(std::nullopt, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    for (const TemplateStyle& style : TemplateStyle::all()) {
        // Looked up in the shipped catalogue, so this also fails when a template names a format
        // that is not there.
        const std::optional<CanvasPreset> size = style.size();
        ASSERT_TRUE(size) << qPrintable(style.id);
        // The page count goes along for every style, booklet or not, and the engine has to accept
        // that.
        const QJsonObject request{{QStringLiteral("style"), style.authoringStyle()},
                                  {QStringLiteral("language"), QStringLiteral("en")},
                                  {QStringLiteral("preset"), size->json()},
                                  {QStringLiteral("booklet"), style.isBooklet()},
                                  {QStringLiteral("pageCount"), 8}};
        // The answer is a flat table from node id to node. The previews start from "page-1", so
        // that key must exist and be a page.
        const QJsonObject table = bridge.templateDocument(request);
        EXPECT_EQ(table.value(u"page-1").toObject().value(u"kind").toString(), QStringLiteral("page"))
            << qPrintable(style.id);
    }
    // Refusal is signalled by an exception, and the failure line is reached only if none was
    // thrown. The message is compared too, as it is how the error is told from others of the same
    // type.
    try {
        bridge.templateDocument(QJsonObject{{QStringLiteral("style"), QStringLiteral("nope")}});
        ADD_FAILURE() << "an unknown style was accepted";
    } catch (const BrevantError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("This template style is not known."));
    }
}

namespace {

// The request the template shelves send for a designed template, in a language.
QJsonObject designRequest(const TemplateStyle& style, const QString& language)
{
    // The style must have a size, as it is dereferenced directly. Only the identity card asks for
    // a second side.
    QJsonObject request{{QStringLiteral("style"), style.authoringStyle()},
                        {QStringLiteral("language"), language},
                        {QStringLiteral("preset"), style.size()->json()},
                        {QStringLiteral("booklet"), style.isBooklet()},
                        {QStringLiteral("duplex"), style.id == QLatin1StringView("identity")},
                        {QStringLiteral("pageCount"), 8}};
    // A fixed month and year keep the calendar, and with it the text fitting and the picture, the
    // same on whatever day the test runs.
    if (style.id == QLatin1StringView("calendar")) {
        request.insert(QStringLiteral("month"), 3);
        request.insert(QStringLiteral("year"), 2026);
        request.insert(QStringLiteral("months"), 12);
    }
    return request;
}

} // namespace

TEST(TemplateArtwork, EveryDesignedTemplateDrawsAPageWhoseTextsFitTheirFrames)
{
    // Comes first because text is measured with these fonts; with substitutes the fitting check
    // would say nothing about the real layout.
    Resource::registerFonts();
    PageRenderer renderer(false, rendererServices());
    CoreBridge bridge(std::nullopt, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    // A grid of 4 × 4 cells of 660 pixels, each a preview of up to 640 with a margin of 10 on
    // every side. A seventeenth picture would fall outside the sheet and be clipped.
    QImage sheet(4 * 660, 4 * 660, QImage::Format_ARGB32);
    sheet.fill(QColor(0x55, 0x5B, 0x57));
    QPainter painter(&sheet);
    int slot = 0;
    for (const TemplateStyle& style : TemplateStyle::designs()) {
        // Translated texts differ in length, so the fit is checked in both languages.
        for (const QString& language : {QStringLiteral("en"), QStringLiteral("da")}) {
            const QJsonObject table = bridge.templateDocument(designRequest(style, language));
            // Goes through the whole table and not just the first page, so text on later booklet
            // pages and slides is checked as well.
            for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
                const QJsonObject node = it->toObject();
                if (node.value(u"kind") == QLatin1StringView("text")) {
                    EXPECT_FALSE(Typography::buildLayout(node).overset())
                        << qPrintable(style.id) << " " << qPrintable(language) << " " << qPrintable(it.key()) << " "
                        << qPrintable(node.value(u"text").toString());
                }
            }
            // Pictures are made for English only, which gives each design one cell on the sheet.
            if (language != QLatin1StringView("en"))
                continue;
            const QJsonObject page = table.value(u"page-1").toObject();
            // Brings the longer side to 640 pixels: a page of 210 × 297 is scaled by 640 / 297,
            // about 2.15.
            const double scale = 640 / std::max(page.value(u"width").toDouble(), page.value(u"height").toDouble());
            const std::optional<RenderImage> picture =
                renderer.composition(table, QStringLiteral("page-1"), scale, false);
            // ASSERT rather than EXPECT, because the picture is dereferenced next.
            ASSERT_TRUE(picture) << qPrintable(style.id);
            const QImage image = picture->toImage(picture->extent());
            // Taken from the middle of the second row, just inside the top edge, and used as the
            // page colour that the samples are compared with.
            const QRgb background = image.pixel(image.width() / 2, 1);
            int differing = 0, total = 0;
            // Every fourth pixel each way is enough for a rough share. A picture of 640 × 360
            // gives 160 × 90, or 14400 samples.
            for (int y = 0; y < image.height(); y += 4) {
                for (int x = 0; x < image.width(); x += 4) {
                    ++total;
                    const QRgb p = image.pixel(x, y);
                    // Adds up the differences of the three channels. Up to 24 in total, for
                    // instance 8 in each, still counts as background, which leaves out faint
                    // tints.
                    if (std::abs(qRed(p) - qRed(background)) + std::abs(qGreen(p) - qGreen(background))
                            + std::abs(qBlue(p) - qBlue(background))
                        > 24)
                        ++differing;
                }
            }
            // The blank page and the empty image canvas are plain by design.
            if (style.id != QLatin1StringView("blank") && style.id != QLatin1StringView("image")) {
                // More than a fiftieth of the samples must stand out, so over 288 of 14400.
                EXPECT_GT(differing, total / 50) << qPrintable(style.id) << " looks like a plain page";
            }
            // Fills the grid row by row: slot 5 is column 1 of row 1, at (670, 670).
            painter.drawImage(QPoint(10 + (slot % 4) * 660, 10 + (slot / 4) * 660), image);
            ++slot;
        }
    }
    // Ended by hand because the sheet is saved while the painter is still in scope.
    painter.end();
    // Kept for a look at every preview at once.
    sheet.save(QDir(QStringLiteral(BREVANT_TEST_OUTPUT)).filePath(QStringLiteral("template-previews.png")));
}

TEST(TemplateArtwork, TheStarterCoversExistAndShowSomething)
{
    for (const char* name : {"print", "social", "booklet", "presentation", "tables", "custom", "ai"}) {
        // A file that is missing or cannot be decoded gives a null image, which the next line
        // reports by name.
        const QImage cover(Resource::path(QStringLiteral("assets/starters/%1.png").arg(QString::fromLatin1(name))));
        ASSERT_FALSE(cover.isNull()) << name;
        EXPECT_GE(cover.height(), 200) << name;
        // A set keeps each colour once, so its size is the number of different colours among the
        // samples.
        QSet<QRgb> colours;
        for (int y = 0; y < cover.height(); y += 3)
            for (int x = 0; x < cover.width(); x += 3)
                colours.insert(cover.pixel(x, y));
        // Two colours are enough to pass; a cover filled evenly with one colour has a count of 1
        // and fails.
        EXPECT_GE(colours.size(), 2) << name << " is blank";
    }
}
