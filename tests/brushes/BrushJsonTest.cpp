/*
 * Pins down how brushes and samples are turned into JSON and back. Texts are spelled out by hand
 * from a common set of required keys, mostly changed in one spot per case, and decoded; a brush
 * that decodes must also survive being written and read again. Some tests go through Qt's JSON
 * objects, others through the list functions that take and return text, with Qt's own parser and
 * writer as the reference. Decoding a single brush is all or nothing, while a list drops the
 * brushes that fail and counts them. Writing refuses numbers that are not finite.
 */
#include "core/BrevantError.h"
#include "model/BrushSettings.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

using namespace brevant;

namespace {

// The closing brace is left off, so a caller can append more keys or just close the object. The
// values repeat those of BrushSettings::studioInk(), which the tests compare with.
const char* const requiredBrush = R"({"id":"ink","name":"Studio Ink","color":"#203B30","size":12,"pressure":0.85,)"
                                  R"("roundness":1,"angle":0,"taper":0.12,"stabilize":0.2,"hardness":1,)"
                                  R"("spacing":0.15,"flow":1)";

const char* const channel = R"({"control":"off","steps":25,"jitter":0,"minimum":0})";

// A dynamics object of every required key, written out by hand; `extra` is spliced in
// before the closing brace, `without` names a key left out.
std::string dynamicsText(const std::string& extra = {}, const std::string& without = {})
{
    const std::string c = channel;
    // The values are the defaults of BrushDynamics. To change a key, a case names it in `without`
    // and supplies its new text through `extra`, so that the object does not hold the key twice.
    const std::vector<std::pair<std::string, std::string>> keys{
        {"size", c},
        {"angle", c},
        {"roundness", c},
        {"opacity", c},
        {"flow", c},
        {"scatter", c},
        {"countDynamics", c},
        {"count", "1"},
        {"bothAxes", "false"},
        {"flipX", "false"},
        {"flipY", "false"},
        {"tiltScale", "1"},
        {"projection", "false"},
        {"color", R"({"foregroundBackground":)" + c
                      + R"(,"hue":0,"saturation":0,"brightness":0,"purity":0,"perTip":true,"background":"#FFFFFF"})"},
        {"pose", R"({"overrideAngle":false,"overrideTiltX":false,"overrideTiltY":false,"overridePressure":false,)"
                 R"("pressure":1,"tiltX":0,"tiltY":0,"angle":0})"},
        {"noise", "false"},
        {"wetEdges", "false"},
        {"buildUp", "false"},
    };
    // A length above 1 means that something already follows the opening brace, so the commas come
    // out right even when the first key is left out.
    std::string text = "{";
    for (const auto& [key, value] : keys)
        if (key != without)
            text += (text.size() > 1 ? "," : "") + ("\"" + key + "\":") + value;
    if (!extra.empty())
        text += (text.size() > 1 ? "," : "") + extra;
    return text + "}";
}

// `extra` must be one or more whole pairs of key and value, without a comma at either end.
std::string brushText(const std::string& extra) { return std::string(requiredBrush) + "," + extra + "}"; }

// The required keys with one key's text replaced.
std::string replaced(const std::string& from, const std::string& to)
{
    std::string text = std::string(requiredBrush) + "}";
    // Only the first match is replaced, and `from` must match to the letter. If it does not, the
    // check below reports it and replace() throws, so a mistyped case cannot pass by decoding an
    // unchanged brush.
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

std::optional<BrushSettings> decode(const std::string& text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    // Text that does not parse gives the same empty answer as a brush that is refused, so a case
    // cannot tell the two apart.
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    // For an array document object() is empty, so decoding fails on the missing required keys.
    return brushFromJson(document.object());
}

QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

std::set<QString> keysOf(const QJsonObject& object)
{
    // Sets make the comparison independent of the order in which keys are listed.
    const QStringList keys = object.keys();
    return {keys.begin(), keys.end()};
}

std::set<QString> keys(std::initializer_list<const char*> names)
{
    std::set<QString> out;
    for (const char* name : names)
        out.insert(QString::fromLatin1(name));
    return out;
}

BrushTip tipOf(std::initializer_list<int> bytes, int width, int height)
{
    // The byte count is not compared with the sides here; a tip that is meant to fit needs width ×
    // height bytes from the caller.
    QByteArray alpha;
    for (int b : bytes)
        alpha.append(char(b));
    return {width, height, alpha};
}

// A brush that holds every optional member, in every nested type.
BrushSettings fullBrush()
{
    // The preset supplies the opacity, the one optional member of the brush that is not set below;
    // the key test further down expects it to be there.
    BrushSettings brush = BrushSettings::vectorPresets()[4];
    brush.seed = 4294967295u;
    brush.response = 0.3;
    brush.followSize = 0.6;
    brush.medium = QStringLiteral("charcoal");
    // 3 × 2 needs six bytes. Values above 127 among them would expose a mix-up of signed and
    // unsigned bytes.
    brush.tip = tipOf({0, 255, 7, 128, 9, 1}, 3, 2);
    BrushDynamics d;
    d.size = {QStringLiteral("pen pressure"), 10, 0.25, 0.1};
    d.angle = {QStringLiteral("direction"), 25, 0.5, 0};
    d.scatter.jitter = 1.5;
    d.count = 3;
    d.bothAxes = d.flipX = d.projection = d.noise = d.buildUp = true;
    d.tiltScale = 2;
    d.color.hue = 0.1;
    d.color.perTip = false;
    d.color.background = QStringLiteral("#102030");
    d.pose.overrideTiltY = true;
    d.pose.tiltY = -30;
    BrushDynamics::Texture texture;
    texture.tip = tipOf({1, 2, 3, 4}, 2, 2);
    texture.scale = 0.5;
    texture.depth = 0.75;
    texture.brightness = -12.5;
    texture.contrast = 40;
    texture.invert = true;
    texture.blendMode = QStringLiteral("linear burn");
    texture.depthDynamics.control = QStringLiteral("fade");
    // The texture is copied at this point, so it has to be complete by now. The same goes for the
    // dual and for the dynamics below.
    d.texture = texture;
    BrushDynamics::Dual dual;
    dual.shape = {6, -30, 0.4, 0.9};
    dual.tip = tipOf({200}, 1, 1);
    dual.flip = dual.useScatter = true;
    dual.spacing = 0.2;
    dual.count = 2;
    dual.blendMode = QStringLiteral("screen");
    dual.countDynamics.control = QStringLiteral("pen tilt");
    d.dual = dual;
    brush.dynamics = d;
    return brush;
}

} // namespace

TEST(BrushJson, DecodesStrictlyByTheTypesOfItsKeys)
{
    const std::string d = "\"dynamics\":";
    struct Case {
        const char* what;
        std::string text;
        bool decodes;
        std::function<void(const BrushSettings&)> check = {};
    };
    // The rules behind the table: a required key must be there with the right type, and null does
    // not do. An optional key may be missing or null, which mean the same, but a wrong type
    // refuses the whole brush. Unlisted keys are ignored, and numbers out of range are kept.
    const Case cases[] = {
        {"only the required keys", std::string(requiredBrush) + "}", true,
         [](const BrushSettings& b) {
             // Equality with the preset shows that optional members stay empty when their keys are
             // missing. The key set shows that empty members are left out on writing and do not
             // appear as null.
             EXPECT_EQ(b, BrushSettings::studioInk());
             EXPECT_EQ(keysOf(brushJson(b)), keys({"id", "name", "color", "size", "pressure", "roundness", "angle",
                                                   "taper", "stabilize", "hardness", "spacing", "flow"}));
         }},
        {"flow missing", replaced(R"(,"flow":1)", ""), false},
        {"size a string", replaced(R"("size":12)", R"("size":"12")"), false},
        {"hardness true", replaced(R"("hardness":1)", R"("hardness":true)"), false},
        {"pressure null", replaced(R"("pressure":0.85)", R"("pressure":null)"), false},
        {"id a number", replaced(R"("id":"ink")", R"("id":7)"), false},
        {"size overflowing to infinity", replaced(R"("size":12)", R"("size":1e400)"), false},
        {"an unlisted key", brushText(R"("sparkle":[1,2])"), true,
         [](const BrushSettings& b) { EXPECT_FALSE(brushJson(b).contains(QStringLiteral("sparkle"))); }},
        {"seed at its largest", brushText(R"("seed":4294967295)"), true,
         [](const BrushSettings& b) {
             // This is 2³² − 1, the largest value that fits 32 bits. One more is refused in a
             // later case and does not wrap round to 0.
             EXPECT_EQ(b.seed, 4294967295u);
             // The seed has to be written with all its digits, neither rounded nor in exponent
             // form.
             EXPECT_TRUE(compact(brushJson(b)).contains(QStringLiteral("\"seed\":4294967295")));
         }},
        {"seed 0", brushText(R"("seed":0)"), true, [](const BrushSettings& b) { EXPECT_EQ(b.seed, 0u); }},
        {"seed -1", brushText(R"("seed":-1)"), false},
        {"seed 1.5", brushText(R"("seed":1.5)"), false},
        {"seed 2^32", brushText(R"("seed":4294967296)"), false},
        {"seed true", brushText(R"("seed":true)"), false},
        {"seed null", brushText(R"("seed":null)"), true, [](const BrushSettings& b) { EXPECT_FALSE(b.seed); }},
        {"opacity null", brushText(R"("opacity":null)"), true, [](const BrushSettings& b) { EXPECT_FALSE(b.opacity); }},
        {"opacity a string", brushText(R"("opacity":"1")"), false},
        {"medium a number", brushText(R"("medium":3)"), false},
        {"response and follow size", brushText(R"("response":0.25,"followSize":2)"), true,
         [](const BrushSettings& b) {
             EXPECT_EQ(b.response, 0.25);
             EXPECT_EQ(b.followSize, 2); // out of range, and kept: nothing is clamped
         }},
        {"a 2 × 2 tip", brushText(R"("tip":{"width":2,"height":2,"alpha":"AP8A/w=="})"), true,
         [](const BrushSettings& b) {
             // The cases after this one alter the alpha text a little and must be refused:
             // decoding asks for the standard alphabet, full padding at the very end, and no white
             // space.
             ASSERT_TRUE(b.tip);
             EXPECT_EQ(*b.tip, tipOf({0, 255, 0, 255}, 2, 2));
             // QJsonObject keeps its keys sorted, hence alpha, height, width. Four bytes make two
             // groups of four characters, the second padded with two equals signs.
             EXPECT_EQ(compact(brushJson(b).value(QStringLiteral("tip")).toObject()),
                       QStringLiteral(R"({"alpha":"AP8A/w==","height":2,"width":2})"));
         }},
        {"alpha without its padding", brushText(R"("tip":{"width":2,"height":2,"alpha":"AP8A/w="})"), false},
        {"alpha unpadded", brushText(R"("tip":{"width":2,"height":2,"alpha":"AP8A/w"})"), false},
        {"alpha URL-safe", brushText(R"("tip":{"width":2,"height":2,"alpha":"AP8A_w=="})"), false},
        {"alpha with a space", brushText(R"("tip":{"width":2,"height":2,"alpha":"AP8A /w=="})"), false},
        {"alpha with a line feed", brushText(R"("tip":{"width":2,"height":2,"alpha":"AP8A/w==\n"})"), false},
        {"alpha padded inside", brushText(R"("tip":{"width":2,"height":2,"alpha":"AP==AP8A"})"), false},
        {"alpha bytes", brushText(R"("tip":{"width":2,"height":2,"alpha":[0,255,0,255]})"), false},
        {"tip width 2.5", brushText(R"("tip":{"width":2.5,"height":2,"alpha":"AP8A/w=="})"), false},
        {"tip width a string", brushText(R"("tip":{"width":"2","height":2,"alpha":"AP8A/w=="})"), false},
        {"tip without alpha", brushText(R"("tip":{"width":2,"height":2})"), false},
        {"tip null", brushText(R"("tip":null)"), true, [](const BrushSettings& b) { EXPECT_FALSE(b.tip); }},
        {"a tip that does not match its sides", brushText(R"("tip":{"width":3,"height":3,"alpha":"AP8A/w=="})"), true,
         [](const BrushSettings& b) {
             ASSERT_TRUE(b.tip); // kept as it came; consumers ask usable()
             EXPECT_EQ(b.tip->alpha.size(), 4);
             // 3 × 3 would need nine bytes, and there are four.
             EXPECT_FALSE(b.tip->usable());
         }},
        {"dynamics without texture and dual", brushText(d + dynamicsText()), true,
         [](const BrushSettings& b) {
             ASSERT_TRUE(b.dynamics);
             // The text spells out every default, so the result equals a fresh BrushDynamics, with
             // neither texture nor dual.
             EXPECT_EQ(*b.dynamics, BrushDynamics());
         }},
        {"dynamics without buildUp", brushText(d + dynamicsText({}, "buildUp")), false},
        {"dynamics without pose", brushText(d + dynamicsText({}, "pose")), false},
        {"dynamics with a null texture", brushText(d + dynamicsText(R"("texture":null,"dual":null)")), true,
         [](const BrushSettings& b) { EXPECT_FALSE(b.dynamics->texture || b.dynamics->dual); }},
        {"a channel without steps",
         brushText(d + dynamicsText(R"("size":{"control":"off","jitter":0,"minimum":0})", "size")), false},
        {"a channel control in other letter case",
         brushText(d + dynamicsText(R"("size":{"control":"Pen Pressure","steps":25,"jitter":0,"minimum":0})", "size")),
         true, [](const BrushSettings& b) { EXPECT_EQ(b.dynamics->size.control, QStringLiteral("Pen Pressure")); }},
        {"a texture without its tip",
         brushText(d
                   + dynamicsText(R"("texture":{"scale":1,"depth":1,"brightness":0,"contrast":0,"invert":false,)"
                                  R"("textureEachTip":false,"blendMode":"multiply","depthDynamics":)"
                                  + std::string(channel) + "}")),
         false},
        {"a dual without a tip",
         brushText(d
                   + dynamicsText(R"("dual":{"shape":{"size":6,"angle":0,"roundness":1,"hardness":1},)"
                                  R"("flip":false,"useScatter":false,"bothAxes":false,"spacing":0.1,"count":1,)"
                                  R"("blendMode":"darken","scatterDynamics":)"
                                  + std::string(channel) + R"(,"countDynamics":)" + channel + "}")),
         true,
         [](const BrushSettings& b) {
             // A dual may lack its tip, in contrast to a texture, where a missing tip refuses the
             // whole brush. The dual's shape must still be complete, as the next case shows.
             ASSERT_TRUE(b.dynamics->dual);
             EXPECT_FALSE(b.dynamics->dual->tip);
             EXPECT_EQ(b.dynamics->dual->shape.size, 6);
         }},
        {"a dual shape without hardness",
         brushText(d
                   + dynamicsText(R"("dual":{"shape":{"size":6,"angle":0,"roundness":1},)"
                                  R"("flip":false,"useScatter":false,"bothAxes":false,"spacing":0.1,"count":1,)"
                                  R"("blendMode":"darken","scatterDynamics":)"
                                  + std::string(channel) + R"(,"countDynamics":)" + channel + "}")),
         false},
        {"an array", "[1]", false},
        {"a number", "12", false},
    };
    for (const Case& c : cases) {
        const std::optional<BrushSettings> brush = decode(c.text);
        EXPECT_EQ(brush.has_value(), c.decodes) << c.what;
        if (brush && c.check)
            c.check(*brush);
        if (brush) {
            // This holds for the odd inputs as well: a followSize of 2 and the tip with four bytes
            // for nine pixels come back unchanged.
            EXPECT_EQ(brushFromJson(brushJson(*brush)), brush) << c.what;
        }
    }
}

TEST(BrushJson, NonFiniteNumbersAreNeitherReadNorWritten)
{
    // JSON text has no way to spell infinity, so the value is inserted into an object that has
    // already been parsed.
    QJsonObject object = QJsonDocument::fromJson(QByteArray(requiredBrush) + "}").object();
    for (double bad : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        object.insert(QStringLiteral("size"), bad);
        EXPECT_FALSE(brushFromJson(object));
    }
    const QString sentence = QStringLiteral("This brush holds a value that cannot be saved.");
    // Each entry spoils one value in a different place: the brush itself, an optional member, the
    // shape inside the dual, a channel inside the texture, and the pose. The check on writing has
    // to reach that deep.
    const std::function<void(BrushSettings&)> spoil[] = {
        [](BrushSettings& b) { b.size = std::nan(""); },
        [](BrushSettings& b) { b.opacity = std::numeric_limits<double>::infinity(); },
        [](BrushSettings& b) { b.dynamics->dual->shape.angle = std::nan(""); },
        [](BrushSettings& b) { b.dynamics->texture->depthDynamics.jitter = -std::numeric_limits<double>::infinity(); },
        [](BrushSettings& b) { b.dynamics->pose.tiltX = std::nan(""); },
    };
    for (const auto& edit : spoil) {
        // A fresh full brush each time leaves just one bad value in it, and provides the dynamics,
        // dual and texture that the edits dereference without asking.
        BrushSettings brush = fullBrush();
        edit(brush);
        try {
            brushJson(brush);
            // Getting past the call is the failure. When it throws, the message is the same
            // sentence whichever value is bad.
            ADD_FAILURE() << "saved a non-finite value";
        } catch (const BrevantError& error) {
            EXPECT_EQ(error.message(), sentence);
        }
    }
}

TEST(BrushJson, EveryPresetAndAFullBrushRoundTripThroughTheFileForm)
{
    QList<BrushSettings> brushes = BrushSettings::presets() + BrushSettings::vectorPresets();
    brushes.append(fullBrush());
    for (const BrushSettings& brush : brushes) {
        // Going through bytes and a new parse, instead of handing the object over, makes number
        // formatting and string escapes part of the test.
        const QByteArray text = QJsonDocument(brushJson(brush)).toJson(QJsonDocument::Compact);
        EXPECT_EQ(brushFromJson(QJsonDocument::fromJson(text).object()), brush) << text.left(60).toStdString();
    }
}

TEST(BrushJson, EncodingWritesTheKeysOfEachType)
{
    const QJsonObject full = brushJson(fullBrush());
    // A missing key gives an empty object here, so it shows up below as a key set that differs and
    // not as a crash.
    const QJsonObject dynamics = full.value(QStringLiteral("dynamics")).toObject();
    const QJsonObject texture = dynamics.value(QStringLiteral("texture")).toObject();
    const QJsonObject dual = dynamics.value(QStringLiteral("dual")).toObject();
    const std::set<QString> channelKeys = keys({"control", "steps", "jitter", "minimum"});
    const std::set<QString> tipKeys = keys({"width", "height", "alpha"});
    // Each object must hold exactly these keys. A member added to the encoder fails here until its
    // key is listed, and so does one that is no longer written.
    const std::pair<QJsonObject, std::set<QString>> cases[] = {
        {full, keys({"seed", "response", "followSize", "medium", "tip", "dynamics", "opacity", "id", "name", "color",
                     "size", "pressure", "roundness", "angle", "taper", "stabilize", "hardness", "spacing", "flow"})},
        {full.value(QStringLiteral("tip")).toObject(), tipKeys},
        {dynamics, keys({"size",  "angle",    "roundness", "opacity", "flow",      "scatter",    "countDynamics",
                         "count", "bothAxes", "flipX",     "flipY",   "tiltScale", "projection", "color",
                         "pose",  "noise",    "wetEdges",  "buildUp", "texture",   "dual"})},
        {dynamics.value(QStringLiteral("size")).toObject(), channelKeys},
        {dynamics.value(QStringLiteral("color")).toObject(),
         keys({"foregroundBackground", "hue", "saturation", "brightness", "purity", "perTip", "background"})},
        {dynamics.value(QStringLiteral("pose")).toObject(),
         keys({"overrideAngle", "overrideTiltX", "overrideTiltY", "overridePressure", "pressure", "tiltX", "tiltY",
               "angle"})},
        {texture, keys({"tip", "scale", "depth", "brightness", "contrast", "invert", "textureEachTip", "blendMode",
                        "depthDynamics"})},
        {texture.value(QStringLiteral("tip")).toObject(), tipKeys},
        {dual, keys({"shape", "tip", "flip", "useScatter", "bothAxes", "spacing", "count", "blendMode",
                     "scatterDynamics", "countDynamics"})},
        {dual.value(QStringLiteral("shape")).toObject(), keys({"size", "angle", "roundness", "hardness"})},
        {dual.value(QStringLiteral("countDynamics")).toObject(), channelKeys},
    };
    for (const auto& [object, expected] : cases)
        EXPECT_EQ(keysOf(object), expected) << compact(object).left(80).toStdString();
    // The key sets say nothing about the types of the values, so a flag and a tip's text are
    // looked at one by one.
    EXPECT_TRUE(dual.value(QStringLiteral("flip")).isBool());
    EXPECT_EQ(texture.value(QStringLiteral("tip")).toObject().value(QStringLiteral("alpha")).toString(),
              QStringLiteral("AQIDBA=="));
}

TEST(BrushJson, ALibraryLosesOnlyItsBrokenBrushes)
{
    const QByteArray good = QByteArray(requiredBrush) + "}";
    // Only the type of flow changes, so the whole text still parses and the trouble stays within
    // one brush.
    const QByteArray broken = QByteArray(requiredBrush).replace("\"flow\":1", "\"flow\":\"1\"") + "}";
    const QJsonArray library = QJsonDocument::fromJson("[" + good + "," + broken + "," + good + "]").array();
    ASSERT_EQ(library.size(), 3);
    const DecodedBrushes decoded = brushesFromJson(library);
    // Both good brushes remain although they are equal: duplicates are not merged.
    EXPECT_EQ(decoded.brushes, QList<BrushSettings>({BrushSettings::studioInk(), BrushSettings::studioInk()}));
    EXPECT_EQ(decoded.skipped, 1);
    // A number, a string and null are not objects, and each counts as one skipped brush.
    const DecodedBrushes odd = brushesFromJson(QJsonArray{1, QStringLiteral("ink"), QJsonValue()});
    EXPECT_TRUE(odd.brushes.isEmpty());
    EXPECT_EQ(odd.skipped, 3);
}

TEST(BrushJson, SamplesKeepTheirKeysAndAnIntegralEstimate)
{
    const std::string base = R"("x":1.5,"y":-2,"pressure":0.5,"tiltX":10,"tiltY":-20,"time":3.25)";
    struct Case {
        std::string text;
        std::optional<BrushSample> expected;
    };
    // The order is point, pressure, the two tilts and time, then three optional members, empty
    // here.
    BrushSample plain{{1.5, -2}, 0.5, 10, -20, 3.25, {}, {}, {}};
    BrushSample full = plain;
    full.rotation = 90;
    full.wheel = 0.25;
    full.estimate = 7;
    // For rotation, wheel and estimate null counts as missing; for time, which is required, it
    // refuses the sample. The estimate must be a whole number: 7.5 is refused and not rounded.
    const Case cases[] = {
        {"{" + base + "}", plain},
        {"{" + base + R"(,"rotation":90,"wheel":0.25,"estimate":7})", full},
        {"{" + base + R"(,"rotation":null,"wheel":null,"estimate":null})", plain},
        {"{" + base + R"(,"estimate":7.5})", std::nullopt},
        {"{" + base + R"(,"estimate":"7"})", std::nullopt},
        {"{" + base + R"(,"wheel":true})", std::nullopt},
        {R"({"y":-2,"pressure":0.5,"tiltX":10,"tiltY":-20,"time":3.25})", std::nullopt},
        {R"({"x":1.5,"y":-2,"pressure":0.5,"tiltX":10,"tiltY":-20,"time":null})", std::nullopt},
        {"[]", std::nullopt},
    };
    for (const Case& c : cases) {
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(c.text));
        // Asking an array document for its object would give an empty one. Wrapping the array
        // itself hands the decoder a value of the wrong kind.
        const QJsonValue value = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
        EXPECT_EQ(sampleFromJson(value), c.expected) << c.text;
    }
    const QString text = compact(sampleJson(full));
    // The comma right after the 7 shows that no fraction is written. Another key is sure to
    // follow, because QJsonObject sorts estimate before pressure.
    EXPECT_TRUE(text.contains(QStringLiteral("\"estimate\":7,"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\"x\":1.5"))) << text.toStdString();
    EXPECT_EQ(sampleFromJson(sampleJson(full)), full);
}

TEST(BrushJson, TipBytesAgreeWithQtsBase64)
{
    // Every length from 0 to 99 covers each padding; Qt's codec is the independent reference.
    quint32 state = 12345;
    for (int length = 0; length < 100; ++length) {
        QByteArray bytes(length, 0);
        // A linear congruential generator. Unsigned 32-bit arithmetic wraps round by definition,
        // and the top byte is taken because the low bits of such a sequence repeat after a few
        // steps.
        for (char& byte : bytes)
            byte = char((state = state * 1664525u + 1013904223u) >> 24);
        BrushSettings brush;
        // A width of `length` and a height of 1 match the number of bytes at each step, down to an
        // empty tip at length 0.
        brush.tip = BrushTip{length, 1, bytes};
        const QJsonObject tip = brushJson(brush).value(QStringLiteral("tip")).toObject();
        EXPECT_EQ(tip.value(QStringLiteral("alpha")).toString().toLatin1(), bytes.toBase64()) << length;
        QJsonObject object = brushJson(brush);
        // Qt's text replaces the encoder's own, so decoding is tested by itself. Otherwise an
        // error made alike in both directions would cancel out.
        object.insert(QStringLiteral("tip"),
                      QJsonObject{{QStringLiteral("width"), length},
                                  {QStringLiteral("height"), 1},
                                  {QStringLiteral("alpha"), QString::fromLatin1(bytes.toBase64())}});
        const std::optional<BrushSettings> decoded = brushFromJson(object);
        ASSERT_TRUE(decoded) << length;
        EXPECT_EQ(decoded->tip->alpha, bytes) << length;
    }
}

namespace {

BrushTip bigTip(int width, int height, int seed)
{
    QByteArray alpha(qsizetype(width) * height, Qt::Uninitialized);
    // Index and seed both enter the pattern, so tips mixed up between brush, texture and dual
    // would not compare equal. The loop also fills each byte of the uninitialised array.
    for (qsizetype i = 0; i < alpha.size(); ++i)
        alpha[i] = char((i * 131 + seed * 17) >> 2);
    return {width, height, alpha};
}

QByteArray qtListText(const QList<BrushSettings>& brushes)
{
    // Builds the reference text brush by brush through Qt's objects and its compact writer.
    QJsonArray array;
    for (const BrushSettings& brush : brushes)
        array.append(brushJson(brush));
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

} // namespace

TEST(BrushJson, ListTextIsQtsAndReadsBackWhole)
{
    // Tips of 80 × 80 are long enough to be written and read in place.
    BrushSettings big = fullBrush();
    big.tip = bigTip(80, 80, 1);
    big.dynamics->texture->tip = bigTip(80, 80, 2);
    // 6,400 bytes leave one over after groups of three and end in two padding signs, while 6,480
    // divide evenly and need none, so both endings occur.
    big.dynamics->dual->tip = bigTip(80, 81, 3);
    // Three kinds of tip without bytes: sides of 0, sides of 4 × 4 with nothing to fill them, and
    // a default tip. They must be written and come back as they are, and not turn into missing
    // tips.
    BrushSettings emptyTips = fullBrush();
    emptyTips.tip = BrushTip{0, 0, {}};
    emptyTips.dynamics->texture->tip = BrushTip{4, 4, {}};
    emptyTips.dynamics->dual->tip = BrushTip{};
    // Leaves the texture's tip as the only one, so reading and writing cannot count on the brush
    // or the dual having theirs.
    BrushSettings textureOnly = big;
    textureOnly.tip.reset();
    textureOnly.dynamics->dual->tip.reset();
    BrushSettings named = big;
    // The name holds the text of an empty alpha key, followed by an accented letter, a backslash
    // and a control character. Code that found tips by searching the text for the key would be
    // misled by it.
    named.name = QStringLiteral("\"alpha\":\"\" caf\u00e9 \\ \u0001");
    // A long string that is not a tip: length alone must not decide how a string is treated.
    named.id = QString(5000, QLatin1Char('i'));
    const QList<QList<BrushSettings>> cases{
        {},
        BrushSettings::presets() + BrushSettings::vectorPresets(),
        {fullBrush()},
        {big, fullBrush(), big},
        {emptyTips},
        {textureOnly, named},
    };
    for (const QList<BrushSettings>& brushes : cases) {
        const QByteArray text = brushListJson(brushes);
        // The texts must agree byte for byte, so the order of keys, the number format and the
        // escapes all have to be Qt's.
        EXPECT_EQ(text, qtListText(brushes)) << brushes.size();
        const std::optional<DecodedBrushes> decoded = brushListFromJson(text);
        ASSERT_TRUE(decoded) << brushes.size();
        EXPECT_EQ(decoded->brushes, brushes);
        EXPECT_EQ(decoded->skipped, 0);
    }
    BrushSettings spoilt = big;
    spoilt.dynamics->dual->shape.size = std::nan("");
    // One bad brush fails the whole list, even after a good one. Writing does not skip brushes the
    // way reading does.
    EXPECT_THROW(brushListJson({big, spoilt}), BrevantError);
}

TEST(BrushJson, ListTextDecodesAsQtsValues)
{
    const std::string alpha = bigTip(100, 60, 4).alpha.toBase64().toStdString(); // 8,000 characters
    const std::string tip = R"({"width":100,"height":60,"alpha":")";
    // Closes the string and the tip object; brushText() adds the brace of the brush itself.
    const auto withTip = [&](const std::string& text) { return brushText(R"("tip":)" + tip + text + "\"}"); };
    std::string escaped = alpha;
    // Swaps one letter for its Unicode escape. The value of the string stays the same, but its raw
    // text is no longer the base64 text.
    escaped.replace(4000, 1, "\\u00" + QByteArray(1, alpha[4000]).toHex().toStdString());
    std::string wrong = alpha;
    // The minus sign belongs to the URL-safe alphabet, which the decoder refuses.
    wrong[5000] = '-';
    const std::string good = withTip(alpha);
    const std::string longText(5000, 'x');
    // Besides damaged alpha text, the long base64 string also turns up where it is no tip: as the
    // size, under an unlisted key and as an entry of the array. The last texts have a stray comma,
    // something after the list, or no list at all.
    const std::string cases[] = {
        "[" + good + "]",
        "[" + good + "," + withTip(wrong) + "," + good + "]",
        "[" + withTip(escaped) + "]", // not plain: Qt's own string
        "[" + withTip(alpha.substr(0, 7999)) + "]", // no whole quad
        "[" + withTip(alpha.substr(0, 7996) + "AB=C") + "]",
        "[" + replaced("\"Studio Ink\"", "\"" + longText + "\"") + "]", // a long name
        "[" + replaced("\"size\":12", "\"size\":\"" + alpha + "\"") + "]",
        "[" + brushText("\"extra\":\"" + alpha + "\"") + "]",
        "[" + brushText("\"tip\":{\"width\":1,\"height\":1,\"alpha\":\"" + alpha + "\"}") + "]", // kept as it came
        "[\"" + alpha + "\"," + good + "]",
        "[" + replaced("\"Studio Ink\"", "\"a \\u0000 NUL\"") + "," + good + "]",
        "[" + good + ",]",
        "[" + good + "] " + longText,
        "{\"brushes\":[" + good + "]}",
        "not json",
        "",
    };
    for (const std::string& c : cases) {
        const QByteArray text = QByteArray::fromStdString(c);
        QJsonParseError expectedError{};
        // Qt's parser is the judge: the error code must match its own in each case, for good text
        // and for broken text.
        const QJsonDocument document = QJsonDocument::fromJson(text, &expectedError);
        QJsonParseError error{};
        const std::optional<DecodedBrushes> decoded = brushListFromJson(text, &error);
        const std::string what = c.substr(0, 100);
        EXPECT_EQ(error.error, expectedError.error) << what;
        // Covers text that does not parse as well as the object with a brushes key, which parses
        // without error but is no list. Both give an empty optional, in contrast to an empty list,
        // which decodes to zero brushes.
        if (!document.isArray()) {
            EXPECT_FALSE(decoded) << what;
            continue;
        }
        // The expected result comes from the route through Qt's objects, so both routes must drop
        // the same brushes and count them alike.
        const DecodedBrushes expected = brushesFromJson(document.array());
        ASSERT_TRUE(decoded) << what;
        EXPECT_EQ(decoded->brushes, expected.brushes) << what;
        EXPECT_EQ(decoded->skipped, expected.skipped) << what;
    }
    // The escaped letter is the letter.
    const std::optional<DecodedBrushes> decoded =
        brushListFromJson(QByteArray::fromStdString("[" + withTip(escaped) + "]"));
    // The loop only shows that the two routes agree. Here the escaped alpha is compared with the
    // real bytes, which would also catch an error common to both.
    ASSERT_TRUE(decoded && decoded->brushes.size() == 1);
    EXPECT_EQ(decoded->brushes[0].tip, bigTip(100, 60, 4));
}
