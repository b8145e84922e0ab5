/*
 * Keeps the grants that give single addresses access to a document, from invitation through role
 * changes to removal. A grant with an empty user_id is pending and waits for its token; one with a
 * user_id is bound and has its own row in member_sources. Changes to a bound grant touch both
 * tables in one transaction and then call settleRole, whose answer goes back beside the earlier
 * role in a GrantChange. acceptInvitation records the address as the account's, which lets
 * inviteAddress bind later grants for that address at once, without a link.
 */
#include "server/Secrets.h"
#include "server/Storage.h"

#include <QDateTime>

namespace brevant::server {

namespace {

qint64 now() { return QDateTime::currentMSecsSinceEpoch(); }

// Names a grant's row in member_sources, for example "grant:ab12" for the id ab12. Inviting,
// changing, removing and accepting must all use the same form, or a removal would miss the row
// that an acceptance wrote.
QString grantSource(const QString& grantId) { return QStringLiteral("grant:") + grantId; }

// "<grant id>.<secret>" split at its first dot.
bool splitToken(const QString& token, QString* id, QString* secret)
{
    const qsizetype dot = token.indexOf(QLatin1Char('.'));
    // Both halves must be non-empty. In "ab.c" the dot is at 2 and 3 < 4, so it splits into "ab"
    // and "c". ".c" has its dot at 0, "ab." gives 3 >= 3 and a token without a dot gives -1, so
    // those are refused. The id is lowercased below, but the secret keeps its case because its
    // hash is compared.
    if (dot <= 0 || dot + 1 >= token.size() || token.size() > 200)
        return false;
    *id = token.left(dot).toLower();
    *secret = token.mid(dot + 1);
    return true;
}

} // namespace

// Returns nullopt when reading fails and an empty list when the document has no grants. The LEFT
// JOIN keeps pending grants in the list, with an empty user name.
std::optional<QList<PersonalGrant>> Storage::personalGrants(const QString& documentId)
{
    auto rows =
        run(QStringLiteral("SELECT g.id, g.email, g.role, g.user_id, u.name, g.created, g.expires FROM grants g "
                           "LEFT JOIN users u ON u.id = g.user_id AND g.user_id <> '' WHERE g.document_id = ? "
                           "ORDER BY g.created, g.id"),
            {documentId});
    if (!rows)
        return std::nullopt;
    QList<PersonalGrant> result;
    while (rows->next()) {
        // Values are taken by position, so the SELECT's column order and the member order of
        // PersonalGrant have to change together.
        result.append({rows->value(0).toString(), rows->value(1).toString(), rows->value(2).toString(),
                       rows->value(3).toString(), rows->value(4).toString(), rows->value(5).toLongLong(),
                       rows->value(6).toLongLong()});
    }
    if (!readToEnd(*rows))
        return std::nullopt;
    return result;
}

// Creates a grant for the address, or renews the one it already has on this document. Only a grant
// that stays pending gets a token, and that token must be passed on from here, since the table
// stores just the hash of its secret.
GrantChange Storage::inviteAddress(const QString& documentId, const QString& email, const QString& role,
                                   const QString& invitedBy, qint64 expires)
{
    GrantChange change;
    if (!transaction())
        return change;
    // Returns a blank GrantChange instead of the one being filled, so that no id or token of a
    // rolled back grant reaches the caller.
    const auto fail = [&] {
        m_db.rollback();
        return GrantChange{};
    };
    QString existingId, existingUser;
    {
        auto rows = run(QStringLiteral("SELECT id, user_id FROM grants WHERE document_id = ? AND email = ?"),
                        {documentId, email});
        if (!rows)
            return fail();
        if (rows->next()) {
            existingId = rows->value(0).toString();
            existingUser = rows->value(1).toString();
        }
        if (!readToEnd(*rows))
            return fail();
    }
    // Only an address an account has proven by accepting an invitation sent to it
    // is that account's; no account gains a grant by merely naming an address.
    QString knownUser = existingUser;
    // A grant that is already bound keeps its user, even if the address has since been proven by
    // another account.
    if (knownUser.isEmpty()) {
        auto rows = run(QStringLiteral("SELECT a.user_id FROM account_addresses a JOIN users u ON u.id = a.user_id "
                                       "WHERE a.email = ?"),
                        {email});
        if (!rows)
            return fail();
        if (rows->next())
            knownUser = rows->value(0).toString();
        if (!readToEnd(*rows))
            return fail();
    }
    // Keeping the id of an existing grant also keeps its source name, so the upsert below replaces
    // the member_sources row instead of adding a second one.
    change.id = existingId.isEmpty() ? randomId() : existingId;
    change.userId = knownUser;
    QString tokenHash;
    qint64 grantExpires = 0;
    // A new secret replaces the old hash, so inviting a pending address again makes its earlier
    // link useless. A bound grant gets an empty hash and an expiry of 0.
    if (knownUser.isEmpty()) {
        const QString secret = randomSecret();
        change.token = change.id + QLatin1Char('.') + secret;
        tokenHash = secretHash(secret);
        grantExpires = expires;
    }
    // Renewing leaves created and invited_by as they were, so the grant keeps its place in the
    // list of personalGrants.
    const bool stored =
        existingId.isEmpty()
            ? exec(QStringLiteral("INSERT INTO grants (id, document_id, email, role, user_id, created, expires, "
                                  "invited_by, token_hash) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                   {change.id, documentId, email, role, knownUser, now(), grantExpires, invitedBy, tokenHash})
            : exec(QStringLiteral("UPDATE grants SET role = ?, user_id = ?, expires = ?, token_hash = ? WHERE id = ?"),
                   {role, knownUser, grantExpires, tokenHash, change.id});
    if (!stored)
        return fail();
    if (!knownUser.isEmpty()) {
        // Has to be read before member_sources changes. The parameter role hides the method of
        // that name, hence this->.
        change.roleBefore = this->role(documentId, knownUser);
        if (!exec(QStringLiteral("INSERT INTO member_sources (document_id, user_id, source, role) VALUES (?, ?, ?, ?) "
                                 "ON CONFLICT (document_id, user_id, source) DO UPDATE SET role = excluded.role"),
                  {documentId, knownUser, grantSource(change.id), role}))
            return fail();
        const auto after = settleRole(documentId, knownUser);
        if (!after)
            return fail();
        change.roleAfter = *after;
    }
    if (!commit())
        return fail();
    change.result = GrantChange::Result::changed;
    return change;
}

// Shared frame of setGrantRole and removeGrant: it opens the transaction, checks that the grant
// belongs to the document, fills in id and userId, and lets apply do the writing. If apply returns
// false, all it wrote is rolled back.
GrantChange Storage::changeGrant(const QString& documentId, const QString& grantId,
                                 const std::function<bool(GrantChange&)>& apply)
{
    GrantChange change;
    if (!transaction())
        return change;
    const auto finish = [&](GrantChange::Result result) {
        // The commit is tried only for a changed result, and a failed commit ends in the same
        // rollback. Callers then see either notFound or failed, without the half-filled fields.
        if (result != GrantChange::Result::changed || !commit()) {
            m_db.rollback();
            return GrantChange{result == GrantChange::Result::notFound ? result : GrantChange::Result::failed};
        }
        change.result = result;
        return change;
    };
    {
        auto rows =
            run(QStringLiteral("SELECT user_id FROM grants WHERE id = ? AND document_id = ?"), {grantId, documentId});
        if (!rows)
            return finish(GrantChange::Result::failed);
        // No row can mean an unknown grant or a broken read; readToEnd tells them apart.
        if (!rows->next())
            return finish(readToEnd(*rows) ? GrantChange::Result::notFound : GrantChange::Result::failed);
        change.id = grantId;
        change.userId = rows->value(0).toString();
    }
    return finish(apply(change) ? GrantChange::Result::changed : GrantChange::Result::failed);
}

GrantChange Storage::setGrantRole(const QString& documentId, const QString& grantId, const QString& role)
{
    return changeGrant(documentId, grantId, [&](GrantChange& change) {
        if (!exec(QStringLiteral("UPDATE grants SET role = ? WHERE id = ?"), {role, grantId}))
            return false;
        // A pending grant has no member_sources row yet. Its new role takes effect on acceptance,
        // which copies the role from grants.
        if (!change.userId.isEmpty()) {
            change.roleBefore = this->role(documentId, change.userId);
            if (!exec(QStringLiteral("UPDATE member_sources SET role = ? WHERE document_id = ? AND user_id = ? AND "
                                     "source = ?"),
                      {role, documentId, change.userId, grantSource(grantId)}))
                return false;
            const auto after = settleRole(documentId, change.userId);
            if (!after)
                return false;
            change.roleAfter = *after;
        }
        return true;
    });
}

// Deleting the grant also ends a pending invitation, as its token no longer finds a row. For a
// bound grant just the source it gave is removed; the user's other sources on the document stay.
GrantChange Storage::removeGrant(const QString& documentId, const QString& grantId)
{
    return changeGrant(documentId, grantId, [&](GrantChange& change) {
        if (!exec(QStringLiteral("DELETE FROM grants WHERE id = ?"), {grantId}))
            return false;
        if (!change.userId.isEmpty()) {
            change.roleBefore = this->role(documentId, change.userId);
            if (!exec(QStringLiteral("DELETE FROM member_sources WHERE document_id = ? AND user_id = ? AND source = ?"),
                      {documentId, change.userId, grantSource(grantId)}))
                return false;
            const auto after = settleRole(documentId, change.userId);
            if (!after)
                return false;
            change.roleAfter = *after;
            // Branches copy their parent's sources: the grant goes from the whole family.
            QStringList others;
            {
                // The row of documentId itself is already deleted, so this finds just the other
                // documents of the family. The ids are collected first, so that the deletes below
                // don't run while the result is still being read.
                auto rows =
                    run(QStringLiteral("SELECT document_id FROM member_sources WHERE user_id = ? AND source = ? "
                                       "AND document_id IN (SELECT id FROM documents WHERE family = (SELECT "
                                       "family FROM documents WHERE id = ?))"),
                        {change.userId, grantSource(grantId), documentId});
                if (!rows)
                    return false;
                while (rows->next())
                    others.append(rows->value(0).toString());
                if (!readToEnd(*rows))
                    return false;
            }
            // Each branch is settled by itself, because the user may hold other sources there, and
            // its roles before and after are reported under its own id.
            for (const QString& other : std::as_const(others)) {
                const QString before = this->role(other, change.userId);
                if (!exec(QStringLiteral(
                              "DELETE FROM member_sources WHERE document_id = ? AND user_id = ? AND source = ?"),
                          {other, change.userId, grantSource(grantId)}))
                    return false;
                const auto otherAfter = settleRole(other, change.userId);
                if (!otherAfter)
                    return false;
                change.branches.insert(other, {before, *otherAfter});
            }
        }
        return true;
    });
}

// Malformed tokens, unknown ids and wrong secrets all return the same untouched result, so the
// answer doesn't show whether an id exists.
GrantInvitation Storage::invitationForToken(const QString& token)
{
    GrantInvitation found;
    QString id, secret;
    if (!splitToken(token, &id, &secret))
        return found;
    auto rows = run(QStringLiteral("SELECT g.document_id, g.role, g.email, g.user_id, g.expires, g.token_hash, "
                                   "d.title FROM grants g JOIN documents d ON d.id = g.document_id WHERE g.id = ?"),
                    {id});
    if (!rows || !first(*rows))
        return found;
    const QString hash = rows->value(5).toString();
    // The hash outlives the acceptance, so that only the link's holder learns it was spent.
    if (hash.isEmpty() || !constantTimeEqual(secretHash(secret), hash))
        return found;
    // Must come before the expiry check: accepting sets expires to 0, so a spent link would
    // otherwise be reported as expired.
    if (!rows->value(3).toString().isEmpty()) {
        found.state = GrantInvitation::State::spent;
        return found;
    }
    found.id = id;
    found.documentId = rows->value(0).toString();
    found.role = rows->value(1).toString();
    found.email = rows->value(2).toString();
    found.title = rows->value(6).toString();
    // An invitation expiring at exactly the current millisecond counts as expired, which matches
    // "expires > ?" in acceptInvitation.
    found.state = rows->value(4).toLongLong() <= now() ? GrantInvitation::State::expired
                                                       : GrantInvitation::State::pending;
    return found;
}

// Binds a pending grant to the user, records the address as proven, adds the grant's source and
// settles the role, all or nothing. Expired, spent and unknown tokens alike give notFound.
GrantChange Storage::acceptInvitation(const QString& token, const QString& userId)
{
    const GrantInvitation invitation = invitationForToken(token);
    if (invitation.state != GrantInvitation::State::pending)
        return GrantChange{GrantChange::Result::notFound};
    GrantChange change;
    change.id = invitation.id;
    change.userId = userId;
    if (!transaction())
        return GrantChange{};
    const auto fail = [&](GrantChange::Result result = GrantChange::Result::failed) {
        m_db.rollback();
        return GrantChange{result};
    };
    // Spent only once: an acceptance checked at the same time finds no pending row.
    auto bound = run(QStringLiteral("UPDATE grants SET user_id = ?, expires = 0 WHERE id = ? AND user_id = '' AND "
                                    "token_hash <> '' AND expires > ?"),
                     {userId, invitation.id, now()});
    if (!bound)
        return fail();
    if (bound->numRowsAffected() != 1)
        return fail(GrantChange::Result::notFound);
    // Lets go of the finished UPDATE before further statements run.
    bound.reset();
    change.roleBefore = role(invitation.documentId, userId);
    // An address belongs to one account at a time: if another account had proven it before, it
    // moves to this one.
    const bool ok =
        exec(QStringLiteral("INSERT INTO account_addresses (email, user_id, proven) VALUES (?, ?, ?) ON CONFLICT "
                            "(email) DO UPDATE SET user_id = excluded.user_id, proven = excluded.proven"),
             {invitation.email, userId, now()})
        && exec(QStringLiteral("INSERT INTO member_sources (document_id, user_id, source, role) VALUES (?, ?, ?, ?) "
                               "ON CONFLICT (document_id, user_id, source) DO UPDATE SET role = excluded.role"),
                {invitation.documentId, userId, grantSource(invitation.id), invitation.role});
    if (!ok)
        return fail();
    const auto after = settleRole(invitation.documentId, userId);
    if (!after || !commit())
        return fail();
    change.roleAfter = *after;
    change.result = GrantChange::Result::changed;
    return change;
}

// Gives an empty string both when the query fails and when there is no such document.
QString Storage::documentTitle(const QString& documentId)
{
    auto rows = run(QStringLiteral("SELECT title FROM documents WHERE id = ?"), {documentId});
    return rows && first(*rows) ? rows->value(0).toString() : QString();
}

} // namespace brevant::server
