/*
 * Turns the effects of a layer node into JSON text and reads such text back into checked entries.
 * Writing gathers the present effects with their settings and an on/off state. Reading goes from
 * cheap tests to detailed ones: size, syntax, header, entry count, then type, switch, keys and
 * values of every entry. Any failure throws the same error, and the list is returned only once the
 * last entry has passed. Both directions rest on the LayerEffect catalogue for ids, keys and
 * ranges.
 */
#include "layers/EffectClipboard.h"

#include "core/NodeAccess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QSet>

#include <cmath>

namespace brevant {

namespace {

const QString kFormat = QStringLiteral("com.brevant.effects");

// A missing "effectsEnabled", or one that is no boolean, counts as switched on.
bool masterSwitchOn(const QJsonObject& node)
{
    return effectBoolean(node.value(QLatin1StringView("effectsEnabled"))).value_or(true);
}

// The text's length in UTF-8, counted only as far as the limit needs: every UTF-16 unit
// takes at least one byte and at most three (a surrogate pair four for its two).
qsizetype utf8Length(const QString& text)
{
    if (text.size() > EffectClipboard::kMaxBytes)
        return text.size();
    // Even at three bytes a unit the text fits, so the unit count will do as an answer: 1,000,000
    // units are at most 3,000,000 bytes.
    if (text.size() * 3 <= EffectClipboard::kMaxBytes)
        return text.size();
    qsizetype bytes = 0;
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        bytes += unit < 0x80 ? 1 : unit < 0x800 || QChar::isSurrogate(unit) ? 2 : 3;
    }
    return bytes;
}

bool matchesWhole(const QRegularExpression& pattern, const QString& value) { return pattern.match(value).hasMatch(); }

// "$" alone also matches before a final line feed; \z holds the match to the very end.
QRegularExpression whole(const char* pattern)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(QString::fromLatin1(pattern)));
}

// Expects a key that belongs to the effect. Keys with a range are numbers, three others are told
// apart by name, and whatever is left must be a real boolean, so 0 or 1 is refused here although
// "enabled" accepts them.
bool validValue(const LayerEffect& effect, const QString& key, const QJsonValue& value)
{
    static const QRegularExpression colour = whole("^#[0-9a-fA-F]{6}$");
    static const QRegularExpression dataImage =
        whole("^data:image/(png|jpeg|webp|gif|tiff|heic|heif);base64,[A-Za-z0-9+/=\\r\\n]+$");
    if (const auto range = effect.ranges.constFind(key); range != effect.ranges.constEnd()) {
        if (!value.isDouble())
            return false;
        const double number = value.toDouble();
        // The wider input range applies, not the slider's: a blur of 100 passes although its
        // slider ends at 40.
        return std::isfinite(number) && LayerEffect::inputRange(key, *range).contains(number);
    }
    if (key == QLatin1StringView("shadowColor"))
        return value.isString() && matchesWhole(colour, value.toString());
    if (key == QLatin1StringView("maskType")) {
        static const QSet<QString> types = {QStringLiteral("none"), QStringLiteral("ellipse"),
                                            QStringLiteral("rounded"), QStringLiteral("linear"),
                                            QStringLiteral("image")};
        return value.isString() && types.contains(value.toString());
    }
    if (key == QLatin1StringView("maskSrc")) {
        if (!value.isString())
            return false;
        const QString source = value.toString();
        // Besides an empty source and this one asset path, only base64 image data of the listed
        // types passes; other paths and URLs are refused.
        return source.isEmpty() || source == QLatin1StringView("assets/forest.jpg") || matchesWhole(dataImage, source);
    }
    return value.isBool();
}

} // namespace

EffectClipboardError::EffectClipboardError()
    : BrevantError(QStringLiteral("Copy an effect or Copy All Effects in Vesk first."))
{
}

QString EffectClipboard::encode(const QJsonObject& node, const std::optional<QString>& only)
{
    QList<const LayerEffect*> effects;
    // LayerEffect::ordered() leaves the extrusion out, so it is added separately, ahead of the
    // stack.
    const LayerEffect& extrusion = LayerEffect::extrusion();
    if (extrusion.present(node))
        effects.append(&extrusion);
    effects.append(LayerEffect::ordered(node));

    const bool master = masterSwitchOn(node);
    QJsonArray entries;
    for (const LayerEffect* effect : effects) {
        // If `only` names an effect the node does not have, the array stays empty, and decode()
        // refuses such text.
        if (!effect->present(node) || (only && effect->id != *only))
            continue;
        // The text has no field for the master switch, so its state is folded into each
        // adjustment: with the master off, an adjustment that is on by itself is written as off.
        // Other effects keep their own state.
        const bool on = effect->enabled(node) && (!effect->isAdjustment() || master);
        entries.append(QJsonObject{{QStringLiteral("type"), effect->id},
                                   {QStringLiteral("enabled"), on},
                                   {QStringLiteral("values"), effect->settings(node)}});
    }
    const QJsonObject root{
        {QStringLiteral("effects"), entries}, {QStringLiteral("format"), kFormat}, {QStringLiteral("version"), 1}};
    // The toolkit's compact writer sorts keys and writes whole numbers without a fraction.
    return QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Compact));
}

QList<EffectClipboardEntry> EffectClipboard::decode(const QString& text)
{
    // The size test comes before any parsing, so a huge pasteboard costs no JSON work.
    if (utf8Length(text) > kMaxBytes)
        throw EffectClipboardError();
    const QByteArray utf8 = text.toUtf8();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(utf8, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw EffectClipboardError();
    const QJsonObject root = document.object();
    if (root.value(QLatin1StringView("format")) != QJsonValue(kFormat))
        throw EffectClipboardError();
    const QJsonValue version = root.value(QLatin1StringView("version"));
    // A JSON true counts as version 1; a string such as "1" becomes 0 and is refused.
    const double versionNumber = version.isDouble() ? version.toDouble()
                                 : version.isBool() ? double(version.toBool())
                                                    : 0;
    if (versionNumber != 1.0)
        throw EffectClipboardError();
    const QJsonValue effects = root.value(QLatin1StringView("effects"));
    if (!effects.isArray())
        throw EffectClipboardError();
    const QJsonArray list = effects.toArray();
    // An effect may appear once, so a list longer than the catalogue must hold a duplicate or an
    // unknown type and is refused before its entries are read.
    if (list.isEmpty() || list.size() > LayerEffect::all().size())
        throw EffectClipboardError();

    QList<EffectClipboardEntry> out;
    QSet<QString> seen;
    for (const QJsonValue& item : list) {
        if (!item.isObject())
            throw EffectClipboardError();
        const QJsonObject entry = item.toObject();
        const QJsonValue type = entry.value(QLatin1StringView("type"));
        const LayerEffect* effect = type.isString() ? LayerEffect::named(type.toString()) : nullptr;
        if (!effect || seen.contains(effect->id))
            throw EffectClipboardError();
        seen.insert(effect->id);
        const QJsonValue values = entry.value(QLatin1StringView("values"));
        if (!values.isObject())
            throw EffectClipboardError();
        const std::optional<bool> enabled = effectBoolean(entry.value(QLatin1StringView("enabled")));
        if (!enabled)
            throw EffectClipboardError();
        const QJsonObject parameters = values.toObject();
        // The key lists must be equal, so a missing key is refused as well as an extra one, and
        // validValue() meets only keys of this effect.
        if (parameters.keys() != effect->parameterKeys())
            throw EffectClipboardError();
        for (auto it = parameters.constBegin(); it != parameters.constEnd(); ++it) {
            if (!validValue(*effect, it.key(), it.value()))
                throw EffectClipboardError();
        }
        // The entry points into the static catalogue, so it owns nothing and the pointer outlives
        // the list.
        out.append({effect, parameters, *enabled});
    }
    return out;
}

} // namespace brevant
