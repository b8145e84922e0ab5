/*
 * Moves hosted documents between the editor and URLs in both directions. Outgoing, a model's live
 * connection yields a launch, which becomes a production web link opened in the browser. Incoming,
 * an app link is rewritten onto the production editor address and handed to SharedLaunch::parse,
 * so both link forms share one parser. The functions keep no state of their own; stored access
 * keys are looked up only when a link is really opened.
 */
#include "hosted/DocumentLinks.h"

#include "core/BrevantError.h"
#include "hosted/CollaborationKeys.h"
#include "hosted/SessionServices.h"
#include "model/EditorModel.h"

#include <QDesktopServices>
#include <QStringList>

namespace brevant {
namespace {

const QString kNotAppLink = QStringLiteral("This is not a valid Vesk app link.");

// A query of the items, each value percent-encoded as URL components write query
// items, and "+" too so that form decoders do not read it as a space.
QString encodedQuery(const QList<std::pair<QString, QString>>& items)
{
    // Names are written as they are, so they must be plain literals. The listed characters stay
    // readable, while "&", "=", "#", "%" and "+" are escaped: "a+b&c" becomes "a%2Bb%26c" and
    // cannot split into another item.
    QStringList parts;
    for (const auto& [name, value] : items)
        parts.append(name + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value, "!$'()*,;/?:@")));
    return parts.join(QLatin1Char('&'));
}

std::optional<SharedLaunch> hostedLaunch(const EditorModel& model)
{
    const auto connection = sessionConnection(model);
    if (!connection)
        return std::nullopt;
    return connection->launch();
}

} // namespace

std::optional<QUrl> webURL(const SharedLaunch& launch, const std::optional<QString>& page,
                           const std::optional<QString>& selection, const QString& key)
{
    // The fully encoded server must equal the production base exactly, so a key is never put into
    // a link to another host.
    QUrl url(launch.server, QUrl::StrictMode);
    if (!url.isValid() || url.toString(QUrl::FullyEncoded) != SharedLaunch::production())
        return std::nullopt;
    url.setPath(QStringLiteral("/brevant/editor"));
    QList<std::pair<QString, QString>> items{{QStringLiteral("doc"), launch.documentID}};
    if (page)
        items.append({QStringLiteral("page"), *page});
    if (selection)
        items.append({QStringLiteral("selection"), *selection});
    url.setQuery(encodedQuery(items), QUrl::StrictMode);
    // Without a key no fragment is set at all, rather than an empty "key=".
    if (!key.isEmpty())
        url.setFragment(encodedQuery({{QStringLiteral("key"), key}}), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

SharedLaunch::Link parseAppURL(const QUrl& link)
{
    if (!link.isValid() || link.scheme() != QLatin1String("brevant") || link.host() != QLatin1String("open")
        || !link.path().isEmpty() || !link.userName().isEmpty() || !link.password().isEmpty() || link.port() != -1)
        throw BrevantError(kNotAppLink);
    // Scheme, host and port all come from the production base: a base on a port
    // would otherwise never match and every app link would fail authorisation.
    const QUrl production(SharedLaunch::production());
    // Copying the link carries its query and fragment over unchanged; only the address part is
    // replaced below.
    QUrl url = link;
    url.setScheme(production.scheme());
    url.setHost(production.host());
    url.setPort(production.port());
    url.setPath(QStringLiteral("/brevant/editor"));
    if (!url.isValid())
        throw BrevantError(QStringLiteral("Invalid Vesk link."));
    return SharedLaunch::parse(url.toString(QUrl::FullyEncoded));
}

std::optional<SharedLaunch::Link> acceptedAppLink(const QString& text)
{
    // Links from outside are unprompted input, so a refusal becomes an empty result here instead
    // of an exception reaching the caller.
    try {
        SharedLaunch::Link link = parseAppURL(QUrl(text, QUrl::StrictMode));
        if (link.launch.server != SharedLaunch::production() || !isUuidText(link.launch.documentID))
            return std::nullopt;
        return link;
    } catch (const BrevantError&) {
        return std::nullopt;
    }
}

bool canShareDocument(const EditorModel& model) { return hostedLaunch(model).has_value(); }

bool canOpenOnWeb(const EditorModel& model)
{
    // Page, selection and key are left out because they do not decide whether the server has a web
    // address; this also avoids a read of the credential store.
    const auto launch = hostedLaunch(model);
    return launch && webURL(*launch, std::nullopt, std::nullopt, QString());
}

QString openOnWebHelp(EditorModel& model)
{
    // The promise to open this very page is made only with no preview values pending and a model
    // ready for handoff.
    if (model.previewValues().isEmpty() && canHandoff(model))
        return QStringLiteral("Open this document and page in your browser");
    return QStringLiteral("Open the hosted document in your browser. Unsaved changes remain on this device "
                          "until synced.");
}

void openOnWeb(EditorModel& model, const std::function<bool(const QUrl&)>& open)
{
    const auto launch = hostedLaunch(model);
    if (!launch) {
        model.setErrorMessage(QStringLiteral("Open a document from your hosted workspace to view it on the web."));
        return;
    }
    // The account is the server base directly followed by the document id, the form under which
    // sharing keys are stored.
    const QString key = CollaborationKeys::get(launch->server + launch->documentID);
    const auto url = webURL(*launch, model.pageID(), model.selection(), key);
    if (!url) {
        model.setErrorMessage(QStringLiteral("This document has no hosted web address."));
        return;
    }
    // An empty `open` falls back to the desktop's browser; a caller's function replaces it
    // entirely.
    const bool opened = open ? open(*url) : QDesktopServices::openUrl(*url);
    if (!opened)
        model.setErrorMessage(QStringLiteral("Couldn’t open your browser."));
}

} // namespace brevant
