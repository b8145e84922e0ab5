#include "server/Secrets.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QUuid>
#include <argon2.h>

namespace brevant::server {

QString randomSecret()
{
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString randomId()
{
    // QUuid::createUuid reads the system's random source on Linux.
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString secretHash(const QString& secret)
{
    return QString::fromLatin1(QCryptographicHash::hash(secret.toUtf8(), QCryptographicHash::Sha256).toHex());
}

bool constantTimeEqual(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

bool constantTimeEqual(const QString& a, const QString& b) { return constantTimeEqual(a.toUtf8(), b.toUtf8()); }

namespace {

// 19 MiB, two passes, one lane: the common recommendation for interactive sign-in.
constexpr uint32_t kPasswordPasses = 2;
constexpr uint32_t kPasswordMemoryKiB = 19 * 1024;
constexpr uint32_t kPasswordLanes = 1;
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;

} // namespace

QString passwordHash(const QString& password)
{
    const QByteArray text = password.toUtf8();
    QByteArray salt(kSaltBytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()), salt.size() / 4);
    QByteArray encoded(static_cast<qsizetype>(argon2_encodedlen(kPasswordPasses, kPasswordMemoryKiB, kPasswordLanes,
                                                                kSaltBytes, kHashBytes, Argon2_id)),
                       '\0');
    if (argon2id_hash_encoded(kPasswordPasses, kPasswordMemoryKiB, kPasswordLanes, text.constData(),
                              static_cast<size_t>(text.size()), salt.constData(), kSaltBytes, kHashBytes,
                              encoded.data(), static_cast<size_t>(encoded.size()))
        != ARGON2_OK)
        return {};
    return QString::fromLatin1(encoded.constData());
}

bool passwordMatches(const QString& password, const QString& hash)
{
    const QByteArray text = password.toUtf8();
    if (hash.isEmpty()) {
        // Costs the same time as a real check, so that the time taken does not say
        // whether the account exists.
        static const QString dummy = passwordHash(QStringLiteral("not a password"));
        argon2id_verify(dummy.toLatin1().constData(), text.constData(), static_cast<size_t>(text.size()));
        return false;
    }
    return argon2id_verify(hash.toLatin1().constData(), text.constData(), static_cast<size_t>(text.size()))
           == ARGON2_OK;
}

PasswordHasher::PasswordHasher(int threads, int waiting) : m_limit(threads + waiting)
{
    m_pool.setMaxThreadCount(threads);
    m_pool.setObjectName(QStringLiteral("passwords"));
}

bool PasswordHasher::run(std::function<void()> work)
{
    if (m_stopped || m_held.fetch_add(1) >= m_limit) {
        --m_held;
        return false;
    }
    m_pool.start([this, work = std::move(work)] {
        work();
        --m_held;
    });
    return true;
}

bool PasswordHasher::hash(QString password, std::function<void(QString)> done)
{
    return run([password = std::move(password), done = std::move(done)] { done(passwordHash(password)); });
}

bool PasswordHasher::verify(QString password, QString hash, std::function<void(bool)> done)
{
    return run([password = std::move(password), hash = std::move(hash), done = std::move(done)] {
        done(passwordMatches(password, hash));
    });
}

void PasswordHasher::stop()
{
    m_stopped = true;
    m_pool.clear();
    m_pool.waitForDone();
}

} // namespace brevant::server
