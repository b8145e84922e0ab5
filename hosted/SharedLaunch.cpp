/*
 * Turns stored JSON, pasted links and the installed server list into the launch values that name a
 * hosted document. The list is loaded once, on first use, and servers(), service(), production()
 * and parse() read that one copy. A pasted link goes through parse(), which checks it, gathers its
 * items and reduces its address to a server base; a configured base is exchanged for the one from
 * production(). Launches kept as JSON go through toJson() and fromJson() instead, and the latter
 * refuses values of the wrong type.
 */
#include "hosted/SharedLaunch.h"

#include "core/BrevantError.h"
#include "core/Resource.h"

#include <QFile>
#include <QHashFunctions>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>

namespace brevant {
namespace {

struct Configuration {
    QStringList servers;
    std::optional<QString> accountHost;
};

// The bases are configuration of the build, not code: replica cache files and links
// are keyed by them, so they stay the same from run to run.
const Configuration& configuration()
{
    // A missing, unreadable or malformed file leaves the server list empty and so ends at qFatal,
    // which stops the process; callers can therefore take the first base without checking.
    static const Configuration loaded = [] {
        Configuration c;
        QFile file(Resource::path(QStringLiteral("hosted-servers.json")));
        if (file.open(QIODevice::ReadOnly)) {
            const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
            for (const QJsonValue& server : object.value(QLatin1String("servers")).toArray()) {
                if (server.isString())
                    c.servers.append(server.toString());
            }
            const QJsonValue host = object.value(QLatin1String("accountHost"));
            if (host.isString())
                c.accountHost = host.toString();
        }
        // A configuration without a base is a broken installation.
        if (c.servers.isEmpty())
            qFatal("hosted-servers.json names no server base");
        return c;
    }();
    return loaded;
}

const QString kNotSecure = QStringLiteral("Paste a secure Vesk sharing link.");

// Returns the first match, so the order of the list decides between duplicates. An item with an
// empty value is found and gives an empty string, not nullopt.
std::optional<QString> firstItem(const QList<std::pair<QString, QString>>& items, const QString& name)
{
    for (const auto& [itemName, value] : items) {
        if (itemName == name)
            return value;
    }
    return std::nullopt;
}

} // namespace

bool isUuidText(const QString& text)
{
    // Anchored to the whole text: "$" alone would also accept a final line break.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}")));
    return pattern.match(text).hasMatch();
}

SharedLaunch SharedLaunch::make(QString server, QString documentID, QString instance)
{
    if (instance.isEmpty())
        instance = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return {std::move(server), std::move(documentID), std::move(instance), std::nullopt, std::nullopt};
}

QJsonObject SharedLaunch::toJson() const
{
    QJsonObject stored{{QStringLiteral("server"), server},
                       {QStringLiteral("documentID"), documentID},
                       {QStringLiteral("instance"), instance}};
    if (pageID)
        stored.insert(QStringLiteral("pageID"), *pageID);
    if (selectionID)
        stored.insert(QStringLiteral("selectionID"), *selectionID);
    return stored;
}

// The three identity strings must be there, but may be empty. A page or selection may be missing
// or null; another type, such as the number 7, refuses the whole launch instead of dropping the
// value.
std::optional<SharedLaunch> SharedLaunch::fromJson(const QJsonObject& stored)
{
    const QJsonValue server = stored.value(QLatin1String("server"));
    const QJsonValue document = stored.value(QLatin1String("documentID"));
    const QJsonValue instance = stored.value(QLatin1String("instance"));
    if (!server.isString() || !document.isString() || !instance.isString())
        return std::nullopt;
    SharedLaunch launch{server.toString(), document.toString(), instance.toString(), std::nullopt, std::nullopt};
    const QJsonValue page = stored.value(QLatin1String("pageID"));
    const QJsonValue selection = stored.value(QLatin1String("selectionID"));
    if (page.isString())
        launch.pageID = page.toString();
    else if (!page.isUndefined() && !page.isNull())
        return std::nullopt;
    if (selection.isString())
        launch.selectionID = selection.toString();
    else if (!selection.isUndefined() && !selection.isNull())
        return std::nullopt;
    return launch;
}

QStringList SharedLaunch::servers() { return configuration().servers; }

QString SharedLaunch::service(const std::optional<QString>& host)
{
    const QStringList& bases = configuration().servers;
    if (host) {
        // QUrl gives the host in lower case and without the port, so a host spelled with capitals
        // matches nothing and falls through to the first base.
        for (const QString& base : bases) {
            if (QUrl(base).host() == *host)
                return base;
        }
    }
    return bases.first();
}

QString SharedLaunch::production()
{
    static const QString chosen = [] {
        // BREVANT_SERVER names the workspace server the launch script started: a
        // configured base, or a base on this machine's loopback address (another port).
        const QString named = qEnvironmentVariable("BREVANT_SERVER");
        const QUrl url(named, QUrl::StrictMode);
        // Paths and page names are appended straight to the base, so a loopback address must end
        // in a slash and carry no query, fragment or user part. Port 8080 with the path / is
        // accepted; the same without the final slash falls back to the configured account host.
        const bool loopback = url.scheme() == u"http" && url.path().endsWith(u'/') && url.query().isEmpty()
                              && url.fragment().isEmpty() && url.userInfo().isEmpty()
                              && (url.host() == u"127.0.0.1" || url.host() == u"localhost" || url.host() == u"::1");
        if (!named.isEmpty() && (servers().contains(named) || loopback))
            return named;
        return service(configuration().accountHost);
    }();
    return chosen;
}

SharedLaunch::Link SharedLaunch::parse(const QString& text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid())
        throw BrevantError(kNotSecure);
    const QString scheme = url.scheme();
    const QString host = url.host();
    const bool loopback = host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1");
    if (!(scheme == QLatin1String("https") || (scheme == QLatin1String("http") && loopback)))
        throw BrevantError(kNotSecure);

    // The fragment is read as a query and comes first, so its items win.
    auto items = QUrlQuery(url.fragment(QUrl::FullyEncoded)).queryItems(QUrl::FullyDecoded);
    items += QUrlQuery(url.query(QUrl::FullyEncoded)).queryItems(QUrl::FullyDecoded);

    const std::optional<QString> doc = firstItem(items, QStringLiteral("doc"));
    if (!doc || !isUuidText(*doc))
        throw BrevantError(QStringLiteral("The link needs an Vesk document ID."));
    const QString key = firstItem(items, QStringLiteral("key")).value_or(QString());

    QUrl base = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
    // Whatever path the link had is replaced, so that links to different pages of one server yield
    // the same base; the port stays.
    base.setPath(QStringLiteral("/brevant/"));
    if (!base.isValid() || base.isRelative())
        throw BrevantError(QStringLiteral("Invalid sharing link."));
    const QString absolute = base.toString(QUrl::FullyEncoded);

    // A link to any configured base is moved to the server in use, since
    // WorkspaceModel::authorize() refuses a launch whose server is not its own. The document ID
    // doubles as the instance, so opening one link twice gives equal launches.
    SharedLaunch launch{servers().contains(absolute) ? production() : absolute, *doc, *doc,
                        firstItem(items, QStringLiteral("page")), firstItem(items, QStringLiteral("selection"))};
    return {std::move(launch), key};
}

size_t qHash(const SharedLaunch& launch, size_t seed) noexcept
{
    // Uses the same three fields as operator==; hashing the page too would let equal launches land
    // in different buckets.
    return qHashMulti(seed, launch.server, launch.documentID, launch.instance);
}

} // namespace brevant
