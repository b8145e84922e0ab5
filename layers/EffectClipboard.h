#pragma once

#include "core/BrevantError.h"
#include "layers/LayerEffects.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace brevant {

// The one refusal of clipboard text: whatever is wrong with it, the user is told how to
// put effects on the clipboard, never what the fault was.
class EffectClipboardError : public BrevantError {
public:
    EffectClipboardError();
    static QString domain() { return QStringLiteral("Vesk"); }
    static int code() { return 1; }
};

// One effect read from clipboard text.
struct EffectClipboardEntry {
    const LayerEffect* effect = nullptr;
    QJsonObject values;
    bool enabled = true;
};

// The effects of one layer as plain clipboard text: compact JSON with sorted keys,
// {"effects": [...], "format": "com.brevant.effects", "version": 1}.
namespace EffectClipboard {

inline constexpr qsizetype kMaxBytes = 5'000'000;

// All effects of the layer (the extrusion first), or only the one with this id.
QString encode(const QJsonObject& node, const std::optional<QString>& only = std::nullopt);
// The entries in the text's order. Throws EffectClipboardError for any text that is not
// valid clipboard text; nothing of a bad text is returned.
QList<EffectClipboardEntry> decode(const QString& text);

} // namespace EffectClipboard

} // namespace brevant
