#pragma once

// One document builder for the tests of the editing operations, and the check that an
// operation was one labelled step that undo takes back whole.
#include "ModelFixtures.h"

#include <gtest/gtest.h>

namespace brevant::test {

// A document with page "p1" (1000 by 800, order 0) and page "p2" (500 by 500, order 1),
// plus the given layers; a layer without "page" lies on "p1". The layers' table may also
// replace the pages.
inline QByteArray pageDocument(const char* layers)
{
    QJsonObject table{
        {QStringLiteral("p1"), json(R"({"kind": "page", "name": "Cover", "width": 1000, "height": 800, "order": 0})")},
        {QStringLiteral("p2"), json(R"({"kind": "page", "width": 500, "height": 500, "order": 1})")},
    };
    const QJsonObject given = json(layers);
    for (auto it = given.constBegin(); it != given.constEnd(); ++it) {
        QJsonObject node = it->toObject();
        if (!node.contains(QLatin1StringView("page")) && node.value(QLatin1StringView("kind")).toString() != u"page")
            node.insert(QLatin1StringView("page"), QStringLiteral("p1"));
        table.insert(it.key(), node);
    }
    return documentFile(table);
}

inline IdSet idSet(std::initializer_list<const char*> names)
{
    IdSet set;
    for (const char* name : names)
        set.insert(QString::fromUtf8(name));
    return set;
}

inline QJsonObject nodeOf(const EditorModel& model, const char* id)
{
    return model.document().value(QString::fromUtf8(id)).toObject();
}

inline double numberOf(const EditorModel& model, const char* id, const char* key)
{
    return nodeOf(model, id).value(QString::fromUtf8(key)).toDouble();
}

// The operation left exactly one undo step with this label, and undoing it gives back the
// document as it was.
inline void expectOneUndoableStep(EditorModel& model, const QJsonObject& before, const char* label)
{
    EXPECT_NE(model.document(), before) << "the operation changed nothing";
    EXPECT_EQ(model.undoLabel(), QString::fromUtf8(label));
    model.undo();
    EXPECT_EQ(model.document(), before) << "undo did not restore the document";
    EXPECT_FALSE(model.canUndo()) << "more than one step";
}

// Replaces an engine entry point with a script function (for answers the engine never gives).
inline void replaceEngineGlobal(EditorModel& model, const char* name, const char* function)
{
    JSValueRef exception = nullptr;
    model.session().bridge()->scriptContext().evaluate(
        QStringLiteral("globalThis.%1 = %2;").arg(QString::fromUtf8(name), QString::fromUtf8(function)), &exception);
    ASSERT_EQ(exception, nullptr);
}

// A stand-in for the features that add entries to the context menu.
class FakeContextFeatures : public ContextMenuFeatures {
public:
    std::optional<QString> title;
    bool closable = false;
    QStringList calls;

    std::optional<QString> vectoriseTitle(EditorModel&, const QSet<QString>&) override { return title; }
    void vectoriseSelection(EditorModel&) override { calls.append(QStringLiteral("vectorise")); }
    bool canSetPathClosed(EditorModel&, bool closed) override { return closed && closable; }
    void vectorEdit(EditorModel&, const QString& operation) override { calls.append(operation); }
    void importImage(EditorModel&, bool asMask, bool replace, bool forTrace) override
    {
        calls.append(QStringLiteral("image %1 %2 %3").arg(asMask).arg(replace).arg(forTrace));
    }
};

} // namespace brevant::test
