#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace brevant {

// The brush values and their JSON form, the brush file format. They sit below the
// brush engine because the model publishes the current brush and the raster session
// reads brush files; what brushes do lives in brushes/.

// A bitmap tip: one 8-bit coverage byte a pixel, row after row.
struct BrushTip {
    int width = 0;
    int height = 0;
    QByteArray alpha;

    // Whether the tip may be painted or traced: 1 to 2,048 pixels a side and exactly one
    // byte a pixel. Decoding keeps a tip as it came, so every consumer asks this first.
    bool usable() const;

    friend bool operator==(const BrushTip&, const BrushTip&) = default;
};

// The outline of a tip's mask in the unit square centred on (0, 0), sampled on at most
// 96 × 96 cells (a cell is solid above 32), each boundary side its own segment; the
// circle inscribed in the square without a usable tip or without a solid cell.
QPainterPath tipOutline(const std::optional<BrushTip>& tip);

// One varying quantity of a brush's dynamics. A control other than the listed names
// (letter case counts) yields the constant 1, as "off" does.
struct BrushDynamicChannel {
    QString control = QStringLiteral("off");
    double steps = 25;
    double jitter = 0;
    double minimum = 0;

    friend bool operator==(const BrushDynamicChannel&, const BrushDynamicChannel&) = default;
};

// The per-dab variation of a brush.
struct BrushDynamics {
    struct Colour {
        BrushDynamicChannel foregroundBackground;
        double hue = 0;
        double saturation = 0;
        double brightness = 0;
        double purity = 0;
        bool perTip = true;
        QString background = QStringLiteral("#FFFFFF");

        friend bool operator==(const Colour&, const Colour&) = default;
    };
    struct Pose {
        bool overrideAngle = false;
        bool overrideTiltX = false;
        bool overrideTiltY = false;
        bool overridePressure = false;
        double pressure = 1;
        double tiltX = 0;
        double tiltY = 0;
        double angle = 0;

        friend bool operator==(const Pose&, const Pose&) = default;
    };
    // A texture is always written whole: its members have no defaults of meaning.
    struct Texture {
        BrushTip tip;
        double scale = 0;
        double depth = 0;
        double brightness = 0;
        double contrast = 0;
        bool invert = false;
        bool textureEachTip = false;
        QString blendMode;
        BrushDynamicChannel depthDynamics;

        friend bool operator==(const Texture&, const Texture&) = default;
    };
    struct Dual {
        struct Shape {
            double size = 0;
            double angle = 0;
            double roundness = 0;
            double hardness = 0;

            friend bool operator==(const Shape&, const Shape&) = default;
        };
        Shape shape;
        std::optional<BrushTip> tip;
        bool flip = false;
        bool useScatter = false;
        bool bothAxes = false;
        double spacing = 0;
        double count = 0;
        QString blendMode;
        BrushDynamicChannel scatterDynamics;
        BrushDynamicChannel countDynamics;

        friend bool operator==(const Dual&, const Dual&) = default;
    };

    BrushDynamicChannel size;
    BrushDynamicChannel angle;
    BrushDynamicChannel roundness;
    BrushDynamicChannel opacity;
    BrushDynamicChannel flow;
    BrushDynamicChannel scatter;
    BrushDynamicChannel countDynamics;
    double count = 1;
    bool bothAxes = false;
    bool flipX = false;
    bool flipY = false;
    double tiltScale = 1;
    bool projection = false;
    Colour color;
    Pose pose;
    bool noise = false;
    bool wetEdges = false;
    bool buildUp = false;
    std::optional<Texture> texture;
    std::optional<Dual> dual;

    // The tilt the raster surface gives input without one: 45 when a channel in use is
    // driven by "pen tilt", else 0. The pose overrides do not count.
    double pointerTilt() const;

    friend bool operator==(const BrushDynamics&, const BrushDynamics&) = default;
};

// The index of a dab shader blend mode name, by exact text; 0 ("multiply") for any
// other text, the empty one included.
int blendModeIndex(const QString& name);

// A brush of the pencil tool and of the raster session; the default is "Studio Ink".
struct BrushSettings {
    std::optional<quint32> seed;
    std::optional<double> response;
    std::optional<double> followSize;
    std::optional<QString> medium;
    std::optional<BrushTip> tip;
    std::optional<BrushDynamics> dynamics;
    std::optional<double> opacity;
    QString id = QStringLiteral("ink");
    QString name = QStringLiteral("Studio Ink");
    QString color = QStringLiteral("#203B30");
    double size = 12;
    double pressure = 0.85;
    double roundness = 1;
    double angle = 0;
    double taper = 0.12;
    double stabilize = 0.2;
    double hardness = 1;
    double spacing = 0.15;
    double flow = 1;

    // The built-in brushes, made once: the raster ones, then the vector ones (the
    // raster ones but "soft", then the natural media), and the ids of those media.
    static const QList<BrushSettings>& presets();
    static const QList<BrushSettings>& vectorPresets();
    static const QStringList& vectorMedia();
    // "Studio Ink", the brush a new document starts with.
    static BrushSettings studioInk();

    // The texture, dual-tip and option values of the raster dab shader, in five groups
    // of four: texture, options, dual, dual options, misc.
    std::array<float, 20> fx() const;

    friend bool operator==(const BrushSettings&, const BrushSettings&) = default;
};

// One pointer sample of a freehand stroke, in the caller's drawing coordinates.
struct BrushSample {
    QPointF point;
    double pressure = 1;
    double tiltX = 0;
    double tiltY = 0;
    double time = 0; // seconds; 0 when the event gave none
    std::optional<double> rotation;
    std::optional<double> wheel;
    std::optional<qint64> estimate; // carried along, never read by the brush engine
    friend bool operator==(const BrushSample&, const BrushSample&) = default;
};

// The brush JSON codec, pure and callable from any thread. Decoding needs every required
// key with its exact JSON type (integral where the value is an integer, finite numbers);
// an absent or null optional key gives none, unknown keys are ignored and nothing is
// clamped. Encoding writes the optional keys that hold a value; it throws BrevantError
// on a number that is not finite, which JSON cannot hold.
std::optional<BrushSettings> brushFromJson(const QJsonValue& value);
QJsonObject brushJson(const BrushSettings& brush);

struct DecodedBrushes {
    QList<BrushSettings> brushes;
    int skipped = 0; // elements that are no brush
};
// Decodes each element on its own, so one broken brush loses only itself.
DecodedBrushes brushesFromJson(const QJsonArray& array);
// A list of brushes as JSON text, what brushesFromJson(QJsonDocument::fromJson(text).array())
// gives with the tips decoded from the text in place; none when the text is no JSON (`error`
// tells why) or no array.
std::optional<DecodedBrushes> brushListFromJson(QByteArray text, QJsonParseError* error = nullptr);
// The text QJsonDocument(a QJsonArray of brushJson of each brush).toJson(QJsonDocument::Compact)
// gives, with the tips' Base64 written straight into it; throws as brushJson does.
QByteArray brushListJson(const QList<BrushSettings>& brushes);

// The user's brush library file, written only by the brush library store and read by it
// and by the raster session.
QString brushLibraryPath();

// A library file larger than this is not read: 128 MiB of tips as Base64 fit well below it.
constexpr qint64 kMaxBrushLibraryFileBytes = qint64(192) << 20;

struct BrushLibraryRead {
    enum class State { missing, read, unreadable, notAList, tooLarge };
    QList<BrushSettings> brushes;
    int skipped = 0; // elements of the list that are no brush
    State state = State::missing;
};
// The brushes of a library file, each element decoded on its own. Any thread.
BrushLibraryRead readBrushLibrary(const QString& path);

std::optional<BrushSample> sampleFromJson(const QJsonValue& value);
QJsonObject sampleJson(const BrushSample& sample);

} // namespace brevant
