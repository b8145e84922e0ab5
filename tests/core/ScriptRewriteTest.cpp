// The module syntax the bridge removes: one case table shared with the engine tests'
// harness (tests/engine), which finds the same syntax with a parser.
#include "core/ScriptRewrite.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace brevant;

TEST(ScriptRewrite, ModuleSyntaxGoesOnlyWhereItStartsATopLevelStatement)
{
    QFile file(QStringLiteral(BREVANT_SHARED_TEST_DATA "/module-syntax-cases.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonArray cases = QJsonDocument::fromJson(file.readAll()).array();
    ASSERT_FALSE(cases.isEmpty());
    for (const QJsonValue& value : cases) {
        const QJsonObject c = value.toObject();
        EXPECT_EQ(ScriptRewrite::classicScript(c.value(u"module").toString()).toStdString(),
                  c.value(u"classic").toString().toStdString())
            << c.value(u"name").toString().toStdString();
    }
}
