#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace brevant {

// Where the hosted secrets live: generic secret items of one private service,
// addressed by an account string. The primitives report what happened; the rules
// and messages are CollaborationKeys' own.
class CredentialStore {
public:
    // Unavailable: no Secret Service answers on the session bus (none is running).
    enum class Status { success, notFound, failure, unavailable };
    struct Read {
        Status status = Status::notFound;
        QByteArray value;
    };

    virtual ~CredentialStore() = default;
    virtual Read read(const QString& account) = 0;
    // Replaces the value of an existing item; NotFound when there is none.
    virtual Status update(const QString& account, const QByteArray& value) = 0;
    virtual Status add(const QString& account, const QByteArray& value) = 0;
    virtual Status erase(const QString& account) = 0;
};

// The desktop's Secret Service (through libsecret), schema and service
// "com.brevant.collaboration" with the attributes "service" and "account". Every
// call connects afresh, so a keyring started while the application runs is found,
// and is bounded: a service that does not answer counts as a failure.
class SecretServiceStore : public CredentialStore {
public:
    explicit SecretServiceStore(int timeoutMs = 10000) : m_timeoutMs(timeoutMs) { }
    Read read(const QString& account) override;
    Status update(const QString& account, const QByteArray& value) override;
    Status add(const QString& account, const QByteArray& value) override;
    Status erase(const QString& account) override;

private:
    int m_timeoutMs;
};

// Secrets of workspace servers on this machine when no Secret Service runs or it
// refuses them: one file, 0600 inside a 0700 folder of the user's data folder. Such a
// server runs as this user with its data in this user's home, so the file guards as
// much as the server's own database does. Links, other users' files and oversized
// files are refused.
class FileCredentialStore : public CredentialStore {
public:
    explicit FileCredentialStore(QString path) : m_path(std::move(path)) { }
    // "Brevant/Hosted/Credentials/loopback.json" in the user's data folder.
    static QString defaultPath();
    const QString& path() const { return m_path; }
    Read read(const QString& account) override;
    Status update(const QString& account, const QByteArray& value) override;
    Status add(const QString& account, const QByteArray& value) override;
    Status erase(const QString& account) override;

private:
    QString m_path;
};

// The one road to the session token ("<server>session") and to the access keys of
// sharing links ("<server><document id>"). An empty value means none.
namespace CollaborationKeys {

QString get(const QString& account);
// Throws BrevantError.
void set(const QString& value, const QString& account);
void remove(const QString& account);

// The store behind the three; the Secret Service unless replaced.
void useStore(std::shared_ptr<CredentialStore> store);
// Where the accounts of loopback servers go while the store is unavailable or refuses
// them; the file at FileCredentialStore::defaultPath() unless replaced. Remote servers
// never fall back.
void useFallback(std::shared_ptr<CredentialStore> store);
// Whether the account (a server base and a suffix) names a server on this machine.
bool isLoopbackAccount(const QString& account);

} // namespace CollaborationKeys
} // namespace brevant
