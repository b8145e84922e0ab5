#pragma once
// The content-addressed store of image bytes that hosted documents refer to. An image
// value is an inline "data:" URL or a reference "brevant-asset:<document>:<sha256>";
// this turns bytes into such a value (uploading them to the hosted document when there
// is one), a value back into bytes (inline, from the local cache or downloaded, always
// verified), and keeps the cache the page renderer reads synchronously. Only bytes whose
// SHA-256 this machine computed itself enter the cache: it is shared by every document
// and account, so a server's word for a digest is never taken.
#include <QByteArray>
#include <QByteArrayView>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <optional>

namespace brevant {

class LiveConnection;

namespace PixelAssets {

// The requests of one hosted document: its id and the document-scoped call (a path
// below "documents/<id>/", a method, a body), as the live connection makes them.
struct Remote {
    QString documentID;
    std::function<QCoro::Task<QJsonObject>(QString path, QString method, std::optional<QJsonObject> body)> api;
    // A POST below it of a body already written as JSON text. When there is one, uploads
    // go through it, their text written straight from the bytes (api's compact JSON
    // of the same object) instead of through a JSON object.
    std::function<QCoro::Task<QJsonObject>(QString path, QByteArray body)> post;
};
// The connection's requests; none without a connection or when it is not hosted.
// Calls made after the connection is gone throw "Document closed.".
std::optional<Remote> remote(LiveConnection* connection);

// A download of one digest: the server's reply, whose "data" is Base64 of the bytes.
using Fetch = std::function<QCoro::Task<QJsonObject>(QString digest)>;

// An asset reference for the bytes, uploaded and cached; without a hosted document an
// inline PNG data URL, with nothing uploaded or cached. `expected` is a SHA-256 the
// caller computed (the 32 bytes): the server's id must equal it as well as the digest
// computed here.
QCoro::Task<QString> store(QByteArray bytes, LiveConnection* connection,
                           std::optional<QByteArray> expected = std::nullopt);
QCoro::Task<QString> store(QByteArray bytes, std::optional<Remote> remote,
                           std::optional<QByteArray> expected = std::nullopt);
// One reference (or data URL) per item, in order, uploaded in one request.
QCoro::Task<QStringList> storeBatch(QList<QByteArray> items, LiveConnection* connection);
QCoro::Task<QStringList> storeBatch(QList<QByteArray> items, std::optional<Remote> remote);

// The bytes of an inline value, of the placeholder "assets/forest.jpg", or of a
// reference (cached, else downloaded through `fetch`, verified and cached).
QCoro::Task<QByteArray> load(QString source, Fetch fetch);
// The same, downloading from the connection's own document.
QCoro::Task<QByteArray> load(QString source, LiveConnection* connection);

// "brevant-asset:" + 36 characters of lower-case hex digits and hyphens + ":" + 64
// lower-case hex digits, and nothing else.
bool isReference(QStringView text);
// A well-formed reference whose cache file exists.
bool isCached(const QString& reference);
// The cache file's bytes of a well-formed reference, mapped when possible; none when
// the reference is malformed or the file cannot be read. Any thread.
std::optional<QByteArray> cached(const QString& reference);
// The cache folder.
QString folder();
// The cache file of a well-formed reference, named by its digest; none otherwise.
std::optional<QString> file(const QString& reference);

// Standard Base64 with "=" padding and nothing else: no white space, no line break,
// no data-URL prefix.
std::optional<QByteArray> fromBase64(QByteArrayView text);

} // namespace PixelAssets
} // namespace brevant
