#pragma once
// The application's translations for a preferred-language list while the scope lasts,
// then the English ones the application installs for an English user.
#include "pages/Translations.h"

namespace brevant::test {

class TranslatedScope {
public:
    explicit TranslatedScope(const QStringList& preferredLanguages) { Translations::install(preferredLanguages); }
    ~TranslatedScope() { Translations::install({QStringLiteral("en")}); }
    TranslatedScope(const TranslatedScope&) = delete;
    TranslatedScope& operator=(const TranslatedScope&) = delete;
};

} // namespace brevant::test
