/*
 * Builds the small HTML pages the server shows in a browser, as UTF-8 bytes. Every page passes
 * through pageHtml, which escapes the title but inserts the body as it is. Whoever builds a body
 * therefore escapes each outside value in it with htmlEscaped. The device and invitation pages
 * share accountForm, which carries their code or token back to the server in a hidden field.
 */
#include "server/Pages.h"

namespace brevant::server {

QString htmlEscaped(const QString& text)
{
    // toHtmlEscaped handles angle brackets, ampersands and double quotes but leaves the
    // apostrophe. It is replaced afterwards, because the ampersand of its entity would otherwise
    // be escaped a second time.
    return text.toHtmlEscaped().replace(QLatin1Char('\''), QStringLiteral("&#39;"));
}

// The title is plain text and is used twice, as the window title and as the heading. bodyHtml must
// be finished HTML, as nothing in it is escaped here.
QByteArray pageHtml(const QString& title, const QString& bodyHtml)
{
    return (QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\">"
                           "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
                           "<title>")
            + htmlEscaped(title)
            + QStringLiteral("</title><style>body{font-family:sans-serif;max-width:36em;"
                             "margin:3em auto;padding:0 1em;line-height:1.5}"
                             ".code{font-size:2em;letter-spacing:.15em;font-weight:bold}</style>"
                             "</head><body><h1>")
            + htmlEscaped(title) + QStringLiteral("</h1>") + bodyHtml + QStringLiteral("</body></html>"))
        .toUtf8();
}

// The name is compared exactly, letter case included.
QByteArray staticPage(const QString& name)
{
    if (name == QStringLiteral("support.html")) {
        return pageHtml(QStringLiteral("Vesk Support"),
                        QStringLiteral("<p>This is a local Vesk workspace running on this "
                                       "computer. Its documents and accounts are kept in its data "
                                       "folder; ask the person who runs it for help.</p>"));
    }
    if (name == QStringLiteral("privacy.html")) {
        return pageHtml(QStringLiteral("Privacy"),
                        QStringLiteral("<p>This local workspace keeps accounts, sign-in sessions "
                                       "and documents only in its own data folder on this computer. "
                                       "It sends nothing elsewhere.</p>"));
    }
    if (name == QStringLiteral("connections")) {
        return pageHtml(QStringLiteral("Connected apps"),
                        QStringLiteral("<p>No AI apps are connected to this local workspace.</p>"));
    }
    // An unknown name gives an empty array, which a caller can tell from a page because a page is
    // never empty.
    return {};
}

QByteArray editorPage(const QString& documentId)
{
    // The id is escaped because it is placed inside the body's markup; the page only names the
    // document and holds no link to it.
    return pageHtml(QStringLiteral("Open in Vesk"),
                    QStringLiteral("<p>The document <code>") + htmlEscaped(documentId)
                        + QStringLiteral("</code> opens in the Vesk desktop application. "
                                         "Open it there from the workspace's home.</p>"));
}

namespace {

// A form posting to the page's own path: the page's hidden value, the action, and an
// account name and password.
QString accountForm(const QString& target, const QString& hiddenName, const QString& hiddenValue, const QString& action,
                    const QString& legend, const QString& passwordUse, const QString& button)
{
    // Only the hidden value is escaped. The target, field name, action, legend, password use and
    // button text go in raw, so they must stay fixed text from this code. The target is a relative
    // address: the browser replaces the last part of the page's path with it, so "device" on a
    // page at /x/device posts to /x/device.
    return QStringLiteral("<form method=\"post\" action=\"") + target + QStringLiteral("\">")
           + QStringLiteral("<input type=\"hidden\" name=\"") + hiddenName + QStringLiteral("\" value=\"")
           + htmlEscaped(hiddenValue) + QStringLiteral("\">")
           + QStringLiteral("<input type=\"hidden\" name=\"action\" value=\"") + action
           + QStringLiteral("\"><fieldset><legend>") + legend
           + QStringLiteral("</legend><p><label>Account name <input name=\"name\" maxlength=\"80\" required "
                            "autocomplete=\"username\"></label></p><p><label>Password <input "
                            "type=\"password\" name=\"password\" required autocomplete=\"")
           + passwordUse + QStringLiteral("\"></label></p><p><button type=\"submit\">") + button
           + QStringLiteral("</button></p></fieldset></form>");
}

} // namespace

QByteArray devicePage(const QString& code)
{
    // Fixes the target and the hidden code for both forms, so that they differ only in action,
    // wording and password use.
    const auto form = [&](const QString& action, const QString& legend, const QString& passwordUse,
                          const QString& button) {
        return accountForm(QStringLiteral("device"), QStringLiteral("code"), code, action, legend, passwordUse, button);
    };
    // Both forms post to the same path with the same code, and the hidden action, "sign-in" or
    // "create", tells them apart. "current-password" lets the browser fill in a saved password,
    // while "new-password" lets it offer a fresh one. The code is escaped here for display and
    // again, separately, by accountForm for the hidden field.
    const QString body = QStringLiteral("<p>Check that this code is the one shown in Vesk:</p><p class=\"code\">")
                         + htmlEscaped(code) + QStringLiteral("</p>")
                         + form(QStringLiteral("sign-in"), QStringLiteral("Sign in"),
                                QStringLiteral("current-password"), QStringLiteral("Sign in and approve"))
                         + form(QStringLiteral("create"), QStringLiteral("Or create an account"),
                                QStringLiteral("new-password"), QStringLiteral("Create account and approve"));
    return pageHtml(QStringLiteral("Approve sign-in"), body);
}

QByteArray invitationPage(const QString& token, const QString& title, const QString& roleVerb)
{
    const auto form = [&](const QString& action, const QString& legend, const QString& passwordUse,
                          const QString& button) {
        return accountForm(QStringLiteral("invitation"), QStringLiteral("token"), token, action, legend, passwordUse,
                           button);
    };
    // roleVerb has to complete the sentence "where you can ...", so it is a verb such as "edit"
    // rather than a role name. The token is not displayed; it travels only in the hidden field of
    // each form.
    const QString body = QStringLiteral("<p>You were invited to <strong>") + htmlEscaped(title)
                         + QStringLiteral("</strong>, where you can ") + htmlEscaped(roleVerb) + QStringLiteral(".</p>")
                         + form(QStringLiteral("sign-in"), QStringLiteral("Sign in"),
                                QStringLiteral("current-password"), QStringLiteral("Sign in and accept"))
                         + form(QStringLiteral("create"), QStringLiteral("Or create an account"),
                                QStringLiteral("new-password"), QStringLiteral("Create account and accept"));
    return pageHtml(QStringLiteral("Invitation"), body);
}

QByteArray deviceMessagePage(const QString& title, const QString& message)
{
    // The message is plain text in a single paragraph: markup in it shows as typed, and line
    // breaks collapse to spaces in the browser.
    return pageHtml(title, QStringLiteral("<p>") + htmlEscaped(message) + QStringLiteral("</p>"));
}

} // namespace brevant::server
