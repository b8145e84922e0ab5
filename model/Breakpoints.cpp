/*
 * Adds a breakpoint to the current page by handing responsiveEdit an "add" action with a new
 * upper-case UUID and the fixed name "Custom"; preset, width and height go through as given.
 */
#include "model/EditorModel.h"

#include <QUuid>

namespace brevant {

void EditorModel::addBreakpoint(int preset, double width, double height)
{
    responsiveEdit(QJsonObject{{QStringLiteral("action"), QStringLiteral("add")},
                               {QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
                               {QStringLiteral("page"), pageID()},
                               {QStringLiteral("preset"), preset},
                               {QStringLiteral("name"), QStringLiteral("Custom")},
                               {QStringLiteral("width"), width},
                               {QStringLiteral("height"), height}},
                   QStringLiteral("Add breakpoint"));
}

} // namespace brevant
