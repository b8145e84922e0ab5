/*
 * Lists the documents offered as libraries, builds request paths and engine options for importing
 * a page, and copies the images an import needs. importedNodes yields node ids of the kind
 * withImagesCopied takes, and withImagesCopied reaches storage only through its Read and Write
 * callbacks. Images are known by the digest that ends their reference, so one shared by several
 * nodes is read and uploaded once. Copying takes two upload rounds, because an archive can be
 * encoded only after its tiles have their new references. Nothing is remembered between calls.
 */
#include "collaboration/BrandLibrary.h"

#include "core/BrevantError.h"
#include "hosted/SharedLaunch.h"
#include "raster/PixelArchive.h"
#include "raster/PixelAssets.h"

#include <QCryptographicHash>
#include <QHash>
#include <QJsonValue>
#include <QSet>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <utility>

namespace brevant::collaboration::brand {

namespace {

// Texts the coroutines use; gcc cannot build QStringLiteral inside a coroutine.
const QString kSrc = QStringLiteral("src");
const QString kMaskSrc = QStringLiteral("maskSrc");
const QString kRastrel = QStringLiteral("rastrel");
const QString kIncomplete = QStringLiteral("Image upload incomplete.");
const QString kImageKeys[] = {kSrc, kMaskSrc};

// The flag may be a boolean or a number: true and 1 count as deleted, while false, 0, a string or
// a missing value do not.
bool deleted(const QJsonObject& node)
{
    const QJsonValue value = node.value(QLatin1StringView("deleted"));
    return value.isBool() ? value.toBool() : value.isDouble() && value.toDouble() != 0;
}

// The page itself and its live layers, in table order.
QStringList pageNodes(const QJsonObject& table, const QString& page)
{
    QStringList ids;
    // An empty page would otherwise match each node without a "page", since toString() gives an
    // empty string there too.
    if (page.isEmpty())
        return ids;
    for (auto it = table.begin(); it != table.end(); ++it) {
        const QJsonObject node = it.value().toObject();
        if (deleted(node))
            continue;
        if (it.key() == page || node.value(QLatin1StringView("page")).toString() == page)
            ids.append(it.key());
    }
    return ids;
}

// Upper-case hex is refused, so a digest has a single spelling and can serve as a hash key and,
// unescaped, as a path segment.
bool isDigest(const QString& text)
{
    if (text.size() != 64)
        return false;
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); });
}

// Takes the last 64 characters unchecked, so callers test PixelAssets::isReference first.
QString digestOf(const QString& reference) { return reference.right(64); }

// The images still to be uploaded, each digest once.
struct Pending {
    // items and digests run in parallel: digests[i] names the bytes in items[i]. uploaded relies
    // on this when it checks the returned references.
    QList<QByteArray> items;
    QHash<QString, qsizetype> byDigest;
    QStringList digests;

    void add(const QString& digest, QByteArray bytes)
    {
        if (byDigest.contains(digest))
            return;
        byDigest.insert(digest, items.size());
        digests.append(digest);
        items.append(std::move(bytes));
    }
};

// Uploads the pending images in batches; digest to the open document's reference.
QCoro::Task<QHash<QString, QString>> uploaded(Pending pending, Write write)
{
    // batches sees only the sizes; its ranges then index items and digests alike. With nothing
    // pending there are no ranges, write is not called and the result is empty.
    QList<qsizetype> sizes;
    sizes.reserve(pending.items.size());
    for (const QByteArray& item : std::as_const(pending.items))
        sizes.append(item.size());
    QHash<QString, QString> stored;
    for (const auto& [first, end] : batches(sizes)) {
        const QList<QByteArray> part = pending.items.mid(first, end - first);
        const QStringList references = co_await write(part);
        // Checked before the loop below, which reads references by position and would run past the
        // end of a short answer.
        if (references.size() != part.size())
            throw BrevantError(kIncomplete);
        for (qsizetype i = first; i < end; ++i) {
            // References count from the start of the batch, digests from the start of the whole
            // list: in a batch starting at 24, item 25 belongs to references[1].
            const QString& reference = references[i - first];
            // Content addressed: a copy holds the very bytes it was made from.
            if (!PixelAssets::isReference(reference) || digestOf(reference) != pending.digests[i])
                throw BrevantError(kIncomplete);
            stored.insert(pending.digests[i], reference);
        }
    }
    co_return stored;
}

// An archive of a node: where it came from and its decoded form.
struct Archive {
    QString id;
    bool stored = false; // the node's "rastrel" is an asset reference, not the archive text
    PixelArchive archive;
};

} // namespace

QJsonArray sources(const QJsonObject& reply, const QString& openDocument)
{
    QJsonArray offered;
    // A missing or non-array "documents" reads as an empty array, so such a reply offers nothing
    // instead of failing.
    for (const QJsonValue& entry : reply.value(QLatin1StringView("documents")).toArray()) {
        const QString id = entry.toObject().value(QLatin1StringView("id")).toString();
        if (entry.isObject() && isUuidText(id) && id.compare(openDocument, Qt::CaseInsensitive) != 0)
            offered.append(entry);
    }
    return offered;
}

std::optional<QString> versionsPath(const QString& library, const QString& rest)
{
    if (!isUuidText(library))
        return std::nullopt;
    // `rest` is appended as it stands, so it must come already encoded and with its own leading
    // separator.
    return QStringLiteral("documents/") + QString::fromLatin1(QUrl::toPercentEncoding(library))
           + QStringLiteral("/versions") + rest;
}

std::optional<QString> assetPath(const QString& library, const QString& digest)
{
    if (!isUuidText(library) || !isDigest(digest))
        return std::nullopt;
    return QStringLiteral("documents/") + QString::fromLatin1(QUrl::toPercentEncoding(library))
           + QStringLiteral("/assets/") + digest;
}

QString newTemplateId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

QJsonObject importOptions(const QJsonObject& table, const QString& library, const QString& revision,
                          const QString& page, const std::optional<QString>& templateId)
{
    QJsonObject options{
        {QStringLiteral("action"), QStringLiteral("brand")},
        {QStringLiteral("source"), table},
        {QStringLiteral("libraryID"), library},
        {QStringLiteral("revision"), revision},
        {QStringLiteral("id"), page},
    };
    // "id" changes its meaning here: it names the source page in a plain import, but the new page
    // for a template, with the source page moved to "page".
    if (templateId) {
        options.insert(QStringLiteral("page"), page);
        options.insert(QStringLiteral("id"), *templateId);
    }
    return options;
}

QStringList importedNodes(const QJsonObject& table, const QString& page, bool asTemplate)
{
    if (asTemplate)
        return pageNodes(table, page);
    // One pass gathers the children of each frame and the mains to start from; the walk then goes
    // down from those mains. A deleted node enters neither, so what lies below it is reached only
    // through a live main further down.
    QHash<QString, QStringList> children;
    QStringList walk;
    for (auto it = table.begin(); it != table.end(); ++it) {
        const QJsonObject node = it.value().toObject();
        if (deleted(node) || it.key() == page)
            continue;
        if (const QString parent = node.value(QLatin1StringView("parentFrame")).toString(); !parent.isEmpty())
            children[parent].append(it.key());
        if (node.value(QLatin1StringView("componentRole")).toString() == u"main"
            && node.value(QLatin1StringView("page")).toString() == page && !page.isEmpty())
            walk.append(it.key());
    }
    QStringList ids;
    QSet<QString> seen;
    while (!walk.isEmpty()) {
        const QString id = walk.takeLast();
        // A main nested inside another is both a starting point and a child, so it can come up
        // twice. The check also ends the walk if parentFrame links form a loop.
        if (seen.contains(id))
            continue;
        seen.insert(id);
        ids.append(id);
        walk.append(children.value(id));
    }
    return ids;
}

QList<std::pair<qsizetype, qsizetype>> batches(const QList<qsizetype>& sizes)
{
    QList<std::pair<qsizetype, qsizetype>> ranges;
    qsizetype first = 0;
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        // A negative size counts as 0, so it cannot lower the running total.
        const qsizetype size = std::max<qsizetype>(sizes[i], 0);
        // `i > first` keeps a batch from being closed while empty, which is how an oversized item
        // gets a range of its own. Sizes of 30, 20 and 5 MiB give {0, 1} and {1, 3}: 30 + 20
        // exceeds 40, 20 + 5 does not.
        if (i > first && (i - first == kBatchItems || bytes + size > kBatchBytes)) {
            ranges.append({first, i});
            first = i;
            bytes = 0;
        }
        bytes += size;
    }
    // The loop closes a batch only when the next item does not fit, so the last one is still open
    // here.
    if (first < sizes.size())
        ranges.append({first, sizes.size()});
    return ranges;
}

// The parameters are taken by value because a coroutine can still be suspended when the caller's
// temporaries are gone. All reads and both upload rounds come before the first change to the
// table.
QCoro::Task<QJsonObject> withImagesCopied(QJsonObject table, QStringList ids, Read read, Write write)
{
    Pending pending;
    QList<Archive> archives;
    for (const QString& id : ids) {
        const QJsonObject node = table.value(id).toObject();
        for (const QString& key : kImageKeys) {
            const QString value = node.value(key).toString();
            // Testing the digest before the read spares fetching an image that is already queued;
            // add would drop the duplicate, but only after the read.
            if (PixelAssets::isReference(value) && !pending.byDigest.contains(digestOf(value))) {
                QByteArray bytes = co_await read(value);
                pending.add(digestOf(value), std::move(bytes));
            }
        }
        const QString rastrel = node.value(kRastrel).toString();
        // Only an asset reference or inline archive text, known by its opening brace, is handled;
        // another value stays in the node untouched.
        if (rastrel.isEmpty() || (!PixelAssets::isReference(rastrel) && !rastrel.startsWith(QLatin1Char('{'))))
            continue;
        Archive archive{id, PixelAssets::isReference(rastrel), {}};
        QByteArray text = rastrel.toUtf8();
        if (archive.stored)
            text = co_await read(rastrel);
        archive.archive = PixelArchive::decode(text);
        for (const PixelArchive::Layer& layer : std::as_const(archive.archive.layers)) {
            for (const PixelArchive::Tile& tile : layer.tiles) {
                if (PixelAssets::isReference(tile.src) && !pending.byDigest.contains(digestOf(tile.src))) {
                    QByteArray bytes = co_await read(tile.src);
                    pending.add(digestOf(tile.src), std::move(bytes));
                }
            }
        }
        archives.append(std::move(archive));
    }
    const QHash<QString, QString> copies = co_await uploaded(std::move(pending), write);
    const auto copied = [&copies](const QString& value) {
        // All references in these nodes and their tiles were queued above, so each finds its copy;
        // other text, such as an empty value, passes through unchanged.
        return PixelAssets::isReference(value) ? copies.value(digestOf(value), value) : value;
    };

    // The archives now list the copies of their tiles; those kept as assets are stored too.
    QHash<QString, QString> rastrels;
    Pending stored;
    QHash<QString, QString> storedDigest;
    for (Archive& archive : archives) {
        for (PixelArchive::Layer& layer : archive.archive.layers) {
            for (PixelArchive::Tile& tile : layer.tiles)
                tile.src = copied(tile.src);
        }
        // Encoding has to follow the rewriting of the tiles, or the archive would still list the
        // library's references.
        const QByteArray encoded = archive.archive.encode();
        if (!archive.stored) {
            rastrels.insert(archive.id, QString::fromUtf8(encoded));
            continue;
        }
        // The digest is taken from the new text, because uploaded compares it with the reference
        // that comes back. The one in the old reference belongs to the old text.
        const QString digest =
            QString::fromLatin1(QCryptographicHash::hash(encoded, QCryptographicHash::Sha256).toHex());
        // Kept per node, since nodes with identical archives share one digest and one upload.
        storedDigest.insert(archive.id, digest);
        stored.add(digest, encoded);
    }
    const QHash<QString, QString> archiveCopies = co_await uploaded(std::move(stored), write);
    for (auto it = storedDigest.cbegin(); it != storedDigest.cend(); ++it)
        rastrels.insert(it.key(), archiveCopies.value(it.value()));

    for (const QString& id : ids) {
        QJsonObject node = table.value(id).toObject();
        bool changed = false;
        for (const QString& key : kImageKeys) {
            const QString value = node.value(key).toString();
            if (PixelAssets::isReference(value)) {
                node.insert(key, copied(value));
                changed = true;
            }
        }
        if (const auto rastrel = rastrels.constFind(id); rastrel != rastrels.cend()) {
            node.insert(kRastrel, *rastrel);
            changed = true;
        }
        // `node` is a copy taken out of the table, so its changes count only once it is put back.
        if (changed)
            table.insert(id, node);
    }
    co_return table;
}

} // namespace brevant::collaboration::brand
