#pragma once
// Secrets handed to clients (session tokens, poll secrets, access keys, deletion
// confirmations): drawn from the system's random source, kept only as hashes.
#include <QByteArray>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <functional>

namespace brevant::server {

// 32 random bytes, URL-safe Base64 without padding.
QString randomSecret();
// A random UUID in lower case without braces.
QString randomId();
// Hex SHA-256 of the UTF-8 text: the form in which secrets are stored.
QString secretHash(const QString& secret);
// Compares without an early exit, so the time taken says nothing about where two
// hashes differ.
bool constantTimeEqual(const QByteArray& a, const QByteArray& b);
bool constantTimeEqual(const QString& a, const QString& b);

// The lengths of an account's password, in UTF-16 units.
inline constexpr qsizetype kMinPasswordLength = 8;
inline constexpr qsizetype kMaxPasswordLength = 1024;

// Account passwords are kept only as Argon2id hashes in their encoded form, with
// their salt and costs, so that the costs can grow without a new format.
QString passwordHash(const QString& password);
// An empty hash (an unknown account, or one without a password) is checked
// against a dummy as long as a real one, and never matches.
bool passwordMatches(const QString& password, const QString& hash);

// Password hashing on threads of its own, a few at once: each hash holds 19 MiB
// and a processor for tens of milliseconds, which no other request may wait for.
class PasswordHasher {
public:
    // At most `threads` hashes at once and `waiting` more in line.
    PasswordHasher(int threads, int waiting);
    ~PasswordHasher() { stop(); }
    PasswordHasher(const PasswordHasher&) = delete;
    PasswordHasher& operator=(const PasswordHasher&) = delete;

    // Each runs done on a hashing thread with the result; false, with done never
    // called, when the line is full or the hasher has stopped.
    bool hash(QString password, std::function<void(QString hash)> done);
    bool verify(QString password, QString hash, std::function<void(bool matches)> done);
    // Drops the work that waits and waits for the work that runs.
    void stop();

private:
    bool run(std::function<void()> work);

    QThreadPool m_pool;
    std::atomic<int> m_held{0};
    std::atomic<bool> m_stopped{false};
    int m_limit;
};

} // namespace brevant::server
