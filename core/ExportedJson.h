#pragma once

#include <QByteArray>
#include <QLatin1StringView>
#include <QString>

namespace brevant {

// Catalogues that ship as script modules exporting one constant and are read as JSON,
// not run ("editor-layout.js", "inspector-options.js").
namespace ExportedJson {

// The module's text without every occurrence of `prefix` ("export const name = ") and
// with whitespace, line breaks and ";" trimmed from both ends.
QByteArray strip(const QString& text, QLatin1StringView prefix);

// The resource file as UTF-8 text, then stripped. A missing or undecodable file is a
// broken installation and stops the program.
QByteArray read(const QString& resource, QLatin1StringView prefix);

} // namespace ExportedJson
} // namespace brevant
