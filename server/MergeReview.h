#pragma once
// The review of a branch's merge into its destination: which properties the branch
// changed, which of them the destination changed as well, and the one op that
// applies the reviewed changes and the user's choices. Pure: no storage, no clock.
#include "server/ConflictRule.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <deque>
#include <optional>
#include <utility>

namespace brevant::server {

inline constexpr qint64 kReviewLifetimeMs = 30 * 60 * 1000;
inline constexpr int kMaxReviewsPerUser = 16;

// What the review is made from, as stored: the nodes are those of the keys the
// branch wrote (compact JSON text), on each side and in the base.
struct MergeSides {
    QString branchId;
    QString branchName;
    QString branchStatus;
    qint64 branchRevision = 0;
    QString targetId; // the branch's parent
    QString targetName;
    qint64 targetRevision = 0;
    qint64 baseRevision = 0; // the destination's revision when the branch was made
    QList<std::pair<QString, QString>> branchKeys; // every (node, key) the branch wrote
    QHash<QString, qint64> targetWrites; // writeKey(node, key) → revision, of writes after the base
    QHash<QString, QByteArray> branchNodes;
    QHash<QString, QByteArray> targetNodes;
    QHash<QString, QByteArray> baseNodes;
};

struct MergeEntry {
    QString node;
    QString key;
    QString name;
    QString address; // writeKey(node, key)
    std::optional<QJsonValue> source; // absent: the key or node is gone
    std::optional<QJsonValue> target;
    bool conflict = false;
};

// The entries in display order: by the node's "order", then key.
QList<MergeEntry> mergeEntries(const MergeSides& sides);

struct MergeReview {
    QString id;
    QString userId;
    QString branchId;
    QString branchName;
    qint64 branchRevision = 0;
    QString targetId;
    QString targetName;
    qint64 targetRevision = 0;
    qint64 expires = 0; // milliseconds since the epoch
    QList<MergeEntry> entries;
};

// {"reviewID", "sourceName", "targetName", "entries": [...]}.
QJsonObject reviewReply(const MergeReview& review);

// The merge's changes from the review and the user's choices: every entry without
// conflict and every conflict chosen "source", with the branch's values (a gone one
// as a change without "value"). Unknown addresses are ignored.
struct MergeChanges {
    enum class Result { ready, badChoice, unchosen };
    Result result = Result::ready;
    QJsonArray changes;
};
MergeChanges mergeChanges(const MergeReview& review, const QJsonValue& choices);

// The reviews in memory, kept on the database thread. A user keeps at most
// kMaxReviewsPerUser: a new one ends the user's oldest.
class ReviewBook {
public:
    void add(MergeReview review, qint64 now);
    // The review of this id while it lasts; none once it expired or was taken.
    const MergeReview* find(const QString& id, qint64 now);
    void remove(const QString& id);
    qsizetype size() const { return qsizetype(m_reviews.size()); }

private:
    void dropExpired(qint64 now);
    std::deque<MergeReview> m_reviews; // oldest first
};

} // namespace brevant::server
