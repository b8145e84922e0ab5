#include "hosted/CollaborationKeys.h"

#include "core/BrevantError.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace brevant {
namespace {

const char* const kService = "com.brevant.collaboration";

const SecretSchema* schema()
{
    static const SecretSchema s = {kService,
                                   SECRET_SCHEMA_NONE,
                                   {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return &s;
}

// Cancels the call it guards when the time runs out, so that a Secret Service that
// never answers (or waits on a prompt nobody sees) cannot hold the caller.
class Deadline {
public:
    explicit Deadline(int timeoutMs) : m_cancellable(g_cancellable_new())
    {
        m_watch = std::thread([this, timeoutMs] {
            std::unique_lock lock(m_mutex);
            if (!m_done.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_finished; }))
                g_cancellable_cancel(m_cancellable);
        });
    }
    ~Deadline()
    {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        m_watch.join();
        g_object_unref(m_cancellable);
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;
    GCancellable* cancellable() const { return m_cancellable; }

private:
    GCancellable* m_cancellable;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_watch;
};

struct ErrorHolder {
    GError* error = nullptr;
    ~ErrorHolder()
    {
        if (error)
            g_error_free(error);
    }
};

std::shared_ptr<CredentialStore>& currentStore()
{
    static std::shared_ptr<CredentialStore> store = std::make_shared<SecretServiceStore>();
    return store;
}

std::mutex& storeMutex()
{
    static std::mutex m;
    return m;
}

std::shared_ptr<CredentialStore> store()
{
    std::lock_guard lock(storeMutex());
    return currentStore();
}

} // namespace

CredentialStore::Read SecretServiceStore::read(const QString& account)
{
    Deadline deadline(m_timeoutMs);
    ErrorHolder failure;
    const QByteArray name = account.toUtf8();
    SecretValue* value = secret_password_lookup_binary_sync(schema(), deadline.cancellable(), &failure.error, "service",
                                                            kService, "account", name.constData(), nullptr);
    if (failure.error)
        return {Status::Failure, {}};
    if (!value)
        return {Status::NotFound, {}};
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    Read result{Status::Success, QByteArray(bytes, static_cast<qsizetype>(length))};
    secret_value_unref(value);
    return result;
}

CredentialStore::Status SecretServiceStore::update(const QString& account, const QByteArray& value)
{
    const Read existing = read(account);
    if (existing.status != Status::Success)
        return existing.status;
    return add(account, value);
}

CredentialStore::Status SecretServiceStore::add(const QString& account, const QByteArray& value)
{
    Deadline deadline(m_timeoutMs);
    ErrorHolder failure;
    const QByteArray name = account.toUtf8();
    const QByteArray label = "Brevant: " + name;
    SecretValue* secret = secret_value_new(value.constData(), value.size(), "application/octet-stream");
    // Storing with the same attributes replaces the item, so an account keeps one.
    const gboolean stored = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(),
                                                              secret, deadline.cancellable(), &failure.error, "service",
                                                              kService, "account", name.constData(), nullptr);
    secret_value_unref(secret);
    return stored && !failure.error ? Status::Success : Status::Failure;
}

CredentialStore::Status SecretServiceStore::erase(const QString& account)
{
    Deadline deadline(m_timeoutMs);
    ErrorHolder failure;
    const QByteArray name = account.toUtf8();
    const gboolean removed = secret_password_clear_sync(schema(), deadline.cancellable(), &failure.error, "service",
                                                        kService, "account", name.constData(), nullptr);
    if (failure.error)
        return Status::Failure;
    return removed ? Status::Success : Status::NotFound;
}

namespace CollaborationKeys {

QString get(const QString& account)
{
    const CredentialStore::Read read = store()->read(account);
    if (read.status != CredentialStore::Status::Success)
        return {};
    // Invalid sequences come back as replacement characters, never as a failure.
    return QString::fromUtf8(read.value);
}

void set(const QString& value, const QString& account)
{
    const auto target = store();
    const QByteArray data = value.toUtf8();
    switch (target->update(account, data)) {
    case CredentialStore::Status::Success: return;
    case CredentialStore::Status::NotFound:
        if (target->add(account, data) != CredentialStore::Status::Success)
            throw BrevantError(QStringLiteral("Could not save access in Keychain."));
        return;
    case CredentialStore::Status::Failure: break;
    }
    throw BrevantError(QStringLiteral("Could not update access in Keychain."));
}

void remove(const QString& account)
{
    if (store()->erase(account) == CredentialStore::Status::Failure)
        throw BrevantError(QStringLiteral("Could not clear the saved sign-in."));
}

void useStore(std::shared_ptr<CredentialStore> replacement)
{
    std::lock_guard lock(storeMutex());
    currentStore() = std::move(replacement);
}

} // namespace CollaborationKeys
} // namespace brevant
