#pragma once

#include "hosted/SharedLaunch.h"

#include <QUrl>

#include <functional>
#include <optional>

namespace brevant {

class EditorModel;

// The web editor link of a launch on the production server, at a page and a node,
// with the access key only in the fragment so that it never reaches a server log;
// none for any other server.
std::optional<QUrl> webURL(const SharedLaunch& launch, const std::optional<QString>& page,
                           const std::optional<QString>& selection, const QString& key);

// Reads an app link ("brevant://open?doc=…") into the launch and access key it names;
// throws BrevantError.
SharedLaunch::Link parseAppURL(const QUrl& url);

// An app link handed over from outside the process: readable, on the production
// server and naming a UUID document; none otherwise.
std::optional<SharedLaunch::Link> acceptedAppLink(const QString& text);

// The document is hosted (its connection has a launch).
bool canShareDocument(const EditorModel& model);
// The hosted document has a web editor link.
bool canOpenOnWeb(const EditorModel& model);
// The tooltip of the open-on-the-web command.
QString openOnWebHelp(EditorModel& model);
// Opens the document at its current page and selection in the browser; failures go
// to the model's errorMessage. `open` reports whether the browser took the link.
void openOnWeb(EditorModel& model, const std::function<bool(const QUrl&)>& open = {});

} // namespace brevant
