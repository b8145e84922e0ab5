#pragma once

#include <array>
#include <optional>

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

class QPainter;

namespace brevant {

class ScriptContext;

// The 3D extrusion layer effect: a band of flat side faces drawn behind a rectangle,
// ellipse or closed path. The faces come from the script function `extrusionFaces`
// ("corners.js" with "vector.js"), run in one private script context that every
// renderer thread shares under one lock.
class ShapeExtrusion {
public:
    // The process-wide instance; its context and scripts are made on first use.
    static ShapeExtrusion& shared();

    // The node keys that change an extrusion's painting.
    static const QStringList& keys();

    // Rectangles, ellipses and paths with a closed subpath that are not frames, groups,
    // masks, page backgrounds or procedural brush strokes.
    static bool supported(const QJsonObject& node);

    struct Padding {
        double left = 0;
        double top = 0;
        double right = 0;
        double bottom = 0;
        friend bool operator==(const Padding&, const Padding&) = default;
    };
    // How far, in output pixels at the scale, the node's rendering reaches beyond its
    // box, stroke included.
    static Padding padding(const QJsonObject& node, double scale);

    // The node's faces, back to front ({"points": 8 numbers, "color": "#RRGGBB"} in
    // the node's own coordinates); none when the node has no extrusion or the script
    // fails.
    QList<QJsonObject> faces(const QJsonObject& node);
    // Paints the node's faces; the painter is set up in the node's own coordinates.
    void draw(const QJsonObject& node, QPainter& painter);
    // The faces as SVG polygons, empty text when there are none.
    QString svg(const QJsonObject& node);

    // Painting and SVG of given faces. A face without exactly eight numbers is not
    // painted; the SVG writes whatever numbers it holds. Colours are escaped.
    static void drawFaces(const QList<QJsonObject>& faces, QPainter& painter);
    static QString svgFaces(const QList<QJsonObject>& faces);
    // Width of the seam line drawn around each face in its own colour, so that
    // neighbouring faces leave no hairline gap.
    static constexpr double seamWidth = 0.35;
    // A face's quadrilateral (x0, y0, … x3, y3), or none when it lacks eight numbers.
    static std::optional<std::array<double, 8>> quad(const QJsonObject& face);

    ~ShapeExtrusion();
    ShapeExtrusion(const ShapeExtrusion&) = delete;
    ShapeExtrusion& operator=(const ShapeExtrusion&) = delete;

private:
    ShapeExtrusion();

    std::mutex m_lock;
    std::unique_ptr<ScriptContext> m_context;
};

} // namespace brevant
