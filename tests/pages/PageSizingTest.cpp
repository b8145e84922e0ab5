/*
 * Checks how page sizes stored in page units become lengths, captions, setup values and preset
 * choices. Pages are written as JSON literals, parsed by a small helper and passed to the static
 * PageSizing functions. The paper table and the canvas preset catalogue are then tested on their
 * own. Number formatting follows Qt's process-wide default locale, so checks that depend on
 * separators run inside a helper that swaps the locale and restores it. Several checks read the
 * installed catalogue instead of a literal, so editing that data can fail them.
 */
#include "pages/PageSizing.h"

#include <QHash>
#include <QJsonDocument>
#include <QLocale>
#include <QScopeGuard>
#include <QSet>

#include <gtest/gtest.h>

#include <limits>

using namespace brevant;

namespace {

// A literal that fails to parse gives an empty object, not an error, so a typo in a test page
// behaves like `{}` and shows up only as wrong expectations.
QJsonObject json(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

// Runs `body` with the default locale set to `locale`, then puts the old one back.
template <typename Body> void inLocale(const QLocale& locale, Body body)
{
    // A default-constructed QLocale copies the current default, so this has to come before
    // setDefault. The guard then restores it however the body leaves, which matters because the
    // default is shared by every test in the process.
    const QLocale before;
    QLocale::setDefault(locale);
    const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });
    body();
}

// Language and territory are both fixed so that decimal separators don't depend on the machine
// running the tests.
const QLocale english(QLocale::English, QLocale::UnitedStates);
const QLocale german(QLocale::German, QLocale::Germany);

} // namespace

TEST(PageSizing, UnitsFactorsAndCaptionsInEnglishAndGerman)
{
    // 96 pixels per inch over 25.4 mm per inch, about 3.78 page units per millimetre.
    const double pixels = 96 / 25.4;
    // Width and height are in page units; `perMM` is page units per millimetre and `factor` is
    // page units per display unit. At 2 units per millimetre, a centimetre is 20 units and an inch
    // 50.8, while a pixel is one unit whatever the scale. A caption divides by the factor: 594 /
    // 20 gives 29.7 cm. The paper name comes from the measured size, in either orientation, yet
    // the printed numbers stay the measured ones, so 420.02 units reads "A4 · 210.01".
    const struct {
        const char* page;
        const char* unit;
        double perMM;
        double factor;
        const char* english;
        const char* german;
    } cases[] = {
        {R"({"width": 420, "height": 594, "unitsPerMM": 2, "pageUnit": "mm"})", "mm", 2, 2, "A4 · 210 × 297 mm",
         "A4 · 210 × 297 mm"},
        {R"({"width": 420, "height": 594, "unitsPerMM": 2, "pageUnit": "px"})", "px", 2, 1, "A4 · 420 × 594 px",
         "A4 · 420 × 594 px"},
        {R"({"width": 594, "height": 420, "unitsPerMM": 2, "pageUnit": "mm"})", "mm", 2, 2, "A4 · 297 × 210 mm",
         "A4 · 297 × 210 mm"},
        {R"({"width": 594, "height": 420, "format": "A4", "pageUnit": "cm"})", "cm", 2, 20, "A4 · 29.7 × 21 cm",
         "A4 · 29,7 × 21 cm"},
        {R"({"width": 420, "height": 594, "format": "A4"})", "mm", 2, 2, "A4 · 210 × 297 mm", "A4 · 210 × 297 mm"},
        // Paper formats without units per millimetre count 2 of them and show millimetres.
        {R"({"width": 296, "height": 420, "format": "A5"})", "mm", 2, 2, "A5 · 148 × 210 mm", "A5 · 148 × 210 mm"},
        // Anything else is 96 pixels per inch, shown in pixels; the paper lookup is case-exact.
        {R"({"width": 800, "height": 600, "format": "Brochure"})", "px", pixels, 1, "800 × 600 px", "800 × 600 px"},
        {R"({"width": 800, "height": 600, "format": "a5"})", "px", pixels, 1, "800 × 600 px", "800 × 600 px"},
        {R"({"width": 800, "height": 600})", "px", pixels, 1, "800 × 600 px", "800 × 600 px"},
        {R"({"width": 96, "height": 96, "pageUnit": "in"})", "in", pixels, 96, "1 × 1 in", "1 × 1 in"},
        // Unusable units per millimetre count as absent.
        {R"({"width": 420, "height": 594, "unitsPerMM": 0, "format": "A4"})", "mm", 2, 2, "A4 · 210 × 297 mm",
         "A4 · 210 × 297 mm"},
        {R"({"width": 420, "height": 594, "unitsPerMM": -3, "format": "A4"})", "mm", 2, 2, "A4 · 210 × 297 mm",
         "A4 · 210 × 297 mm"},
        {R"({"width": 420, "height": 594, "unitsPerMM": "3", "format": "A4"})", "mm", 2, 2, "A4 · 210 × 297 mm",
         "A4 · 210 × 297 mm"},
        {R"({"width": 960, "height": 960, "unitsPerMM": "3"})", "px", pixels, 1, "960 × 960 px", "960 × 960 px"},
        // An unknown display unit falls back like a missing one.
        {R"({"width": 420, "height": 594, "format": "A4", "pageUnit": "pt"})", "mm", 2, 2, "A4 · 210 × 297 mm",
         "A4 · 210 × 297 mm"},
        {R"({"width": 431.8, "height": 558.8, "unitsPerMM": 2, "pageUnit": "in"})", "in", 2, 50.8,
         "Letter · 8.5 × 11 in", "Letter · 8,5 × 11 in"},
        {R"({"width": 431.8, "height": 711.2, "unitsPerMM": 2, "pageUnit": "mm"})", "mm", 2, 2,
         "Legal · 215.9 × 355.6 mm", "Legal · 215,9 × 355,6 mm"},
        // Within 0.01 mm of a paper size, and just past it.
        {R"({"width": 420.02, "height": 594, "unitsPerMM": 2, "pageUnit": "mm"})", "mm", 2, 2, "A4 · 210.01 × 297 mm",
         "A4 · 210,01 × 297 mm"},
        {R"({"width": 420.04, "height": 594, "unitsPerMM": 2, "pageUnit": "mm"})", "mm", 2, 2, "210.02 × 297 mm",
         "210,02 × 297 mm"},
        // Three fraction digits at most, no group separators.
        {R"({"width": 100.12345, "height": 12000, "pageUnit": "px"})", "px", pixels, 1, "100.123 × 12000 px",
         "100,123 × 12000 px"},
        {R"({})", "px", pixels, 1, "0 × 0 px", "0 × 0 px"},
    };
    for (const QLocale& locale : {english, german})
        inLocale(locale, [&] {
            for (const auto& c : cases) {
                const QJsonObject page = json(c.page);
                EXPECT_EQ(PageSizing::unit(page), QLatin1StringView(c.unit)) << c.page;
                EXPECT_NEAR(PageSizing::unitsPerMM(page), c.perMM, 1e-12) << c.page;
                EXPECT_NEAR(PageSizing::factor(page), c.factor, 1e-9) << c.page;
                // The expected text holds × and ·, which take two bytes each in UTF-8, so Latin-1
                // decoding would garble it.
                EXPECT_EQ(PageSizing::caption(page), QString::fromUtf8(locale == english ? c.english : c.german))
                    << c.page << " " << qPrintable(locale.name());
            }
        });

    // JSON text can't express infinity, so the value is inserted into the parsed object. It must
    // count as absent, leaving the 2 units per millimetre of a paper format.
    QJsonObject infinite = json(R"({"format": "A4"})");
    infinite.insert(QStringLiteral("unitsPerMM"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(PageSizing::unitsPerMM(infinite), 2);
    // List equality also fixes the order of the units.
    EXPECT_EQ(PageSizing::units(),
              (QStringList{QStringLiteral("mm"), QStringLiteral("cm"), QStringLiteral("in"), QStringLiteral("px")}));
}

TEST(PageSizing, LengthsAndSizesInThePageUnit)
{
    inLocale(german, [] {
        const QJsonObject page = json(R"({"pageUnit": "cm", "unitsPerMM": 2})");
        // 25 / 20 is exactly 1.25, and the tie must round up to 1,3. The last argument is the
        // maximum number of decimals: below, 21 cm is printed without trailing zeros.
        EXPECT_EQ(PageSizing::length(25, page, 1), QStringLiteral("1,3 cm"));
        EXPECT_EQ(PageSizing::size(420, 594, page, 2), QStringLiteral("21 × 29,7 cm"));
        EXPECT_EQ(PageSizing::size(40000, 10, page, 2), QStringLiteral("2000 × 0,5 cm"));
        // A unit passed explicitly overrides the page's own centimetres: 2 × 25.4 = 50.8.
        EXPECT_NEAR(PageSizing::factor(page, QStringLiteral("in")), 50.8, 1e-12);
        EXPECT_EQ(PageSizing::factor(page, QStringLiteral("px")), 1);
        // An unknown unit yields the millimetre factor 2, not the 20 of the page's centimetres.
        EXPECT_EQ(PageSizing::factor(page, QStringLiteral("pt")), 2);
    });
}

TEST(PageSizing, SetupReferenceAndInitialSettings)
{
    // The fallback page is A3 in page units: 594 / 2 = 297 mm, 840 / 2 = 420 mm, with a 3 mm
    // bleed. An empty or deleted page gets it, and so does one with a zero, negative or
    // non-numeric side.
    const QJsonObject a3 = json(R"({"width": 594, "height": 840, "unitsPerMM": 2, "pageUnit": "mm", "bleed": 6})");
    for (const char* page :
         {R"({})", R"({"width": 420, "height": 594, "deleted": true})", R"({"width": 0, "height": 594})",
          R"({"width": 420, "height": -1})", R"({"width": "420", "height": 594})"})
        EXPECT_EQ(PageSizing::setupReference(json(page)), a3) << page;
    EXPECT_EQ(PageSizing::initialSettings(PageSizing::setupReference({})),
              json(R"({"width": 297, "height": 420, "unit": "mm", "unitsPerMM": 2, "bleed": 3})"));

    // An explicit `"deleted": false` keeps the page usable, and the reference is the whole object,
    // unrelated keys included.
    const QJsonObject own = json(R"({"width": 594, "height": 420, "unitsPerMM": 2, "pageUnit": "cm", "bleed": 6,
                                     "deleted": false, "name": "Cover"})");
    EXPECT_EQ(PageSizing::setupReference(own), own);
    // Settings are converted to the display unit, 594 / 20 = 29.7 and 6 / 20 = 0.3, and keep only
    // the setup keys. Comparing objects compares numbers exactly, so a result that is merely close
    // fails.
    EXPECT_EQ(PageSizing::initialSettings(own),
              json(R"({"width": 29.7, "height": 21, "unit": "cm", "unitsPerMM": 2, "bleed": 0.3})"));
    // With only a width and height, the page falls back to pixels, its size passes through
    // unchanged and the missing bleed becomes 0.
    const QJsonObject pixels = PageSizing::initialSettings(json(R"({"width": 1080, "height": 1350})"));
    EXPECT_EQ(pixels.value(u"unit").toString(), QStringLiteral("px"));
    EXPECT_EQ(pixels.value(u"width").toDouble(), 1080);
    EXPECT_NEAR(pixels.value(u"unitsPerMM").toDouble(), 96 / 25.4, 1e-12);
    EXPECT_EQ(pixels.value(u"bleed").toDouble(), 0);
}

TEST(PageSizing, PresetMatching)
{
    // Order matters here. The first two entries are the same paper in different units, and the two
    // squares are equal at 96 pixels per inch (11.25 × 96 = 1080), so each pair exposes which rule
    // breaks the tie.
    const QList<CanvasPreset> catalogue = CanvasPreset::decode(R"([
        {"id": "a4-first", "name": "A4", "category": "Print", "width": 210, "height": 297, "unit": "mm", "bleed": 3},
        {"id": "A4", "name": "A4", "category": "Print", "width": 21, "height": 29.7, "unit": "cm", "bleed": 0.3},
        {"id": "booklet", "name": "Booklet", "category": "Booklet", "width": 148, "height": 210, "unit": "mm",
         "bleed": 3},
        {"id": "square", "name": "Square", "category": "Social", "width": 1080, "height": 1080, "unit": "px",
         "bleed": 0},
        {"id": "square-in", "name": "Square", "category": "Screen", "width": 11.25, "height": 11.25, "unit": "in",
         "bleed": 0}
    ])");
    // A malformed entry empties the decoded list, so stop here before every case below reports
    // "custom".
    ASSERT_EQ(catalogue.size(), 5);
    const QJsonObject mm = json(R"({"unitsPerMM": 2})");
    const QJsonObject a4 = json(R"({"unitsPerMM": 2, "format": "A4"})");
    const QJsonObject screen = json(R"({"width": 1080, "height": 1080})");
    // Sizes are in `unit`, not page units. For the tolerance, 210.002 mm is 0.002 off the
    // millimetre preset and misses, but as 21.0002 cm it is only 0.0002 off the centimetre one and
    // matches. 210.02 mm is 21.002 cm, 0.002 off, and misses both.
    const struct {
        const QJsonObject& page;
        double width, height;
        const char* unit;
        const char* expected;
    } cases[] = {
        {mm, 210, 297, "mm", "a4-first"}, // the first match in the same unit
        {mm, 21, 29.7, "cm", "A4"}, // the same size, now in the unit of the second
        {mm, 297, 210, "mm", "a4-first"}, // either orientation
        {a4, 210, 297, "mm", "A4"}, // the page's own format wins
        {a4, 420, 594, "px", "A4"},
        {mm, 420, 594, "px", "a4-first"}, // no preset in pixels: the first
        {mm, 210.0009, 297, "mm", "a4-first"}, // within 0.001
        {mm, 210.002, 297, "mm", "A4"}, // the tolerance is in each preset's own unit
        {mm, 210.02, 297, "mm", "custom"},
        {mm, 148, 210, "mm", "custom"}, // booklets are never matched
        {screen, 1080, 1080, "px", "square"},
        {screen, 11.25, 11.25, "in", "square-in"},
        {screen, 1000, 1080, "px", "custom"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PageSizing::presetID(catalogue, c.page, c.width, c.height, QString::fromLatin1(c.unit)),
                  QString::fromLatin1(c.expected))
            << c.width << " × " << c.height << " " << c.unit;
    // An empty catalogue gives "custom" even for a size that would otherwise match.
    EXPECT_EQ(PageSizing::presetID({}, mm, 210, 297, QStringLiteral("mm")), QStringLiteral("custom"));

    // The installed catalogue.
    EXPECT_EQ(PageSizing::presetID(screen, 1350, 1080, QStringLiteral("px")), QStringLiteral("insta-portrait"));
    EXPECT_EQ(PageSizing::presetID(a4, 210, 297, QStringLiteral("mm")), QStringLiteral("A4"));
}

TEST(PageSizing, PaperTable)
{
    QStringList ids;
    for (const PaperPreset& paper : PaperPreset::all())
        ids.append(paper.id);
    EXPECT_EQ(ids, QStringLiteral("A0 A1 A2 A3 A4 A5 A6 Letter Legal").split(QLatin1Char(' ')));
    // Asserted, since the next line dereferences the result.
    ASSERT_TRUE(PaperPreset::find(QStringLiteral("Letter")));
    // 11 inches × 25.4: the table is in millimetres.
    EXPECT_EQ(PaperPreset::find(QStringLiteral("Letter"))->height, 279.4);
    EXPECT_FALSE(PaperPreset::find(QStringLiteral("letter")));
}

TEST(CanvasPresets, CaptionsInTheUsersLocale)
{
    CanvasPreset letter{QStringLiteral("letter"),
                        QStringLiteral("Letter"),
                        QStringLiteral("Print"),
                        8.5,
                        11,
                        QStringLiteral("in"),
                        0.125};
    // Preset captions keep at most two decimals, where page captions allow three, and have no
    // group separators either.
    CanvasPreset wide{QStringLiteral("wide"),
                      QStringLiteral("Wide"),
                      QStringLiteral("Screen"),
                      12000.456,
                      1080,
                      QStringLiteral("px"),
                      0};
    inLocale(english, [&] {
        EXPECT_EQ(letter.caption(), QStringLiteral("8.5 × 11 in"));
        EXPECT_EQ(wide.caption(), QStringLiteral("12000.46 × 1080 px"));
    });
    // The same objects are captioned again, so the text must be built on each call and not cached
    // in the first locale.
    inLocale(german, [&] {
        EXPECT_EQ(letter.caption(), QStringLiteral("8,5 × 11 in"));
        EXPECT_EQ(wide.caption(), QStringLiteral("12000,46 × 1080 px"));
    });
}

// One malformed entry empties the whole catalogue at run time, silently: the shipped file
// must decode and fill every artboard menu, with the booklets kept out of them.
TEST(CanvasPresets, TheShippedCatalogueFillsEveryArtboardMenu)
{
    const QList<CanvasPreset>& all = CanvasPreset::all();
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(all.isEmpty());
    QHash<QString, int> perCategory;
    QSet<QString> ids;
    for (const CanvasPreset& preset : all) {
        ++perCategory[preset.category];
        ids.insert(preset.id);
        // Folded presets count as booklets whatever their id, so their category must not be one
        // that is offered.
        if (preset.id.startsWith(u"booklet") || preset.fold) {
            EXPECT_FALSE(PageSizing::offered(preset.category)) << qPrintable(preset.id);
        }
        EXPECT_TRUE(PageSizing::units().contains(preset.unit)) << qPrintable(preset.id);
        EXPECT_GT(preset.width, 0) << qPrintable(preset.id);
        EXPECT_GT(preset.height, 0) << qPrintable(preset.id);
    }
    // The set drops repeats, so equal sizes mean that every id is unique.
    EXPECT_EQ(ids.size(), all.size());
    for (const char* category : {"Print", "Social", "Screen"})
        EXPECT_GE(perCategory.value(QString::fromLatin1(category)), 5) << category;
    // These ids must stay in the catalogue. They are case-sensitive and separate from the paper
    // table's: "letter" here, "Letter" there.
    for (const char* id : {"A3", "A4", "A5", "letter", "legal", "tabloid", "meta-square", "insta-portrait",
                           "meta-story", "apple-phone", "web", "presentation"})
        EXPECT_TRUE(ids.contains(QString::fromLatin1(id))) << id;
}
