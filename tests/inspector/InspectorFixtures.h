#pragma once

// Selections and stored values of the documents the inspector tests build.
#include "model/OperationFixtures.h"

#include <initializer_list>

namespace brevant::test {

inline IdSet ids(std::initializer_list<const char*> list)
{
    IdSet out;
    for (const char* id : list)
        out.insert(QString::fromLatin1(id));
    return out;
}

inline QJsonValue storedValue(EditorModel& model, const char* id, const char* key)
{
    return model.document().value(QLatin1StringView(id)).toObject().value(QLatin1StringView(key));
}

} // namespace brevant::test
