#pragma once

// Selections and stored values of the documents the inspector tests build.
#include "model/OperationFixtures.h"

#include <initializer_list>

namespace brevant::test {

inline QJsonValue storedValue(EditorModel& model, const char* id, const char* key)
{
    return model.document().value(QLatin1StringView(id)).toObject().value(QLatin1StringView(key));
}

} // namespace brevant::test
