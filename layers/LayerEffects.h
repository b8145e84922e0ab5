#pragma once

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

namespace brevant {

// A value read as a boolean: JSON true or false, or a number equal to 1 or 0; none for
// anything else.
std::optional<bool> effectBoolean(const QJsonValue& value);

// A closed range of reals: the span of an effect parameter's slider or of a typed value.
struct EffectRange {
    double lower = 0;
    double upper = 0;

    bool contains(double v) const { return v >= lower && v <= upper; }
    friend bool operator==(const EffectRange&, const EffectRange&) = default;
};

// One entry of the layer effect catalogue. Effects are not objects of their own: each
// lives as plain keys of the layer's node dictionary (its parameter keys plus
// "effect_<id>_present" and "effect_<id>_saved"), so the document stores, syncs and
// undoes them like any other property. Every member is a pure function of the node
// it is given and may run on any thread.
struct LayerEffect {
    QString id;
    QString title;
    QString category; // "Layer", "Light", "Colour" or "Stylise"
    QJsonObject neutral; // every parameter key with the value that makes the effect invisible
    QJsonObject initial; // the same keys with the values a newly added effect starts with
    QMap<QString, EffectRange> ranges; // numeric parameters only

    // The fourteen effects in catalogue order, built once.
    static const QList<LayerEffect>& all();
    static const LayerEffect& extrusion();
    // The catalogue effect with this id, or nullptr.
    static const LayerEffect* named(QStringView id);
    // The order effects stack in after those of a layer's "effectOrder".
    static const QStringList& defaultOrder();

    QStringList parameterKeys() const { return neutral.keys(); }
    // The parameter whose value alone tells whether the effect does anything; empty for
    // the extrusion.
    QString primaryKey() const;
    // Light, colour and stylising effects (everything but the "Layer" category).
    bool isAdjustment() const { return category != QLatin1StringView("Layer"); }

    QString presentKey() const { return QStringLiteral("effect_") + id + QStringLiteral("_present"); }
    QString savedKey() const { return QStringLiteral("effect_") + id + QStringLiteral("_saved"); }

    // Whether the effect is on the layer, switched on or off.
    bool present(const QJsonObject& node) const;
    // Whether the layer can take the effect.
    bool accepts(const QJsonObject& node) const;
    // Whether the effect, if present, is switched on (presence is not tested).
    bool enabled(const QJsonObject& node) const;
    // The effect's working values: every parameter key, a switched-off effect's parked ones.
    QJsonObject settings(const QJsonObject& node) const;
    // The keys to write to make the effect present with these values, on or off.
    QJsonObject applying(const QJsonObject& values, bool enabled) const;
    // The keys to write to take the effect off a layer.
    QJsonObject removal() const;

    // The effects present on the layer, extrusion excluded, in stacking order (first
    // applied first). Pointers into the catalogue.
    static QList<const LayerEffect*> ordered(const QJsonObject& node);
    // The "effectOrder" text of a list of ids.
    static QString encodedOrder(const QStringList& ids);
    // The range a typed or pasted value of the key may take.
    static EffectRange inputRange(const QString& key, EffectRange fallback);
    // The keys to write before any effect edit so that a switched-off master switch is
    // replaced by per-effect switches; empty when nothing is to be done.
    static QJsonObject normalizedLegacy(const QJsonObject& node);
};

} // namespace brevant
