#pragma once
// Layered image files (PSD and PSB) to and from paint layers, and brush files (ABR and GBR)
// to brush presets, through the raster formats script ("rastrel-formats.js") run in a
// private script context made for each call.
#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace brevant::RastrelFormats {

// One layer, read or to be written. `image` is Format_RGBA8888_Premultiplied when read.
struct Layer {
    QString name;
    bool visible = false;
    double opacity = 1;
    QString blend = QStringLiteral("normal");
    bool locked = false;
    int x = 0;
    int y = 0;
    QImage image;
};

struct Document {
    int width = 0;
    int height = 0;
    QList<Layer> layers;
    QStringList warnings;
};

// How long a conversion's script may run before it is stopped.
constexpr double kReadSeconds = 60;
constexpr double kWriteSeconds = 120;

// Input limits, checked before anything is evaluated and again before a layer is made.
constexpr qint64 kMaxFileBytes = qint64(128) << 20;
constexpr qint64 kMaxImageBytes = 268435456; // width × height × 4
constexpr qint64 kMaxSidePsd = 30000;
constexpr qint64 kMaxSidePsb = 300000;

// The file's layers, bottom to top. Throws BrevantError with one sentence.
Document readPSD(const QByteArray& data, double timeLimit = kReadSeconds);

// The PSD (PSB past 30,000 pixels a side) file of a canvas: its flattened `composite` and
// its layers, bottom to top, each written canvas-sized with its corner at (x, y). The channels
// are un-premultiplied and packed here on the worker threads; the script writes the header,
// the layer records and their names around them. Throws BrevantError with one sentence.
QByteArray writePSD(int width, int height, const QImage& composite, const QList<Layer>& layers,
                    double timeLimit = kWriteSeconds);

// Brush presets in the brush file format (a tip's "alpha" as base64 text), decoded into
// brushes by the brush engine's own codec; the converter's notes beside them.
struct BrushLibrary {
    QList<QJsonObject> presets;
    QStringList warnings;
};

constexpr double kBrushSeconds = 60;
constexpr qint64 kMaxBrushFileBytes = qint64(128) << 20;
constexpr int kMaxTipSide = 2048;

// The presets of an ABR or GBR file, every one coloured "#203B30"; the built-in illustration
// set without warnings when there is no data. Throws BrevantError with one sentence.
BrushLibrary decodeBrushes(const std::optional<QByteArray>& data, double timeLimit = kBrushSeconds);

// The illustration set, made once on first use from any thread; empty if that failed.
const QList<QJsonObject>& illustration();

// The image's pixels as base64 text of straight RGBA bytes in sRGB, rows top to bottom.
// Throws BrevantError("Cannot read image pixels.").
QString raw(const QImage& image);

} // namespace brevant::RastrelFormats
