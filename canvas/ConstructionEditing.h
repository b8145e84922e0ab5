#pragma once

#include "vector/Construction.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace brevant {

class EditorModel;

// Constructed shapes in the open document: shapes combined, outlined, offset or made of
// text, whose sources stay in the document hidden and named by the result, so that the
// result can be rebuilt with another operation or taken apart again. Main thread only.

// The source ids of the one selected constructed shape, or none: its "constructionSources"
// must list existing, undeleted nodes that name it as their "constructionOwner".
std::optional<QStringList> constructionSources(const EditorModel& model);
// The ids an operation takes, back shape first: the selected shape's sources, else the
// selection by "order" and then by id.
QStringList constructionIDs(const EditorModel& model);
// "Combine Shapes", "Text to Curves" or "Path Operations", after what is selected.
QString constructionTitle(const EditorModel& model);
// Whether the combine operations may be offered for the selection.
bool canCombineShapes(EditorModel& model);

// Applies the operation to the selection as one transaction labelled with its title:
// a new constructed shape, the selected constructed shape rebuilt in place, text turned
// into curves, or the sources restored. `regions` keeps Shape Builder pieces (with
// `Construction::unite`). A failure goes to the model's error message and changes nothing.
void construct(EditorModel& model, Construction construction, double distance, bool reversed,
               std::optional<qint64> regions);

} // namespace brevant
