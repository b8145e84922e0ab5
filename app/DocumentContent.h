#pragma once

#include "hosted/SharedLaunch.h"

#include <optional>

class QWidget;

namespace brevant {

class EditorModel;

// The central content of a top-level window on a document.
QWidget* makeDocumentContent(EditorModel* model, std::optional<SharedLaunch> launch, QWidget* parent);

// What that content offers the menus.
struct DocumentContentFeatures {
    // Side columns (layers, inspector) that "Hide UI", "Toggle Layers" and "Toggle
    // Inspector" act on.
    bool sidePanels = false;
};
DocumentContentFeatures documentContentFeatures();

} // namespace brevant
