#pragma once
// Brand libraries: another hosted document of the workspace offered as a library, and what an
// import of one of its pages sends to the engine. The images the imported layers show are
// assets of the library document, which the open document's members cannot fetch there, so
// they are copied under the open document first and the table refers to the copies.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace brevant::collaboration::brand {

inline const QString cannotOpenMessage = QStringLiteral("This library cannot be opened.");

// The entries of the server's "documents" list offered as libraries: those whose "id" is a
// UUID other than the open document's (compared without case).
QJsonArray sources(const QJsonObject& reply, const QString& openDocument);
// The path below "api/" of the library's named versions, followed by `rest`; none when the
// library id is no UUID.
std::optional<QString> versionsPath(const QString& library, const QString& rest = QString());
// The path below "api/" of one library asset: the digest must be 64 lower-case hex digits.
std::optional<QString> assetPath(const QString& library, const QString& digest);

// A new page id: an upper-case UUID.
QString newTemplateId();
// The engine's "brand" options: the page's styles and components, or with `templateId` the
// page added as a template under that id.
QJsonObject importOptions(const QJsonObject& table, const QString& library, const QString& revision,
                          const QString& page, const std::optional<QString>& templateId);

// The nodes of the library an import of `page` can bring in: for a template the page and its
// live layers, else the live mains on the page with the live layers below them.
QStringList importedNodes(const QJsonObject& table, const QString& page, bool asTemplate);

// The bytes of a library image (from the cache or the library document, verified), and the
// upload of a list of images under the open document (one reference each, in order).
using Read = std::function<QCoro::Task<QByteArray>(QString reference)>;
using Write = std::function<QCoro::Task<QStringList>(QList<QByteArray> items)>;

// How uploads are split: at most this many images, and this many bytes, a request.
inline constexpr qsizetype kBatchItems = 24;
inline constexpr qsizetype kBatchBytes = 40 * 1024 * 1024;
// Consecutive index ranges [first, end) of the sizes, each within both limits (an item larger
// than the byte limit goes alone).
QList<std::pair<qsizetype, qsizetype>> batches(const QList<qsizetype>& sizes);

// The table with every image of the nodes `ids` copied through `write` and their "src",
// "maskSrc" and "rastrel" (with the tiles its archive lists) referring to the copies. A
// failed read or upload throws its sentence; nothing is rewritten then.
QCoro::Task<QJsonObject> withImagesCopied(QJsonObject table, QStringList ids, Read read, Write write);

} // namespace brevant::collaboration::brand
