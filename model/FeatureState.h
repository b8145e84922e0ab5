#pragma once

#include "model/EditorModel.h"

#include <QString>

namespace brevant {

// The state one feature keeps for one document: a small QObject of the feature's own,
// declared in the feature's folder, with published properties where others react. It is
// a child of the document's model, so it lives as long as the document does and every
// window and canvas showing the document reaches the same state; the model itself never
// reads it. `State` is a QObject (Q_OBJECT) constructed from its parent.

// The model's state of the feature, made on first use.
template <typename State> State& featureState(EditorModel& model)
{
    if (auto* state = model.findChild<State*>(QString(), Qt::FindDirectChildrenOnly))
        return *state;
    return *new State(&model);
}

// The model's state of the feature; none while the feature has not made it.
template <typename State> const State* findFeatureState(const EditorModel& model)
{
    return model.findChild<const State*>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace brevant
