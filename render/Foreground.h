#pragma once

#include "core/BrevantError.h"
#include "render/Compositor.h"
#include "render/NodeInputs.h"

#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <variant>

namespace brevant {

// Subject isolation ("Mask Background"): the selected image layer gets an image mask
// that keeps only its foreground subject.

// The foreground-mask service: the subject of a picture as a mask of the picture's
// size, non-black where any subject is (all subjects together). A failure throws; a
// picture without a subject gives an all-black or null mask.
using ForegroundService = std::function<QImage(const QImage& picture)>;

// The service on this platform: GrabCut seeded from the picture's border (the border
// is background, the rest may be subject); transparent pixels are background.
QImage grabCutForeground(const QImage& picture);

// The subject mask of a picture as a "data:image/png;base64," URI: white where the
// subject is, black elsewhere, the picture's pixel size. Throws BrevantError "No
// foreground subject was detected." for an empty mask and "Cannot create the subject
// mask." when it cannot be encoded; errors of the service pass through unchanged.
QString foreground(const QImage& picture, const ForegroundService& service = grabCutForeground);

// The scale a node's subject input is rendered at: the detail (pixels on the longer
// side) when given, else the longer side made 2048 pixels but a small frame enlarged
// at most three times.
double subjectScale(const QJsonObject& node, std::optional<int> traceDetail);

// What preparing the subject input needs of the page renderer.
struct SubjectRendering {
    // Whether the node's "src" decodes now.
    std::function<bool(const QString& source)> resolves;
    // The node's render input at a scale (local space, frame from the origin), or nothing.
    std::function<std::optional<RenderImage>(const QJsonObject& node, double scale)> renderInput;
};

// The page renderer's render inputs, kept under the cache id "subject".
SubjectRendering subjectRendering(PageRenderer& renderer, const NodeInputServices& services = {});

// The picture of an image node as it shows inside its frame, covering exactly the
// frame, at subjectScale(); nothing when the image has not loaded or cannot be drawn.
std::optional<QImage> subjectInput(const QJsonObject& node, std::optional<int> traceDetail,
                                   const SubjectRendering& rendering);

// The command's steps around the analysis, free of threads and of the model: the
// caller runs analyse() off the main thread and finish() back on it.
namespace SubjectIsolation {

inline constexpr const char* kSelectImage = "Select an unlocked image that has finished loading.";
inline constexpr const char* kImageChanged = "Image changed. Try selecting the subject again.";
inline constexpr const char* kUndoLabel = "Mask Background";

struct Request {
    QString id;
    QImage picture;
    QByteArray snapshot;
};

// The node as the command compares it: compact JSON with sorted keys.
QByteArray snapshot(const QJsonObject& node);

// The selection must be an unlocked image whose picture renders; otherwise the
// message to show.
std::variant<Request, QString> prepare(const std::optional<QString>& selection, const std::optional<QJsonObject>& node,
                                       const std::function<std::optional<QImage>(const QJsonObject&)>& input);

// The mask URI, or the message of the failure.
struct Analysis {
    QString uri;
    QString error;
};
Analysis analyse(const Request& request, const ForegroundService& service);

// The values to patch into the node (labelled kUndoLabel), or the message to show.
struct Outcome {
    QJsonObject values;
    QString error;
};
Outcome finish(const Request& request, const Analysis& analysis, const std::optional<QJsonObject>& current);

// The analysis on the thread pool, then finish() with the node as `current` reports it
// and `deliver` back on the main thread; nothing is delivered once the owner (a main
// thread object) is gone. Several runs may overlap: each checks its own snapshot.
void run(QObject* owner, Request request, ForegroundService service,
         std::function<std::optional<QJsonObject>(const QString& id)> current,
         std::function<void(const QString& id, const Outcome& outcome)> deliver);

} // namespace SubjectIsolation

} // namespace brevant
