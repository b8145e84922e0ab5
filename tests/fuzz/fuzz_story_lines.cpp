// Story requests through the installed story-lines script: the input is a request as JSON
// (an array of frames) or, otherwise, a story text whose first bytes choose the frames and
// their keys. Every request answers one plan per frame within the time limit, each
// frame's columns are our column rectangles, and frames start in story order.
#include "core/NodeAccess.h"
#include "core/Resource.h"
#include "text/StoryLines.h"
#include "text/TextFlow.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace brevant;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Kept to the end of the process, as libFuzzer leaves through exit().
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt picks its platform plugin while the application object is constructed, so the variable
    // above has to be set first.
    new QGuiApplication(*argc, *argv);
    return 0;
}

namespace {

StoryLines& engine()
{
    // The script is loaded once, on the first input, and the same engine then serves later inputs,
    // so whatever state the script keeps carries over between them. A script that can't be opened
    // or has no namespace aborts the run.
    static StoryLines* e = [] {
        QFile file(Resource::folder() + QStringLiteral("/story-lines.js"));
        if (!file.open(QIODevice::ReadOnly))
            std::abort();
        auto* made = new StoryLines(QString::fromUtf8(file.readAll()));
        if (!made->hasNamespace())
            std::abort();
        return made;
    }();
    return *e;
}

// A request chosen by the first bytes, the rest being the story's text.
QJsonArray madeRequest(const uint8_t* data, size_t size)
{
    // Reading past the end gives 0, so short input still makes a complete request: no bytes at all
    // give one frame 20 wide and 10 high with empty text.
    auto byte = [&](size_t i) { return i < size ? data[i] : uint8_t(0); };
    const int frames = 1 + byte(0) % 3;
    static const char* const aligns[] = {"start", "end", "center", "justify", "left", "right"};
    static const char* const fonts[] = {"DM Sans", "Manrope", "Source Serif 4"};
    // Bytes 0 to 11 are settings and the text starts at byte 12. With shorter input head equals
    // size, so size - head is 0 and can't wrap.
    const size_t head = std::min<size_t>(size, 12);
    QJsonArray request;
    for (int f = 0; f < frames; ++f) {
        // Bytes 1 to 3 give the widths and 4 to 6 the heights of up to three frames; the other
        // settings are shared by the frames.
        QJsonObject frame{
            {QStringLiteral("width"), 20 + byte(1 + f) * 3},
            {QStringLiteral("height"), 10 + byte(4 + f) * 2},
            {QStringLiteral("textColumns"), 1 + byte(7) % 4},
            {QStringLiteral("size"), 4 + byte(8) % 40},
            {QStringLiteral("align"), QString::fromLatin1(aligns[byte(9) % 6])},
            {QStringLiteral("font"), QString::fromLatin1(fonts[byte(10) % 3])},
            {QStringLiteral("hyphenation"), (byte(11) & 1) != 0},
            {QStringLiteral("keepParagraph"), (byte(11) & 2) != 0},
            {QStringLiteral("avoidWidows"), (byte(11) & 4) != 0},
            {QStringLiteral("textLanguage"), (byte(11) & 8) ? QStringLiteral("ko") : QStringLiteral("en-US")},
            {QStringLiteral("textBalanceColumns"), (byte(11) & 16) != 0},
            {QStringLiteral("textLayout"), QStringLiteral("paragraph")}};
        // The optional keys are left out when their bit is clear, so requests without them occur
        // too. Byte 9 also chose the alignment: 27 gives "justify" and a step of 10.
        if (byte(11) & 32)
            frame.insert(QStringLiteral("gridStep"), 3 + byte(9) % 20);
        if (byte(11) & 64)
            frame.insert(QStringLiteral("_textWrap"),
                         QJsonArray{QJsonObject{{QStringLiteral("x"), byte(2) % 100},
                                                {QStringLiteral("y"), byte(5) % 100},
                                                {QStringLiteral("width"), 10 + byte(3) % 80},
                                                {QStringLiteral("height"), 10 + byte(6) % 80}}});
        // Only the first frame carries the story; the check below reads it from there.
        if (f == 0)
            frame.insert(QStringLiteral("text"),
                         QString::fromUtf8(reinterpret_cast<const char*>(data) + head, qsizetype(size - head)));
        request.append(frame);
    }
    return request;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size >= 65536)
        return 0;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
    // A JSON array is passed on as it is, even with elements that are no objects; other input, a
    // JSON object included, is read as settings and text.
    QJsonArray request = document.isArray() ? document.array() : madeRequest(data, size);
    if (request.isEmpty())
        return 0;
    const auto answer = engine().call("storyLines", {request});
    // No answer means the script threw or ran out of time.
    if (!answer || !answer->isArray() || answer->toArray().size() != request.size())
        std::abort();
    const QJsonArray plans = answer->toArray();
    const QString storyText = text(request.at(0).toObject(), u"text");
    double start = 0;
    for (qsizetype i = 0; i < plans.size(); ++i) {
        if (!plans.at(i).isObject())
            std::abort();
        const QJsonObject plan = plans.at(i).toObject();
        // A missing start reads as -1 and fails. Equal starts pass, as does one at the end of the
        // text: 0, 40, 40 is accepted, 0, 40, 39 aborts.
        const double s = number(plan, u"start", -1);
        if (!std::isfinite(s) || s < start || s > double(storyText.size()))
            std::abort();
        start = s;
        QJsonObject frame = request.at(i).toObject();
        // Our columns are computed with the whole story in each frame, whatever text that frame
        // had.
        frame.insert(QStringLiteral("text"), storyText);
        const std::vector<QRectF> ours = TextFlow::columns(frame);
        const QJsonArray columns = plan.value(u"columns").toArray();
        // Equal counts keep the index into ours within range below.
        if (columns.size() != qsizetype(ours.size()))
            std::abort();
        for (qsizetype c = 0; c < columns.size(); ++c) {
            const QJsonObject column = columns.at(c).toObject();
            const QRectF& r = ours[std::size_t(c)];
            // The tolerance grows with our value: 1e-6 up to 1, 0.0005 at 500. A missing x, width
            // or height becomes NaN, which is never near. The y has only a lower bound, so a
            // column may start further down than ours.
            auto near = [](double a, double b) { return std::abs(a - b) <= 1e-6 * std::max(1.0, std::abs(b)); };
            if (!near(number(column, u"x", NAN), r.x()) || !near(number(column, u"width", NAN), r.width())
                || !near(number(column, u"height", NAN), r.height()) || number(column, u"y", NAN) < r.y() - 1e-6)
                std::abort();
        }
    }
    return 0;
}
