/*
 * Builds the text documents in memory as compact JSON bytes, so a benchmark needs no file on disk.
 * storyDocument() names its frames through storyID(), and a caller that selects frames should use
 * the same function to get matching ids.
 */
#pragma once

// Documents for the typography benchmarks: one page of `texts` text frames, each its own
// story ("Story i" in DejaVu Sans), which `frame` may change.
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <functional>

namespace bench {

// Pads to five digits: 7 gives "t00007". Up to 99999 the ids therefore sort in numeric order.
inline QString storyID(int i) { return QStringLiteral("t%1").arg(i, 5, 10, QLatin1Char('0')); }

inline QByteArray storyDocument(int texts, const std::function<void(int, QJsonObject&)>& frame = {})
{
    QJsonObject table;
    table.insert(QStringLiteral("p1"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                   {QStringLiteral("width"), 1000},
                                                   {QStringLiteral("height"), 1000}});
    for (int i = 0; i < texts; ++i) {
        QJsonObject node{{QStringLiteral("kind"), QStringLiteral("text")},
                         {QStringLiteral("page"), QStringLiteral("p1")},
                         {QStringLiteral("x"), 10},
                         {QStringLiteral("y"), i % 900},
                         {QStringLiteral("width"), 300},
                         {QStringLiteral("height"), 40},
                         {QStringLiteral("order"), i + 1},
                         {QStringLiteral("font"), QStringLiteral("DejaVu Sans")},
                         {QStringLiteral("text"), QStringLiteral("Story %1").arg(i)}};
        // The default argument is an empty function, and calling that would throw, hence the test.
        // The callback must run before the insert, which stores a copy of the node; later changes
        // would be lost.
        if (frame)
            frame(i, node);
        table.insert(storyID(i), node);
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                     {QStringLiteral("version"), 1},
                                     {QStringLiteral("document"), table}})
        .toJson(QJsonDocument::Compact);
}

} // namespace bench
