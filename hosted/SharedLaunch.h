#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace brevant {

// One hosted document to open: its server, its id and which opening of it, with
// the page and the node to show first. Identity is server, document and instance.
struct SharedLaunch {
    QString server;
    QString documentID;
    QString instance;
    std::optional<QString> pageID;
    std::optional<QString> selectionID;
    // A document just created: once the canvas first shows it, its page is fitted
    // instead of all pages (a booklet opens on its cover). Not part of the stored form.
    bool newDocument = false;

    // A launch with a freshly generated instance when none is given.
    static SharedLaunch make(QString server, QString documentID, QString instance = {});

    bool operator==(const SharedLaunch& other) const
    {
        return server == other.server && documentID == other.documentID && instance == other.instance;
    }

    // The stored form; reading needs server, documentID and instance.
    QJsonObject toJson() const;
    static std::optional<SharedLaunch> fromJson(const QJsonObject& stored);

    // The configured server bases, in order (the first is the default), read from
    // "hosted-servers.json" among the resources.
    static QStringList servers();
    // The configured base whose host is the given one, else the first.
    static QString service(const std::optional<QString>& host);
    // The server this installation works with, chosen once by the configured
    // account host.
    static QString production();

    struct Link;
    // Reads a pasted sharing link; throws BrevantError.
    static Link parse(const QString& text);
};

struct SharedLaunch::Link {
    SharedLaunch launch;
    QString key;
};

// A UUID in its textual form, either case.
bool isUuidText(const QString& text);

size_t qHash(const SharedLaunch& launch, size_t seed = 0) noexcept;

} // namespace brevant

template <> struct std::hash<brevant::SharedLaunch> {
    size_t operator()(const brevant::SharedLaunch& launch) const noexcept { return brevant::qHash(launch); }
};
