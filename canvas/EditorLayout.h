#pragma once

#include "model/EditorTool.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace brevant {

// The tool groups of the canvas tool palette (which tools share one button, in which
// order) and three further lists, read once from the resource "editor-layout.js".
struct EditorLayout {
    struct ToolGroup {
        QString id;
        QString title;
        QStringList variants; // tool raw values, in menu order
    };
    QList<ToolGroup> tools;
    QStringList actions;
    QStringList inspectorSections;
    QStringList inspectorTabs;

    // The layout in the module's text (with or without its export prefix); none when the
    // text is not such a layout: not JSON, a member missing or of the wrong type, no
    // group "shape" or "path", or a group whose first variant names no tool.
    static std::optional<EditorLayout> parse(const QByteArray& text);
    // The application's layout, loaded on first use; a broken resource stops the program.
    static const EditorLayout& shared();

    const ToolGroup* group(const QString& id) const;
    // The known tools of a group in its order (unknown names skipped). The group must
    // exist: asking for another is a programming error and stops the program.
    QList<EditorTool> variants(const QString& groupID) const;
};

// A variant of the layout's group "shape".
bool isShape(EditorTool tool);

} // namespace brevant
