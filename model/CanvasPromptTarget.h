#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace brevant {

class DocumentSession;

// What an AI prompt job may change on the canvas, and where the job was started: the
// document session and the hosted document it was made in, so that a job never marks
// another document's canvas.
struct CanvasPromptTarget {
    const DocumentSession* session = nullptr; // compared only, never called
    std::optional<QString> workspace; // the hosted document id; none for a local document
    QString page;
    QStringList ids; // the targeted layers; none for the whole page
};

} // namespace brevant
