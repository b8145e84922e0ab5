#pragma once

#include <QSet>
#include <QString>
#include <optional>

namespace brevant {

class EditorModel;

// One entry of the canvas and layer outline context menus: the title shown and the id
// handed back to EditorModel::contextAction.
struct ContextAction {
    QString title;
    QString id;
    friend bool operator==(const ContextAction&, const ContextAction&) = default;
};

// What the context menu offers of features built in other folders: vectorising, path
// editing and placing images. Until a feature registers itself its entries are not
// offered and its actions do nothing.
class ContextMenuFeatures {
public:
    virtual ~ContextMenuFeatures() = default;
    // The title of the vectorise entry for these ids, or none when it is not offered.
    virtual std::optional<QString> vectoriseTitle(EditorModel& model, const QSet<QString>& ids) = 0;
    virtual void vectoriseSelection(EditorModel& model) = 0;
    // Whether the selected path can be closed (true) or opened (false).
    virtual bool canSetPathClosed(EditorModel& model, bool closed) = 0;
    // Runs a named path operation on the selected path ("close", …).
    virtual void vectorEdit(EditorModel& model, const QString& operation) = 0;
    // Asks for an image file and places it.
    virtual void importImage(EditorModel& model, bool asMask, bool replace, bool forTrace) = 0;
    // Whether importImage places images, so that menus offer it only then.
    virtual bool importsImages() const { return true; }
};

namespace EditingServices {
// Process-wide, registered at start-up on the main thread; none when absent.
ContextMenuFeatures* contextMenuFeatures();
void setContextMenuFeatures(ContextMenuFeatures* features);
} // namespace EditingServices

} // namespace brevant
