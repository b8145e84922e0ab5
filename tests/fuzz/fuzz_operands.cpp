// Operand editing of a constructed shape whose stored keys come from the input: its
// operation, region mask, offset, reversal, rotation and size, the source list and two
// sources with boxes from the input, then a drag of each handle or a move, and a nudge.
// Nothing throws; a commit writes only finite numbers and path data that parses, and
// the undo of one restores the document.
#include "canvas/ConstructionEditing.h"
#include "canvas/VectorEditing.h"
#include "core/BrevantError.h"
#include "model/EditorModel.h"
#include "vector/VectorPath.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace brevant;

namespace {

// Half the draws pick a listed extreme, the other half a plain value from -1000 to 1000. Once the
// input runs out, ConsumeBool gives false and the range gives its lower end, so each later call
// returns -1000.
double number(FuzzedDataProvider& in)
{
    // Every entry is finite, because JSON text has no NaN or infinity and these values must
    // survive the writing of the document. 2147483647.5 lies just above the largest 32-bit int and
    // 9.3e18 above the largest 64-bit one, so neither can be cast to such a type without a range
    // check.
    static const double special[] = {0, -1, 1, 7, 127, 1e300, -1e300, 9.3e18, 2147483647.5};
    if (in.ConsumeBool())
        return special[in.ConsumeIntegralInRange<size_t>(0, std::size(special) - 1)];
    return in.ConsumeFloatingPointInRange<double>(-1000, 1000);
}

// A hidden source that names "owner" as its construction owner. Width and height may be 0, which
// gives a box without area.
QJsonObject rect(FuzzedDataProvider& in, int order)
{
    // A braced list is evaluated in the order written, so moving an entry changes which bytes it
    // takes and what saved inputs mean.
    return QJsonObject{{QStringLiteral("kind"), in.ConsumeBool() ? QStringLiteral("rect") : QStringLiteral("ellipse")},
                       {QStringLiteral("page"), QStringLiteral("p1")},
                       {QStringLiteral("x"), in.ConsumeFloatingPointInRange<double>(-200, 200)},
                       {QStringLiteral("y"), in.ConsumeFloatingPointInRange<double>(-200, 200)},
                       {QStringLiteral("width"), in.ConsumeFloatingPointInRange<double>(0, 300)},
                       {QStringLiteral("height"), in.ConsumeFloatingPointInRange<double>(0, 300)},
                       {QStringLiteral("rotation"), in.ConsumeBool() ? number(in) : 0},
                       {QStringLiteral("hidden"), true},
                       {QStringLiteral("constructionOwner"), QStringLiteral("owner")},
                       {QStringLiteral("order"), order}};
}

// Aborts instead of using assert, so that it also holds in builds with NDEBUG; libFuzzer reports
// the abort and keeps the input.
void check(bool ok)
{
    if (!ok)
        std::abort();
}

// A node or key that is absent passes, as a missing id reads as an empty object.
void checkValues(const QJsonObject& document)
{
    for (const QString& id : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("owner")}) {
        const QJsonObject node = document.value(id).toObject();
        for (const char* key : {"x", "y", "width", "height"})
            if (node.contains(QLatin1StringView(key)))
                check(std::isfinite(node.value(QLatin1StringView(key)).toDouble()));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so all three
    // must outlast this call.
    static int argc = 1;
    static char name[] = "fuzz_operands";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        // Must come before the constructor, which picks the platform plugin.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        auto* made = new QApplication(argc, argv);
        // The model asks the canvas feature about constructed shapes.
        registerVectorEditing();
        return made;
    }();
    (void)app;

    FuzzedDataProvider in(data, size);
    static const char* const operations[] = {"Union", "Intersect", "Subtract Front", "Exclude", "builder", "offset",
                                             "UNION", "XOR",       "stroke",         ""};
    // The path spans 100 by 100 while the box and the stored path size are drawn separately, so
    // they may disagree: a width of 400, say, beside a pathWidth of -1. The source list is JSON
    // held as text, either naming both sources or up to 40 arbitrary characters that need not
    // parse.
    QJsonObject owner{
        {QStringLiteral("kind"), QStringLiteral("path")},
        {QStringLiteral("page"), QStringLiteral("p1")},
        {QStringLiteral("path"), QStringLiteral("M 0 0 L 100 0 L 100 100 Z")},
        {QStringLiteral("x"), in.ConsumeFloatingPointInRange<double>(-100, 100)},
        {QStringLiteral("y"), in.ConsumeFloatingPointInRange<double>(-100, 100)},
        {QStringLiteral("width"), in.ConsumeFloatingPointInRange<double>(0, 400)},
        {QStringLiteral("height"), in.ConsumeFloatingPointInRange<double>(0, 400)},
        {QStringLiteral("pathWidth"), number(in)},
        {QStringLiteral("pathHeight"), number(in)},
        {QStringLiteral("rotation"), number(in)},
        {QStringLiteral("constructionOperation"),
         QString::fromLatin1(operations[in.ConsumeIntegralInRange<size_t>(0, std::size(operations) - 1)])},
        {QStringLiteral("constructionRegions"), number(in)},
        {QStringLiteral("constructionOffset"), number(in)},
        {QStringLiteral("constructionReversed"), in.ConsumeBool()},
        {QStringLiteral("constructionSources"),
         in.ConsumeBool() ? QStringLiteral("[\"a\",\"b\"]") : QString::fromStdString(in.ConsumeRandomLengthString(40))},
        {QStringLiteral("order"), 3}};
    QJsonObject table{{QStringLiteral("p1"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                         {QStringLiteral("width"), 800},
                                                         {QStringLiteral("height"), 600},
                                                         {QStringLiteral("order"), 0}}},
                      {QStringLiteral("a"), rect(in, 1)},
                      {QStringLiteral("b"), rect(in, 2)},
                      {QStringLiteral("owner"), owner}};
    EditorModel model(QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                                {QStringLiteral("version"), 1},
                                                {QStringLiteral("document"), table}})
                          .toJson(QJsonDocument::Compact));
    model.choosePage(QStringLiteral("p1"), false);
    model.select(IdSet{QStringLiteral("owner")});
    // Without an operand edit there is nothing to drag, and the input ends here.
    if (!editOperands(model, std::nullopt, std::nullopt))
        return 0;
    // Taken after the edit has begun, so the undo below is held to this state and not to the
    // document first loaded.
    const QJsonObject before = model.document();
    const QPointF start(in.ConsumeFloatingPointInRange<double>(-200, 400),
                        in.ConsumeFloatingPointInRange<double>(-200, 400));
    beginOperandDrag(model, start, 7);
    // With an offset of 1e300 the start is lost in rounding: 100 + 1e300 is 1e300.
    updateOperand(model, start + QPointF(number(in), number(in)), in.ConsumeBool(), in.ConsumeBool());
    // Read after the drag's update, so that a difference below comes from the commit alone.
    const int revision = model.revision();
    commitOperand(model);
    checkValues(model.document());
    // An unchanged revision means the commit wrote nothing, so there is no step of its own to
    // undo.
    if (model.revision() != revision) {
        // Read before the undo, which would bring back the earlier path.
        const QString path =
            model.document().value(QLatin1StringView("owner")).toObject().value(QLatin1StringView("path")).toString();
        // Only this parse is guarded; an exception from any model or operand call leaves the
        // function and ends the run as a crash.
        try {
            VectorPath::parse(path);
        } catch (const BrevantError&) {
            std::abort();
        }
        model.undo();
        // Compares the whole document after a single undo, so a commit split into two steps fails
        // here.
        check(model.document() == before);
    }
    // Runs whether or not the drag wrote anything, with distances that may again be extreme.
    nudgeOperand(model, number(in), number(in));
    checkValues(model.document());
    return 0;
}
