#pragma once

// Node tables that make the renderer's work grow with their size: clipping frames nested
// deep, one story linked through many frames, and many layers with every effect at the
// top of its slider. Tests and benchmarks build them at two sizes.

#include <QJsonObject>
#include <QString>

#include <algorithm>

namespace brevant::stress {

// `depth` frames on page "P" (side `side`), each inside the one before by `inset` on
// every side, with an ellipse in the innermost that reaches past it; the frames clip
// their content when `clip` holds and are filled in turn with two colours.
inline QJsonObject clipChain(int depth, double side = 400, double inset = 1.5, bool clip = true)
{
    QJsonObject doc{{QStringLiteral("P"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                      {QStringLiteral("width"), side},
                                                      {QStringLiteral("height"), side},
                                                      {QStringLiteral("fill"), QStringLiteral("#FFFFFF")}}}};
    QString parent;
    double at = 10;
    for (int level = 0; level < depth; ++level) {
        const QString id = QStringLiteral("f%1").arg(level, 5, 10, QLatin1Char('0'));
        const double w = side - 2 * at;
        QJsonObject frame{{QStringLiteral("kind"), QStringLiteral("rect")},
                          {QStringLiteral("page"), QStringLiteral("P")},
                          {QStringLiteral("isFrame"), true},
                          {QStringLiteral("clipContents"), clip},
                          {QStringLiteral("x"), at},
                          {QStringLiteral("y"), at},
                          {QStringLiteral("width"), w},
                          {QStringLiteral("height"), w},
                          {QStringLiteral("fill"), level % 2 ? QStringLiteral("#D8E4F0") : QStringLiteral("#F0E0C8")},
                          {QStringLiteral("order"), level}};
        if (!parent.isEmpty())
            frame.insert(QStringLiteral("parentFrame"), parent);
        doc.insert(id, frame);
        parent = id;
        at += inset;
    }
    // Wider than the innermost frame, so that the chain cuts it.
    const double w = side - 2 * at;
    QJsonObject ellipse{{QStringLiteral("kind"), QStringLiteral("ellipse")},
                        {QStringLiteral("page"), QStringLiteral("P")},
                        {QStringLiteral("x"), at - w * 0.25},
                        {QStringLiteral("y"), at + w * 0.1},
                        {QStringLiteral("width"), w * 1.5},
                        {QStringLiteral("height"), w * 0.8},
                        {QStringLiteral("fill"), QStringLiteral("#C03040")},
                        {QStringLiteral("order"), depth}};
    if (!parent.isEmpty())
        ellipse.insert(QStringLiteral("parentFrame"), parent);
    doc.insert(QStringLiteral("e"), ellipse);
    return doc;
}

// The words of a story of `characters` characters (at least), in paragraphs.
inline QString storyText(int characters)
{
    static const char* const words[] = {"lorem",      "ipsum", "dolor",  "sit", "amet",    "consectetur",
                                        "adipiscing", "elit",  "sed",    "do",  "eiusmod", "tempor",
                                        "incididunt", "ut",    "labore", "et",  "dolore",  "magna"};
    QString text;
    text.reserve(characters + 16);
    for (int i = 0; text.size() < characters; ++i) {
        if (i > 0)
            text += i % 97 == 0 ? QLatin1Char('\n') : QLatin1Char(' ');
        text += QLatin1StringView(words[(i * 7 + i / 5) % 18]);
    }
    return text;
}

// A booklet: one story of `characters` characters linked through `frames` text frames,
// frame i alone on page "p<i>" (pages 200 by 280), in `font` at size 9.
inline QJsonObject linkedStory(int frames, int characters, const QString& font = QStringLiteral("DM Sans"))
{
    QJsonObject doc;
    const auto pageID = [](int i) { return QStringLiteral("p%1").arg(i, 5, 10, QLatin1Char('0')); };
    const auto frameID = [](int i) { return QStringLiteral("t%1").arg(i, 5, 10, QLatin1Char('0')); };
    for (int i = 0; i < frames; ++i) {
        doc.insert(pageID(i), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                          {QStringLiteral("width"), 200},
                                          {QStringLiteral("height"), 280},
                                          {QStringLiteral("order"), i},
                                          {QStringLiteral("fill"), QStringLiteral("#FFFFFF")}});
        QJsonObject frame{{QStringLiteral("kind"), QStringLiteral("text")},
                          {QStringLiteral("page"), pageID(i)},
                          {QStringLiteral("x"), 10},
                          {QStringLiteral("y"), 10},
                          {QStringLiteral("width"), 180},
                          {QStringLiteral("height"), 260},
                          {QStringLiteral("order"), 1}};
        if (i + 1 < frames)
            frame.insert(QStringLiteral("textNext"), frameID(i + 1));
        if (i == 0) {
            frame.insert(QStringLiteral("text"), storyText(characters));
            frame.insert(QStringLiteral("font"), font);
            frame.insert(QStringLiteral("size"), 9);
            frame.insert(QStringLiteral("fill"), QStringLiteral("#202020"));
        } else {
            frame.insert(QStringLiteral("textFlowRoot"), frameID(0));
        }
        doc.insert(frameID(i), frame);
    }
    return doc;
}

// `layers` rectangles of 40 by 40 in rows over page "P" (side `side`), each with every
// layer effect present at the top of its slider: the extrusion, the light, colour and
// stylising effects, a drop shadow and a feathered ellipse mask.
inline QJsonObject effectMaxima(int layers, double side = 1200)
{
    QJsonObject doc{{QStringLiteral("P"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                      {QStringLiteral("width"), side},
                                                      {QStringLiteral("height"), side},
                                                      {QStringLiteral("fill"), QStringLiteral("#FFFFFF")}}}};
    const int perRow = std::max(1, int(side / 48));
    for (int i = 0; i < layers; ++i) {
        const QJsonObject node{{QStringLiteral("kind"), QStringLiteral("rect")},
                               {QStringLiteral("page"), QStringLiteral("P")},
                               {QStringLiteral("x"), 4 + 48 * (i % perRow)},
                               {QStringLiteral("y"), 4 + 48 * ((i / perRow) % perRow)},
                               {QStringLiteral("width"), 40},
                               {QStringLiteral("height"), 40},
                               {QStringLiteral("fill"), i % 2 ? QStringLiteral("#3070C0") : QStringLiteral("#E0A020")},
                               {QStringLiteral("order"), i},
                               {QStringLiteral("effect_extrusion_present"), true},
                               {QStringLiteral("extrudeEnabled"), true},
                               {QStringLiteral("extrudeDepth"), 200},
                               {QStringLiteral("extrudeAngle"), 360},
                               {QStringLiteral("extrudeLight"), 360},
                               {QStringLiteral("exposure"), 4},
                               {QStringLiteral("brightness"), 1},
                               {QStringLiteral("contrast"), 3},
                               {QStringLiteral("saturation"), 2},
                               {QStringLiteral("temperature"), 1},
                               {QStringLiteral("tint"), 1},
                               {QStringLiteral("blur"), 40},
                               {QStringLiteral("pixelate"), 100},
                               {QStringLiteral("sepia"), 1},
                               {QStringLiteral("posterize"), 32},
                               {QStringLiteral("vignette"), 2},
                               {QStringLiteral("shadowOpacity"), 1},
                               {QStringLiteral("shadowColor"), QStringLiteral("#000000")},
                               {QStringLiteral("shadowRadius"), 40},
                               {QStringLiteral("shadowX"), 100},
                               {QStringLiteral("shadowY"), 100},
                               {QStringLiteral("maskType"), QStringLiteral("ellipse")},
                               {QStringLiteral("maskInset"), 45},
                               {QStringLiteral("maskShift"), 128},
                               {QStringLiteral("maskContrast"), 8},
                               {QStringLiteral("maskFeather"), 40}};
        doc.insert(QStringLiteral("n%1").arg(i, 5, 10, QLatin1Char('0')), node);
    }
    return doc;
}

} // namespace brevant::stress
