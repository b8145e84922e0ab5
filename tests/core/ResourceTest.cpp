/*
 * Checks that resource names resolve to existing files, that a missing one ends the process, and
 * that the interface fonts register.
 */
#include "core/Resource.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <gtest/gtest.h>

using namespace brevant;

TEST(Resource, FindsFilesBesideTheExecutable)
{
    const QString core = Resource::path(QStringLiteral("core.js"));
    EXPECT_TRUE(QFileInfo(core).isFile());
    EXPECT_EQ(Resource::url(QStringLiteral("core.js")).toLocalFile(), core);
}

TEST(ResourceDeathTest, MissingResourceStopsWithoutMessage)
{
    // The pattern matches only empty error output, so a message printed before the end would fail
    // this.
    EXPECT_DEATH(Resource::path(QStringLiteral("assets/no-such-file.ttf")), "^$");
}

TEST(Resource, RegistersTheInterfaceFonts)
{
    Resource::registerFonts();
    const QStringList families = QFontDatabase::families();
    for (const char* family : {"DM Sans", "Manrope", "Source Serif 4"})
        EXPECT_TRUE(families.contains(QString::fromLatin1(family))) << family;
}
