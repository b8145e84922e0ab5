/*
 * Holds the catalogue of layer effects and translates between an effect and the flat keys of a
 * node. Each effect has neutral values, a present key and, except for the extrusion, a saved key.
 * Switching such an effect off writes the neutrals to the node and parks the real values as JSON
 * text under the saved key; present(), enabled() and settings() read that state back. The
 * functions never alter a node: applying(), removal() and normalizedLegacy() return the keys for
 * the caller to write.
 */
#include "layers/LayerEffects.h"

#include "core/NodeAccess.h"
#include "vector/ShapeExtrusion.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>

#include <limits>
#include <optional>

namespace brevant {

namespace {

// `neutral` stands in for a key the node lacks and is what a switched-off or removed effect is
// reset to. It can differ from `initial`: exposure has 0 and 0.5.
struct Parameter {
    const char* key;
    QJsonValue neutral;
    QJsonValue initial;
    bool ranged = false;
    EffectRange range{};
};

Parameter num(const char* key, double neutral, double initial, double lower, double upper)
{
    return {key, neutral, initial, true, {lower, upper}};
}

Parameter other(const char* key, QJsonValue neutral, QJsonValue initial)
{
    return {key, std::move(neutral), std::move(initial), false, {}};
}

LayerEffect effect(const char* id, const char* title, const char* category, std::initializer_list<Parameter> params)
{
    LayerEffect e;
    e.id = QString::fromLatin1(id);
    e.title = QString::fromLatin1(title);
    e.category = QString::fromLatin1(category);
    for (const Parameter& p : params) {
        const QString key = QString::fromLatin1(p.key);
        e.neutral.insert(key, p.neutral);
        e.initial.insert(key, p.initial);
        // Keys without a range stay out of `ranges`, which is how the clipboard's value check
        // knows to test them by name or type instead.
        if (p.ranged)
            e.ranges.insert(key, p.range);
    }
    return e;
}

QList<LayerEffect> buildCatalogue()
{
    const QString black = QStringLiteral("#000000");
    // The extrusion must stay first, because extrusion() returns the front of this list.
    return {
        effect("extrusion", "3D Extrusion", "Layer",
               {num("extrudeDepth", 32, 32, 0, 200), num("extrudeAngle", 45, 45, 0, 360),
                num("extrudeLight", 345, 345, 0, 360)}),
        effect("exposure", "Exposure", "Light", {num("exposure", 0, 0.5, -4, 4)}),
        effect("brightness", "Brightness", "Light", {num("brightness", 0, 0.1, -1, 1)}),
        effect("contrast", "Contrast", "Light", {num("contrast", 1, 1.2, 0, 3)}),
        effect("saturation", "Saturation", "Colour", {num("saturation", 1, 1.2, 0, 2)}),
        effect("temperature", "Warmth", "Colour", {num("temperature", 0, 0.2, -1, 1)}),
        effect("tint", "Tint", "Colour", {num("tint", 0, 0.2, -1, 1)}),
        effect("blur", "Blur", "Stylise", {num("blur", 0, 4, 0, 40)}),
        effect("pixelate", "Pixelation", "Stylise", {num("pixelate", 0, 12, 0, 100)}),
        effect("sepia", "Sepia", "Stylise", {num("sepia", 0, 0.5, 0, 1)}),
        effect("posterize", "Posterise", "Stylise", {num("posterize", 0, 6, 0, 32)}),
        effect("vignette", "Vignette", "Stylise", {num("vignette", 0, 0.5, 0, 2)}),
        effect("shadow", "Drop Shadow", "Layer",
               {num("shadowOpacity", 0, 0.25, 0, 1), other("shadowColor", black, black),
                num("shadowRadius", 0, 8, 0, 40), num("shadowX", 0, 0, -100, 100), num("shadowY", 8, 8, -100, 100)}),
        effect("mask", "Layer Mask", "Layer",
               {other("maskType", QStringLiteral("none"), QStringLiteral("ellipse")), other("maskEnabled", true, true),
                other("maskInverted", false, false), num("maskAngle", 90, 90, -360, 360), num("maskInset", 0, 0, 0, 45),
                num("maskShift", 0, 0, -128, 128), num("maskContrast", 1, 1, 1, 8), num("maskFeather", 0, 0, 0, 40),
                other("maskSrc", QString(), QString())}),
    };
}

// A key holding JSON null counts as missing everywhere here.
QJsonValue valueOf(const QJsonObject& node, const QString& key)
{
    const auto it = node.constFind(key);
    if (it == node.constEnd() || it->isNull() || it->isUndefined())
        return QJsonValue(QJsonValue::Undefined);
    return *it;
}

bool sameValue(const QJsonValue& a, const QJsonValue& b)
{
    // Compared as doubles, so it makes no difference whether a number was stored as an integer or
    // with a fraction.
    if (a.isDouble() && b.isDouble())
        return a.toDouble() == b.toDouble();
    return a == b;
}

QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

// Accepts true, false and the numbers 1 and 0. Anything else, such as 2 or "true", gives no value,
// and the caller decides what that means: a fallback, or a refusal in the clipboard decoder.
std::optional<bool> effectBoolean(const QJsonValue& v)
{
    if (v.isBool())
        return v.toBool();
    if (v.isDouble()) {
        if (v.toDouble() == 1.0)
            return true;
        if (v.toDouble() == 0.0)
            return false;
    }
    return std::nullopt;
}

const QList<LayerEffect>& LayerEffect::all()
{
    // Built on first use and kept until the program ends, so pointers from named() and ordered()
    // stay valid.
    static const QList<LayerEffect> catalogue = buildCatalogue();
    return catalogue;
}

const LayerEffect& LayerEffect::extrusion() { return all().front(); }

const LayerEffect* LayerEffect::named(QStringView id)
{
    for (const LayerEffect& e : all()) {
        if (e.id == id)
            return &e;
    }
    return nullptr;
}

// The stacking order used when a node stores none. It differs from the catalogue's order and omits
// the extrusion, which is not part of the stack. An effect added to the catalogue must be listed
// here too, or ordered() misses it on nodes whose stored order does not name it.
const QStringList& LayerEffect::defaultOrder()
{
    static const QStringList order = {
        QStringLiteral("exposure"),   QStringLiteral("saturation"),  QStringLiteral("contrast"),
        QStringLiteral("brightness"), QStringLiteral("temperature"), QStringLiteral("tint"),
        QStringLiteral("vignette"),   QStringLiteral("blur"),        QStringLiteral("pixelate"),
        QStringLiteral("sepia"),      QStringLiteral("posterize"),   QStringLiteral("mask"),
        QStringLiteral("shadow"),
    };
    return order;
}

// The key whose value alone can show that an effect is in use. The extrusion has none, as
// present() handles it before asking; for effects not named here the id is also the key.
QString LayerEffect::primaryKey() const
{
    if (id == QLatin1StringView("extrusion"))
        return {};
    if (id == QLatin1StringView("shadow"))
        return QStringLiteral("shadowOpacity");
    if (id == QLatin1StringView("mask"))
        return QStringLiteral("maskType");
    return id;
}

// Outside the extrusion, any one of three signs is enough: the present flag, parked values, or a
// primary key that is not neutral. A node with just a contrast of 1.2 therefore has the effect,
// while a contrast of 1 without the other signs does not.
bool LayerEffect::present(const QJsonObject& node) const
{
    if (id == QLatin1StringView("extrusion")) {
        if (!accepts(node))
            return false;
        return flag(node, QLatin1StringView("extrudeEnabled")) || flag(node, presentKey());
    }
    if (flag(node, presentKey()))
        return true;
    if (!text(node, savedKey()).isEmpty())
        return true;
    const QString key = primaryKey();
    const QJsonValue value = valueOf(node, key);
    if (value.isUndefined())
        return false;
    return !sameValue(value, neutral.value(key));
}

bool LayerEffect::accepts(const QJsonObject& node) const
{
    if (id == QLatin1StringView("extrusion"))
        return ShapeExtrusion::supported(node);
    if (id == QLatin1StringView("shadow"))
        return text(node, QLatin1StringView("kind")) != QLatin1StringView("adjustment");
    return true;
}

// Tells only whether the effect is switched off, not whether the node has it: an absent blur also
// gives true. Callers test present() first.
bool LayerEffect::enabled(const QJsonObject& node) const
{
    if (id == QLatin1StringView("extrusion"))
        return flag(node, QLatin1StringView("extrudeEnabled"));
    // Parked values are the mark of a switched-off effect, which is why applying() must empty the
    // saved key when it switches one on.
    if (!text(node, savedKey()).isEmpty())
        return false;
    if (id == QLatin1StringView("mask"))
        return effectBoolean(valueOf(node, QStringLiteral("maskEnabled"))).value_or(true);
    return true;
}

// Layers three sources, later ones winning: neutrals, the node's own keys, then parked values. The
// parked ones come last because the node's keys hold just neutrals while the effect is off. Saved
// text that does not parse as an object is ignored.
QJsonObject LayerEffect::settings(const QJsonObject& node) const
{
    QJsonObject out = neutral;
    for (auto it = out.begin(); it != out.end(); ++it) {
        const QJsonValue v = valueOf(node, it.key());
        if (!v.isUndefined())
            it.value() = v;
    }
    const QString saved = text(node, savedKey());
    if (!saved.isEmpty()) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(saved.toUtf8(), &error);
        if (error.error == QJsonParseError::NoError && doc.isObject()) {
            const QJsonObject parked = doc.object();
            for (auto it = parked.constBegin(); it != parked.constEnd(); ++it) {
                // Parked keys that the effect does not know are dropped, so the result has exactly
                // the keys of `neutral`.
                if (out.contains(it.key()))
                    out.insert(it.key(), it.value());
            }
        }
    }
    return out;
}

QJsonObject LayerEffect::applying(const QJsonObject& values, bool on) const
{
    // The extrusion has its own switch key, so its values stay in place when it is off and nothing
    // is parked.
    if (id == QLatin1StringView("extrusion")) {
        QJsonObject out = values;
        out.insert(presentKey(), true);
        out.insert(QStringLiteral("extrudeEnabled"), on);
        return out;
    }
    if (on) {
        QJsonObject out = values;
        out.insert(presentKey(), true);
        out.insert(savedKey(), QString());
        return out;
    }
    // For a blur of 12 switched off, the node gets blur 0 and the saved text {"blur":12}, from
    // which settings() recovers the 12.
    QJsonObject out = neutral;
    out.insert(presentKey(), true);
    out.insert(savedKey(), compact(values));
    return out;
}

// Clears every sign that present() looks for. Resetting the flag alone would leave the effect
// present through a primary key that is not neutral or through parked values.
QJsonObject LayerEffect::removal() const
{
    QJsonObject out = neutral;
    out.insert(presentKey(), false);
    if (id == QLatin1StringView("extrusion"))
        out.insert(QStringLiteral("extrudeEnabled"), false);
    else
        out.insert(savedKey(), QString());
    return out;
}

QList<const LayerEffect*> LayerEffect::ordered(const QJsonObject& node)
{
    QStringList ids;
    bool parsed = false;
    const QString order = text(node, QLatin1StringView("effectOrder"));
    if (!order.isEmpty()) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(order.toUtf8(), &error);
        if (error.error == QJsonParseError::NoError && doc.isArray()) {
            parsed = true;
            for (const QJsonValue& v : doc.array()) {
                // One entry that is no string discards the whole stored order, including the ids
                // already read.
                if (!v.isString()) {
                    parsed = false;
                    ids.clear();
                    break;
                }
                ids.append(v.toString());
            }
        }
    }
    if (!parsed)
        ids = defaultOrder();
    // Effects missing from the stored order follow in default order, and `seen` drops the repeats.
    // A stored ["blur","tint"] gives blur, tint, exposure, saturation and so on, as far as they
    // are present.
    ids.append(defaultOrder());

    QList<const LayerEffect*> out;
    QSet<QString> seen;
    for (const QString& id : ids) {
        if (id == QLatin1StringView("extrusion") || seen.contains(id))
            continue;
        seen.insert(id);
        const LayerEffect* e = named(id);
        // Unknown ids in a stored order find no effect and are skipped.
        if (e && e->present(node))
            out.append(e);
    }
    // On an adjustment layer the mask comes last whatever the stored order says. It occurs at most
    // once, so the loop can stop after the move.
    if (text(node, QLatin1StringView("kind")) == QLatin1StringView("adjustment")) {
        for (qsizetype i = 0; i < out.size(); ++i) {
            if (out[i]->id == QLatin1StringView("mask")) {
                out.append(out.takeAt(i));
                break;
            }
        }
    }
    return out;
}

// Produces the text form that ordered() parses from "effectOrder".
QString LayerEffect::encodedOrder(const QStringList& ids)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(ids)).toJson(QJsonDocument::Compact));
}

// Limits for entered values, often wider than the slider's: the extrusion depth slider ends at
// 200, but 1600 is accepted. Keys not listed, such as maskContrast with 1 to 8, keep the range
// passed in.
EffectRange LayerEffect::inputRange(const QString& key, EffectRange fallback)
{
    constexpr double big = std::numeric_limits<double>::max();
    static const QSet<QString> nonNegative = {
        QStringLiteral("blur"),        QStringLiteral("pixelate"),  QStringLiteral("shadowRadius"),
        QStringLiteral("maskFeather"), QStringLiteral("contrast"),  QStringLiteral("saturation"),
        QStringLiteral("vignette"),    QStringLiteral("posterize"),
    };
    static const QSet<QString> signedKeys = {
        QStringLiteral("exposure"), QStringLiteral("brightness"), QStringLiteral("temperature"), QStringLiteral("tint"),
        QStringLiteral("shadowX"),  QStringLiteral("shadowY"),    QStringLiteral("maskAngle"),
    };
    if (nonNegative.contains(key))
        return {0, big};
    if (signedKeys.contains(key))
        return {-big, big};
    if (key == QLatin1StringView("extrudeDepth"))
        return {0, 1600};
    if (key == QLatin1StringView("maskInset"))
        return {0, 50};
    return fallback;
}

// Replaces a master switch that is off by switching off each adjustment on its own. The result
// turns the master on and parks the values of the adjustments that were on, so they stay off but
// can be switched on singly. An empty result means there is nothing to change, as with a missing
// or true switch.
QJsonObject LayerEffect::normalizedLegacy(const QJsonObject& node)
{
    if (effectBoolean(valueOf(node, QStringLiteral("effectsEnabled"))) != std::optional<bool>(false))
        return {};
    QJsonObject out;
    out.insert(QStringLiteral("effectsEnabled"), true);
    for (const LayerEffect& e : all()) {
        // Adjustments already off by themselves need no new keys; turning the master on leaves
        // them off.
        if (!e.isAdjustment() || !e.present(node) || !e.enabled(node))
            continue;
        const QJsonObject keys = e.applying(e.settings(node), false);
        for (auto it = keys.constBegin(); it != keys.constEnd(); ++it)
            out.insert(it.key(), it.value());
    }
    return out;
}

} // namespace brevant
