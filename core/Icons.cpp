/*
 * Looks a symbol up in a table loaded once, reads the SVG file it names, recolours the SVG as text
 * and renders it to pixels. Both icon and image go through svgOf for the source and drawnImage for
 * the rendering; icon repeats the rendering per size and state, while image draws once in the
 * caller's colour. An unknown symbol or an unreadable SVG ends as an empty result.
 */
#include "core/Icons.h"

#include "core/Resource.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPalette>
#include <QPixmap>

namespace brevant::Icons {

namespace {

const QHash<QString, QString>& table()
{
    static const QHash<QString, QString> loaded = [] {
        QHash<QString, QString> result;
        QFile file(Resource::path(QStringLiteral("icons/symbols.json")));
        // A table that can't be opened or isn't a JSON object leaves the hash empty, so each
        // lookup then finds nothing.
        if (file.open(QIODevice::ReadOnly)) {
            const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
            for (auto it = object.begin(); it != object.end(); ++it)
                if (it->isString())
                    result.insert(it.key(), it->toString());
        }
        return result;
    }();
    return loaded;
}

// The set draws with "currentColor"; a widget icon needs a concrete colour.
QImage drawnImage(const QByteArray& svg, const QColor& colour, int size)
{
    QByteArray coloured = svg;
    // The colour goes in before rendering as "#rrggbb", which carries no alpha.
    coloured.replace("currentColor", colour.name(QColor::HexRgb).toLatin1());
    // The buffer reads from coloured itself, so that array must outlive the reader.
    QBuffer buffer(&coloured);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "svg");
    reader.setScaledSize(QSize(size, size));
    return reader.read();
}

QPixmap drawn(const QByteArray& svg, const QColor& colour, int size)
{
    return QPixmap::fromImage(drawnImage(svg, colour, size));
}

std::optional<QByteArray> svgOf(const QString& symbol)
{
    const std::optional<QString> file = path(symbol);
    if (!file)
        return std::nullopt;
    QFile source(*file);
    if (!source.open(QIODevice::ReadOnly))
        return std::nullopt;
    return source.readAll();
}

} // namespace

QStringList symbols()
{
    QStringList names = table().keys();
    // A hash hands out its keys in no fixed order.
    names.sort();
    return names;
}

std::optional<QString> path(const QString& symbol)
{
    const auto it = table().constFind(symbol);
    if (it == table().constEnd())
        return std::nullopt;
    // Built from the folder rather than with Resource::path, which would abort on a missing SVG;
    // svgOf meets the failure when it opens the file.
    return Resource::folder() + QStringLiteral("/icons/") + *it + QStringLiteral(".svg");
}

QIcon icon(const QString& symbol)
{
    const std::optional<QByteArray> source = svgOf(symbol);
    if (!source)
        return {};
    const QByteArray& svg = *source;
    const QPalette palette = QGuiApplication::palette();
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QIcon result;
    for (const int size : {16, 20, 24, 32}) {
        // Rendered in device pixels, then marked with the ratio: at 1.5 the 16 size is drawn 24
        // pixels wide and still counts as 16.
        const int pixels = qRound(size * ratio);
        QPixmap normal = drawn(svg, palette.color(QPalette::Active, QPalette::WindowText), pixels);
        QPixmap disabled = drawn(svg, palette.color(QPalette::Disabled, QPalette::WindowText), pixels);
        normal.setDevicePixelRatio(ratio);
        disabled.setDevicePixelRatio(ratio);
        result.addPixmap(normal, QIcon::Normal);
        result.addPixmap(disabled, QIcon::Disabled);
    }
    return result;
}

QImage image(const QString& symbol, const QColor& colour, int pixels, double strokeWidth)
{
    std::optional<QByteArray> svg = svgOf(symbol);
    if (!svg)
        return {};
    // Only lines written exactly as stroke-width="2" change; 1.5 turns them into
    // stroke-width="1.5".
    if (strokeWidth > 0)
        svg->replace("stroke-width=\"2\"", "stroke-width=\"" + QByteArray::number(strokeWidth) + '"');
    return drawnImage(*svg, colour, pixels);
}

} // namespace brevant::Icons
