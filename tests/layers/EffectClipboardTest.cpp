/*
 * Encodes layer nodes to clipboard text, decodes texts back into entries, and checks which texts
 * decoding refuses. Small helpers paste JSON fragments into a complete clipboard text, so each
 * case departs from a good text in a chosen place. Acceptance is read through one function that
 * turns the decoder's exception into a bool and checks the message on the way. The last tests pin
 * the size limit to the byte and show that order, values and the enabled flag survive decoding.
 */
#include "layers/EffectClipboard.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace brevant;

namespace {

// A literal that fails to parse yields an empty object, not an error, so a typo here shows up as a
// wrong result further on.
QJsonObject node(const char* json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }

// A clipboard text holding the given entries (a JSON array literal).
QString clip(const std::string& entries, const char* format = "com.brevant.effects", const char* version = "1")
{
    // The format is placed between quotes but the version is pasted as raw JSON, so a case can
    // pass 2, true or "\"1\"" to change its type as well as its value.
    return QString::fromStdString(std::string(R"({"format":")") + format + R"(","version":)" + version
                                  + R"(,"effects":)" + entries + "}");
}

std::string blur(const char* value, const char* enabled = "true")
{
    // Both arguments are pasted unquoted, which lets a case give a number where a boolean belongs,
    // or the reverse.
    return std::string(R"({"type":"blur","enabled":)") + enabled + R"(,"values":{"blur":)" + value + "}}";
}

std::string mask(const char* key, const char* value)
{
    // Starting from the full set of initial values keeps all keys present, so the one overridden
    // key decides the outcome.
    QJsonObject values = LayerEffect::named(u"mask")->initial;
    // The value is wrapped in an array because a JSON document has an array or object at its top.
    // Escapes such as \r\n are resolved by this parse and written again by toJson. A malformed
    // literal would give an undefined value, and inserting that removes the key.
    values.insert(QString::fromLatin1(key), QJsonDocument::fromJson(QByteArray("[") + value + "]").array().at(0));
    return R"({"type":"mask","enabled":true,"values":)"
           + QJsonDocument(values).toJson(QJsonDocument::Compact).toStdString() + "}";
}

std::string shadow(const char* key, const char* value)
{
    // Same scheme as for the mask: a complete shadow with a single key replaced.
    QJsonObject values = LayerEffect::named(u"shadow")->initial;
    values.insert(QString::fromLatin1(key), QJsonDocument::fromJson(QByteArray("[") + value + "]").array().at(0));
    return R"({"type":"shadow","enabled":true,"values":)"
           + QJsonDocument(values).toJson(QJsonDocument::Compact).toStdString() + "}";
}

std::string extrusionDepth(const char* depth)
{
    // Angle and light stay fixed, so only the depth can tip the result.
    return std::string(R"({"type":"extrusion","enabled":true,"values":{"extrudeAngle":45,"extrudeDepth":)") + depth
           + R"(,"extrudeLight":345}})";
}

bool accepted(const QString& text)
{
    // Only the clipboard's own error counts as a refusal; another exception type would escape and
    // fail the test.
    try {
        EffectClipboard::decode(text);
        return true;
    } catch (const EffectClipboardError& error) {
        // All refusals share this message. A mismatch is recorded as a failure, yet the function
        // still returns false and the caller goes on.
        EXPECT_EQ(error.message(), QStringLiteral("Copy an effect or Copy All Effects in Vesk first."));
        return false;
    }
}

} // namespace

TEST(EffectClipboard, EncodeWritesSortedCompactJsonWithWholeNumbers)
{
    // Keys come out in alphabetical order at each level, and 4 is written without a decimal point.
    // The presence flag and the kind stay behind; only the effect's own values travel.
    EXPECT_EQ(EffectClipboard::encode(node(R"({"kind":"rect","blur":4,"effect_blur_present":true})")),
              QStringLiteral(R"({"effects":[{"enabled":true,"type":"blur","values":{"blur":4}}],)"
                             R"("format":"com.brevant.effects","version":1})"));
}

TEST(EffectClipboard, EncodeCarriesParkedValuesExtrusionFirstAndTheMasterSwitch)
{
    // A disabled blur of 7 travels disabled with its parked value.
    const QJsonObject parked =
        node(R"({"kind":"rect","blur":0,"effect_blur_present":true,"effect_blur_saved":"{\"blur\":7}"})");
    const QList<EffectClipboardEntry> entries = EffectClipboard::decode(EffectClipboard::encode(parked));
    // An assert, not an expect, since the lines below index the first entry.
    ASSERT_EQ(entries.size(), 1);
    EXPECT_FALSE(entries[0].enabled);
    EXPECT_EQ(entries[0].values, node(R"({"blur":7})"));

    // The extrusion comes first, then the stack; `only` keeps one entry; a switched-off
    // master switch sends adjustments disabled but layer effects as they are.
    const QJsonObject layer = node(R"({"kind":"rect","effectsEnabled":false,"extrudeEnabled":true,
        "effect_extrusion_present":true,"blur":3,"shadowOpacity":0.5,"effectOrder":"[\"shadow\",\"blur\"]"})");
    QStringList order;
    QList<bool> enabled;
    for (const EffectClipboardEntry& e : EffectClipboard::decode(EffectClipboard::encode(layer))) {
        order.append(e.effect->id);
        enabled.append(e.enabled);
    }
    EXPECT_EQ(order, (QStringList{QStringLiteral("extrusion"), QStringLiteral("shadow"), QStringLiteral("blur")}));
    // Shadow stays enabled and blur does not, although both have live values: the master switch
    // reaches only the adjustment.
    EXPECT_EQ(enabled, (QList<bool>{true, true, false}));
    const QList<EffectClipboardEntry> one = EffectClipboard::decode(EffectClipboard::encode(layer, u"shadow"_qs));
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one[0].effect->id, QStringLiteral("shadow"));

    // No effects (or an `only` naming none): valid JSON that decode refuses.
    EXPECT_FALSE(accepted(EffectClipboard::encode(node(R"({"kind":"rect"})"))));
    // The layer has no mask, so the filter leaves an empty list, which is refused just like "[]".
    EXPECT_FALSE(accepted(EffectClipboard::encode(layer, u"mask"_qs)));
}

TEST(EffectClipboard, DecodeAcceptsAndRefusesByTheRules)
{
    // One entry more than the fourteen effects in the catalogue.
    std::string fifteen = "[";
    for (int i = 0; i < 15; ++i)
        fifteen += (i ? "," : "") + blur("1");
    fifteen += "]";
    // The payload alone has 5,000,000 characters, so any text around it goes past the limit.
    const std::string longData = "data:image/png;base64," + std::string(5'000'000, 'A');
    // Numbers are held to the typed range, not the slider's: blur 500 and mask inset 50 pass,
    // while 51 fails. The entry's own enabled flag may be 1, but maskEnabled inside the values
    // must be a real boolean. A colour is # and exactly six hex digits in either case, with
    // nothing after them, not even a line feed. Image data may be broken by \r\n, but a space
    // followed by a path is refused.
    const struct {
        const char* name;
        QString text;
        bool ok;
    } cases[] = {
        {"one blur", clip("[" + blur("4") + "]"), true},
        {"enabled given as 1", clip("[" + blur("4", "1") + "]"), true},
        {"enabled given as 2", clip("[" + blur("4", "2") + "]"), false},
        {"version 2", clip("[" + blur("4") + "]", "com.brevant.effects", "2"), false},
        {"version true counts as 1", clip("[" + blur("4") + "]", "com.brevant.effects", "true"), true},
        {"version as text", clip("[" + blur("4") + "]", "com.brevant.effects", "\"1\""), false},
        {"format in another case", clip("[" + blur("4") + "]", "com.brevant.Effects"), false},
        {"no entries", clip("[]"), false},
        {"fifteen entries", clip(fifteen), false},
        {"two blurs", clip("[" + blur("1") + "," + blur("2") + "]"), false},
        {"unknown type", clip(R"([{"type":"glow","enabled":true,"values":{}}])"), false},
        {"an entry that is no object", clip("[1]"), false},
        {"extra key", clip(R"([{"type":"blur","enabled":true,"values":{"blur":4,"contrast":1}}])"), false},
        {"missing key", clip(R"([{"type":"blur","enabled":true,"values":{}}])"), false},
        {"blur of 500 (typed range)", clip("[" + blur("500") + "]"), true},
        {"blur of -1", clip("[" + blur("-1") + "]"), false},
        {"blur given as true", clip("[" + blur("true") + "]"), false},
        {"depth 1600", clip("[" + extrusionDepth("1600") + "]"), true},
        {"depth 1601", clip("[" + extrusionDepth("1601") + "]"), false},
        {"mask inset 50", clip("[" + mask("maskInset", "50") + "]"), true},
        {"mask inset 51", clip("[" + mask("maskInset", "51") + "]"), false},
        {"shadow opacity 1.5", clip("[" + shadow("shadowOpacity", "1.5") + "]"), false},
        {"shadow colour in mixed case", clip("[" + shadow("shadowColor", "\"#aBcDeF\"") + "]"), true},
        {"shadow colour of five digits", clip("[" + shadow("shadowColor", "\"#ABCDE\"") + "]"), false},
        {"shadow colour without #", clip("[" + shadow("shadowColor", "\"ABCDEF\"") + "]"), false},
        {"shadow colour with a tail", clip("[" + shadow("shadowColor", "\"#ABCDEF0\"") + "]"), false},
        {"mask enabled as 1", clip("[" + mask("maskEnabled", "1") + "]"), false},
        {"mask type star", clip("[" + mask("maskType", "\"star\"") + "]"), false},
        {"mask source: the sample", clip("[" + mask("maskSrc", "\"assets/forest.jpg\"") + "]"), true},
        {"mask source: a path", clip("[" + mask("maskSrc", "\"/etc/passwd\"") + "]"), false},
        {"mask source: data in lines", clip("[" + mask("maskSrc", R"("data:image/png;base64,iVBO\r\nRw0=")") + "]"),
         true},
        {"mask source: data of another type",
         clip("[" + mask("maskSrc", R"("data:image/svg+xml;base64,PHN2Zz4=")") + "]"), false},
        {"mask source: data then a path", clip("[" + mask("maskSrc", R"("data:image/png;base64,iVBO /etc/x")") + "]"),
         false},
        {"shadow colour then a line feed", clip("[" + shadow("shadowColor", R"("#ABCDEF\n")") + "]"), false},
        {"over 5,000,000 bytes", clip("[" + mask("maskSrc", ("\"" + longData + "\"").c_str()) + "]"), false},
        {"empty text", QString(), false},
        {"artwork clipboard", QStringLiteral(R"({"format":"com.brevant.artwork","version":1})"), false},
        {"truncated", clip("[" + blur("4") + "]").chopped(3), false},
        {"array at the top", QStringLiteral("[]"), false},
    };
    // Expectations don't stop the loop, so one run reports each failing case by name.
    for (const auto& c : cases)
        EXPECT_EQ(accepted(c.text), c.ok) << c.name;
}

TEST(EffectClipboard, TheLimitCountsUtf8Bytes)
{
    // A key the reader does not look at, padded with two-byte letters to an exact size.
    const auto padded = [](qsizetype bytes) {
        const QString valid = clip("[" + blur("4") + "]");
        QString pad;
        // The skeleton ,"pad":"" costs 9 bytes and the valid text 107, so for 5,000,000 bytes the
        // room is 4,999,884.
        const qsizetype room = bytes - valid.toUtf8().size() - qsizetype(std::string(R"(,"pad":"")").size());
        // U+00E9 is one QChar but two UTF-8 bytes, so half the room in letters fills it; an odd
        // room needs the single-byte x below.
        pad.fill(QChar(0xE9), room / 2);
        if (room % 2)
            pad.append(u'x');
        return valid.chopped(1) + QStringLiteral(R"(,"pad":")") + pad + QStringLiteral("\"}");
    };
    // Checks the padding itself first, as the two results below mean nothing if the size is off.
    ASSERT_EQ(padded(5'000'000).toUtf8().size(), 5'000'000);
    // The limit is inclusive. This text has only about 2.5 million characters, so a count of
    // characters would let the next one through too.
    EXPECT_TRUE(accepted(padded(5'000'000)));
    EXPECT_FALSE(accepted(padded(5'000'001)));
}

TEST(EffectClipboard, DecodeKeepsTheTextsOrderAndValues)
{
    // Shadow precedes blur here, the reverse of the catalogue order, so sorting by catalogue would
    // be noticed.
    const QList<EffectClipboardEntry> entries =
        EffectClipboard::decode(clip("[" + shadow("shadowX", "3") + "," + blur("7", "false") + "]"));
    ASSERT_EQ(entries.size(), 2);
    // Compares addresses: an entry points at the catalogue's own effect.
    EXPECT_EQ(entries[0].effect, LayerEffect::named(u"shadow"));
    EXPECT_EQ(entries[0].values.value(QStringLiteral("shadowX")).toDouble(), 3);
    EXPECT_EQ(entries[1].effect, LayerEffect::named(u"blur"));
    EXPECT_FALSE(entries[1].enabled);
}
