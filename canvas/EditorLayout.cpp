/*
 * Turns the text of a small JavaScript module into a checked layout and serves one loaded copy of
 * it. parse takes all or nothing, so a layout it returns has the groups "shape" and "path", and
 * every other group starts with a variant that names a tool. shared keeps the result for the life
 * of the program, and isShape builds its own list from that copy.
 */
#include "canvas/EditorLayout.h"

#include "core/ExportedJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>

namespace brevant {

namespace {

const QLatin1StringView kPrefix("export const editorLayout = ");

// None for a missing key, a value that is not an array or an entry that is not a string. An empty
// array gives an empty list, so the caller can tell absent from empty.
std::optional<QStringList> strings(const QJsonObject& object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    if (!value.isArray())
        return std::nullopt;
    QStringList out;
    for (const QJsonValue& entry : value.toArray()) {
        if (!entry.isString())
            return std::nullopt;
        out.append(entry.toString());
    }
    return out;
}

} // namespace

std::optional<EditorLayout> EditorLayout::parse(const QByteArray& text)
{
    QJsonParseError error;
    const QJsonDocument document =
        QJsonDocument::fromJson(ExportedJson::strip(QString::fromUtf8(text), kPrefix), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();
    EditorLayout layout;
    const auto actions = strings(root, QLatin1StringView("actions"));
    const auto sections = strings(root, QLatin1StringView("inspectorSections"));
    const auto tabs = strings(root, QLatin1StringView("inspectorTabs"));
    const QJsonValue tools = root.value(QLatin1StringView("tools"));
    if (!actions || !sections || !tabs || !tools.isArray())
        return std::nullopt;
    layout.actions = *actions;
    layout.inspectorSections = *sections;
    layout.inspectorTabs = *tabs;
    // toObject gives an empty object for an entry that is not one, so the lookups can run before
    // the single test below refuses it.
    for (const QJsonValue& entry : tools.toArray()) {
        const QJsonObject group = entry.toObject();
        const QJsonValue id = group.value(QLatin1StringView("id"));
        const QJsonValue title = group.value(QLatin1StringView("title"));
        const auto variants = strings(group, QLatin1StringView("variants"));
        if (!entry.isObject() || !id.isString() || !title.isString() || !variants)
            return std::nullopt;
        layout.tools.append({id.toString(), title.toString(), *variants});
    }
    // The palette shows the group's first variant for every group but these two, which
    // remember the last chosen one.
    if (!layout.group(QStringLiteral("shape")) || !layout.group(QStringLiteral("path")))
        return std::nullopt;
    // An empty group or an unknown first name is refused here, but "shape" and "path" are let
    // through with either, so variants can return an empty list for those two.
    for (const ToolGroup& group : std::as_const(layout.tools))
        if (group.id != u"shape" && group.id != u"path"
            && (group.variants.isEmpty() || !EditorTools::fromRawValue(group.variants.first())))
            return std::nullopt;
    return layout;
}

const EditorLayout& EditorLayout::shared()
{
    // The first caller runs the loading once, even when several threads arrive together; later
    // calls only return the reference.
    static const EditorLayout loaded = [] {
        std::optional<EditorLayout> layout = parse(ExportedJson::read(QStringLiteral("editor-layout.js"), kPrefix));
        if (!layout)
            std::abort();
        return *layout;
    }();
    return loaded;
}

// The result points into tools, so it holds only while that list is left unchanged. With a
// repeated id the first group wins.
const EditorLayout::ToolGroup* EditorLayout::group(const QString& id) const
{
    for (const ToolGroup& group : tools)
        if (group.id == id)
            return &group;
    return nullptr;
}

QList<EditorTool> EditorLayout::variants(const QString& groupID) const
{
    const ToolGroup* found = group(groupID);
    if (!found)
        std::abort();
    QList<EditorTool> out;
    for (const QString& raw : found->variants)
        if (const std::optional<EditorTool> tool = EditorTools::fromRawValue(raw))
            out.append(*tool);
    return out;
}

bool isShape(EditorTool tool)
{
    // parse insists on a group "shape", so variants does not abort here.
    static const QList<EditorTool> shapes = EditorLayout::shared().variants(QStringLiteral("shape"));
    return shapes.contains(tool);
}

} // namespace brevant
