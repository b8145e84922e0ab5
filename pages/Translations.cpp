/*
 * Keeps the application's translators in step with the preferred languages: each install() drops
 * the earlier set, loads English, then lays the user's language over it.
 */
#include "pages/Translations.h"

#include "pages/TemplateCatalogue.h"

#include <QCoreApplication>
#include <QTranslator>

#include <memory>
#include <vector>

namespace brevant::Translations {

namespace {

// Installed translators, last installed first searched.
std::vector<std::unique_ptr<QTranslator>>& installed()
{
    static std::vector<std::unique_ptr<QTranslator>> translators;
    return translators;
}

void add(const QString& language)
{
    auto translator = std::make_unique<QTranslator>();
    const QString file = QStringLiteral(":/translations/brevant_") + language + QStringLiteral(".qm");
    // The files are compiled in: one that does not load is a build fault.
    if (!translator->load(file)) {
        qWarning("The %s translations are missing from the build.", qUtf8Printable(language));
        return;
    }
    // The application only refers to the translator; the vector owns it, and moving the unique_ptr
    // leaves the installed address unchanged.
    QCoreApplication::installTranslator(translator.get());
    installed().push_back(std::move(translator));
}

} // namespace

void install(const QStringList& preferredLanguages)
{
    for (const auto& translator : installed())
        QCoreApplication::removeTranslator(translator.get());
    installed().clear();
    // English goes in first, so that a language added after it is searched before it and English
    // still answers for what that one lacks.
    add(QStringLiteral("en"));
    const QString language = TemplateStyle::languageFor(preferredLanguages);
    if (language != QLatin1StringView("en"))
        add(language);
}

} // namespace brevant::Translations
