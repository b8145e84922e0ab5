/*
 * Works out what merging a branch would change, shows it to the user and turns the answer into the
 * changes of one op. mergeEntries compares the branch's written keys with the destination and the
 * base, and its entries are kept in a MergeReview. reviewReply sends them out, each with its
 * address, and mergeChanges expects the user's choices under those same addresses. ReviewBook
 * holds the reviews between the two requests until they expire, are removed or are pushed out by
 * newer ones of the same user.
 */
#include "server/MergeReview.h"

#include "server/Storage.h"

#include <QJsonDocument>
#include <QSet>
#include <algorithm>

namespace brevant::server {

namespace {

// Each stored node parsed once.
class Nodes {
public:
    // Keeps a reference to the texts, so the hash must outlive this object.
    explicit Nodes(const QHash<QString, QByteArray>& texts) : m_texts(texts) { }
    // A missing node is remembered as an empty optional, so it is looked up once too. The pointer
    // points into the cache and holds only until the next find or value on the same object, since
    // an insert can move the entries.
    const QJsonObject* find(const QString& id)
    {
        if (auto parsed = m_parsed.constFind(id); parsed != m_parsed.constEnd())
            return parsed->has_value() ? &**parsed : nullptr;
        const auto text = m_texts.constFind(id);
        std::optional<QJsonObject> node;
        if (text != m_texts.constEnd())
            node = QJsonDocument::fromJson(*text).object();
        const auto slot = m_parsed.insert(id, std::move(node));
        return slot->has_value() ? &**slot : nullptr;
    }
    // Nothing is returned both for a missing node and for a missing key, which stays distinct from
    // a key that holds a JSON null.
    std::optional<QJsonValue> value(const QString& id, const QString& key)
    {
        const QJsonObject* node = find(id);
        if (!node)
            return std::nullopt;
        const auto it = node->constFind(key);
        if (it == node->constEnd())
            return std::nullopt;
        return *it;
    }

private:
    const QHash<QString, QByteArray>& m_texts;
    QHash<QString, std::optional<QJsonObject>> m_parsed;
};

QString text(const QJsonObject* node, QLatin1StringView key)
{
    const QJsonValue value = node ? node->value(key) : QJsonValue();
    return value.isString() ? value.toString() : QString();
}

double orderOf(const QJsonObject* node)
{
    const QJsonValue order = node ? node->value(QLatin1StringView("order")) : QJsonValue();
    return order.isDouble() ? order.toDouble() : 0;
}

// JSON has no way to show an absent value in the row, so it appears as null, just like a stored
// null.
QJsonValue shown(const std::optional<QJsonValue>& value) { return value ? *value : QJsonValue(QJsonValue::Null); }

} // namespace

QList<MergeEntry> mergeEntries(const MergeSides& sides)
{
    Nodes branch(sides.branchNodes);
    Nodes target(sides.targetNodes);
    Nodes base(sides.baseNodes);
    struct Sorted {
        double order = 0;
        MergeEntry entry;
    };
    QList<Sorted> sorted;
    QSet<QString> seen;
    for (const auto& [node, key] : sides.branchKeys) {
        const QString address = writeKey(node, key);
        // A key listed twice in branchKeys gives one entry.
        if (seen.contains(address))
            continue;
        seen.insert(address);
        MergeEntry entry{node, key, {}, address, branch.value(node, key), target.value(node, key), false};
        // Both sides already agree, also when both lack the key, so there is nothing to merge and
        // no conflict even if both wrote it.
        if (entry.source == entry.target)
            continue;
        // Changed in the destination too since the branch was made, to something else than the base.
        if (sides.targetWrites.contains(address))
            entry.conflict = base.value(node, key) != entry.target;
        const QJsonObject* named = branch.find(node);
        // A node deleted in the branch still gets its name and order from the destination, or from
        // the base if it is gone there too.
        if (!named)
            named = target.find(node);
        if (!named)
            named = base.find(node);
        entry.name = text(named, QLatin1StringView("name"));
        if (entry.name.isEmpty())
            entry.name = text(named, QLatin1StringView("kind"));
        if (entry.name.isEmpty())
            entry.name = node;
        sorted.append({orderOf(named), std::move(entry)});
    }
    // Nodes can share an order, and those without one all count as 0, so key and then node id
    // break the tie. The list then does not depend on the order of branchKeys.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Sorted& a, const Sorted& b) {
        if (a.order != b.order)
            return a.order < b.order;
        if (a.entry.key != b.entry.key)
            return a.entry.key < b.entry.key;
        return a.entry.node < b.entry.node;
    });
    QList<MergeEntry> entries;
    entries.reserve(sorted.size());
    for (Sorted& item : sorted)
        entries.append(std::move(item.entry));
    return entries;
}

QJsonObject reviewReply(const MergeReview& review)
{
    QJsonArray entries;
    for (const MergeEntry& entry : review.entries) {
        QJsonObject row{{QStringLiteral("name"), entry.name},
                        {QStringLiteral("key"), entry.key},
                        {QStringLiteral("address"), entry.address},
                        {QStringLiteral("source"), shown(entry.source)},
                        {QStringLiteral("target"), shown(entry.target)},
                        {QStringLiteral("conflict"), entry.conflict}};
        if (entry.conflict)
            row.insert(QStringLiteral("reason"), QStringLiteral("Changed in both since the branch was made."));
        entries.append(row);
    }
    return {{QStringLiteral("reviewID"), review.id},
            {QStringLiteral("sourceName"), review.branchName},
            {QStringLiteral("targetName"), review.targetName},
            {QStringLiteral("entries"), entries}};
}

MergeChanges mergeChanges(const MergeReview& review, const QJsonValue& choicesValue)
{
    MergeChanges result;
    // Undefined or null means no choices were sent, which is enough for a review without
    // conflicts.
    if (!choicesValue.isObject() && !choicesValue.isUndefined() && !choicesValue.isNull()) {
        result.result = MergeChanges::Result::badChoice;
        return result;
    }
    const QJsonObject choices = choicesValue.toObject();
    // Every choice is checked before any is used, so a bad value fails the merge even under an
    // address the review does not have.
    for (auto it = choices.begin(); it != choices.end(); ++it) {
        const QString choice = it->toString();
        if (!it->isString() || (choice != QLatin1StringView("source") && choice != QLatin1StringView("target"))) {
            result.result = MergeChanges::Result::badChoice;
            return result;
        }
    }
    for (const MergeEntry& entry : review.entries) {
        // Only conflicts consult the choices; "target" sent for an entry without conflict does not
        // hold it back.
        if (entry.conflict) {
            const QString choice = choices.value(entry.address).toString();
            if (choice.isEmpty()) {
                result.result = MergeChanges::Result::unchosen;
                // Drops the changes gathered so far, so that a caller never gets part of a merge.
                result.changes = {};
                return result;
            }
            // Chosen "target": the destination keeps its value, which needs no change.
            if (choice != QLatin1StringView("source"))
                continue;
        }
        QJsonObject change{{QStringLiteral("id"), entry.node}, {QStringLiteral("key"), entry.key}};
        if (entry.source)
            change.insert(QStringLiteral("value"), *entry.source);
        result.changes.append(change);
    }
    return result;
}

void ReviewBook::dropExpired(qint64 now)
{
    // A review whose expiry equals now is already over.
    std::erase_if(m_reviews, [now](const MergeReview& review) { return review.expires <= now; });
}

void ReviewBook::add(MergeReview review, qint64 now)
{
    // Expired reviews go first, so they do not count towards the user's limit.
    dropExpired(now);
    const QString user = review.userId;
    const auto held = std::count_if(m_reviews.begin(), m_reviews.end(),
                                    [&](const MergeReview& other) { return other.userId == user; });
    if (held >= kMaxReviewsPerUser) {
        // New reviews are added at the back, so the first match is the user's oldest. With 16
        // held, one goes and the new one makes 16 again.
        const auto oldest = std::find_if(m_reviews.begin(), m_reviews.end(),
                                         [&](const MergeReview& other) { return other.userId == user; });
        m_reviews.erase(oldest);
    }
    m_reviews.push_back(std::move(review));
}

// The pointer is into the deque and must not be kept across another add, find or remove, since
// each of them may erase elements.
const MergeReview* ReviewBook::find(const QString& id, qint64 now)
{
    dropExpired(now);
    const auto found =
        std::find_if(m_reviews.begin(), m_reviews.end(), [&](const MergeReview& review) { return review.id == id; });
    return found == m_reviews.end() ? nullptr : &*found;
}

void ReviewBook::remove(const QString& id)
{
    std::erase_if(m_reviews, [&](const MergeReview& review) { return review.id == id; });
}

} // namespace brevant::server
