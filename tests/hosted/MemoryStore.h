#pragma once
// An in-memory credential store for tests, with switches that make each primitive fail.
#include "hosted/CollaborationKeys.h"

#include <QHash>

class MemoryStore : public brevant::CredentialStore {
public:
    Read read(const QString& account) override
    {
        if (failRead)
            return {Status::Failure, {}};
        const auto it = items.constFind(account);
        return it == items.constEnd() ? Read{Status::NotFound, {}} : Read{Status::Success, *it};
    }
    Status update(const QString& account, const QByteArray& value) override
    {
        if (failUpdate)
            return Status::Failure;
        if (!items.contains(account))
            return Status::NotFound;
        items[account] = value;
        return Status::Success;
    }
    Status add(const QString& account, const QByteArray& value) override
    {
        ++adds;
        if (failAdd)
            return Status::Failure;
        items[account] = value;
        return Status::Success;
    }
    Status erase(const QString& account) override
    {
        if (failErase)
            return Status::Failure;
        return items.remove(account) ? Status::Success : Status::NotFound;
    }

    QHash<QString, QByteArray> items;
    bool failRead = false;
    bool failUpdate = false;
    bool failAdd = false;
    bool failErase = false;
    // Every add asked for, refused or not: a keyring would prompt for each.
    int adds = 0;
};
