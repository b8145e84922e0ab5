// The local presence record, peers and their previews, and following a collaborator.
#include "ModelFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace brevant;
using namespace brevant::test;

namespace {

// Two live pages allow page changes, and the deleted one stands for a page that can no longer be
// shown. The path has a pathHeight that the preview test leaves out of its overlay.
const char* const kDocument = R"({
  "p1": {"kind": "page", "width": 1000, "height": 800, "order": 0},
  "p2": {"kind": "page", "width": 500, "height": 500, "order": 1},
  "gonePage": {"kind": "page", "deleted": true, "order": 2},
  "a": {"kind": "rect", "page": "p1", "x": 10, "y": 20, "width": 100, "height": 50, "order": 1},
  "shape": {"kind": "path", "page": "p1", "path": "M 0 0 L 10 10", "pathWidth": 10, "pathHeight": 12, "order": 2},
  "c": {"kind": "rect", "page": "p2", "x": 5, "y": 5, "width": 10, "height": 10, "order": 1}
})";

// Opens the document on p1. With an out pointer it also attaches a fake connection and hands it
// back, so the test can read the records sent; without one the model stays local.
std::unique_ptr<EditorModel> model(std::shared_ptr<FakeConnection>* connection = nullptr)
{
    auto result = std::make_unique<EditorModel>(documentFile(kDocument));
    result->choosePage(QStringLiteral("p1"), false);
    if (connection) {
        *connection = std::make_shared<FakeConnection>();
        (*connection)->currentRole = QStringLiteral("editor");
        (*connection)->ownID = QStringLiteral("me");
        // The role and the id are set first, so the model never sees a connection without them.
        result->setLive(*connection);
    }
    return result;
}

// Builds a peer's record as it would arrive. The extra fields are read first, so the id, role and
// page arguments win over the same keys in them.
QJsonObject peer(const char* id, const char* role, const char* page, const char* more = "{}")
{
    QJsonObject record = json(more);
    record.insert(QStringLiteral("id"), QString::fromUtf8(id));
    record.insert(QStringLiteral("role"), QString::fromUtf8(role));
    record.insert(QStringLiteral("page"), QString::fromUtf8(page));
    return record;
}

} // namespace

TEST(Presence, RecordOfAnIdleParticipant)
{
    auto m = model();
    m->select(IdSet{QStringLiteral("a")});
    // The whole object is compared: fields with nothing to say are present as null, while the
    // cursor key is missing altogether.
    EXPECT_EQ(m->presenceSnapshot(std::nullopt),
              json(R"({"page": "p1", "selection": "a", "viewport": null, "following": null, "preview": null})"));

    // The pointer and the viewport are the current page's own coordinates.
    m->setAIViewport(EditorModel::AIViewport{QStringLiteral("p1"), QRectF(100, 50, 400, 300)});
    // A pointer left of the page keeps its negative coordinate. The viewport is told by its
    // centre: the rect at (100, 50) of 400 by 300 gives x = 100 + 200 = 300 and y = 50 + 150 =
    // 200.
    const QJsonObject record = m->presenceSnapshot(QPointF(-20, 35.5));
    EXPECT_EQ(record.value(QStringLiteral("cursor")).toObject(), json(R"({"x": -20, "y": 35.5})"));
    EXPECT_EQ(record.value(QStringLiteral("viewport")).toObject(),
              json(R"({"x": 300, "y": 200, "width": 400, "height": 300})"));
    // A viewport that belongs to p2 is not told while p1 is the current page, since its
    // coordinates would be read against the wrong page.
    m->setAIViewport(EditorModel::AIViewport{QStringLiteral("p2"), QRectF(0, 0, 10, 10)});
    EXPECT_TRUE(m->presenceSnapshot(std::nullopt).value(QStringLiteral("viewport")).isNull());
    // One coordinate that is not a number drops the whole cursor, even though the other is fine.
    EXPECT_FALSE(m->presenceSnapshot(QPointF(NAN, 1)).contains(QStringLiteral("cursor")));

    m->select(IdSet{});
    m->setSelectedPageID(std::nullopt);
    EXPECT_TRUE(m->presenceSnapshot(std::nullopt).value(QStringLiteral("selection")).isNull());
}

TEST(Presence, PreviewItemsAreTheSmallestIdsWithTheirShownValues)
{
    auto m = model();
    NodeValues overlay;
    // The numbers are padded to three digits so that text order equals number order. The entry for
    // the shape sorts after all of them.
    for (int i = 0; i < 300; ++i)
        overlay.insert(QStringLiteral("n%1").arg(i, 3, 10, QLatin1Char('0')), QJsonObject{{QStringLiteral("x"), i}});
    overlay.insert(QStringLiteral("shape"), json(R"({"path": "M 0 0 L 5 5", "pathWidth": 5, "shapeRecipe": "{}",
                                                     "pointCorners": "[]"})"));
    m->setPreviewValues(overlay);
    const QJsonObject preview = m->presenceSnapshot(std::nullopt).value(QStringLiteral("preview")).toObject();
    EXPECT_EQ(preview.value(QStringLiteral("id")).toString(), QStringLiteral("n000")) << "no selection: smallest id";
    const QJsonArray items = preview.value(QStringLiteral("items")).toArray();
    // Of the 301 previewed nodes 256 are sent. They are the first by id, n000 to n255, so n256 and
    // up and the shape fall away.
    ASSERT_EQ(items.size(), 256);
    EXPECT_EQ(items.first().toObject().value(QStringLiteral("id")).toString(), QStringLiteral("n000"));
    EXPECT_EQ(items.last().toObject().value(QStringLiteral("id")).toString(), QStringLiteral("n255"));
    // Strictly ascending, which also rules out an id that is sent twice.
    for (qsizetype i = 1; i < items.size(); ++i)
        EXPECT_LT(items.at(i - 1).toObject().value(QStringLiteral("id")).toString(),
                  items.at(i).toObject().value(QStringLiteral("id")).toString());

    m->setPreviewValues({{QStringLiteral("shape"), overlay.value(QStringLiteral("shape"))}});
    m->select(IdSet{QStringLiteral("shape")});
    // The values are set again after the selection, so the snapshot is taken with both in place.
    m->setPreviewValues({{QStringLiteral("shape"), overlay.value(QStringLiteral("shape"))}});
    const QJsonObject shown = m->presenceSnapshot(std::nullopt).value(QStringLiteral("preview")).toObject();
    EXPECT_EQ(shown.value(QStringLiteral("id")).toString(), QStringLiteral("shape"));
    // The path and its width 5 come from the overlay, while pathHeight 12 is filled in from the
    // document. The recipe and the corners in the overlay are not sent.
    EXPECT_EQ(shown.value(QStringLiteral("values")).toObject(),
              json(R"({"path": "M 0 0 L 5 5", "pathWidth": 5, "pathHeight": 12})"));
}

TEST(Presence, OnlyOwnersAndEditorsShowPreviewsAndOnlyForDragKeys)
{
    // The first record tries keys that a drag may not set, the second and third have roles that
    // may not show previews, the fourth is on another page, and the last mixes drag keys with
    // others and adds an item for a node already previewed.
    const QList<QJsonObject> records{
        peer("o", "owner", "p1", R"({"preview": {"id": "a", "values": {"x": 500, "deleted": true, "page": "p2"}}})"),
        peer("v", "viewer", "p1", R"({"preview": {"id": "a", "values": {"y": 999}}})"),
        peer("k", "commenter", "p1", R"({"preview": {"id": "shape", "values": {"x": 1}}})"),
        peer("e", "editor", "p2", R"({"preview": {"id": "c", "values": {"x": 1}}})"),
        peer("n", "editor", "p1", R"({"preview": {"id": "shape", "values": {"src": "data:x", "rotation": 45,
              "strokeDashPattern": "4, 2", "textLayout": "a very long layout name that no drag writes"},
              "items": [{"id": "a", "values": {"width": 7}}]}})"),
    };
    const NodeValues previews = EditorModel::peerPreviews(records, QStringLiteral("p1"));
    EXPECT_EQ(previews.keys(), (QStringList{QStringLiteral("a"), QStringLiteral("shape")}));
    EXPECT_EQ(previews.value(QStringLiteral("shape")), json(R"({"rotation": 45, "strokeDashPattern": "4, 2"})"));
    // The entry is replaced as a whole and not merged: the owner's x of 500 is gone once the
    // editor's item for the same node arrives.
    EXPECT_EQ(previews.value(QStringLiteral("a")), json(R"({"width": 7})")) << "later entries replace earlier ones";

    // The shown document takes exactly those values from the peers' records.
    auto m = model();
    int artwork = 0;
    QObject::connect(m.get(), &EditorModel::artworkPreviewChanged, [&] { ++artwork; });
    QList<QJsonObject> shownRecords = records;
    // Appended last, so its x of 300 replaces the editor's width for the same node. The hidden and
    // fill keys test the filter once more.
    shownRecords.append(peer("x", "owner", "p1", R"({"preview": {"id": "a", "values": {"x": 300, "hidden": true,
                                                      "fill": "#000000"}}})"));
    m->setPeers(shownRecords);
    // One call with six records gives one signal.
    EXPECT_EQ(artwork, 1);
    EXPECT_FALSE(m->visibleDocument().value(QStringLiteral("shape")).toObject().contains(QStringLiteral("src")));
    EXPECT_EQ(m->visibleDocument().value(QStringLiteral("shape")).toObject().value(QStringLiteral("rotation")), 45);
    const QJsonObject shown = m->visibleDocument().value(QStringLiteral("a")).toObject();
    EXPECT_EQ(shown.value(QStringLiteral("x")).toDouble(), 300);
    EXPECT_FALSE(shown.contains(QStringLiteral("hidden")));
    // The 20 is the document's own value; the viewer had offered 999.
    EXPECT_EQ(shown.value(QStringLiteral("y")).toDouble(), 20) << "a viewer's preview is never shown";
    EXPECT_FALSE(shown.contains(QStringLiteral("fill")));
    // The peer's x of 300 is still there, but the local drag of the same key lies on top.
    m->setPreviewValues({{QStringLiteral("a"), json(R"({"x": 1})")}});
    EXPECT_EQ(m->visibleDocument().value(QStringLiteral("a")).toObject().value(QStringLiteral("x")).toDouble(), 1)
        << "local values win";
}

TEST(Presence, PeerPreviewItemsAreCapped)
{
    QJsonArray items;
    for (int i = 0; i < 400; ++i)
        items.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("i%1").arg(i)},
                                 {QStringLiteral("values"), QJsonObject{{QStringLiteral("x"), i}}}});
    QJsonObject record = peer("o", "owner", "p1");
    record.insert(QStringLiteral("preview"), QJsonObject{{QStringLiteral("id"), QStringLiteral("main")},
                                                         {QStringLiteral("values"), json(R"({"x": 1})")},
                                                         {QStringLiteral("items"), items}});
    // The main entry comes on top of the cap: 1 + 256 = 257, although 400 items were offered.
    EXPECT_EQ(EditorModel::peerPreviews({record}, QStringLiteral("p1")).size(), 257);
}

// Two signals are counted apart: willChange stands for what the whole interface must redraw,
// previewChanged for the lighter update that also covers pointers.
TEST(Presence, RosterChangesRepublishButPointerMovesDoNot)
{
    auto m = model();
    int published = 0;
    int previews = 0;
    QObject::connect(m.get(), &EditorModel::willChange, [&] { ++published; });
    QObject::connect(m.get(), &EditorModel::previewChanged, [&] { ++previews; });
    m->setPeers({peer("x", "editor", "p1", R"({"name": "X", "cursor": {"x": 1, "y": 1}})")});
    EXPECT_EQ(published, 1);
    m->setPeers({peer("x", "editor", "p1", R"({"name": "X", "cursor": {"x": 5, "y": 9}})")});
    EXPECT_EQ(published, 1) << "only the pointer moved";
    m->setPeers({peer("x", "editor", "p2", R"({"name": "X"})")});
    // The peer went to another page, which counts as a change of the roster even though the name
    // stayed.
    EXPECT_EQ(published, 2);
    // Each of the three calls raised it, including the one that moved only the pointer.
    EXPECT_EQ(previews, 3);
}

TEST(Presence, FollowingGoesToThePeersPageAndEndsWhenTheyLeave)
{
    std::shared_ptr<FakeConnection> connection;
    auto m = model(&connection);
    const QJsonObject leader = peer("lead", "editor", "p2");
    m->setPeers({leader, peer("fan", "viewer", "p1", R"({"following": "me"})")});
    // The fan names "me", the connection's own id, as the one it follows. The leader follows
    // nobody and is not counted.
    EXPECT_EQ(m->followers().size(), 1);

    const int fits = m->fitRequest();
    m->follow(leader);
    EXPECT_EQ(m->followingID(), QStringLiteral("lead"));
    EXPECT_EQ(m->pageID(), QStringLiteral("p2"));
    EXPECT_EQ(m->fitRequest(), fits + 1) << "no viewport: the page is fitted";
    // Two records go out in this order: first the own pointer is taken away, then the followed id
    // is told.
    EXPECT_EQ(connection->records.at(connection->records.size() - 2), json(R"({"cursor": null})"));
    EXPECT_EQ(connection->records.last().value(QStringLiteral("following")).toString(), QStringLiteral("lead"));

    // No new call to follow is needed; the leader's changed record alone moves the page.
    m->setPeers({peer("lead", "editor", "p1", R"({"viewport": {"x": 0, "y": 0, "width": 10, "height": 10}})")});
    EXPECT_EQ(m->pageID(), QStringLiteral("p1"));
    EXPECT_EQ(m->fitRequest(), fits + 1) << "a viewport to follow: no fit";

    m->setPeers({peer("lead", "editor", "gonePage")});
    EXPECT_FALSE(m->followingID().has_value()) << "a page that is gone ends following";

    // Neither of these can be followed: a peer who is already following someone else, and a peer
    // without an id.
    m->follow(peer("busy", "editor", "p1", R"({"following": "someone"})"));
    m->follow(peer("", "editor", "p1"));
    EXPECT_FALSE(m->followingID().has_value());
    auto raster = std::make_shared<FakeRaster>();
    // While a pixel editor is open, the same leader who was accepted above is refused.
    m->setPixelEditorValue(raster);
    m->follow(leader);
    EXPECT_FALSE(m->followingID().has_value());
}

TEST(Presence, CameraEasesOntoTheFollowedViewport)
{
    auto m = model();
    const QJsonObject leader = peer("lead", "editor", "p1", R"({"viewport": {"x": 500, "y": 400, "width": 1000,
                                                                "height": 800}})");
    m->setPeers({leader});
    m->follow(leader);
    // The viewport is 1000 by 800 around (500, 400), so it starts at the page's corner and fits
    // the view at 500 / 1000 = 0.5.
    const QSizeF view(500, 400); // zoom 0.5, origin (0, 0) shows the viewport exactly
    QPointF origin(0, 0);
    double zoom = 0.5;
    // False means there is nothing left to move, and that is what ends the loops below.
    EXPECT_FALSE(m->followCamera(view, origin, zoom));

    origin = QPointF(100, 0);
    ASSERT_TRUE(m->followCamera(view, origin, zoom));
    // A step covers 32 % of the remaining way: 100 − 0.32 × 100 = 68.
    EXPECT_NEAR(origin.x(), 68, 1e-9) << "32 % of the way";
    int steps = 1;
    while (m->followCamera(view, origin, zoom))
        ++steps;
    // Easing alone only ever shrinks the distance, so exact equality needs a final step that sets
    // the target itself.
    EXPECT_EQ(origin, QPointF(0, 0)) << "the last step lands exactly";
    EXPECT_LT(steps, 30);

    // A target zoom beyond the range is clamped.
    m->setPeers({peer("lead", "editor", "p1", R"({"viewport": {"x": 0, "y": 0, "width": 0.0001, "height": 0.0001}})")});
    zoom = 1;
    origin = QPointF();
    while (m->followCamera(view, origin, zoom)) { }
    // Fitting 0.0001 units into 500 would take a zoom of 5,000,000; the camera stops at 256.
    EXPECT_DOUBLE_EQ(zoom, 256);
    // A viewport without width gives no zoom to aim for, so the camera stays where it is.
    m->setPeers({peer("lead", "editor", "p1", R"({"viewport": {"x": 0, "y": 0, "width": 0, "height": 10}})")});
    EXPECT_FALSE(m->followCamera(view, origin, zoom));
}

TEST(Presence, ViewportIsSentWhenItChanges)
{
    std::shared_ptr<FakeConnection> connection;
    auto m = model(&connection);
    // Drops what attaching the connection sent, so only viewport records are counted.
    connection->records.clear();
    const EditorModel::AIViewport viewport{QStringLiteral("p1"), QRectF(0, 0, 200, 100)};
    m->setAIViewport(viewport);
    m->setAIViewport(viewport);
    ASSERT_EQ(connection->records.size(), 1);
    // The second call had the same viewport and sent nothing. The record gives the centre, (100,
    // 50) for a rect of 200 by 100 at the origin.
    EXPECT_EQ(connection->records.first(),
              json(R"({"page": "p1", "viewport": {"x": 100, "y": 50, "width": 200, "height": 100}})"));
    connection->isHosted = false;
    m->setAIViewport(EditorModel::AIViewport{QStringLiteral("p1"), QRectF(0, 0, 50, 50)});
    // The viewport did change, but a connection that is not hosted gets no record.
    EXPECT_EQ(connection->records.size(), 1);
}
