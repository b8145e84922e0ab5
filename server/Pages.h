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

// The approval page for a code: the workspace's accounts and a new account whose
// name defaults to the login name of the server's user.
QByteArray devicePage(const QString& code, const QList<User>& accounts, const QString& defaultName);
QByteArray deviceMessagePage(const QString& title, const QString& message);

} // namespace brevant::server
