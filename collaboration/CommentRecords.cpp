#include "collaboration/CommentRecords.h"

#include "core/NodeAccess.h"

#include <QJsonArray>
#include <cmath>
#include <numbers>

namespace brevant {

namespace {

constexpr double kLargestWhole = 9007199254740992.0; // 2^53

bool absent(const QJsonValue& value) { return value.isUndefined() || value.isNull(); }

// Each reader returns false when the key is there with the wrong kind (or, when
// required, missing); an optional key absent or null leaves the field absent.
bool readText(const QJsonObject& object, QLatin1StringView key, QString* out)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return false;
    *out = value.toString();
    return true;
}

bool readNumber(const QJsonObject& object, QLatin1StringView key, double* out)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return false;
    *out = value.toDouble();
    return true;
}

template <typename T, typename Read>
bool readOptional(const QJsonObject& object, QLatin1StringView key, std::optional<T>* out, Read read)
{
    const QJsonValue value = object.value(key);
    if (absent(value))
        return true;
    std::optional<T> read_ = read(value);
    if (!read_)
        return false;
    *out = std::move(read_);
    return true;
}

std::optional<double> asNumber(const QJsonValue& value)
{
    return value.isDouble() ? std::optional<double>(value.toDouble()) : std::nullopt;
}

std::optional<bool> asFlag(const QJsonValue& value)
{
    return value.isBool() ? std::optional<bool>(value.toBool()) : std::nullopt;
}

std::optional<QString> asText(const QJsonValue& value)
{
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

std::optional<CommentAuthor> asAuthor(const QJsonValue& value)
{
    return value.isObject() ? CommentAuthor::decode(value.toObject()) : std::nullopt;
}

// A node usable for an anchor on the page: there, live and on that page.
std::optional<QJsonObject> nodeOnPage(const QJsonObject& document, const std::optional<QString>& id,
                                      const QString& page)
{
    if (!id)
        return std::nullopt;
    const auto it = document.constFind(*id);
    if (it == document.constEnd() || !it->isObject())
        return std::nullopt;
    const QJsonObject node = it->toObject();
    if (flag(node, QLatin1StringView("deleted")) || text(node, QLatin1StringView("page")) != page)
        return std::nullopt;
    return node;
}

double fraction(double value)
{
    // A value below 0, or not a number, becomes 0.
    if (!(value > 0))
        return 0;
    return value > 1 ? 1 : value;
}

} // namespace

std::optional<qint64> commentInteger(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::floor(number) != number || std::fabs(number) > kLargestWhole)
        return std::nullopt;
    return static_cast<qint64>(number);
}

std::optional<CommentAuthor> CommentAuthor::decode(const QJsonObject& object)
{
    CommentAuthor author;
    if (!readText(object, QLatin1StringView("id"), &author.id)
        || !readText(object, QLatin1StringView("name"), &author.name)
        || !readOptional(object, QLatin1StringView("guest"), &author.guest, asFlag))
        return std::nullopt;
    return author;
}

QJsonObject CommentAuthor::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}};
    if (guest)
        object.insert(QStringLiteral("guest"), *guest);
    return object;
}

std::optional<CommentAnchor> CommentAnchor::decode(const QJsonObject& object)
{
    CommentAnchor anchor;
    if (!readText(object, QLatin1StringView("page"), &anchor.page)
        || !readNumber(object, QLatin1StringView("x"), &anchor.x)
        || !readNumber(object, QLatin1StringView("y"), &anchor.y)
        || !readOptional(object, QLatin1StringView("node"), &anchor.node, asText)
        || !readOptional(object, QLatin1StringView("u"), &anchor.u, asNumber)
        || !readOptional(object, QLatin1StringView("v"), &anchor.v, asNumber))
        return std::nullopt;
    return anchor;
}

std::optional<QJsonObject> CommentAnchor::toJson() const
{
    if (!std::isfinite(x) || !std::isfinite(y) || (u && !std::isfinite(*u)) || (v && !std::isfinite(*v)))
        return std::nullopt;
    QJsonObject object{{QStringLiteral("page"), page}, {QStringLiteral("x"), x}, {QStringLiteral("y"), y}};
    if (node)
        object.insert(QStringLiteral("node"), *node);
    if (u)
        object.insert(QStringLiteral("u"), *u);
    if (v)
        object.insert(QStringLiteral("v"), *v);
    return object;
}

QPointF CommentAnchor::point(const QJsonObject& document) const
{
    const auto found = nodeOnPage(document, node, page);
    if (!found || !u || !v)
        return {x, y};
    const double x0 = number(*found, QLatin1StringView("x"), 0);
    const double y0 = number(*found, QLatin1StringView("y"), 0);
    const double w = number(*found, QLatin1StringView("width"), 0);
    const double h = number(*found, QLatin1StringView("height"), 0);
    const double a = number(*found, QLatin1StringView("rotation"), 0) * std::numbers::pi / 180;
    // Fractions from the server are held to the frame, and a node too large to place
    // a pin in leaves it at its stored point.
    const double dx = (fraction(*u) - 0.5) * w;
    const double dy = (fraction(*v) - 0.5) * h;
    const QPointF turned(x0 + w / 2 + dx * std::cos(a) - dy * std::sin(a),
                         y0 + h / 2 + dx * std::sin(a) + dy * std::cos(a));
    if (!std::isfinite(turned.x()) || !std::isfinite(turned.y()))
        return {x, y};
    return turned;
}

CommentAnchor CommentAnchor::make(const QJsonObject& document, const QString& page, QPointF point,
                                  const std::optional<QString>& nodeID)
{
    CommentAnchor anchor{page, point.x(), point.y(), std::nullopt, std::nullopt, std::nullopt};
    const auto found = nodeOnPage(document, nodeID, page);
    if (!found)
        return anchor;
    const double w = number(*found, QLatin1StringView("width"), 0);
    const double h = number(*found, QLatin1StringView("height"), 0);
    if (!(w > 0) || !(h > 0))
        return anchor;
    const double x0 = number(*found, QLatin1StringView("x"), 0);
    const double y0 = number(*found, QLatin1StringView("y"), 0);
    const double a = -number(*found, QLatin1StringView("rotation"), 0) * std::numbers::pi / 180;
    const double dx = point.x() - (x0 + w / 2);
    const double dy = point.y() - (y0 + h / 2);
    const double lx = dx * std::cos(a) - dy * std::sin(a);
    const double ly = dx * std::sin(a) + dy * std::cos(a);
    anchor.node = nodeID;
    anchor.u = fraction((lx + w / 2) / w);
    anchor.v = fraction((ly + h / 2) / h);
    return anchor;
}

std::optional<CommentMessage> CommentMessage::decode(const QJsonObject& object)
{
    CommentMessage message;
    const QJsonValue author = object.value(QLatin1StringView("author"));
    if (!readText(object, QLatin1StringView("id"), &message.id) || !author.isObject()
        || !readText(object, QLatin1StringView("body"), &message.body)
        || !readNumber(object, QLatin1StringView("created"), &message.created)
        || !readOptional(object, QLatin1StringView("edited"), &message.edited, asNumber)
        || !readOptional(object, QLatin1StringView("deleted"), &message.deleted, asFlag)
        || !readOptional(object, QLatin1StringView("recipient"), &message.recipient, asAuthor)
        || !readOptional(object, QLatin1StringView("version"), &message.version, commentInteger))
        return std::nullopt;
    auto decodedAuthor = CommentAuthor::decode(author.toObject());
    if (!decodedAuthor)
        return std::nullopt;
    message.author = std::move(*decodedAuthor);
    return message;
}

QJsonObject CommentMessage::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("author"), author.toJson()},
                       {QStringLiteral("body"), body},
                       {QStringLiteral("created"), created}};
    if (edited)
        object.insert(QStringLiteral("edited"), *edited);
    if (deleted)
        object.insert(QStringLiteral("deleted"), *deleted);
    if (recipient)
        object.insert(QStringLiteral("recipient"), recipient->toJson());
    if (version)
        object.insert(QStringLiteral("version"), *version);
    return object;
}

std::optional<CommentThread> CommentThread::decode(const QJsonObject& object)
{
    CommentThread thread;
    const QJsonValue anchor = object.value(QLatin1StringView("anchor"));
    const QJsonValue author = object.value(QLatin1StringView("author"));
    const QJsonValue resolved = object.value(QLatin1StringView("resolved"));
    const QJsonValue messages = object.value(QLatin1StringView("messages"));
    const auto version = commentInteger(object.value(QLatin1StringView("version")));
    if (!readText(object, QLatin1StringView("id"), &thread.id) || !anchor.isObject() || !author.isObject()
        || !readNumber(object, QLatin1StringView("created"), &thread.created)
        || !readNumber(object, QLatin1StringView("updated"), &thread.updated) || !version || !resolved.isBool()
        || !messages.isArray())
        return std::nullopt;
    auto decodedAnchor = CommentAnchor::decode(anchor.toObject());
    auto decodedAuthor = CommentAuthor::decode(author.toObject());
    if (!decodedAnchor || !decodedAuthor)
        return std::nullopt;
    thread.anchor = std::move(*decodedAnchor);
    thread.author = std::move(*decodedAuthor);
    thread.version = *version;
    thread.resolved = resolved.toBool();
    const QJsonArray list = messages.toArray();
    thread.messages.reserve(list.size());
    for (const QJsonValue& value : list) {
        auto message = value.isObject() ? CommentMessage::decode(value.toObject()) : std::nullopt;
        if (!message)
            return std::nullopt;
        thread.messages.append(std::move(*message));
    }
    return thread;
}

QJsonObject CommentThread::toJson() const
{
    QJsonArray list;
    for (const CommentMessage& message : messages)
        list.append(message.toJson());
    return {{QStringLiteral("id"), id},
            {QStringLiteral("anchor"), anchor.toJson().value_or(QJsonObject())},
            {QStringLiteral("author"), author.toJson()},
            {QStringLiteral("created"), created},
            {QStringLiteral("updated"), updated},
            {QStringLiteral("version"), version},
            {QStringLiteral("resolved"), resolved},
            {QStringLiteral("messages"), list}};
}

} // namespace brevant
