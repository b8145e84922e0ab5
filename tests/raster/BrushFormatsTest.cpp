// The brush file bridge: its checks against small stand-in scripts, and the real formats
// script on brush files written here, each preset decoded by the brush engine's codec.
#include "core/BrevantError.h"
#include "core/Resource.h"
#include "model/BrushSettings.h"
#include "raster/RastrelFormats.h"
#include "raster/FormatsStandIn.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace brevant;

namespace {

using raster_test::failure;
using raster_test::StandIn;

// A stand-in whose importABR runs `imported` and whose illustrationBrushes runs `studio`.
QString script(const QString& imported, const QString& studio = QStringLiteral("return [];"))
{
    // Both bodies are put in by one arg call, so a %1 inside a body is not replaced in turn. Each
    // is a function body and must return or throw by itself; without `studio` the illustration set
    // is an empty list.
    return QStringLiteral("var RastrelFormats = { importABR: function (bytes) { %1 }, illustrationBrushes: "
                          "function () { %2 } };")
        .arg(imported, studio);
}

void put32(QByteArray& out, quint32 v)
{
    // High byte first, as GBR stores its header: 40 becomes 0, 0, 0, 40. The shift binds tighter
    // than the mask, so each round takes one byte.
    for (const int shift : {24, 16, 8, 0})
        out += char(v >> shift & 255);
}

// A version 2 GBR file of a grey tip.
QByteArray gbr(const QByteArray& name, quint32 width, quint32 height, const QByteArray& pixels)
{
    QByteArray out;
    // The header size counts seven 4-byte fields, the name and its closing zero: 28 + 5 + 1 = 34
    // for "Chalk". The pixels start right after it, so a wrong sum would shift them.
    put32(out, quint32(28 + name.size() + 1));
    put32(out, 2);
    put32(out, width);
    put32(out, height);
    // One byte per pixel, which makes the tip grey.
    put32(out, 1);
    out += "GIMP";
    // Spacing in percent of the brush size; the import test expects it back as 0.4.
    put32(out, 40);
    out += name;
    out += char(0);
    // The pixels are not measured against width × height, so a test can pass too few and get a
    // truncated file.
    return out + pixels;
}

// Every preset decodes with the brush engine's codec, its tip of width × height bytes.
void expectBrushes(const RastrelFormats::BrushLibrary& library)
{
    // An empty library passes without a check, so callers assert the number of presets first. A
    // failed ASSERT leaves only this helper; the calling test goes on.
    for (const QJsonObject& preset : library.presets) {
        const std::optional<BrushSettings> brush = brushFromJson(preset);
        ASSERT_TRUE(brush) << QJsonDocument(preset).toJson().left(400).toStdString();
        ASSERT_TRUE(brush->tip);
        EXPECT_GE(brush->tip->width, 1);
        EXPECT_LE(brush->tip->width, RastrelFormats::kMaxTipSide);
        EXPECT_GE(brush->tip->height, 1);
        EXPECT_LE(brush->tip->height, RastrelFormats::kMaxTipSide);
        // Widened before multiplying, so the product is not computed in int.
        EXPECT_EQ(brush->tip->alpha.size(), qint64(brush->tip->width) * brush->tip->height);
        EXPECT_EQ(brush->color, QStringLiteral("#203B30"));
    }
}

} // namespace

TEST(BrushFormats, TheBridgeChecksWhatTheScriptAnswers)
{
    // The two alpha bytes 0 and 255 are "AP8=" in base64, the text looked for below.
    const QString tip = QStringLiteral("{width: 2, height: 1, alpha: new Uint8Array([0, 255])}");
    const QString preset =
        QStringLiteral("{id: 'a', name: 'A', color: '#FF0000', size: 2, pressure: 1, roundness: 1, "
                       "angle: 0, taper: 0, stabilize: 0, hardness: 1, spacing: 0.1, flow: 1, tip: %1}");
    // Each body is the whole of importABR. Apart from the good answers, a row breaks one rule: a
    // list missing, a warning that is a number, 1 alpha byte where 2 × 1 needs 2, or a side of
    // 2049.
    const struct {
        const char* name;
        QString body;
        const char* message; // empty: read
    } cases[] = {
        {"a preset", QStringLiteral("return {presets: [%1], warnings: ['Note.']};").arg(preset.arg(tip)), ""},
        {"no warnings", QStringLiteral("return {presets: [%1]};").arg(preset.arg(tip)), "Invalid brush library."},
        {"no presets", QStringLiteral("return {warnings: []};"), "Invalid brush library."},
        {"nothing", QStringLiteral("return undefined;"), "Invalid brush library."},
        {"a warning not text", QStringLiteral("return {presets: [], warnings: [3]};"), "Invalid brush library."},
        {"a tip one byte short",
         QStringLiteral("return {presets: [%1], warnings: []};")
             .arg(preset.arg(QStringLiteral("{width: 2, height: 1, alpha: new Uint8Array([0])}"))),
         "Invalid brush library."},
        {"a tip too wide",
         QStringLiteral("return {presets: [%1], warnings: []};")
             .arg(preset.arg(QStringLiteral("{width: 2049, height: 1, alpha: new Uint8Array(2049)}"))),
         "Invalid brush library."},
        {"tips of the dynamics",
         QStringLiteral("var p = %1; p.dynamics = {texture: {tip: {width: 1, height: 1, alpha: [0]}}, "
                        "dual: {tip: {width: 1, height: 1, alpha: '/w=='}}};"
                        "return {presets: [p], warnings: []};")
             .arg(preset.arg(tip)),
         ""},
        {"an error's text", QStringLiteral("throw new Error('This brush file is odd.');"), "This brush file is odd."},
        {"a thrown text", QStringLiteral("throw 'Plain words.';"), "Plain words."},
        {"an empty throw", QStringLiteral("throw '';"), "Brush import failed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandIn standIn(script(c.body));
        std::optional<RastrelFormats::BrushLibrary> library;
        // The assignment is skipped when decoding throws, so `library` stays empty and the checks
        // of a read preset are passed over for the failing rows.
        const QString message = failure([&] { library = RastrelFormats::decodeBrushes(QByteArray("data")); });
        EXPECT_EQ(message, QString::fromUtf8(c.message));
        if (!library)
            continue;
        ASSERT_EQ(library->presets.size(), 1);
        // The script said #FF0000; the bridge puts its own colour in place of it.
        EXPECT_EQ(library->presets[0].value(u"color").toString(), QStringLiteral("#203B30"));
        EXPECT_EQ(library->presets[0].value(u"tip").toObject().value(u"alpha").toString(), QStringLiteral("AP8="));
        const QJsonObject dynamics = library->presets[0].value(u"dynamics").toObject();
        // The preset with dynamics gives only tips there, so it is compared as text below and not
        // run through the codec.
        if (dynamics.isEmpty()) {
            expectBrushes(*library);
            continue;
        }
        // Bytes become text, text stays as it is.
        EXPECT_EQ(dynamics.value(u"texture").toObject().value(u"tip").toObject().value(u"alpha").toString(),
                  QStringLiteral("AA=="));
        // This alpha came from the script as base64 text already; encoding it a second time would
        // change it.
        EXPECT_EQ(dynamics.value(u"dual").toObject().value(u"tip").toObject().value(u"alpha").toString(),
                  QStringLiteral("/w=="));
    }
}

TEST(BrushFormats, NoDataAsksForTheIllustrationSet)
{
    // importABR throws here, so a result proves that only illustrationBrushes ran. That function
    // returns a bare list, without the presets and warnings object importABR answers with.
    StandIn standIn(script(QStringLiteral("throw 'The file was read.';"),
                           QStringLiteral("return [{name: 'Studio', tip: {width: 1, height: 1, alpha: [7]}}];")));
    const RastrelFormats::BrushLibrary library = RastrelFormats::decodeBrushes(std::nullopt);
    ASSERT_EQ(library.presets.size(), 1);
    EXPECT_EQ(library.presets[0].value(u"name").toString(), QStringLiteral("Studio"));
    EXPECT_EQ(library.presets[0].value(u"tip").toObject().value(u"alpha").toString(), QStringLiteral("Bw=="));
    EXPECT_TRUE(library.warnings.isEmpty());
    // An empty byte array still counts as a file and reaches importABR; only nullopt asks for the
    // illustration set.
    EXPECT_EQ(failure([] { RastrelFormats::decodeBrushes(QByteArray()); }), QStringLiteral("The file was read."));
}

TEST(BrushFormats, RefusesAnOversizedFileAndStopsAnEndlessScript)
{
    // The script never returns, so the size message can only come from a check made before it
    // runs. The second call passes a small file and a limit of 0.2, which has to end the loop.
    StandIn standIn(script(QStringLiteral("for (;;) {}")));
    EXPECT_EQ(failure([] { RastrelFormats::decodeBrushes(QByteArray(RastrelFormats::kMaxBrushFileBytes + 1, 0)); }),
              QStringLiteral("This brush file is too large to import."));
    EXPECT_EQ(failure([] { RastrelFormats::decodeBrushes(QByteArray("data"), 0.2); }),
              QStringLiteral("Brush import failed."));
}

TEST(BrushFormats, TheRealScriptImportsAGreyTipAsABrush)
{
    QByteArray pixels;
    // Twelve levels from 0 to 220 in steps of 20, one for each pixel of the 4 × 3 tip. All differ,
    // so a flipped, inverted or reordered tip would show.
    for (int i = 0; i < 12; ++i)
        pixels += char(i * 20);
    const RastrelFormats::BrushLibrary library = RastrelFormats::decodeBrushes(gbr("Chalk", 4, 3, pixels));
    ASSERT_EQ(library.presets.size(), 1);
    expectBrushes(library);
    const std::optional<BrushSettings> brush = brushFromJson(library.presets[0]);
    ASSERT_TRUE(brush);
    EXPECT_EQ(brush->name, QStringLiteral("Chalk"));
    EXPECT_EQ(brush->tip->width, 4);
    EXPECT_EQ(brush->tip->height, 3);
    EXPECT_EQ(brush->tip->alpha, pixels);
    EXPECT_DOUBLE_EQ(brush->spacing, 0.4);
    EXPECT_EQ(brush->id.size(), 36);
    // The header still promises 12 pixels but only 11 follow.
    EXPECT_EQ(failure([&] { RastrelFormats::decodeBrushes(gbr("Chalk", 4, 3, pixels.left(11))); }),
              QStringLiteral("This brush file is cut short or damaged."));
}

TEST(BrushFormats, TheIllustrationSetIsMadeOnceAndDecodes)
{
    const QList<QJsonObject>& first = RastrelFormats::illustration();
    ASSERT_GE(first.size(), 8);
    // Compares addresses, not contents: the second call must return the very same list, so
    // references to it stay usable and the script's work is not repeated.
    EXPECT_EQ(&first, &RastrelFormats::illustration());
    RastrelFormats::BrushLibrary library;
    library.presets = first;
    expectBrushes(library);
    EXPECT_EQ(RastrelFormats::decodeBrushes(std::nullopt).presets, first);
    // The longer side is held to 512. A missing side would read as 0 and pass here, but
    // expectBrushes has already checked that both are at least 1.
    for (const QJsonObject& preset : first)
        EXPECT_LE(std::max(preset.value(u"tip").toObject().value(u"width").toInt(),
                           preset.value(u"tip").toObject().value(u"height").toInt()),
                  512);
}
