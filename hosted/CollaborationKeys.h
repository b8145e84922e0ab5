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
    enum class Status { Success, NotFound, Failure };
    struct Read {
        Status status = Status::NotFound;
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
// call is bounded: a service that does not answer counts as a failure.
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

// The one road to the session token ("<server>session") and to the access keys of
// sharing links ("<server><document id>"). An empty value means none.
namespace CollaborationKeys {

QString get(const QString& account);
// Throws BrevantError.
void set(const QString& value, const QString& account);
void remove(const QString& account);

// The store behind the three; the Secret Service unless replaced.
void useStore(std::shared_ptr<CredentialStore> store);

} // namespace CollaborationKeys
} // namespace brevant
