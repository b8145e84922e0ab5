#pragma once
// Secrets handed to clients (session tokens, poll secrets, access keys, deletion
// confirmations): drawn from the system's random source, kept only as hashes.
#include <QByteArray>
#include <QString>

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

// Account passwords are kept only as Argon2id hashes in their encoded form, with
// their salt and costs, so that the costs can grow without a new format.
QString passwordHash(const QString& password);
bool passwordMatches(const QString& password, const QString& hash);

} // namespace brevant::server
