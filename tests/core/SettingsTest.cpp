// The user defaults keep the types of their values.
#include "core/Settings.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace brevant;

// Values stored through the static Settings calls are read back through the same calls, and the
// last one also straight from the JSON file, so a value that changes type on the way fails.
TEST(Settings, ValuesReadBackWithTheirTypes)
{
    const QJsonValue values[] = {
        QJsonValue(true),
        QJsonValue(false),
        QJsonValue(12.5),
        QJsonValue(QStringLiteral("true")),
        QJsonValue(QJsonArray{QStringLiteral("ink"), 3, false}),
        QJsonValue(QJsonObject{{QStringLiteral("edge"), QStringLiteral("bottom")}, {QStringLiteral("size"), 2}}),
    };
    for (const QJsonValue& value : values) {
        Settings::setValue(QStringLiteral("BrevantTestValue"), value);
        // QJsonValue equality compares types too, so true never equals "true". The array around
        // the value is for the failure text, as QJsonDocument takes only an array or object at its
        // root.
        EXPECT_EQ(Settings::value(QStringLiteral("BrevantTestValue")), value)
            << QJsonDocument(QJsonArray{value}).toJson().toStdString();
    }
    // The file itself is JSON with the same types.
    QFile file(Settings::fileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject stored = QJsonDocument::fromJson(file.readAll()).object();
    // Each pass reused one key, so the file should hold the last entry of values, the object.
    EXPECT_TRUE(stored.value(u"BrevantTestValue").isObject());
}

TEST(Settings, BooleansAreToldApartFromText)
{
    Settings::setValue(QStringLiteral("BrevantFlag"), QStringLiteral("true"));
    EXPECT_FALSE(Settings::boolean(QStringLiteral("BrevantFlag")).has_value());
    Settings::setValue(QStringLiteral("BrevantFlag"), true);
    EXPECT_EQ(Settings::boolean(QStringLiteral("BrevantFlag")), true);
    Settings::remove(QStringLiteral("BrevantFlag"));
    EXPECT_TRUE(Settings::value(QStringLiteral("BrevantFlag")).isUndefined());
    // With false stored first, the empty result below must come from storing Undefined, not from
    // the earlier remove.
    Settings::setValue(QStringLiteral("BrevantFlag"), false);
    Settings::setValue(QStringLiteral("BrevantFlag"), QJsonValue(QJsonValue::Undefined));
    EXPECT_FALSE(Settings::boolean(QStringLiteral("BrevantFlag")).has_value());
}
