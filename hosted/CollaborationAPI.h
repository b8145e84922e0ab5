#pragma once

#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QtCore/qjsondocument.h>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace brevant {

// A reply of the hosted server whose status is not 2xx. Its description is the
// message alone: the server's "error" text, or "Connection failed.".
class CollaborationHTTPError : public std::exception {
public:
    CollaborationHTTPError(int status, QString message)
        : m_status(status), m_message(std::move(message)), m_utf8(m_message.toUtf8())
    {
    }
    int status() const noexcept { return m_status; }
    const QString& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    int m_status;
    QString m_message;
    QByteArray m_utf8;
};

// The network layer's own failure (offline, refused, time-out, cancelled), passed on
// with its own description.
class TransportError : public std::exception {
public:
    TransportError(QNetworkReply::NetworkError code, QString description)
        : m_code(code), m_description(std::move(description)), m_utf8(m_description.toUtf8())
    {
    }
    QNetworkReply::NetworkError code() const noexcept { return m_code; }
    const QString& description() const noexcept { return m_description; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QNetworkReply::NetworkError m_code;
    QString m_description;
    QByteArray m_utf8;
};

// A reply body that is not JSON (an empty body or an HTML page included), with the
// decoder's own description.
class ReplyDecodingError : public std::exception {
public:
    explicit ReplyDecodingError(QJsonParseError error)
        : m_error(error), m_description(error.errorString()), m_utf8(m_description.toUtf8())
    {
    }
    QJsonParseError::ParseError code() const noexcept { return m_error.error; }
    const QString& description() const noexcept { return m_description; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QJsonParseError m_error;
    QString m_description;
    QByteArray m_utf8;
};

// The text the user reads for any failure of the hosted client.
QString describeFailure(const std::exception& failure);
QString describeFailure(std::exception_ptr failure);

// Ends the work it is handed to: an in-flight request is aborted (it then fails
// with the transport's cancellation) and waits end early.
class Cancellation : public QObject {
    Q_OBJECT
public:
    void cancel();
    bool isCancelled() const { return m_cancelled; }
Q_SIGNALS:
    void cancelled();

private:
    bool m_cancelled = false;
};

namespace CollaborationAPI {

// One REST request to the hosted server below "api/" of the server base, on the
// main thread; resumes there. The result is the reply's top-level JSON object.
QCoro::Task<QJsonObject> request(QString server, QString path, QString method, QString token,
                                 std::optional<QJsonObject> body, std::shared_ptr<Cancellation> cancellation = {});
// The same with the body already written as JSON text, sent as it is.
QCoro::Task<QJsonObject> requestWritten(QString server, QString path, QString method, QString token, QByteArray body);

// A reply of which one string member is wanted as bytes, such as a file in Base64: read
// from the reply's own bytes, never made a QString. `text` holds the member's characters
// as Latin-1 (others "?") when it is a string, and `object` the rest of the reply (the
// member in it only when it is no string).
struct TextReply {
    QJsonObject object;
    std::optional<QByteArray> text;
};
// request() with the reply's member `key` taken out as a TextReply.
QCoro::Task<TextReply> requestText(QString server, QString path, QString method, QString token,
                                   std::optional<QJsonObject> body, QString key,
                                   std::shared_ptr<Cancellation> cancellation = {});

// Time-out of a request on the path, in milliseconds (asset transfers get longer).
int timeoutFor(const QString& path);

// The network request that request() sends: the URL below "api/" of the server base
// ("Invalid server URL." when none can be formed), its headers, time-out, TLS and
// redirect rules. For callers that send it with a network manager of their own thread.
QNetworkRequest networkRequest(const QString& server, const QString& path, const QString& token);
// The finished reply as request() hands it back: its top-level object, or the failure
// in request()'s order. A 401 of the production server reaches the unauthorized
// handler on the main thread.
QJsonObject decodeReply(QNetworkReply& reply, const QString& server, const QString& token);
// The same with the member `key` taken out.
TextReply decodeTextReply(QNetworkReply& reply, const QString& server, const QString& token, const QString& key);
// A 2xx reply's body as decodeTextReply takes it; none when it is no JSON object.
std::optional<TextReply> textReplyOf(QByteArray body, const QString& key);

// The TLS settings of requests and live connections to workspace servers: the
// system's certificate authorities, and the PEM file of authorities named by
// BREVANT_CA_CERTIFICATES (for a server whose certificate an organisation signed
// itself). Verification is never switched off.
QSslConfiguration sslConfiguration();

// Called on the main thread with the request's token when the production server
// answers 401; the workspace model installs it and signs out when the token is
// still its stored session token.
void setUnauthorizedHandler(std::function<void(const QString& token)> handler);

} // namespace CollaborationAPI
} // namespace brevant
