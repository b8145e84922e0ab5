#pragma once
// Whether a live edit may be committed, decided from what the document remembers
// about the keys the edit writes. Pure: no storage, no clock.
#include <QList>
#include <QString>
#include <optional>

namespace brevant::server {

// The last write of one (node, key): the revision it produced and its author.
struct KeyWrite {
    qint64 revision = 0;
    QString actor;
};

enum class EditVerdict { commit, conflict, reject };

// An edit made by `actor` against revision `base` of a document now at `revision`,
// writing keys whose last writes are `lastWrites` (absent = never written).
// Reject: the base is negative or ahead of the document. Conflict: another actor
// wrote one of the keys after the base. Commit otherwise.
EditVerdict judgeEdit(qint64 base, qint64 revision, const QString& actor,
                      const QList<std::optional<KeyWrite>>& lastWrites);

} // namespace brevant::server
