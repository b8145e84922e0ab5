#pragma once
// An in-memory credential store for tests, with switches that make each primitive fail.
#include "hosted/CollaborationKeys.h"

#include <QHash>

class MemoryStore : public brevant::CredentialStore {
public:
    Read read(const QString& account) override
    {
        if (failRead)
            return {Status::failure, {}};
        const auto it = items.constFind(account);
        return it == items.constEnd() ? Read{Status::notFound, {}} : Read{Status::success, *it};
    }
    Status update(const QString& account, const QByteArray& value) override
    {
        if (failUpdate)
            return Status::failure;
        if (!items.contains(account))
            return Status::notFound;
        items[account] = value;
        return Status::success;
    }
    Status add(const QString& account, const QByteArray& value) override
    {
        ++adds;
        if (failAdd)
            return Status::failure;
        items[account] = value;
        return Status::success;
    }
    Status erase(const QString& account) override
    {
        if (failErase)
            return Status::failure;
        return items.remove(account) ? Status::success : Status::notFound;
    }

    QHash<QString, QByteArray> items;
    bool failRead = false;
    bool failUpdate = false;
    bool failAdd = false;
    bool failErase = false;
    // Every add asked for, refused or not: a keyring would prompt for each.
    int adds = 0;
};
