// Pages and layers of the editor model: stacking order, the current page, page setup.
#include "model/MarqueeSelection.h"
#include "model/EditorModel.h"
#include "model/NodeIndex.h"

#include "pages/CanvasPresets.h"
#include "pages/PageSizing.h"

#include <QJsonDocument>
#include <QUuid>

#include <algorithm>

namespace brevant {

// A page id that is not in the document gives an empty object, so callers read its fields through
// defaults instead of testing for the page first.
QJsonObject EditorModel::page() const { return m_document.value(m_pageID).toObject(); }

const QList<LayerItem>& EditorModel::pages() { return m_session->index().pages(m_document); }

const QList<LayerItem>& EditorModel::layers() { return m_session->index().layers(m_document, m_pageID); }

bool EditorModel::hasSortedPages() const { return m_session->index().hasSortedPages(); }

bool EditorModel::hasSortedLayers() const { return m_session->index().hasSortedLayers(); }

// Switches the page and nothing more: selection and editing states stay as they were, so a full
// switch goes through choosePage(). The selection cache has to go because editableSelection()
// keeps only nodes whose page is m_pageID.
void EditorModel::setPageID(const QString& value)
{
    if (m_pageID == value)
        return;
    Q_EMIT willChange();
    m_pageID = value;
    Q_EMIT pageIDChanged();
    m_session->index().pageChanged();
    clearSelectionCache();
}

// Leaves one page completely before showing another. Operand, gradient, text, mask and image
// editing end while m_pageID still names the old page; only then do the page, the selection and
// the preview change. Presence goes out last, so it is sent from the settled state.
void EditorModel::choosePage(const QString& id, bool fit)
{
    // Going to a page other than the followed peer's ends the following. trackFollower() calls in
    // here with the peer's own page, which passes this test and keeps the following alive.
    if (const std::optional<QJsonObject> followed = followedPeer())
        if (followed->value(QLatin1StringView("page")) != QJsonValue(id))
            stopFollowing();
    if (m_editingOperand) {
        cancelInteraction();
        setEditingOperand(std::nullopt);
    }
    setEditingGradientID(std::nullopt);
    m_pageDragPresence.reset();
    finishTextInput();
    setEditingTextID(std::nullopt);
    setEditingMaskID(std::nullopt);
    setEditingImageID(std::nullopt);
    setPageID(id);
    setSelection(std::nullopt);
    // setSelection() empties the set by itself except while m_changingSelection is set, when
    // selectionSet() returns early. Clearing it here covers both cases.
    setSelectionIDs({});
    clearSelectionCache();
    setSelectedPageID(id);
    setPreviewValues({});
    // The request is a counter, so asking for a fit twice in a row still gives a new value each
    // time.
    if (fit)
        setFitRequest(m_fitRequest + 1);
    sendPresence(std::nullopt);
}

QString EditorModel::pagePaintID() const
{
    return m_session->index().pageBackground(m_document, m_pageID).value_or(m_pageID);
}

// Resizes the page named by id, or adds a page with id as its source. Returns true only when no
// error message was left behind and, for a new page, when the page can be found in the document
// afterwards.
bool EditorModel::applyPageSetup(QJsonObject settings, const QString& id, bool creating, bool artboard)
{
    // Image documents take no page commands: command() would drop this one silently.
    if (readOnly() || isImageDocument())
        return false;
    QString target = id;
    if (creating) {
        // A new page without a background of its own takes the fill of the current page's paint
        // node. Without such a node the settings go out with no background at all.
        if (!settings.contains(QLatin1StringView("background"))) {
            const auto paint = m_document.constFind(pagePaintID());
            if (paint != m_document.constEnd())
                settings.insert(QStringLiteral("background"),
                                text(paint->toObject(), QLatin1StringView("fill"), QStringLiteral("#FFFFFF")));
        }
        // The id is chosen here and not left to the engine, so the new page can be looked up once
        // command() returns.
        target = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    }
    // An old message would be read below as a failure of this command, so it is cleared first.
    setErrorMessage(std::nullopt);
    command(QJsonObject{{QStringLiteral("type"), creating ? QStringLiteral("addPage") : QStringLiteral("resizePage")},
                        {QStringLiteral("id"), target},
                        {QStringLiteral("settings"), settings},
                        {QStringLiteral("order"), int(pages().size())},
                        {QStringLiteral("sourcePage"), id},
                        {QStringLiteral("artboard"), artboard}});
    if (m_errorMessage)
        return false;
    if (!creating) {
        setFitRequest(m_fitRequest + 1);
        return true;
    }
    // A command that never reached the engine (a scrub holds the commands) made no page.
    if (text(m_document.value(target).toObject(), QLatin1StringView("kind")) != u"page")
        return false;
    if (!artboard) {
        choosePage(target, true);
        return true;
    }
    // An artboard is shown together with the others: the page is chosen without a fit of its own,
    // and the fit-all request follows instead.
    setDocumentView(DocumentViewMode::canvas);
    setTool(EditorTool::select);
    choosePage(target, false);
    setFitAllRequest(m_fitAllRequest + 1);
    return true;
}

void EditorModel::addArtboard(const CanvasPreset& preset)
{
    // Pixel presets get as many document units per millimetre as they have pixels, so 254 dpi
    // gives 254 / 25.4 = 10. Presets in other units use 2. The bleed is turned from millimetres
    // into document units and then divided by the unit's factor: 3 mm at 10 units per millimetre
    // is 30 units before that division.
    const bool pixels = preset.unit == u"px";
    const double perMM = pixels ? preset.resolution() / 25.4 : 2;
    const double factor = PageSizing::factor(QJsonObject{{QStringLiteral("unitsPerMM"), perMM}}, preset.unit);
    applyPageSetup(QJsonObject{{QStringLiteral("width"), preset.width},
                               {QStringLiteral("height"), preset.height},
                               {QStringLiteral("unit"), preset.unit},
                               {QStringLiteral("name"), preset.name},
                               {QStringLiteral("bleed"), preset.bleedMM() * perMM / factor},
                               {QStringLiteral("dpi"), preset.resolution()},
                               {QStringLiteral("unitsPerMM"), perMM}},
                   m_pageID, true, true);
}

// Bounds of the topmost selected nodes as they are shown, skipping deleted and hidden ones. Empty
// when nothing is left to zoom to.
std::optional<QRectF> EditorModel::zoomSelectionBounds()
{
    const IdSet roots = designSelectionIDs();
    const NodeTable& shown = visibleDocument();
    std::optional<QRectF> bounds;
    for (const QString& id : roots) {
        const auto it = shown.constFind(id);
        if (it == shown.constEnd())
            continue;
        const QJsonObject node = it->toObject();
        if (flag(node, QLatin1StringView("deleted")) || flag(node, QLatin1StringView("hidden")))
            continue;
        for (const QPointF& corner : MarqueeSelection::corners(node)) {
            // QRectF::united() ignores a rectangle without any size, so each corner gets a tiny
            // one. Corners at (0, 0) and (10, 5) give a rectangle of 10.001 by 5.001.
            const QRectF square(corner, QSizeF(0.001, 0.001));
            bounds = bounds ? bounds->united(square) : square;
        }
    }
    return bounds;
}

// Hands the page's guide settings to edit() and stores the result as text. Works only on the
// current page, and only while it is neither locked nor read-only.
void EditorModel::changeGuides(const QString& pageID, const std::function<void(QJsonObject&)>& edit)
{
    if (pageID != m_pageID || readOnly())
        return;
    const QJsonObject node = page();
    if (flag(node, QLatin1StringView("locked")) || text(node, QLatin1StringView("kind")) != u"page")
        return;
    const QString stored = text(node, QLatin1StringView("layoutGuides"));
    const QJsonObject reply = m_session->layoutGuides(number(node, QLatin1StringView("width"), 0),
                                                      number(node, QLatin1StringView("height"), 0), stored, 1);
    const QJsonValue settings = reply.value(QLatin1StringView("settings"));
    if (!settings.isObject())
        return;
    QJsonObject changed = settings.toObject();
    edit(changed);
    // QJsonObject keeps its keys sorted, so the compact text has sorted keys.
    const QString written = QString::fromUtf8(QJsonDocument(changed).toJson(QJsonDocument::Compact));
    // An edit that leaves the stored text as it was makes no patch.
    if (written == stored)
        return;
    patch(QJsonObject{{QStringLiteral("layoutGuides"), written}}, pageID, QStringLiteral("Artboard guides"));
}

} // namespace brevant
