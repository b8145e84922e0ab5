#pragma once

#include <QString>

namespace brevant {

// The text rewrite that turns the engine's ES modules into classic scripts sharing one
// global scope, as the document bridge and the script's other readers apply it.
namespace ScriptRewrite {

// The module without its module syntax: an import declaration, or the "export" before a
// declaration (function, class, const, let, var), goes where it starts a top-level
// statement; line breaks inside what goes stay, so lines keep their numbers. Strings,
// template literals, comments and regular expressions are copied as they are, and so are
// export lists and default exports, which a classic script then refuses.
QString classicScript(const QString& text);

} // namespace ScriptRewrite
} // namespace brevant
