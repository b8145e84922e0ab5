#pragma once

#include "model/EditingOperations.h"
#include "model/EditorModel.h"
#include "model/EditorServices.h"

#include <QAction>
#include <QMenu>
#include <QStringList>

namespace brevant::test {

// One page with one rectangle on it.
inline const char* const kPageWithRect = R"({
  "p1": {"kind": "page", "width": 400, "height": 300, "order": 0},
  "a": {"kind": "rect", "page": "p1", "x": 10, "y": 10, "width": 50, "height": 40, "order": 1}
})";

// The path editing and image placement operations, recorded; registered while alive.
class RecordingFeatures : public ContextMenuFeatures, public ShapeEditing {
public:
    RecordingFeatures()
    {
        EditingServices::setContextMenuFeatures(this);
        EditorServices::setShapeEditing(this);
    }
    ~RecordingFeatures() override
    {
        // Null is set instead of whatever was registered before, so two recorders must not
        // overlap: the end of either one unregisters the other as well.
        EditingServices::setContextMenuFeatures(nullptr);
        EditorServices::setShapeEditing(nullptr);
    }
    QStringList calls;

    std::optional<QString> vectoriseTitle(EditorModel&, const QSet<QString>&) override { return std::nullopt; }
    void vectoriseSelection(EditorModel&) override { }
    bool canSetPathClosed(EditorModel&, bool) override { return false; }
    void vectorEdit(EditorModel&, const QString& operation) override { calls << operation; }
    void importImage(EditorModel&, bool asMask, bool replace, bool forTrace) override
    {
        // The flags are written as 1 or 0 in argument order, so a mask import for tracing without
        // replacement reads "import 101".
        calls << QStringLiteral("import %1%2%3").arg(asMask).arg(replace).arg(forTrace);
    }
    std::optional<QStringList> constructionSources(const EditorModel&) const override { return std::nullopt; }
    bool canCombineShapes(const EditorModel&) const override { return false; }
    bool selectAllVectorAnchors(EditorModel&) override
    {
        calls << QStringLiteral("select all");
        return true;
    }
    bool editOperands(EditorModel&, std::optional<QPointF>, std::optional<QString>) override { return false; }
    std::optional<QString> activeGradientID(const EditorModel&) const override { return std::nullopt; }
    void nudgeOperand(EditorModel&, double, double) override { }
};

inline QAction* item(QMenu& menu, const QString& text)
{
    // The text must match exactly. The first match wins, and submenus are not searched.
    for (QAction* action : menu.actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

inline QStringList titles(QMenu& menu)
{
    QStringList out;
    for (QAction* action : menu.actions())
        out << (action->isSeparator() ? QStringLiteral("—") : action->text());
    return out;
}

} // namespace brevant::test
