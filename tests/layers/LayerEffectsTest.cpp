/*
 * Checks the effect catalogue and the rules that read effects from a layer's JSON and write them
 * back. Reading answers whether an effect is present, enabled and accepted, and with which values;
 * writing returns only the keys to change, which the caller merges into the layer. A disabled
 * effect keeps neutral live values and stores its real ones as JSON text in a saved key, so
 * reading has to consult both. The last test runs the same calls against a fixture file.
 */
#include "layers/LayerEffects.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <limits>

using namespace brevant;

namespace {

// Unparsable text becomes an empty object, which the effects then read as a layer without any
// keys.
QJsonObject node(const char* json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }

const LayerEffect& fx(const char* id)
{
    const LayerEffect* e = LayerEffect::named(QString::fromLatin1(id));
    // An unknown id throws with its name, so a misspelt case fails readably instead of
    // dereferencing null.
    if (!e)
        throw std::runtime_error(id);
    return *e;
}

// Keeps the given order, so comparing the result also checks the sequence.
QStringList ids(const QList<const LayerEffect*>& effects)
{
    QStringList out;
    for (const LayerEffect* e : effects)
        out.append(e->id);
    return out;
}

QString str(const char* s) { return QString::fromLatin1(s); }

} // namespace

TEST(LayerEffects, CatalogueHoldsFourteenEffectsInOrderWithMatchingKeys)
{
    // This sequence is also the default order that the stack falls back to, so moving an entry
    // changes how layers without an effectOrder are listed.
    const QStringList expected = {str("extrusion"),  str("exposure"),    str("brightness"), str("contrast"),
                                  str("saturation"), str("temperature"), str("tint"),       str("blur"),
                                  str("pixelate"),   str("sepia"),       str("posterize"),  str("vignette"),
                                  str("shadow"),     str("mask")};
    QStringList actual;
    for (const LayerEffect& e : LayerEffect::all()) {
        actual.append(e.id);
        // QJsonObject returns its keys sorted, so this compares the key sets regardless of how
        // they were declared.
        EXPECT_EQ(e.neutral.keys(), e.initial.keys()) << e.id.toStdString();
        // Every numeric parameter has a range holding its neutral and initial values.
        for (auto it = e.ranges.constBegin(); it != e.ranges.constEnd(); ++it) {
            EXPECT_TRUE(it->contains(e.neutral.value(it.key()).toDouble())) << it.key().toStdString();
            EXPECT_TRUE(it->contains(e.initial.value(it.key()).toDouble())) << it.key().toStdString();
        }
    }
    EXPECT_EQ(actual, expected);
    // The same object, not an equal copy: effects are identified by address.
    EXPECT_EQ(&LayerEffect::extrusion(), &LayerEffect::all().front());
    EXPECT_EQ(fx("temperature").title, str("Warmth"));
    EXPECT_EQ(fx("posterize").title, str("Posterise"));
    EXPECT_EQ(fx("shadow").neutral.value(str("shadowY")).toDouble(), 8);
    EXPECT_EQ(fx("mask").initial.value(str("maskType")).toString(), str("ellipse"));
    // Neutral for a mask means type "none" with its switch still on; the type alone makes it
    // absent.
    EXPECT_EQ(fx("mask").neutral.value(str("maskEnabled")), QJsonValue(true));
    // The type is text, so it has no numeric range.
    EXPECT_FALSE(fx("mask").ranges.contains(str("maskType")));
    // The slider stops at 45, while a typed inset may go up to 50.
    EXPECT_EQ(fx("mask").ranges.value(str("maskInset")), (EffectRange{0, 45}));
    EXPECT_EQ(LayerEffect::named(u"nothing"), nullptr);
}

TEST(LayerEffects, PresenceFollowsFlagsParkedTextAndPrimaryKey)
{
    // Live values count through one primary key each: shadowOpacity for shadow, maskType for mask.
    // A shadow with radius 12 but opacity 0 is therefore absent. A value equal to neutral or null
    // doesn't count, so contrast 1 is absent and 1.5 present. A true flag or parked text is enough
    // by itself, but a false flag doesn't hide blur 3. Extrusion also needs a shape that can carry
    // it: an open path, a frame or text fails even when switched on, and a depth alone isn't
    // enough.
    struct Case {
        const char* effect;
        const char* node;
        bool present;
    } cases[] = {
        {"blur", R"({"blur": 5})", true},
        {"blur", R"({"effect_blur_present": true, "blur": 0})", true},
        {"blur", R"({"effect_blur_present": false, "blur": 3})", true},
        {"blur", R"({"blur": 0.0})", false},
        {"blur", R"({"blur": null})", false},
        {"blur", R"({"effect_blur_saved": "{\"blur\":7}"})", true},
        {"shadow", R"({"shadowOpacity": 0, "shadowRadius": 12, "shadowX": 4})", false},
        {"shadow", R"({"shadowOpacity": 0.3})", true},
        {"mask", R"({"maskType": "none", "maskInset": 20})", false},
        {"mask", R"({"maskType": "linear"})", true},
        {"contrast", R"({"contrast": 1})", false},
        {"contrast", R"({"contrast": 1.5})", true},
        {"extrusion", R"({"kind": "rect", "extrudeEnabled": true})", true},
        {"extrusion", R"({"kind": "path", "path": "M0 0 L10 0 L10 10", "extrudeEnabled": true,
                         "effect_extrusion_present": true})",
         false},
        {"extrusion", R"({"kind": "path", "path": "M0 0 L10 0 L10 10 Z", "effect_extrusion_present": 1})", true},
        {"extrusion", R"({"kind": "rect", "isFrame": true, "extrudeEnabled": true})", false},
        {"extrusion", R"({"kind": "text", "extrudeEnabled": true})", false},
        {"extrusion", R"({"kind": "ellipse", "extrudeDepth": 80})", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fx(c.effect).present(node(c.node)), c.present) << c.effect << " " << c.node;
}

TEST(LayerEffects, ShadowIsRefusedOnlyByAdjustmentLayers)
{
    EXPECT_FALSE(fx("shadow").accepts(node(R"({"kind": "adjustment"})")));
    EXPECT_TRUE(fx("shadow").accepts(node(R"({"kind": "image"})")));
    // An adjustment layer takes other effects, so the refusal is tied to shadow and not to the
    // layer kind as a whole.
    EXPECT_TRUE(fx("blur").accepts(node(R"({"kind": "adjustment"})")));
}

TEST(LayerEffects, EnabledReadsParkedTextAndMaskSwitch)
{
    // Parked text means disabled. The mask has its own switch, which is off only for false or 0;
    // missing, "no" and 2 all leave it on. Extrusion works the other way round: a missing switch
    // means off, and 1 counts as on.
    struct Case {
        const char* effect;
        const char* node;
        bool enabled;
    } cases[] = {
        {"blur", R"({"blur": 5})", true},
        {"blur", R"({"blur": 0, "effect_blur_saved": "{\"blur\":7}"})", false},
        {"mask", R"({"maskType": "ellipse", "maskEnabled": false})", false},
        {"mask", R"({"maskType": "ellipse", "maskEnabled": 0})", false},
        {"mask", R"({"maskType": "ellipse", "maskEnabled": "no"})", true},
        {"mask", R"({"maskType": "ellipse", "maskEnabled": 2})", true},
        {"mask", R"({"maskType": "ellipse"})", true},
        {"extrusion", R"({"kind": "rect"})", false},
        {"extrusion", R"({"kind": "rect", "extrudeEnabled": 1})", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fx(c.effect).enabled(node(c.node)), c.enabled) << c.effect << " " << c.node;
}

TEST(LayerEffects, DisablingParksValuesAndSettingsReportsThem)
{
    const LayerEffect& blur = fx("blur");
    QJsonObject layer = node(R"({"blur": 7, "kind": "rect"})");
    // The values are read first and then passed in, because applying returns a patch from its
    // arguments and never sees the layer.
    const QJsonObject off = blur.applying(blur.settings(layer), false);
    // The live blur drops to its neutral 0 while the 7 moves into the saved text. The kind is not
    // in the patch, so merging leaves foreign keys alone.
    EXPECT_EQ(off, node(R"({"blur": 0, "effect_blur_present": true, "effect_blur_saved": "{\"blur\":7}"})"));
    for (auto it = off.constBegin(); it != off.constEnd(); ++it)
        layer.insert(it.key(), it.value());
    EXPECT_TRUE(blur.present(layer));
    EXPECT_FALSE(blur.enabled(layer));
    // Parked values win over live ones; otherwise this would read the 0 just written.
    EXPECT_EQ(blur.settings(layer), node(R"({"blur": 7})"));

    // Settings must be read while the parked text is still in the layer, since this patch empties
    // it. The 7 comes back from there and becomes live again.
    const QJsonObject on = blur.applying(blur.settings(layer), true);
    EXPECT_EQ(on, node(R"({"blur": 7, "effect_blur_present": true, "effect_blur_saved": ""})"));
}

TEST(LayerEffects, ParkedShadowTextIsCompactSortedAndShortest)
{
    const LayerEffect& shadow = fx("shadow");
    const QJsonObject off = shadow.applying(shadow.initial, false);
    // Sorted keys and the shortest number form (8, not 8.0) make the text reproducible, so equal
    // settings give equal strings.
    EXPECT_EQ(off.value(str("effect_shadow_saved")).toString(),
              str(R"({"shadowColor":"#000000","shadowOpacity":0.25,"shadowRadius":8,"shadowX":0,"shadowY":8})"));
    EXPECT_EQ(off.value(str("shadowOpacity")).toDouble(), 0);
    // Neutral isn't zero for each key: the shadow's y offset rests at 8, and opacity 0 is what
    // hides it.
    EXPECT_EQ(off.value(str("shadowY")).toDouble(), 8);
}

TEST(LayerEffects, SettingsIgnoreForeignKeysNullsAndMalformedParkedText)
{
    const LayerEffect& shadow = fx("shadow");
    // Values are combined key by key: opacity 0.5 is live, radius 3 comes from the parked text,
    // and the null x falls back to its default 0. "blur" and "opacity" are not shadow keys and are
    // dropped.
    const QJsonObject s = shadow.settings(node(R"({"shadowOpacity": 0.5, "shadowX": null, "blur": 9,
        "effect_shadow_saved": "{\"shadowRadius\":3,\"opacity\":0.1}"})"));
    EXPECT_EQ(s, node(R"({"shadowColor": "#000000", "shadowOpacity": 0.5, "shadowRadius": 3, "shadowX": 0,
                         "shadowY": 8})"));
    // Parked text that doesn't parse, or holds an array instead of an object, is ignored and the
    // live 2 stands.
    EXPECT_EQ(fx("blur").settings(node(R"({"blur": 2, "effect_blur_saved": "{broken"})")), node(R"({"blur": 2})"));
    EXPECT_EQ(fx("blur").settings(node(R"({"blur": 2, "effect_blur_saved": "[1]"})")), node(R"({"blur": 2})"));
}

TEST(LayerEffects, RemovalWritesNeutralValuesAndClearsFlags)
{
    // Removal overwrites instead of deleting: the flag becomes false and the saved text empty,
    // which both read as absent.
    EXPECT_EQ(fx("blur").removal(), node(R"({"blur": 0, "effect_blur_present": false, "effect_blur_saved": ""})"));
    // Extrusion has no saved key; its own switch extrudeEnabled takes that role.
    EXPECT_EQ(LayerEffect::extrusion().removal(), node(R"({"extrudeDepth": 32, "extrudeAngle": 45, "extrudeLight": 345,
                       "effect_extrusion_present": false, "extrudeEnabled": false})"));
    // Disabling extrusion keeps its values live and differs from removal only in the presence
    // flag, which stays true.
    EXPECT_EQ(LayerEffect::extrusion().applying(LayerEffect::extrusion().initial, false),
              node(R"({"extrudeDepth": 32, "extrudeAngle": 45, "extrudeLight": 345,
                       "effect_extrusion_present": true, "extrudeEnabled": false})"));
}

TEST(LayerEffects, OrderedFollowsEffectOrderThenDefaultOrder)
{
    // In the first case the second "shadow" and the unknown "sparkle" are skipped, extrusion never
    // joins the stack, and exposure, which the order doesn't name, follows at the end. On an
    // adjustment layer the mask goes last even if the order puts it first; on a rect the order is
    // obeyed. One element that is not text discards the whole order, not just that element.
    struct Case {
        const char* node;
        QStringList expected;
    } cases[] = {
        {R"({"blur": 2, "shadowOpacity": 0.5, "exposure": 1,
             "effectOrder": "[\"shadow\",\"blur\",\"shadow\",\"sparkle\",\"extrusion\"]"})",
         {str("shadow"), str("blur"), str("exposure")}},
        {R"({"kind": "adjustment", "maskType": "ellipse", "blur": 2, "effectOrder": "[\"mask\",\"blur\"]"})",
         {str("blur"), str("mask")}},
        {R"({"kind": "rect", "maskType": "ellipse", "blur": 2, "effectOrder": "[\"mask\",\"blur\"]"})",
         {str("mask"), str("blur")}},
        // Malformed or mixed orders fall back to the default order.
        {R"({"shadowOpacity": 0.5, "blur": 2, "sepia": 1, "effectOrder": "[\"shadow\", 3]"})",
         {str("blur"), str("sepia"), str("shadow")}},
        {R"({"shadowOpacity": 0.5, "exposure": 1, "contrast": 2, "effectOrder": "{nope"})",
         {str("exposure"), str("contrast"), str("shadow")}},
        {R"({"kind": "rect", "extrudeEnabled": true})", {}},
        {R"({})", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ids(LayerEffect::ordered(node(c.node))), c.expected) << c.node;
}

TEST(LayerEffects, EncodedOrderIsCompactJson)
{
    EXPECT_EQ(LayerEffect::encodedOrder({str("blur"), str("shadow")}), str(R"(["blur","shadow"])"));
    // An empty list is still a valid JSON array, not an empty string.
    EXPECT_EQ(LayerEffect::encodedOrder({}), str("[]"));
}

TEST(LayerEffects, InputRangesWidenTypedValues)
{
    constexpr double big = std::numeric_limits<double>::max();
    // Passed in as the slider's range; getting it back unchanged means the key has no wider typed
    // range.
    const EffectRange slider{0, 1};
    EXPECT_TRUE(LayerEffect::inputRange(str("blur"), slider).contains(500));
    EXPECT_EQ(LayerEffect::inputRange(str("shadowOpacity"), slider), slider);
    EXPECT_EQ(LayerEffect::inputRange(str("exposure"), slider), (EffectRange{-big, big}));
    // The same bounds apply when pasting: a depth of 1600 is accepted there and 1601 refused.
    EXPECT_EQ(LayerEffect::inputRange(str("extrudeDepth"), slider), (EffectRange{0, 1600}));
    EXPECT_EQ(LayerEffect::inputRange(str("maskInset"), slider), (EffectRange{0, 50}));
    // Keys are matched with case, so "Blur" is unknown and keeps the slider's range.
    EXPECT_EQ(LayerEffect::inputRange(str("Blur"), slider), slider);
}

TEST(LayerEffects, NormalizedLegacyParksActiveAdjustmentsOnly)
{
    // With the master switch off, contrast 1.5 is parked and its live value set to neutral 1, then
    // the switch turns true, so the layer still looks the same. Shadow is no adjustment, blur 0 is
    // not active and sepia already has parked text, so none of them appears in the patch.
    const QJsonObject out = LayerEffect::normalizedLegacy(
        node(R"({"effectsEnabled": false, "contrast": 1.5, "shadowOpacity": 0.4, "blur": 0,
                 "sepia": 0.3, "effect_sepia_saved": "{\"sepia\":0.8}"})"));
    EXPECT_EQ(out, node(R"({"effectsEnabled": true, "contrast": 1, "effect_contrast_present": true,
                            "effect_contrast_saved": "{\"contrast\":1.5}"})"));
    // An empty patch means there is nothing to convert: the switch is on, or missing, which counts
    // as on.
    EXPECT_TRUE(LayerEffect::normalizedLegacy(node(R"({"effectsEnabled": true, "contrast": 1.5})")).isEmpty());
    EXPECT_TRUE(LayerEffect::normalizedLegacy(node(R"({"contrast": 1.5})")).isEmpty());
    // 0 reads as off. The layer has no effects at all, so the patch comes from resetting the
    // switch alone.
    EXPECT_FALSE(LayerEffect::normalizedLegacy(node(R"({"effectsEnabled": 0})")).isEmpty());
}

// The engine keeps its own copy of the catalogue; both answer this one fixture.
TEST(LayerEffects, AnswersTheFixtureSharedWithTheEngine)
{
    // The macro is a string literal set by the build and joined to the path at compile time.
    QFile file(QStringLiteral(BREVANT_SHARED_TEST_DATA "/layer-effects.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject fixture = QJsonDocument::fromJson(file.readAll()).object();
    // A missing key gives an empty list, so a case may leave out a list that would be empty.
    const auto list = [](const QJsonValue& v) {
        QStringList out;
        for (const QJsonValue& id : v.toArray())
            out.append(id.toString());
        return out;
    };
    // Takes its list by value, so sorting leaves the caller's untouched.
    const auto sorted = [](QStringList l) {
        l.sort();
        return l;
    };
    for (const QJsonValue& entry : fixture.value(str("cases")).toArray()) {
        const QJsonObject c = entry.toObject();
        const QJsonObject n = c.value(str("node")).toObject();
        const std::string name = c.value(str("name")).toString().toStdString();
        QStringList present, enabled, refuses;
        for (const LayerEffect& e : LayerEffect::all()) {
            if (e.present(n))
                present.append(e.id);
            // Enabled is counted only together with present, which keeps this list a subset of the
            // other.
            if (e.present(n) && e.enabled(n))
                enabled.append(e.id);
            if (!e.accepts(n))
                refuses.append(e.id);
        }
        // Present and enabled are compared as sets; the refusals must follow the catalogue order
        // and the stack its exact order.
        EXPECT_EQ(sorted(present), sorted(list(c.value(str("present"))))) << name;
        EXPECT_EQ(sorted(enabled), sorted(list(c.value(str("enabled"))))) << name;
        EXPECT_EQ(refuses, list(c.value(str("refuses")))) << name;
        EXPECT_EQ(ids(LayerEffect::ordered(n)), list(c.value(str("ordered")))) << name;
        // Keyed by effect id, so only the effects a case names have their settings checked.
        const QJsonObject settings = c.value(str("settings")).toObject();
        for (auto it = settings.constBegin(); it != settings.constEnd(); ++it)
            EXPECT_EQ(fx(it.key().toLatin1().constData()).settings(n), it->toObject())
                << name << " " << it.key().toStdString();
    }
    for (const QJsonValue& entry : fixture.value(str("applying")).toArray()) {
        const QJsonObject a = entry.toObject();
        const LayerEffect& e = fx(a.value(str("effect")).toString().toLatin1().constData());
        // The whole patch is compared, so an extra key fails as surely as a wrong value.
        EXPECT_EQ(e.applying(a.value(str("values")).toObject(), a.value(str("enabled")).toBool()),
                  a.value(str("keys")).toObject())
            << e.id.toStdString();
    }
    for (const QJsonValue& entry : fixture.value(str("removal")).toArray()) {
        const QJsonObject r = entry.toObject();
        const LayerEffect& e = fx(r.value(str("effect")).toString().toLatin1().constData());
        // Removal takes no input from a layer, so each effect has one fixed patch.
        EXPECT_EQ(e.removal(), r.value(str("keys")).toObject()) << e.id.toStdString();
    }
}
