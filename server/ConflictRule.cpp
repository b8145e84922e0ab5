/*
 * Judges an edit by its base revision first, then scans the last writes and stops at the first one
 * that conflicts.
 */
#include "server/ConflictRule.h"

namespace brevant::server {

EditVerdict judgeEdit(qint64 base, qint64 revision, const QString& actor,
                      const QList<std::optional<KeyWrite>>& lastWrites)
{
    if (base < 0 || base > revision)
        return EditVerdict::reject;
    for (const auto& write : lastWrites) {
        if (write && write->revision > base && write->actor != actor)
            return EditVerdict::conflict;
    }
    return EditVerdict::commit;
}

} // namespace brevant::server
