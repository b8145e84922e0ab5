// Peers, their live previews and following another participant's view.
#include "model/EditorModel.h"

#include <algorithm>
#include <cmath>

namespace brevant {

namespace {

// Keys a drag, a handle or a numeric scrub changes. A peer's preview can only show
// these, so a participant cannot make others see structural edits (deletion, pages,
// frames, sources) that were never committed.
const QSet<QString>& previewNumberKeys()
{
    static const QSet<QString> keys{
        QStringLiteral("x"),
        QStringLiteral("y"),
        QStringLiteral("width"),
        QStringLiteral("height"),
        QStringLiteral("rotation"),
        QStringLiteral("opacity"),
        QStringLiteral("size"),
        QStringLiteral("spacing"),
        QStringLiteral("leading"),
        QStringLiteral("radius"),
        QStringLiteral("radiusTopLeft"),
        QStringLiteral("radiusTopRight"),
        QStringLiteral("radiusBottomRight"),
        QStringLiteral("radiusBottomLeft"),
        QStringLiteral("strokeWidth"),
        QStringLiteral("strokeDash"),
        QStringLiteral("strokeGap"),
        QStringLiteral("strokeDashOffset"),
        QStringLiteral("blur"),
        QStringLiteral("maskFeather"),
        QStringLiteral("maskShift"),
        QStringLiteral("maskInset"),
        QStringLiteral("maskAngle"),
        QStringLiteral("shadowRadius"),
        QStringLiteral("shadowX"),
        QStringLiteral("shadowY"),
        QStringLiteral("shadowOpacity"),
        QStringLiteral("componentScale"),
        QStringLiteral("cropX"),
        QStringLiteral("cropY"),
        QStringLiteral("cropScale"),
        QStringLiteral("cropOffsetX"),
        QStringLiteral("cropOffsetY"),
        QStringLiteral("gradientCenterX"),
        QStringLiteral("gradientCenterY"),
        QStringLiteral("gradientScale"),
        QStringLiteral("gradientAngle"),
        QStringLiteral("pathWidth"),
        QStringLiteral("pathHeight"),
        QStringLiteral("extrudeDepth"),
        QStringLiteral("extrudeAngle"),
        QStringLiteral("extrudeLight"),
        QStringLiteral("exposure"),
        QStringLiteral("brightness"),
        QStringLiteral("contrast"),
        QStringLiteral("saturation"),
        QStringLiteral("temperature"),
        QStringLiteral("tint"),
        QStringLiteral("vignette"),
        QStringLiteral("pixelate"),
        QStringLiteral("sepia"),
        QStringLiteral("posterize"),
    };
    return keys;
}

// Text keys a drag changes, with the longest text taken.
const QHash<QString, qsizetype>& previewTextKeys()
{
    static const QHash<QString, qsizetype> keys{
        {QStringLiteral("textLayout"), 16},
        {QStringLiteral("strokeDashPattern"), 512},
        {QStringLiteral("gradientStops"), 32'768},
        {QStringLiteral("path"), 400'000},
    };
    return keys;
}

// Limit on the entries read from one peer's item list. The preview's own top-level values come on
// top of it.
constexpr qsizetype kPreviewItems = 256;

// Keeps a value only when both its key and its type are on the lists above. From x = 5, kind =
// "text" and width = "9" only x is left: kind is not a listed key, and width must be a number.
// Booleans, nulls, arrays and objects are dropped, and text that is too long is left out whole,
// not cut.
QJsonObject allowedPreviewValues(const QJsonObject& values)
{
    QJsonObject out;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        if (it->isDouble()) {
            if (previewNumberKeys().contains(it.key()) && std::isfinite(it->toDouble()))
                out.insert(it.key(), *it);
        } else if (it->isString()) {
            const auto limit = previewTextKeys().constFind(it.key());
            if (limit != previewTextKeys().constEnd() && it->toString().size() <= *limit)
                out.insert(it.key(), *it);
        }
    }
    return out;
}

// Reduces each record to the fields that describe the participant, keyed by id. Viewport and
// preview are left out, so a peer who merely drags or scrolls gives an equal table. The duplicate
// flag is needed because a second record with the same id replaces the first and would otherwise
// go unnoticed.
QHash<QString, QJsonObject> roster(const QList<QJsonObject>& records, bool& duplicate)
{
    static const QLatin1StringView keys[] = {QLatin1StringView("id"),       QLatin1StringView("name"),
                                             QLatin1StringView("color"),    QLatin1StringView("page"),
                                             QLatin1StringView("platform"), QLatin1StringView("role"),
                                             QLatin1StringView("following")};
    QHash<QString, QJsonObject> table;
    table.reserve(records.size());
    duplicate = false;
    for (const QJsonObject& record : records) {
        QJsonObject entry;
        for (QLatin1StringView key : keys)
            if (record.contains(key))
                entry.insert(key, record.value(key));
        const QString id = text(record, QLatin1StringView("id"));
        duplicate = duplicate || table.contains(id);
        table.insert(id, entry);
    }
    return table;
}

} // namespace

// Takes a new list of participants. willChange() is emitted just for a difference in the roster;
// changes to previews and viewports alone are announced by previewChanged().
void EditorModel::setPeers(const QList<QJsonObject>& records)
{
    bool oldShared = false;
    bool newShared = false;
    // Records sharing an id (or lacking one) cannot be told apart: count that as a change.
    if (roster(m_peers, oldShared) != roster(records, newShared) || oldShared || newShared)
        Q_EMIT willChange();
    m_peers = records;
    // Must come before the previews are gathered: it can move to the followed peer's page through
    // choosePage(), and peerPreviews() needs the m_pageID that results.
    trackFollower();
    setRemotePreviews(peerPreviews(m_peers, m_pageID));
    Q_EMIT previewChanged();
}

// Collects what owners and editors on the given page are changing right now, keyed by node id.
// When two entries name the same node, the later one replaces the earlier as a whole: x from one
// peer and width from the next leave just width.
NodeValues EditorModel::peerPreviews(const QList<QJsonObject>& records, const QString& page)
{
    NodeValues table;
    for (const QJsonObject& record : records) {
        const QString role = text(record, QLatin1StringView("role"));
        if (role != u"owner" && role != u"editor")
            continue;
        if (record.value(QLatin1StringView("page")) != QJsonValue(page))
            continue;
        const QJsonValue previewValue = record.value(QLatin1StringView("preview"));
        if (!previewValue.isObject())
            continue;
        const QJsonObject preview = previewValue.toObject();
        // Used for the preview itself and for each of its items, as a node id with its values can
        // stand in either place.
        const auto take = [&](const QJsonValue& item) {
            const QJsonObject object = item.toObject();
            const QJsonValue values = object.value(QLatin1StringView("values"));
            if (!values.isObject())
                return;
            const QJsonObject allowed = allowedPreviewValues(values.toObject());
            if (!allowed.isEmpty())
                table.insert(text(object, QLatin1StringView("id")), allowed);
        };
        take(preview);
        const QJsonArray items = preview.value(QLatin1StringView("items")).toArray();
        for (qsizetype i = 0; i < std::min(items.size(), kPreviewItems); ++i)
            take(items.at(i));
    }
    return table;
}

void EditorModel::setRemotePreviews(const NodeValues& previews)
{
    // Checked again here, so that no path shows more than a drag could.
    NodeValues allowed;
    for (auto it = previews.constBegin(); it != previews.constEnd(); ++it) {
        QJsonObject values = allowedPreviewValues(*it);
        if (!values.isEmpty())
            allowed.insert(it.key(), std::move(values));
    }
    // Nothing before and nothing now needs no redraw. Going from some previews to none must still
    // be signalled, or the last preview would stay on screen.
    const bool wasEmpty = m_remotePreviews.isEmpty();
    m_remotePreviews = std::move(allowed);
    if (wasEmpty && m_remotePreviews.isEmpty())
        return;
    // Dropped before the signals, so that a listener does not draw from a preview prepared with
    // the old values.
    m_preparedPreview.reset();
    Q_EMIT artworkPreviewChanged();
    Q_EMIT previewChanged();
}

// The viewport is stored in every case, but sent only in a hosted live session and only when its
// page or rectangle has changed. Clearing it sends nothing from here.
void EditorModel::setAIViewport(const std::optional<AIViewport>& viewport)
{
    const std::optional<AIViewport> previous = m_aiViewport;
    m_aiViewport = viewport;
    if (!m_live || !m_live->hosted() || !viewport)
        return;
    if (previous && previous->page == viewport->page && previous->rect == viewport->rect)
        return;
    // The viewport is taken from the ordinary presence record, so peers receive it in the same
    // form as any other.
    const QJsonObject record = presenceSnapshot(std::nullopt);
    m_live->presence(QJsonObject{{QStringLiteral("page"), viewport->page},
                                 {QStringLiteral("viewport"), record.value(QLatin1StringView("viewport"))}});
}

QList<QJsonObject> EditorModel::followers() const
{
    if (!m_live)
        return {};
    const QString own = m_live->peerID();
    // Peers who follow no one have an empty "following" field. An empty own id would match every
    // one of them, so it has to be ruled out here.
    if (own.isEmpty())
        return {};
    QList<QJsonObject> result;
    for (const QJsonObject& peer : m_peers)
        if (text(peer, QLatin1StringView("following")) == own)
            result.append(peer);
    return result;
}

// Starts following a peer. A peer who is following someone is refused, which prevents chains and
// two participants following each other in a circle.
void EditorModel::follow(const QJsonObject& peer)
{
    if (m_pixelEditor)
        return;
    if (!text(peer, QLatin1StringView("following")).isEmpty())
        return;
    const QString id = text(peer, QLatin1StringView("id"));
    if (id.isEmpty())
        return;
    setFollowingID(id);
    // Moves to the peer's page at once. It can also end the following again straight away, for
    // instance when that page is not in the document.
    trackFollower();
    if (m_live)
        m_live->presence(QJsonObject{{QStringLiteral("cursor"), QJsonValue::Null}});
    sendPresence(std::nullopt);
    Q_EMIT previewChanged();
}

// Checks after each change of the peer list whether following can go on. It ends when the peer is
// gone, follows someone else or shows a page that is missing or deleted, and when the pixel editor
// is open.
void EditorModel::trackFollower()
{
    if (!m_followingID)
        return;
    const std::optional<QJsonObject> peer = followedPeer();
    if (!peer || !text(*peer, QLatin1StringView("following")).isEmpty() || m_pixelEditor) {
        stopFollowing();
        return;
    }
    const QJsonValue pageValue = peer->value(QLatin1StringView("page"));
    const QString page = pageValue.isString() ? pageValue.toString() : QString();
    // A missing page id is treated like an unknown one, so the test below handles both. That test
    // must compare with constEnd() first, since the parts after it read through the iterator.
    const auto it = page.isEmpty() ? m_document.constEnd() : m_document.constFind(page);
    if (it == m_document.constEnd() || text(it->toObject(), QLatin1StringView("kind")) != u"page"
        || flag(it->toObject(), QLatin1StringView("deleted"))) {
        stopFollowing();
        return;
    }
    // The page is fitted only when the peer sent no viewport. With one, followCamera() sets the
    // view, and a fit would pull against it.
    if (page != m_pageID)
        choosePage(page, !peer->value(QLatin1StringView("viewport")).isObject());
}

// Moves origin and zoom one step towards the followed peer's view and returns whether anything
// moved. It is meant to be called repeatedly, since one call covers just part of a longer way.
bool EditorModel::followCamera(QSizeF size, QPointF& origin, double& zoom)
{
    const std::optional<QJsonObject> peer = followedPeer();
    if (!peer || peer->value(QLatin1StringView("page")) != QJsonValue(m_pageID))
        return false;
    const QJsonValue viewportValue = peer->value(QLatin1StringView("viewport"));
    if (!viewportValue.isObject())
        return false;
    const QJsonObject viewport = viewportValue.toObject();
    const double vw = number(viewport, QLatin1StringView("width"), 0);
    const double vh = number(viewport, QLatin1StringView("height"), 0);
    // Written as a negated test so that a NaN size is refused too.
    if (!(vw > 0 && vh > 0 && size.width() > 0 && size.height() > 0))
        return false;
    // The zoom at which the peer's whole viewport fits, with its x and y placed at the centre of
    // this view. For a view of 800 by 600 and a viewport of 400 by 200 at (100, 50), z is min(2,
    // 3) = 2 and the origin is (400 - 200, 300 - 100) = (200, 200).
    const double z = std::clamp(std::min(size.width() / vw, size.height() / vh), 0.005, 256.0);
    const QPointF target(size.width() / 2 - z * number(viewport, QLatin1StringView("x"), 0),
                         size.height() / 2 - z * number(viewport, QLatin1StringView("y"), 0));
    if (!std::isfinite(target.x()) || !std::isfinite(target.y()) || std::isinf(z))
        return false;
    const QPointF d = target - origin;
    const double dz = z - zoom;
    const double pageWidth = number(page(), QLatin1StringView("width"), 0);
    // Expresses the zoom change as a change of the page's width on screen, so it can be compared
    // with the shift of the origin: 0.01 more zoom on a page 1000 wide counts as 10.
    const double zoomDistance = pageWidth < 1 ? std::abs(dz) : std::abs(dz) * pageWidth;
    const double g = std::max({std::abs(d.x()), std::abs(d.y()), zoomDistance});
    if (!(g > 0.00001))
        return false;
    // Each step covers 32% of what is left, so a distance of 100 shrinks to 68 and then to 46.24.
    // From 0.25 down the rest is taken in one step; without that the view would creep towards its
    // target for many more calls.
    const double f = g > 0.25 ? 0.32 : 1;
    origin += d * f;
    zoom += dz * f;
    return true;
}

} // namespace brevant
