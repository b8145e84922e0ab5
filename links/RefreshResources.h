#pragma once
// Bringing several linked layers up to date in one undoable step: every unpinned link
// to its source's latest state, one layer relinked to another source, or one layer
// pinned to a saved version of its source. Copies are fetched and stored first; the
// document changes only at the end, and only when every updated layer is as it was.
#include <QHash>
#include <QJsonObject>
#include <QStringList>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace brevant {

class Cancellation;
class EditorModel;

namespace RefreshResources {
inline const QString oneLinkMessage = QStringLiteral("Choose one link to pin.");
inline const QString notHostedMessage = QStringLiteral("Open an editable hosted layout.");
inline const QString separateMessage = QStringLiteral("Choose a separate image document.");
inline const QString relinkedMessage = QStringLiteral("The link changed. Reopen saved versions.");
inline const QString changedMessage = QStringLiteral("The active document or account changed.");
inline const QString layerChangedMessage = QStringLiteral("A link changed during the update. Try again.");
inline const QString label = QStringLiteral("Update linked images");

// Every target's node in `now` (an empty one when gone) deep-equals its node in
// `snapshot`, numbers compared by value.
bool unchanged(const QJsonObject& snapshot, const QJsonObject& now, const QStringList& targets);
} // namespace RefreshResources

// `links` maps layer ids to source document ids; empty means every unpinned linked
// layer from its own source. With `version`, `links` holds the one layer to pin. A
// layer named in `links` that cannot be updated (gone, locked, detached, or pinned
// without a version) fails the call rather than being skipped silently. Throws
// BrevantError with the user's sentence, or a loader's, and then changes nothing.
// Main thread.
QCoro::Task<void> refreshResources(EditorModel& model, QHash<QString, QString> links,
                                   std::optional<QString> version = std::nullopt,
                                   std::shared_ptr<Cancellation> cancellation = {});

} // namespace brevant
