// The pixel archive: the reading and checking rules as one table of texts, exact writing and
// reading back, and saving a compositor's layers and opening them again.
#include "ArchiveFixtures.h"
#include "ArchiveReading.h"
#include "RasterFixture.h"

#include "core/BrevantError.h"
#include "raster/PixelArchive.h"
#include "raster/TilePng.h"

#include <QJsonDocument>
#include <QStringList>
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

using namespace brevant;
using namespace brevant::testing;
using namespace Qt::StringLiterals;

namespace {

// Stands for "no sentence was thrown", so that the tables can hold accepted and refused texts in
// one column of expected strings.
const QString kValid = QStringLiteral("valid");
// A reference in the form that uploading gives: the scheme, a document id and a SHA-256 hash in
// hex, parted by colons. Validation accepts it as a tile's source beside inline PNG data.
const QString kAsset = QStringLiteral("brevant-asset:3b241101-e2bb-4255-8caf-4136c566a962:"
                                      "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");

// A layer object: the required keys, `extra` keys spliced in, and `tiles`.
QString layer(const QString& id, const QString& extra = {}, const QString& tiles = QStringLiteral("[]"))
{
    // The three texts go in by one arg() call, so a percent sign inside one of them is not taken
    // for a placeholder. `extra` follows the tiles and brings its own comma: `"film":null` ends
    // the object as `"tiles":[],"film":null}`, and an empty `extra` leaves no stray comma.
    return QStringLiteral(R"({"id":"%1","name":"Layer","visible":true,"opacity":1,"blend":"normal","locked":false,)"
                          R"("tiles":%2%3})")
        .arg(id, tiles, extra.isEmpty() ? QString() : QStringLiteral(",") + extra);
}

// Coordinates are 64-bit and go in unchecked, which lets the table write columns such as -1 that
// lie outside the grid.
QString tile(qint64 x, qint64 y, const QString& src = QStringLiteral("data:image/png;base64,AAAA"))
{
    // `src` is filled in last, so nothing inside it can be replaced by a later arg().
    return QStringLiteral(R"({"x":%1,"y":%2,"src":"%3"})").arg(x).arg(y).arg(src);
}

// Joins ready JSON texts into an array; no items give `[]`, the same text as the default for a
// layer's tiles.
QString list(const QStringList& items)
{
    return QStringLiteral("[") + items.join(QLatin1Char(',')) + QStringLiteral("]");
}

// The default 300 × 300 canvas needs two tiles of 256 each way, so columns and rows 0 and 1 exist
// and 2 is the first one outside. The tile cases below count on that. `head` is separate so that a
// case can change the version or the tile size alone.
QString archive(const QStringList& layers, const QString& size = QStringLiteral(R"("width":300,"height":300)"),
                const QString& head = QStringLiteral(R"("version":1,"tileSize":256)"))
{
    return QStringLiteral(R"({%1,%2,"layers":[%3]})").arg(head, size, layers.join(QLatin1Char(',')));
}

// The ids L0, L1 and so on differ because one id used twice is refused; a case about the number of
// layers must not fail for that reason.
QStringList layers(int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(layer(QStringLiteral("L%1").arg(i)));
    return list;
}

// What reading and checking the text gives: "valid" or the sentence.
QString verdict(const QByteArray& text)
{
    // decode() refuses texts it cannot read and validate() refuses values that break a rule. Both
    // throw BrevantError, so one handler turns either into its sentence. Another kind of exception
    // is not caught and fails the test.
    try {
        PixelArchive::decode(text).validate();
        return kValid;
    } catch (const BrevantError& error) {
        return error.message();
    }
}

// Counts units, not UTF-16 code units: a unit of two code units repeated 512 times gives a string
// of size 1024.
QString repeated(const QString& unit, int count)
{
    QString out;
    for (int i = 0; i < count; ++i)
        out += unit;
    return out;
}

// A tone layer with film keys.
QString filmLayer(const QString& keys, const QString& tiles = QStringLiteral("[]"))
{
    // The keys are pasted in as they are, including the role, so a case can leave the role out or
    // give a wrong one. The canvas is the default one, where tile (0, 0) lies inside the grid.
    return archive({layer(QStringLiteral("F"), keys, tiles)});
}

// Takes the raw JSON of the whole curves value, so that wrong counts, wrong point sizes and wrong
// types can all be written.
QString curves(const QString& value)
{
    return archive({layer(QStringLiteral("C"), QStringLiteral(R"("curves":)") + value)});
}

QString setting(const QString& keys) { return archive({layer(QStringLiteral("S"), keys)}); }

} // namespace

// Limits are mostly tested in pairs, the last accepted value beside the first refused one, such as
// 131,072 and 131,073 for the width. A changed comparison then shows up as one named case.
TEST(PixelArchive, ReadsAndChecksByTheRules)
{
    // The sentence tells what was wrong: the archive as a whole, a layer, a tile, or a text that
    // could not be read into the fields at all. A case therefore pins the kind of failure, not
    // just that there was one.
    const QString archiveBad = PixelArchive::archiveMessage;
    const QString layerBad = PixelArchive::layerMessage;
    const QString tileBad = PixelArchive::tileMessage;
    const QString unreadable = PixelArchive::unreadableMessage;
    // 512 of these make 1024 UTF-16 code units and 1536 UTF-8 bytes and are still accepted as a
    // name, so the limit of 512 has to count characters as a reader sees them.
    const QString e = QStringLiteral("e\u0301"); // one character of two code points
    QStringList duplicates = layers(6);
    // The ids are now L0, L1, L2, L3, L4, L0. Comparing only neighbouring layers would miss the
    // repeat.
    duplicates[5] = layer(QStringLiteral("L0"));
    QStringList tooMany = layers(257);
    // Layers 0 and 1 now share an id, which alone would give the layer sentence. Expecting the
    // archive sentence proves that the number of layers is checked first.
    tooMany[1] = layer(QStringLiteral("L0")); // never looked at

    // A wrong JSON type, a missing required key or a number its field cannot hold is unreadable; a
    // readable value outside its range breaks a layer, tile or archive rule. So film seed 2.5 is
    // unreadable while 65,536 is a bad layer, and 2.0 passes as a whole number. Names differ by
    // key: an unknown film is unreadable, an unknown role or blend is a bad layer. The bound 0.5
    // is excluded for both shadows and highlights, while the midpoint includes -0.25 and 0.25.
    const struct {
        const char* name;
        QString text;
        QString expected;
    } cases[] = {
        {"no layers", archive({}), kValid},
        {"width 131,072", archive({}, QStringLiteral(R"("width":131072,"height":1)")), kValid},
        {"width 131,073", archive({}, QStringLiteral(R"("width":131073,"height":1)")), archiveBad},
        {"width 0", archive({}, QStringLiteral(R"("width":0,"height":1)")), archiveBad},
        {"height 131,073", archive({}, QStringLiteral(R"("width":1,"height":131073)")), archiveBad},
        {"version 2",
         archive({}, QStringLiteral(R"("width":1,"height":1)"), QStringLiteral(R"("version":2,"tileSize":256)")),
         archiveBad},
        {"tile size 512",
         archive({}, QStringLiteral(R"("width":1,"height":1)"), QStringLiteral(R"("version":1,"tileSize":512)")),
         archiveBad},
        {"256 layers", archive(layers(256)), kValid},
        {"257 layers, before any layer is looked at", archive(tooMany), archiveBad},
        {"tile (1, 1) of a 2 × 2 grid", archive({layer(QStringLiteral("a"), {}, list({tile(1, 1)}))}), kValid},
        {"tile column 2 of a 2 × 2 grid", archive({layer(QStringLiteral("a"), {}, list({tile(2, 0)}))}), tileBad},
        {"tile row 2 of a 2 × 2 grid", archive({layer(QStringLiteral("a"), {}, list({tile(0, 2)}))}), tileBad},
        {"tile column -1", archive({layer(QStringLiteral("a"), {}, list({tile(-1, 0)}))}), tileBad},
        {"one key twice in a layer",
         archive({layer(QStringLiteral("a"), {}, list({tile(1, 0), tile(0, 1), tile(1, 0)}))}), tileBad},
        {"one key in two layers",
         archive(
             {layer(QStringLiteral("a"), {}, list({tile(1, 0)})), layer(QStringLiteral("b"), {}, list({tile(1, 0)}))}),
         kValid},
        {"one id twice, far apart", archive(duplicates), layerBad},
        {"film on a tone layer without tiles", filmLayer(QStringLiteral(R"("film":"grain","role":"tone")")), kValid},
        {"film on a tone layer with a tile",
         filmLayer(QStringLiteral(R"("film":"grain","role":"tone")"), list({tile(0, 0)})), layerBad},
        {"film on a paint layer", filmLayer(QStringLiteral(R"("film":"grain","role":"paint")")), layerBad},
        {"film without a role", filmLayer(QStringLiteral(R"("film":"grain")")), layerBad},
        {"a film name outside the seven", filmLayer(QStringLiteral(R"("film":"sepia","role":"tone")")), unreadable},
        {"a null film on a paint layer", filmLayer(QStringLiteral(R"("film":null)")), kValid},
        {"film seed 0", filmLayer(QStringLiteral(R"("film":"dust","role":"tone","filmSeed":0)")), kValid},
        {"film seed 65,535", filmLayer(QStringLiteral(R"("film":"dust","role":"tone","filmSeed":65535)")), kValid},
        {"film seed -1", filmLayer(QStringLiteral(R"("film":"dust","role":"tone","filmSeed":-1)")), layerBad},
        {"film seed 65,536", filmLayer(QStringLiteral(R"("film":"dust","role":"tone","filmSeed":65536)")), layerBad},
        {"film seed 2.5", filmLayer(QStringLiteral(R"("film":"dust","role":"tone","filmSeed":2.5)")), unreadable},
        {"film seed 1e19", filmLayer(QStringLiteral(R"("filmSeed":1e19)")), unreadable},
        {"film seed 2.0", filmLayer(QStringLiteral(R"("filmSeed":2.0)")), kValid},
        {"film scale 0.5", filmLayer(QStringLiteral(R"("filmScale":0.5)")), kValid},
        {"film scale 5", filmLayer(QStringLiteral(R"("filmScale":5)")), kValid},
        {"film scale 0.49", filmLayer(QStringLiteral(R"("filmScale":0.49)")), layerBad},
        {"shadows 0.49", setting(QStringLiteral(R"("shadows":0.49)")), kValid},
        {"shadows 0.5", setting(QStringLiteral(R"("shadows":0.5)")), layerBad},
        {"highlights 0.51", setting(QStringLiteral(R"("highlights":0.51)")), kValid},
        {"highlights 0.5", setting(QStringLiteral(R"("highlights":0.5)")), layerBad},
        {"midpoint -0.25", setting(QStringLiteral(R"("midpoint":-0.25)")), kValid},
        {"midpoint 0.25", setting(QStringLiteral(R"("midpoint":0.25)")), kValid},
        {"midpoint -0.26", setting(QStringLiteral(R"("midpoint":-0.26)")), layerBad},
        {"an unknown role", setting(QStringLiteral(R"("role":"shadow")")), layerBad},
        {"role clipLayer", setting(QStringLiteral(R"("role":"clipLayer")")), kValid},
        {"an unknown blend",
         archive({layer(QStringLiteral("a")).replace(QStringLiteral("normal"), QStringLiteral("hue"))}), layerBad},
        {"opacity 1.01",
         archive({layer(QStringLiteral("a"))
                      .replace(QStringLiteral(R"("opacity":1)"), QStringLiteral(R"("opacity":1.01)"))}),
         layerBad},
        {"opacity beyond single precision",
         archive({layer(QStringLiteral("a"))
                      .replace(QStringLiteral(R"("opacity":1)"), QStringLiteral(R"("opacity":1e39)"))}),
         unreadable},
        {"four empty curves", curves(QStringLiteral("[[],[],[],[]]")), kValid},
        {"a curve of two points", curves(QStringLiteral("[[[0,0],[1,1]],[],[],[]]")), kValid},
        {"three curves", curves(QStringLiteral("[[],[],[]]")), layerBad},
        {"a curve of one point", curves(QStringLiteral("[[[0,0]],[],[],[]]")), layerBad},
        {"a curve starting at 0.1", curves(QStringLiteral("[[[0.1,0],[1,1]],[],[],[]]")), layerBad},
        {"two points with one x", curves(QStringLiteral("[[[0,0],[0.5,0.2],[0.5,0.4],[1,1]],[],[],[]]")), layerBad},
        {"a point of three numbers", curves(QStringLiteral("[[[0,0,0],[1,1]],[],[],[]]")), layerBad},
        {"a point that is text", curves(QStringLiteral(R"([[["0",0],[1,1]],[],[],[]])")), unreadable},
        {"a name of 512 characters",
         archive({layer(QStringLiteral("a"))
                      .replace(QStringLiteral(R"("name":"Layer")"),
                               QStringLiteral(R"("name":"%1")").arg(repeated(e, 512)))}),
         kValid},
        {"a name of 513 characters",
         archive({layer(QStringLiteral("a"))
                      .replace(QStringLiteral(R"("name":"Layer")"),
                               QStringLiteral(R"("name":"%1")").arg(repeated(e, 513)))}),
         layerBad},
        {"a JPEG data URL",
         archive({layer(QStringLiteral("a"), {}, list({tile(0, 0, QStringLiteral("data:image/jpeg;base64,AAAA"))}))}),
         tileBad},
        {"an asset reference", archive({layer(QStringLiteral("a"), {}, list({tile(0, 0, kAsset)}))}), kValid},
        {"no \"locked\"",
         archive({layer(QStringLiteral("a")).replace(QStringLiteral(R"("locked":false,)"), QString())}), unreadable},
        {"a null \"locked\"",
         archive({layer(QStringLiteral("a"))
                      .replace(QStringLiteral(R"("locked":false)"), QStringLiteral(R"("locked":null)"))}),
         unreadable},
        {"\"visible\" as a number",
         archive({layer(QStringLiteral("a"))
                      .replace(QStringLiteral(R"("visible":true)"), QStringLiteral(R"("visible":1)"))}),
         unreadable},
        {"a fractional width", archive({}, QStringLiteral(R"("width":300.5,"height":300)")), unreadable},
        {"a width as text", archive({}, QStringLiteral(R"("width":"300","height":300)")), unreadable},
        {"a fractional tile column",
         archive({layer(QStringLiteral("a"), {}, QStringLiteral(R"([{"x":0.5,"y":0,"src":"x"}])"))}), unreadable},
        {"a tile without \"src\"", archive({layer(QStringLiteral("a"), {}, QStringLiteral(R"([{"x":0,"y":0}])"))}),
         unreadable},
        {"unknown keys", archive({layer(QStringLiteral("a"), QStringLiteral(R"("future":{"a":[1]})"))}), kValid},
        {"no JSON", QStringLiteral("{\"version\":1,"), unreadable},
        {"an array", QStringLiteral("[]"), unreadable},
        {"no layers key", QStringLiteral(R"({"version":1,"tileSize":256,"width":1,"height":1})"), unreadable},
    };
    // EXPECT rather than ASSERT lets the remaining cases run after a failure, and the name says
    // which text it was.
    for (const auto& each : cases)
        EXPECT_EQ(verdict(each.text.toUtf8()), each.expected) << each.name;
}

// Absence is kept apart from a default: decode() leaves the optional fields unset, and only
// layersFromArchive() fills in the paint role and the neutral settings 0, 1 and 0.
TEST(PixelArchive, LayersWithoutOptionalKeysReadAsPaintLayers)
{
    const PixelArchive read =
        PixelArchive::decode(archive({layer(QStringLiteral("a"), {}, list({tile(1, 0)}))}).toUtf8());
    // Stops the test here if the layer is missing, because the next line indexes the list.
    ASSERT_EQ(read.layers.size(), 1);
    const PixelArchive::Layer& stored = read.layers[0];
    // These test whether a value is held, not what it is. A stored film seed of 0 would count as
    // present and fail here.
    EXPECT_FALSE(stored.role || stored.shadows || stored.highlights || stored.midpoint || stored.film
                 || stored.filmScale || stored.filmSeed || stored.curves);

    const RastrelGPU gpu = layersFromArchive(read);
    EXPECT_EQ(gpu.width(), 300);
    ASSERT_EQ(gpu.layers().size(), 1);
    const PixelLayer& opened = gpu.layers()[0];
    EXPECT_EQ(opened.role, QStringLiteral("paint"));
    EXPECT_EQ(opened.shadows, 0.f);
    EXPECT_EQ(opened.highlights, 1.f);
    EXPECT_EQ(opened.midpoint, 0.f);
    EXPECT_FALSE(opened.film || opened.filmScale || opened.filmSeed || opened.curves);
    // Opening a layer does not make pixels. The tile's text waits in `sources` under its column
    // and row, which is why the source here need not hold a real PNG.
    EXPECT_TRUE(opened.tiles.isEmpty());
    EXPECT_EQ(opened.sources,
              (QHash<PixelTile, QString>{{PixelTile{1, 0}, QStringLiteral("data:image/png;base64,AAAA")}}));
}

// The limit is on the sum over the layers: four layers of 250,000 tiles reach exactly 1,000,000,
// and one more tile goes over.
TEST(PixelArchive, CountsTilesAcrossLayersUpToOneMillion)
{
    PixelArchive big;
    // The largest canvas has 131,072 ÷ 256 = 512 columns and rows, room for 262,144 tiles in a
    // layer, so 250,000 different keys fit.
    big.width = 131072;
    big.height = 131072;
    for (int l = 0; l < 4; ++l) {
        PixelArchive::Layer each;
        each.id = QString::number(l);
        // Fills row by row without repeating a key. The last index, 249,999, lands on column 143
        // of row 488.
        for (int i = 0; i < 250000; ++i)
            each.tiles.append({i % 512, i / 512, kAsset});
        big.layers.append(std::move(each));
    }
    EXPECT_NO_THROW(big.validate());
    // Row 511 is inside the grid and still free in this layer. A position outside it or a repeated
    // key would give the same sentence, so the tile must break nothing but the total.
    big.layers[3].tiles.append({0, 511, kAsset});
    try {
        big.validate();
        // Reached only if validate() did not throw; without it a missing check would pass
        // unnoticed.
        ADD_FAILURE() << "1,000,001 tiles were accepted";
    } catch (const BrevantError& error) {
        EXPECT_EQ(error.message(), PixelArchive::tileMessage);
    }
}

// Reading back must give an equal value and writing that again the same bytes, so both directions
// are covered, and a literal text below pins the form itself.
TEST(PixelArchive, WritesWhatItReadsBackExactly)
{
    PixelArchive value;
    value.width = 700;
    value.height = 300;
    PixelArchive::Layer paint;
    paint.id = QStringLiteral("0B0C7A2E-0000-4000-8000-000000000001");
    // Covers quotes, backslashes, control characters, characters of two, three and four UTF-8
    // bytes, and a lone surrogate. Plain UTF-8 cannot carry that last one, so it survives only if
    // it is written as an escape.
    paint.name =
        QStringLiteral("Quote \" back\\slash \n tab\t bell\x07 é 漢字 🎨 ") + QChar(0xD800) + QStringLiteral(" end");
    paint.opacity = 0.1f;
    paint.blend = QStringLiteral("multiply");
    paint.locked = true;
    paint.visible = false;
    // The role and the three settings are written even for a layer that leaves them unset, as the
    // small archive below shows. They must be set here, or the layer read back would hold values
    // that this one lacks.
    paint.role = QStringLiteral("paint");
    paint.shadows = 0.f;
    paint.highlights = 1.f;
    paint.midpoint = 0.f;
    // Already in the order of writing, row first and then column. In another order the list read
    // back would not compare equal to this one.
    paint.tiles = {{0, 0, kAsset}, {2, 0, QStringLiteral("data:image/png;base64,iVBO")}, {1, 1, kAsset}};
    PixelArchive::Layer tone;
    tone.id = QStringLiteral("t");
    tone.name = QStringLiteral("Tone");
    tone.opacity = 0.3333333f;
    tone.role = QStringLiteral("tone");
    // Film needs the tone role and a layer without tiles, so it cannot share the layer above.
    tone.film = FilmEffect::lightLeak;
    tone.filmScale = 1.7f;
    // The highest seed allowed. The settings after it also sit at the edge of their ranges, and
    // validate() below confirms that they are still inside.
    tone.filmSeed = 65535;
    tone.shadows = 0.49f;
    tone.highlights = 0.51f;
    tone.midpoint = -0.25f;
    // Four curves are required, but a curve may be empty. The last one falls from 1 to 0: only x
    // has to rise.
    tone.curves = PixelArchive::StoredCurves{{{0.f, 0.1f}, {0.3f, 0.7f}, {1.f, 1.f}}, {}, {}, {{0.f, 1.f}, {1.f, 0.f}}};
    value.layers = {paint, tone};
    EXPECT_NO_THROW(value.validate());

    const QByteArray text = value.encode();
    EXPECT_EQ(PixelArchive::decode(text), value);
    // Equal values alone would allow two spellings of one archive; comparing the bytes shows that
    // writing settles on one.
    EXPECT_EQ(PixelArchive::decode(text).encode(), text);
    // Compact JSON that a general reader takes too.
    QJsonParseError error;
    EXPECT_TRUE(QJsonDocument::fromJson(text, &error).isObject()) << error.errorString().toStdString();
    // The first layer's name contains a line break, so this also shows that the break was escaped.
    EXPECT_FALSE(text.contains('\n'));

    // The fixed form of a small archive, tiles by row then column.
    PixelArchive small;
    small.width = 600;
    small.height = 600;
    PixelArchive::Layer plain;
    plain.id = QStringLiteral("a");
    plain.name = QStringLiteral("A");
    plain.opacity = 0.7f;
    // Listed out of order on purpose: (2, 0) must be written before (1, 1), because row 0 comes
    // before row 1 even though column 2 is greater than 1.
    plain.tiles = {{1, 1, QStringLiteral("data:image/png;base64,B")},
                   {2, 0, QStringLiteral("data:image/png;base64,A")}};
    small.layers = {plain};
    // 0.7f is really about 0.699999988, yet it is written as 0.7, a short text that still reads
    // back to the same float. The unset role and settings appear with their defaults, while the
    // unset film keys and curves are left out.
    EXPECT_EQ(small.encode(),
              QByteArray(R"({"version":1,"tileSize":256,"width":600,"height":600,"layers":[{"id":"a","name":"A",)"
                         R"("visible":true,"opacity":0.7,"blend":"normal","locked":false,"role":"paint","shadows":0,)"
                         R"("highlights":1,"midpoint":0,"tiles":[{"x":2,"y":0,"src":"data:image/png;base64,A"},)"
                         R"({"x":1,"y":1,"src":"data:image/png;base64,B"}]}]})"));
}

TEST(PixelArchive, FloatsReadBackToTheSameValue)
{
    // The fixed seed gives the same numbers in each run, so a failure can be repeated.
    QRandomGenerator random(3);
    PixelArchive value;
    value.width = 1;
    value.height = 1;
    PixelArchive::Layer each;
    // Set for the same reason as in the test above: writing fills these in, and the values read
    // back have to match.
    each.role = QStringLiteral("paint");
    each.shadows = 0.f;
    each.highlights = 1.f;
    each.midpoint = 0.f;
    for (int i = 0; i < 2000; ++i) {
        float number;
        do {
            // Random bits, not random values, reach the whole range of exponents, including very
            // small and very large numbers. memcpy turns them into a float without breaking the
            // aliasing rules. About one pattern in 256 is an infinity or NaN and is drawn again,
            // since JSON has no form for those.
            const quint32 bits = random.generate();
            std::memcpy(&number, &bits, sizeof number);
        } while (!std::isfinite(number));
        each.id = QString::number(i);
        each.opacity = number;
        value.layers.append(each);
    }
    // Not a valid archive (opacities beyond 0 to 1), but every number is written exactly.
    EXPECT_EQ(PixelArchive::decode(value.encode()), value);

    // validate() is not called in this test, so the refusal must come from encode() itself. It
    // gives the layer sentence instead of writing a text that cannot be read.
    value.layers[7].opacity = std::numeric_limits<float>::quiet_NaN();
    try {
        value.encode();
        ADD_FAILURE() << "NaN was written";
    } catch (const BrevantError& error) {
        EXPECT_EQ(error.message(), PixelArchive::layerMessage);
    }
}

namespace {

// A compositor of two layers: a tone layer and a paint layer with a tile that was loaded from
// its source, one that only has a source and two painted ones.
RastrelGPU paintedCompositor()
{
    // 1000 × 600 makes a grid of four columns and three rows, so (3, 2), used below, is the last
    // tile.
    RastrelGPU gpu(1000, 600);
    const QString bottom = gpu.addLayer(QStringLiteral("Bottom"));
    PixelLayer* tone = gpu.layer(bottom);
    tone->role = QStringLiteral("tone");
    tone->film = FilmEffect::grain;
    tone->filmSeed = 12;
    // One explicit identity curve beside three empty ones: they look the same when applied but are
    // different values, and both forms have to survive saving.
    tone->curves = pixelcurve::Curves{pixelcurve::identity(), {}, {}, {}};
    const QString top = gpu.addLayer(QStringLiteral("Top ✓"));
    PixelLayer* paint = gpu.layer(top);
    paint->opacity = 0.5f;
    paint->blend = QStringLiteral("screen");
    paint->sources.insert({0, 0}, kAsset);
    // This text is no real PNG, so saving can only pass it through as it stands.
    paint->sources.insert({3, 2}, QStringLiteral("data:image/png;base64,kept"));
    // Copies the pixels made from `seed` into a new texture. The test can make the same pixels
    // again from the seed and compare them with what was saved.
    const auto painted = [&](const PixelTile& key, quint32 seed) {
        TileRef tile = gpu.texture();
        const QByteArray pixels = paintedTile(seed);
        std::memcpy(tile->bits(), pixels.constData(), size_t(pixels.size()));
        paint->tiles.insert(key, tile);
    };
    painted({0, 0}, 1); // resident and still stored
    painted({1, 1}, 2);
    painted({2, 0}, 3);
    return gpu;
}

} // namespace

TEST(PixelArchive, SavedLayersOpenAsTheSameLayers)
{
    const RastrelGPU gpu = paintedCompositor();
    // Without a connection there is nowhere to upload to, so painted tiles have to be stored in
    // the archive itself.
    const Outcome<PixelArchive> saved = outcome(archiveFromLayers(gpu, static_cast<LiveConnection*>(nullptr)));
    ASSERT_FALSE(saved.failure) << saved.failure->toStdString();
    const PixelArchive& archive = *saved.value;
    ASSERT_EQ(archive.layers.size(), 2);
    const PixelArchive::Layer& paint = archive.layers[1];
    QList<std::pair<qint64, qint64>> keys;
    for (const PixelArchive::Tile& each : paint.tiles)
        keys.append({each.x, each.y});
    // The painted tiles and those that only have a source are merged into one list by row, then
    // column. (0, 0) is in both and appears once.
    EXPECT_EQ(keys, (QList<std::pair<qint64, qint64>>{{0, 0}, {2, 0}, {1, 1}, {3, 2}}));
    // The tile has pixels in memory too, but its stored source still counts, so it is not encoded
    // again.
    EXPECT_EQ(paint.tiles[0].src, kAsset);
    EXPECT_EQ(paint.tiles[3].src, QStringLiteral("data:image/png;base64,kept"));
    // Painted tiles are stored as inline PNGs of their pixels.
    for (const auto& [index, seed] : {std::pair{1, 3u}, std::pair{2, 2u}}) {
        // By position, entry 1 is (2, 0), painted with seed 3, and entry 2 is (1, 1), painted with
        // seed 2: the reverse of the order in which they were painted.
        const QString& src = paint.tiles[index].src;
        ASSERT_TRUE(src.startsWith(QStringLiteral("data:image/png;base64,")));
        // 22 is the length of the prefix checked just above; the rest is the base64 text.
        const QImage decoded = TilePng::decode(QByteArray::fromBase64(src.mid(22).toLatin1()));
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(decoded.constBits()), TileBuffer::byteCount),
                  paintedTile(seed));
    }
    EXPECT_EQ(archive.layers[0].role, QStringLiteral("tone"));
    // The compositor never set this value. The default of a new layer is stored explicitly.
    EXPECT_EQ(archive.layers[0].highlights, 1.f);

    const PixelArchive reread = PixelArchive::decode(archive.encode());
    EXPECT_EQ(reread, archive);
    const RastrelGPU opened = layersFromArchive(reread);
    ASSERT_EQ(opened.layers().size(), 2);
    // Layers are compared by position, so their order has to survive as well as their content.
    for (qsizetype i = 0; i < 2; ++i) {
        const PixelLayer& before = gpu.layers()[i];
        const PixelLayer& after = opened.layers()[i];
        EXPECT_EQ(after.id, before.id);
        EXPECT_EQ(after.name, before.name);
        EXPECT_EQ(after.visible, before.visible);
        EXPECT_EQ(after.opacity, before.opacity);
        EXPECT_EQ(after.blend, before.blend);
        EXPECT_EQ(after.locked, before.locked);
        EXPECT_EQ(after.role, before.role);
        EXPECT_EQ(after.film, before.film);
        EXPECT_EQ(after.filmSeed, before.filmSeed);
        EXPECT_EQ(after.curves, before.curves);
        // Even layers that had painted tiles come back without pixels; those tiles are now
        // sources, as checked below.
        EXPECT_TRUE(after.tiles.isEmpty());
    }
    QHash<PixelTile, QString> sources;
    for (const PixelArchive::Tile& each : paint.tiles)
        sources.insert(PixelTile{int(each.x), int(each.y)}, each.src);
    // The tiles that were painted before saving must now be found here as inline PNG texts, beside
    // the two sources that were there from the start.
    EXPECT_EQ(opened.layers()[1].sources, sources);

    // Saving the opened layers again changes nothing.
    const Outcome<PixelArchive> again = outcome(archiveFromLayers(opened, static_cast<LiveConnection*>(nullptr)));
    ASSERT_TRUE(again.value);
    // The opened layers hold no pixels, so this save is built from the stored texts alone and has
    // to give the same bytes.
    EXPECT_EQ(again.value->encode(), archive.encode());
}

TEST(PixelArchive, SavesUploadThirtyTwoTilesARequest)
{
    // 4000 pixels need 16 columns and 600 need three rows. Forty tiles then fill two rows and
    // eight columns of the third.
    RastrelGPU gpu(4000, 600);
    PixelLayer* layer = gpu.layer(gpu.addLayer(QStringLiteral("L")));
    for (int i = 0; i < 40; ++i) {
        TileRef tile = gpu.texture();
        // Marks tile i in the fourth byte of its pixel i with i + 1, so that each upload can be
        // matched to its tile by content.
        tile->bits()[i * 4 + 3] = uchar(i + 1);
        layer->tiles.insert(PixelTile{i % 16, i / 16}, tile);
    }
    FakeAssets server;
    const Outcome<PixelArchive> saved = outcome(archiveFromLayers(gpu, server.remote()));
    ASSERT_FALSE(saved.failure) << saved.failure->toStdString();
    // 40 tiles split into a full request of 32 and a rest of 8.
    ASSERT_EQ(server.batches.size(), 2);
    EXPECT_EQ(server.batches[0].size(), 32);
    EXPECT_EQ(server.batches[1].size(), 8);
    const QList<PixelArchive::Tile>& tiles = saved.value->layers[0].tiles;
    ASSERT_EQ(tiles.size(), 40);
    for (qsizetype i = 0; i < 40; ++i) {
        // The index i runs by row and then column, the order in which tiles are stored, and
        // uploads follow it too. Tile 35 is therefore item 3 of batch 1, and its source must carry
        // the hash of exactly those bytes.
        EXPECT_EQ(
            tiles[i].src,
            QStringLiteral("brevant-asset:%1:%2").arg(FakeAssets::document, sha256(server.batches[i / 32][i % 32])));
        // Looks inside the uploaded PNG for the mark, so a batch with its tiles swapped would fail
        // even if hashes and sources agreed.
        EXPECT_EQ(TilePng::decode(server.batches[i / 32][i % 32]).constBits()[i * 4 + 3], uchar(i + 1));
    }
}

// The rules for reading are applied before the first request, so a refused save leaves nothing
// behind on the server.
TEST(PixelArchive, ASaveThatNoReaderWouldOpenFailsBeforeUploading)
{
    const struct {
        const char* name;
        std::function<void(RastrelGPU&)> spoil;
        QString expected;
    } cases[] = {
        {"257 layers",
         [](RastrelGPU& gpu) {
             // Together with the painted layer that is already there, 256 more make 257, one over
             // the limit.
             for (int i = 0; i < 256; ++i)
                 gpu.addLayer(QStringLiteral("More"));
         },
         PixelArchive::archiveMessage},
        {"a name of 513 characters",
         [](RastrelGPU& gpu) { gpu.layers()[0].name = repeated(QStringLiteral("a\u0308"), 513); },
         PixelArchive::layerMessage},
        {"an opacity of NaN",
         [](RastrelGPU& gpu) { gpu.layers()[0].opacity = std::numeric_limits<float>::quiet_NaN(); },
         PixelArchive::layerMessage},
    };
    for (const auto& each : cases) {
        RastrelGPU gpu(600, 600);
        PixelLayer* layer = gpu.layer(gpu.addLayer(QStringLiteral("Painted")));
        // A tile without a source has to be uploaded when saving. Without it, the check for no
        // batches would prove nothing.
        layer->tiles.insert({0, 0}, gpu.texture());
        each.spoil(gpu);
        FakeAssets server;
        const Outcome<PixelArchive> saved = outcome(archiveFromLayers(gpu, server.remote()));
        EXPECT_FALSE(saved.value) << each.name;
        // value_or() turns a missing failure into an empty string, which shows up as a mismatch
        // instead of a read of an empty optional.
        EXPECT_EQ(saved.failure.value_or(QString()), each.expected) << each.name;
        EXPECT_TRUE(server.batches.isEmpty()) << each.name;
    }
}

// decode() has to agree with decodeJson() on each text, in the value as well as in the failure.
// The table therefore states no expected results: decodeJson() supplies them.
TEST(PixelArchive, TheWrittenFormAndEveryOtherSpellingReadAlike)
{
    PixelArchive value;
    value.width = 700;
    value.height = 300;
    PixelArchive::Layer paint;
    paint.id = u"p"_s;
    paint.name = u"Paint"_s;
    paint.opacity = 0.1f;
    paint.role = u"paint"_s;
    paint.shadows = 0.f;
    paint.highlights = 1.f;
    paint.midpoint = 0.f;
    // Contains the base64 signs that are neither letters nor digits, so reading a source cannot
    // stop at them.
    paint.tiles = {{0, 0, kAsset}, {2, 0, u"data:image/png;base64,iVBO+/=="_s}};
    PixelArchive::Layer tone;
    tone.id = u"t"_s;
    tone.name = u"Tone"_s;
    tone.opacity = 0.3333333f;
    tone.role = u"tone"_s;
    tone.film = FilmEffect::lightLeak;
    tone.filmScale = 1.7f;
    tone.filmSeed = 65535;
    // The smallest float above zero, and then one close to the largest, to try number reading at
    // both ends of the range.
    tone.shadows = 1e-45f;
    tone.highlights = 1e38f;
    tone.midpoint = -0.25f;
    tone.curves = PixelArchive::StoredCurves{{{0.f, 0.1f}, {0.3f, 0.7f}, {1.f, 1.f}}, {}, {}, {{0.f, 1.f}, {1.f, 0.f}}};
    value.layers = {paint, tone};
    const QString written = QString::fromUtf8(value.encode());
    // Replaces only the first place where `from` occurs. The check before it reports a pattern
    // that is no longer written; otherwise the case would stop testing the spelling it was meant
    // for.
    const auto with = [&](const QString& from, const QString& to) {
        EXPECT_TRUE(written.contains(from)) << from.toStdString();
        return QString(written).replace(written.indexOf(from), from.size(), to);
    };
    // The comma at the end belongs to the pattern: it keeps 0.1 from matching the start of a
    // longer number, and lets a replacement add a second key after the first.
    const QString opacity = u"\"opacity\":0.1,"_s;
    // Holds spellings that JSON allows, such as 1E-1 or a changed key order, and ones it does not,
    // such as `1.`, `.5`, `01` and `+1`. Others overflow a float or a 64-bit integer, repeat a
    // key, add blanks or end in the middle of a string.
    const QString texts[] = {
        written,
        // Older archives without the settings written since, and the test tables' form.
        with(u",\"role\":\"paint\",\"shadows\":0,\"highlights\":1,\"midpoint\":0"_s, {}),
        archive({layer(u"a"_s, {}, list({tile(0, 0), tile(1, 0)}))}),
        with(opacity, u"\"opacity\":-0,"_s),
        with(opacity, u"\"opacity\":-0.0,"_s),
        with(opacity, u"\"opacity\":1e0,"_s),
        with(opacity, u"\"opacity\":1E-1,"_s),
        with(opacity, u"\"opacity\":1.,"_s),
        with(opacity, u"\"opacity\":.5,"_s),
        with(opacity, u"\"opacity\":01,"_s),
        with(opacity, u"\"opacity\":+1,"_s),
        with(opacity, u"\"opacity\":1e400,"_s),
        with(opacity, u"\"opacity\":1e-400,"_s),
        with(opacity, u"\"opacity\":1e39,"_s),
        with(opacity, u"\"opacity\":0.100000001490116119384765625,"_s),
        with(opacity, u"\"opacity\":12345678901234567890,"_s),
        with(opacity, u"\"opacity\":null,"_s),
        with(opacity, u"\"opacity\":0.1,\"opacity\":0.2,"_s),
        with(opacity, u"\"opacity\" : 0.1 ,"_s),
        with(u"\"width\":700"_s, u"\"width\":7e2"_s),
        with(u"\"width\":700"_s, u"\"width\":700.0"_s),
        with(u"\"width\":700"_s, u"\"width\":-0"_s),
        with(u"\"width\":700"_s, u"\"width\":123456789012345678"_s),
        with(u"\"width\":700"_s, u"\"width\":1234567890123456789"_s),
        with(u"\"width\":700"_s, u"\"width\":-9223372036854775808"_s),
        with(u"\"version\":1,\"tileSize\":256"_s, u"\"tileSize\":256,\"version\":1"_s),
        with(u"\"filmSeed\":65535"_s, u"\"filmSeed\":65535.0"_s),
        with(u"\"film\":\"lightLeak\""_s, u"\"film\":\"sepia\""_s),
        with(u"\"name\":\"Paint\""_s, u"\"name\":\"Pa\\u0069nt\""_s),
        with(u"\"name\":\"Paint\""_s, u"\"name\":\"Pä漢🎨\""_s),
        with(u"\"name\":\"Paint\""_s, u"\"name\":\"Pa\tnt\""_s),
        with(u"\"name\":\"Paint\""_s, u"\"name\":\"Pa\u007fnt\""_s),
        with(u"\"x\":2"_s, u"\"x\":-1"_s),
        with(u"\"x\":2"_s, u"\"x\":2,\"extra\":true"_s),
        with(u"\"locked\":false"_s, u"\"locked\":0"_s),
        with(u"\"curves\":[[["_s, u"\"curves\":[[[ "_s),
        with(u"[[0,0.1],"_s, u"[[0,\"0.1\"],"_s),
        written + u" "_s,
        written + u"}"_s,
        written.left(written.size() - 1),
        written.left(written.indexOf(u"iVBO"_s)),
        u"{}"_s,
        {},
    };
    for (const QString& text : texts) {
        // Names the text in a failure message, cut to 400 characters to keep it readable.
        SCOPED_TRACE(text.left(400).toStdString());
        const QByteArray bytes = text.toUtf8();
        const Reading expected = reading([&] { return PixelArchive::decodeJson(bytes); });
        // Both ways in are compared, UTF-8 bytes and a view of UTF-16 text, because each has to
        // give the same result as the general reader.
        EXPECT_EQ(reading([&] { return PixelArchive::decode(bytes); }), expected);
        EXPECT_EQ(reading([&] { return PixelArchive::decode(QStringView(text)); }), expected);
    }
    // Agreement would also hold if both readers failed alike, so the written form is checked
    // against the value it came from.
    EXPECT_EQ(PixelArchive::decode(QStringView(written)), value);
}
