#pragma once
// The comment records the hosted server owns: threads pinned to a page point, their
// messages, anchors and authors. Decoding is strict: a required key missing or of
// the wrong kind fails the record and every record holding it.
#include <QJsonObject>
#include <QList>
#include <QPointF>
#include <QString>
#include <optional>

namespace brevant {

struct CommentAuthor {
    QString id;
    QString name;
    std::optional<bool> guest;

    bool operator==(const CommentAuthor&) const = default;
    static std::optional<CommentAuthor> decode(const QJsonObject& object);
    QJsonObject toJson() const;
};

struct CommentAnchor {
    QString page;
    double x = 0;
    double y = 0;
    std::optional<QString> node;
    std::optional<double> u;
    std::optional<double> v;

    bool operator==(const CommentAnchor&) const = default;
    static std::optional<CommentAnchor> decode(const QJsonObject& object);
    // None when a coordinate is not finite: JSON cannot carry it.
    std::optional<QJsonObject> toJson() const;

    // Where the pin stands today: inside its node's frame while the node is there on
    // the anchor's page, else the stored point.
    QPointF point(const QJsonObject& document) const;
    // An anchor at the page point, attached to the node when it is usable there.
    static CommentAnchor make(const QJsonObject& document, const QString& page, QPointF point,
                              const std::optional<QString>& nodeID);
};

struct CommentMessage {
    QString id;
    CommentAuthor author;
    QString body;
    double created = 0;
    std::optional<double> edited;
    std::optional<bool> deleted;
    std::optional<CommentAuthor> recipient;
    std::optional<qint64> version;

    bool operator==(const CommentMessage&) const = default;
    static std::optional<CommentMessage> decode(const QJsonObject& object);
    QJsonObject toJson() const;
};

struct CommentThread {
    QString id;
    CommentAnchor anchor;
    CommentAuthor author;
    double created = 0;
    double updated = 0;
    qint64 version = 0;
    bool resolved = false;
    QList<CommentMessage> messages;

    bool operator==(const CommentThread&) const = default;
    static std::optional<CommentThread> decode(const QJsonObject& object);
    QJsonObject toJson() const;
};

// A JSON integer: a finite whole number within ±2^53.
std::optional<qint64> commentInteger(const QJsonValue& value);

} // namespace brevant
