#pragma once
// The server's own HTML pages: small static pages for the links the application
// builds, and the device sign-in approval page (plain forms, no script).
#include "server/Storage.h"

#include <QByteArray>
#include <QString>

namespace brevant::server {

QString htmlEscaped(const QString& text);
QByteArray pageHtml(const QString& title, const QString& bodyHtml);

// The pages at fixed addresses below the base; empty when the name is not one.
QByteArray staticPage(const QString& name);
QByteArray editorPage(const QString& documentId);

// The approval page for a code: signing in to an account with its name and password,
// or creating one with a password. It names no account.
QByteArray devicePage(const QString& code);
// The page of a personal invitation: the document's title and the role, with the
// forms to accept it by signing in or by creating an account.
QByteArray invitationPage(const QString& token, const QString& title, const QString& roleVerb);
QByteArray deviceMessagePage(const QString& title, const QString& message);

} // namespace brevant::server
