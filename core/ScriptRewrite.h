#pragma once

#include <QString>

namespace brevant {

// The text rewrites that turn the engine's ES modules into classic scripts, as the
// document bridge applies them: module syntax is removed, nothing else changes.
namespace ScriptRewrite {

// Drops every line (split at "\n") that begins exactly with "import ".
QString dropImportLines(const QString& text);
// Deletes every occurrence of "export " anywhere in the text.
QString stripExports(const QString& text);

} // namespace ScriptRewrite
} // namespace brevant
