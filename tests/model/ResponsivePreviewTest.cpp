// The live responsive re-layout: when it asks the engine, what it sends, and how the
// answer is kept and laid over a document.
#include "ForwardingEngine.h"
#include "ModelFixtures.h"
#include "model/ResponsivePreview.h"

#include <QJsonArray>
#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::test;

namespace {

// Answers the re-layout itself and keeps what was sent.
class ScriptedLayout : public brevant_test::ForwardingEngine {
public:
    using ForwardingEngine::ForwardingEngine;
    QJsonArray answer;
    // Unset means the real answer is used. An empty array is an answer too and stands for a
    // re-layout that gave nothing.
    std::optional<QJsonArray> scripted;
    QList<QJsonObject> sent;
    QJsonArray responsivePreview(const QJsonObject& values) override
    {
        sent.append(values);
        // The real engine is called even when its answer is then replaced, so the call itself runs
        // as usual.
        const QJsonArray real = ForwardingEngine::responsivePreview(values);
        return scripted ? *scripted : real;
    }
};

// The frame stretches with its page and lines up its two children at the end, so a wider page
// moves both. The page q has no layers and serves as a second page that can be marked or resized.
constexpr const char* kResponsive = R"({
  "project": {"kind": "project", "responsiveEnabled": true},
  "p": {"kind": "page", "order": 0, "width": 400, "height": 300},
  "q": {"kind": "page", "order": 1, "width": 400, "height": 300},
  "f": {"kind": "rect", "page": "p", "isFrame": true, "x": 0, "y": 0, "width": 400, "height": 100,
        "rdLayout": "row", "rdX": "stretch", "rdJustify": "end", "rdPadding": 10, "rdGap": 5},
  "a": {"kind": "rect", "page": "p", "parentFrame": "f", "order": 0, "x": 0, "y": 0, "width": 50, "height": 20},
  "b": {"kind": "rect", "page": "p", "parentFrame": "f", "order": 1, "x": 0, "y": 0, "width": 50, "height": 20}
})";

// An undefined value removes the project node; any other value replaces it.
QJsonObject withProject(const char* table, const QJsonValue& project)
{
    QJsonObject document = json(table);
    if (project.isUndefined())
        document.remove(QStringLiteral("project"));
    else
        document.insert(QStringLiteral("project"), project);
    return document;
}

NodeValues values(const char* id, const QJsonObject& keys) { return NodeValues{{QString::fromUtf8(id), keys}}; }

// Describes a page being dragged to a new frame. Only a resize carries a frame; a plain move has
// none.
const std::optional<PageResizing> resizing(const char* id, QRectF frame)
{
    return PageResizing{QString::fromUtf8(id), frame};
}

} // namespace

TEST(ResponsivePreview, ResizingAPageReLaysOutItsStackThroughTheEngine)
{
    EditorModel model(documentFile(kResponsive));
    ResponsivePreview preview;
    // Only the page is resized here. The frame's new width and the children's new places have to
    // come from the engine.
    preview.update(model, {}, resizing("p", QRectF(0, 0, 600, 300)));
    EXPECT_EQ(preview.serial(), 1);
    EXPECT_EQ(preview.pages(), ids({"p"}));
    // The dragged page's own new size is part of the overlay next to the engine's changes, so the
    // page and its content are drawn from one source.
    EXPECT_EQ(preview.changes().value(QStringLiteral("p")), json(R"({"width": 600, "height": 300})"));
    EXPECT_EQ(preview.changes().value(QStringLiteral("f")).value(QStringLiteral("width")).toDouble(), 600);
    // The row is at the end of the wider frame: 600 − 10 − 50 = 540 for the last child.
    EXPECT_EQ(preview.changes().value(QStringLiteral("b")).value(QStringLiteral("x")).toDouble(), 540);
    // The overlay is laid over a document passed in and the result is returned, so the model's own
    // document can be checked as untouched below.
    const QJsonObject shown = preview.applying(model.renderDocument());
    EXPECT_EQ(shown.value(QStringLiteral("b")).toObject().value(QStringLiteral("x")).toDouble(), 540);
    EXPECT_EQ(model.document().value(QStringLiteral("b")).toObject().value(QStringLiteral("x")).toDouble(), 0)
        << "the preview never writes the document";
}

TEST(ResponsivePreview, WithoutResponsiveLayoutTheEngineIsNeverAsked)
{
    // A document without a project node and one with the switch off count the same.
    for (const QJsonValue& project :
         {QJsonValue(QJsonValue::Undefined), QJsonValue(json(R"({"kind": "project", "responsiveEnabled": false})"))}) {
        EditorModel model(documentFile(withProject(kResponsive, project)));
        auto& engine = brevant_test::wrapEngine<brevant_test::ForwardingEngine>(model.session());
        ResponsivePreview preview;
        // A local drag, a remote change and a page resize are all present at once, so only the
        // missing layout can be what holds the engine back.
        model.setPreviewValues(values("f", json(R"({"width": 300})")));
        preview.update(model, values("a", json(R"({"x": 4})")), resizing("p", QRectF(0, 0, 600, 300)));
        EXPECT_EQ(engine.calls.value(QStringLiteral("responsivePreview")), 0);
        // The serial stays at its start value, so nobody who watches it would redraw.
        EXPECT_EQ(preview.serial(), 0);
        EXPECT_EQ(preview.applying(model.renderDocument()), model.renderDocument());
    }
}

TEST(ResponsivePreview, TheSameInputsAskOnceAndAnEndedPreviewClearsOnce)
{
    EditorModel model(documentFile(kResponsive));
    auto& engine = brevant_test::wrapEngine<brevant_test::ForwardingEngine>(model.session());
    ResponsivePreview preview;
    const NodeValues remote = values("f", json(R"({"rdGap": 20})"));
    preview.update(model, remote, std::nullopt);
    preview.update(model, remote, std::nullopt);
    // Equal values in a new map are the same inputs too.
    preview.update(model, values("f", json(R"({"rdGap": 20})")), std::nullopt);
    // Three updates led to one call because the inputs are compared by value.
    EXPECT_EQ(engine.calls.value(QStringLiteral("responsivePreview")), 1);
    EXPECT_EQ(preview.serial(), 1);
    preview.update(model, {}, std::nullopt);
    // The end of the preview counts as one change, since the overlay shown until now has to go. It
    // needs no engine call.
    EXPECT_EQ(preview.serial(), 2);
    EXPECT_TRUE(preview.changes().isEmpty());
    EXPECT_TRUE(preview.pages().isEmpty());
    // Nothing was shown any more, so a second empty update leaves the serial alone.
    preview.update(model, {}, std::nullopt);
    EXPECT_EQ(preview.serial(), 2);
    // A page moved, not resized, with nothing else to preview: still inactive.
    preview.update(model, {}, PageResizing{QStringLiteral("p"), std::nullopt});
    EXPECT_EQ(preview.serial(), 2);
    EXPECT_EQ(engine.calls.value(QStringLiteral("responsivePreview")), 1);
}

TEST(ResponsivePreview, LocalValuesWinAndADraggedPageSendsOnlyItsSize)
{
    EditorModel model(documentFile(kResponsive));
    auto& engine = brevant_test::wrapEngine<ScriptedLayout>(model.session());
    ResponsivePreview preview;
    model.setPreviewValues(values("f", json(R"({"width": 300})")));
    // The remote width of 200 collides with the local 300, while the height of 90 has no local
    // rival and must come through.
    NodeValues remote = values("f", json(R"({"width": 200, "height": 90})"));
    remote.insert(QStringLiteral("p"), json(R"({"fill": "#FF0000", "width": 10})"));
    preview.update(model, remote, resizing("p", QRectF(5, 5, 640, 320)));
    ASSERT_EQ(engine.sent.size(), 1);
    EXPECT_EQ(engine.sent[0].value(QStringLiteral("f")).toObject(), json(R"({"width": 300, "height": 90})"));
    // The remote fill and width for the dragged page are dropped, and the drag's position (5, 5)
    // is not sent either. The engine gets 640 by 320 and nothing else for this page.
    EXPECT_EQ(engine.sent[0].value(QStringLiteral("p")).toObject(), json(R"({"width": 640, "height": 320})"));
}

TEST(ResponsivePreview, TheAnswerIsKeptAsTheEngineSaysWithinTheRenderDocument)
{
    EditorModel model(documentFile(kResponsive));
    auto& engine = brevant_test::wrapEngine<ScriptedLayout>(model.session());
    // The list mixes changes to keep with ones to drop: a key that is no part of the shown layout,
    // a value set and then taken back, a node the document does not have, and an entry without an
    // id.
    engine.scripted = QJsonDocument::fromJson(R"([
        {"id": "a", "key": "x", "value": 7},
        {"id": "a", "key": "rdOverrides", "value": "x"},
        {"id": "b", "key": "x", "value": 9},
        {"id": "b", "key": "x"},
        {"id": "gone", "key": "x", "value": 1},
        {"key": "x", "value": 1},
        {"id": "q", "key": "width", "value": 500}
    ])")
                          .array();
    ResponsivePreview preview;
    preview.update(model, values("f", json(R"({"rdGap": 1})")), std::nullopt);
    // The x is kept, but rdOverrides for the same node is left out of the overlay.
    EXPECT_EQ(preview.changes().value(QStringLiteral("a")), json(R"({"x": 7})"));
    EXPECT_EQ(preview.changes().value(QStringLiteral("b")), QJsonObject()) << "no value drops the key";
    EXPECT_FALSE(preview.changes().contains(QStringLiteral("gone")));
    // Both a and b lie on p, which is why p is marked without a change of its own; q is marked by
    // its own width.
    EXPECT_EQ(preview.pages(), ids({"p", "q"})) << "a layer marks its page, a page itself";
    const QJsonObject shown = preview.applying(model.renderDocument());
    EXPECT_EQ(shown.value(QStringLiteral("a")).toObject().value(QStringLiteral("x")).toDouble(), 7);
    // The entry for b is empty, so laying it over the document leaves the stored x of 0.
    EXPECT_EQ(shown.value(QStringLiteral("b")).toObject().value(QStringLiteral("x")).toDouble(), 0);
    // A document without a node the overlay names stays without it.
    QJsonObject without = model.renderDocument();
    // The overlay still names a, and applying it must not bring the node back as a stub with
    // nothing but an x.
    without.remove(QStringLiteral("a"));
    EXPECT_FALSE(preview.applying(without).contains(QStringLiteral("a")));
    // A failed re-layout keeps the dragged page's size and is not asked again for the same.
    engine.scripted = QJsonArray();
    preview.update(model, {}, resizing("q", QRectF(0, 0, 700, 300)));
    preview.update(model, {}, resizing("q", QRectF(0, 0, 700, 300)));
    // One call for the gap change and one for the two equal resizes. An empty answer is remembered
    // like any other, or each repeated update during the drag would ask again.
    EXPECT_EQ(engine.sent.size(), 2);
    // The entries of the earlier answer are gone, and only the resized page itself remains.
    EXPECT_EQ(preview.changes().keys(), QList<QString>{QStringLiteral("q")});
}
