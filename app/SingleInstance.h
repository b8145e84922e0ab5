#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class QLocalServer;
class QLocalSocket;

namespace brevant {

// One running application per user: a later start hands its links to the running
// process over a local socket that only the same user can reach, and ends. Both
// ends check the other's user; the receiver passes on only app links to the
// production server that name a UUID document.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // Listens under `name` (a socket path) once listen() is called.
    explicit SingleInstance(QString name = defaultName(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // This user's socket: in the user's runtime folder when there is one.
    static QString defaultName();

    // Hands the links to this user's running process under `name`; whether it took them.
    static bool forward(const QString& name, const QStringList& links, int timeoutMs = 3000);
    // Asks this user's running process under `name` to bring its window forward (a
    // start without a link); whether it took the request.
    static bool show(const QString& name, int timeoutMs = 3000);

    // A handoff's bytes as far as they have arrived: once the empty line that ends its
    // links is there, the links that may be opened (at most 32, in their order); none
    // while more is to come.
    static std::optional<QStringList> readHandoff(const QByteArray& bytes);

    // Becomes the user's running process; false when another one already listens.
    bool listen();

Q_SIGNALS:
    // Links another start of the application handed over, in their order; empty when
    // it brought none that may be opened.
    void linksReceived(const QStringList& links);
    // Another start asked for the window, after the links it brought.
    void showRequested();

private:
    static bool handOver(const QString& name, const QByteArray& message, int timeoutMs);
    void take(QLocalSocket* socket);

    QString m_name;
    QLocalServer* m_server = nullptr;
};

} // namespace brevant
