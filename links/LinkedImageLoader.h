#pragma once
// The preflight worker's loader of linked images: the source's current snapshot, read
// on the calling thread with a network manager of its own.
#include "model/EditorServices.h"

namespace brevant {

class LinkedImageLoader final : public LinkedImages {
public:
    // The qualified image node of the source, none when it cannot be loaded or no
    // longer qualifies. Blocks the calling thread for at most the request's time-out.
    std::optional<QJsonObject> load(const QString& id, const QString& server, const QString& token) override;
};

// The process's loader, which registerServices() installs.
LinkedImageLoader& linkedImageLoader();

} // namespace brevant
