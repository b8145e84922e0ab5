#pragma once
// The comment records the hosted server owns: threads pinned to a page point, their
// messages, anchors and authors. Decoding is strict: a required key missing or of
// the wrong kind fails the record and every record holding it.
#include <QByteArrayView>
#include <QJsonObject>
#include <QList>
#include <QPointF>
#include <QString>
#include <optional>
#include <utility>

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
    // The thread whose JSON text starts at `at` (after white space), read straight from
    // the text as decode reads it once parsed, and one past its end. None whenever this
    // reading is unsure (escaped keys, a key twice, numbers it does not read as Qt
    // does, any record decode refuses): the caller then decodes the parsed value.
    static std::optional<std::pair<CommentThread, qsizetype>> read(QByteArrayView text, qsizetype at);
    QJsonObject toJson() const;
};

// The threads of the JSON array whose text starts at `at`, as snapshot decoding keeps
// them: an element that is no thread left out, the others in order. Elements the direct
// reading is unsure of are parsed and decoded one by one. None when the text is not
// such an array as far as this reading goes. Meant for text Qt parsed before. `end`,
// when given, gets one past the array.
std::optional<QList<CommentThread>> readCommentThreads(QByteArrayView text, qsizetype at, qsizetype* end = nullptr);

// A JSON integer: a finite whole number within ±2^53.
std::optional<qint64> commentInteger(const QJsonValue& value);

} // namespace brevant
