#pragma once
// The real brevant-server run as a child on a free loopback port, with helpers
// that speak to it as the application does.
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QWebSocket>
#include <memory>
#include <optional>

struct HttpReply {
    int status = 0;
    QByteArray contentType;
    QByteArray raw;
    QJsonObject body;
    bool isObject = false;
};

class ServerProcess {
public:
    // A fresh data folder unless one is given (to restart on the same data).
    explicit ServerProcess(const QString& dataDir = {});
    ~ServerProcess();

    // On a free port unless one is given (to restart where clients look for it).
    bool start(quint16 port = 0);
    // Ends the process at once, as a crash would.
    void kill();

    QString dataDir() const { return dataDir_; }
    QString base() const { return base_; }
    QString liveUrl() const;

    // A request below api/, as the client sends it: JSON content type always,
    // Bearer only with a token.
    HttpReply api(const QByteArray& method, const QString& path, const QString& token = {},
                  const std::optional<QByteArray>& body = std::nullopt);
    HttpReply api(const QByteArray& method, const QString& path, const QString& token, const QJsonObject& body);
    // Any address below the base, optionally with a form body.
    HttpReply page(const QByteArray& method, const QString& path, const QByteArray& form = {},
                   const QList<std::pair<QByteArray, QByteArray>>& headers = {});

    // Device sign-in approved as a new account with the given name; returns the token.
    QString signIn(const QString& name);
    // The user id behind a token.
    QString userId(const QString& token);
    // A new document owned by the token's user.
    QString createDocument(const QString& token, const QJsonObject& nodes = {});

private:
    std::unique_ptr<QTemporaryDir> ownDir_;
    QString dataDir_;
    QProcess process_;
    QString base_;
};

// One live socket with the frames it has received.
class LiveClient {
public:
    explicit LiveClient(const QString& url);
    ~LiveClient();
    bool connected() const { return connected_; }

    void send(const QJsonObject& frame);
    void hello(const QString& token, const QString& documentId, const QString& actor);
    // The first not yet taken frame of the type, waiting up to the time-out.
    std::optional<QJsonObject> take(const QString& type, int timeoutMs = 3000);
    // True when no frame of the type arrives within the time.
    bool quiet(const QString& type, int ms = 250);
    // The close code the server ended the socket with (-1 while open).
    int waitClosed(int timeoutMs = 3000);
    void close();

private:
    QWebSocket socket_;
    QList<QJsonObject> frames_;
    bool connected_ = false;
    bool closed_ = false;
};

QJsonObject editFrame(const QString& opId, const QString& actor, qint64 base, const QString& node, const QString& key,
                      const QJsonValue& value);
