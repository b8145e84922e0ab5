#pragma once

#include <QLocale>
#include <QStringList>

namespace brevant {

// The application's translations, compiled into it; English is the source text. The
// English plural forms are always installed, Danish over them when the user's first
// preferred language is Danish (TemplateStyle::languageFor).
namespace Translations {

// Installs the translations for `preferredLanguages` on the application, replacing those
// an earlier call installed. Needs the application object.
void install(const QStringList& preferredLanguages = QLocale::system().uiLanguages());

} // namespace Translations

} // namespace brevant
