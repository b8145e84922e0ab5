/*
 * Holds the editor's copy of a document and keeps it in step with the engine behind a
 * DocumentSession. Edits go out through command(), which checks the rights to edit and passes them
 * to the session. State comes back through the absorber set in start() and lands in takeIn(),
 * which replaces or edits the node table, then repairs page, selection and operand editing against
 * it. The observed setters written here emit willChange, store the value, then emit their own
 * signal. During a numeric scrub command() diverts edits into a preview overlay, and
 * endNumericScrub() turns that overlay into one transaction.
 */
#include "model/EditorModel.h"
#include "core/ChangeList.h"
#include "model/NodeIndex.h"

#include "core/BrevantError.h"
#include "core/Settings.h"

#include <QJsonDocument>
#include <QUuid>
#include <cstring>

namespace brevant {

namespace {

// The same key is read in start() and written in the setter, so a changed string would lose the
// choice a user has already saved.
const QString kShowRulers = QStringLiteral("BrevantShowRulers");
const QString kSnapToObjects = QStringLiteral("BrevantSnapToObjects");

// A node table: an object whose every value is an object.
std::optional<QJsonObject> nodeTable(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    QJsonObject table = value.toObject();
    // One entry that is not an object rejects the whole table, while an empty object passes.
    for (auto it = table.constBegin(); it != table.constEnd(); ++it)
        if (!it->isObject())
            return std::nullopt;
    return table;
}

QString capitalised(const QString& kind)
{
    // Lowering everything first means capitals inside a word do not survive: "DROP shadow" becomes
    // "drop shadow" and then "Drop Shadow".
    QString result = kind.toLower();
    bool wordStart = true;
    for (QChar& c : result) {
        if (c.isSpace()) {
            wordStart = true;
        } else if (wordStart) {
            c = c.toUpper();
            wordStart = false;
        }
    }
    return result;
}

} // namespace

EditorModel::EditorModel(const QByteArray& data, QObject* parent) : QObject(parent)
{
    std::optional<QString> failure;
    // A failed open does not stop construction. The message is kept for the user and the session
    // is still built around whatever open() returned.
    std::unique_ptr<DocumentEngine> engine = DocumentEngine::open(data, failure);
    m_errorMessage = failure;
    start(std::move(engine));
}

EditorModel::EditorModel(std::unique_ptr<DocumentEngine> engine, QObject* parent) : QObject(parent)
{
    start(std::move(engine));
}

// Shared by both constructors. The absorber and the shown page are set before the first read, so
// that the state it brings has somewhere to go. Both lambdas capture this, which holds because the
// model owns the session.
void EditorModel::start(std::unique_ptr<DocumentEngine> engine)
{
    m_showRulers = Settings::boolean(kShowRulers).value_or(false);
    // With nothing saved, snapping starts on and rulers start off.
    m_snapToObjects = Settings::boolean(kSnapToObjects).value_or(true);
    m_session = std::make_unique<DocumentSession>(std::move(engine));
    m_session->setAbsorber([this](const QJsonObject& state, const NodeChanges& changes, int revision) {
        return takeIn(state, changes, revision);
    });
    m_session->setShownPage([this] { return m_pageID; });
    try {
        m_session->read();
    } catch (const BrevantError& error) {
        setErrorMessage(error.message());
    }
}

EditorModel::~EditorModel()
{
    if (m_aiTask)
        m_aiTask->cancel();
    cancelImageUpload();
}

// Observed setters ---------------------------------------------------------------------

void EditorModel::setDocument(const QJsonObject& value)
{
    // The engine hands an unchanged table over as the same object (comparing contents
    // would walk the whole document): nothing to announce, but the sets derived from the
    // selection are worked out again all the same.
    if (sharesData(m_document, value)) {
        // Derived sets can depend on more than the table, so an unchanged table is no reason to
        // keep them.
        clearSelectionCache();
        return;
    }
    Q_EMIT willChange();
    m_document = value;
    // The index is told before documentChanged goes out, so that slots asking it for nodes or
    // asset users get answers for the new table.
    m_session->index().documentReplaced(value);
    // A table set here counts as not the engine's until takeIn() says otherwise after the call.
    // While this is false the next state is taken in whole, not by its list of changes.
    m_documentIsEngines = false;
    clearSelectionCache();
    Q_EMIT documentChanged();
}

void EditorModel::setRenderDocument(const QJsonObject& value)
{
    if (sharesData(m_renderDocument, value))
        return;
    Q_EMIT willChange();
    m_renderDocument = value;
    // The prepared preview belongs to the old render table, so it is dropped before anyone hears
    // of the new one.
    m_preparedPreview.reset();
    Q_EMIT renderDocumentChanged();
}

void EditorModel::setShowRulers(const bool& value)
{
    // An equal value returns early, so it neither writes to the settings nor emits a signal.
    if (m_showRulers == value)
        return;
    Q_EMIT willChange();
    m_showRulers = value;
    Settings::setValue(kShowRulers, value);
    Q_EMIT showRulersChanged();
}

void EditorModel::setSnapToObjects(const bool& value)
{
    if (m_snapToObjects == value)
        return;
    Q_EMIT willChange();
    m_snapToObjects = value;
    Settings::setValue(kSnapToObjects, value);
    Q_EMIT snapToObjectsChanged();
}

// The session is stored before the re-read because takeIn() looks at m_pixelEditor to decide which
// node to hide. Passing null ends painting, and the same re-read brings the node back into view.
void EditorModel::setPixelEditor(std::shared_ptr<RasterSession> session)
{
    setPixelEditorValue(session);
    rereadEngine();
}

void EditorModel::rereadEngine()
{
    try {
        m_session->read();
    } catch (const BrevantError&) {
        // The document stays as it was; the next command brings the state in.
    }
}

// Derived state ------------------------------------------------------------------------

QString EditorModel::title() const
{
    const auto it = m_document.constFind(QLatin1StringView("project"));
    if (it == m_document.constEnd())
        return QStringLiteral("Untitled");
    return text(it->toObject(), QLatin1StringView("title"), QStringLiteral("Untitled"));
}

bool EditorModel::imageOnly() const { return m_pixelEditor && m_pixelEditor->imageOnly(); }

bool EditorModel::readOnly() const
{
    if (!m_live)
        return false;
    const QString role = m_live->role();
    // A hosted session must name owner or editor to allow edits, so a hosted one with an empty
    // role is read-only. One that is not hosted is blocked only for viewer and commenter, so there
    // an empty role can edit.
    if (m_live->hosted() || role == u"viewer" || role == u"commenter")
        return role != u"owner" && role != u"editor";
    return false;
}

bool EditorModel::isImageDocument() const
{
    const QJsonObject project = m_document.value(QLatin1StringView("project")).toObject();
    return text(project, QLatin1StringView("documentType")) == u"image";
}

bool EditorModel::canCreateImageCanvas() const
{
    if (isImageDocument() || readOnly() || m_pixelEditor || m_openingPixelImage)
        return false;
    const QJsonObject current = page();
    // The current page node must exist, be of kind "page" and not be marked deleted. A missing
    // page gives an empty object, which fails the kind test.
    return text(current, QLatin1StringView("kind")) == u"page" && !flag(current, QLatin1StringView("deleted"));
}

std::optional<QString> EditorModel::imageDocumentID() const
{
    if (!isImageDocument())
        return std::nullopt;
    // Only the named image: any other choice would let the document patch a node it does not own.
    const QJsonObject project = m_document.value(QLatin1StringView("project")).toObject();
    const QString imageID = text(project, QLatin1StringView("imageID"));
    const auto it = m_document.constFind(imageID);
    if (imageID.isEmpty() || it == m_document.constEnd() || !it->isObject())
        return std::nullopt;
    const QJsonObject node = it->toObject();
    if (text(node, QLatin1StringView("kind")) != u"image" || flag(node, QLatin1StringView("deleted")))
        return std::nullopt;
    return imageID;
}

// Commands -----------------------------------------------------------------------------

void EditorModel::command(const QJsonObject& command)
{
    if (readOnly())
        return;

    if (isImageDocument()) {
        static const QSet<QString> allowed{QStringLiteral("src"), QStringLiteral("naturalWidth"),
                                           QStringLiteral("naturalHeight"), QStringLiteral("rastrel")};
        const std::optional<QString> image = imageDocumentID();
        // An image document accepts nothing but a patch of its own image, so add, undo and
        // transaction commands stop here.
        if (!image || text(command, QLatin1StringView("type")) != u"patch"
            || text(command, QLatin1StringView("id")) != *image)
            return;
        const QJsonValue values = command.value(QLatin1StringView("values"));
        if (!values.isObject())
            return;
        const QJsonObject object = values.toObject();
        // One key outside the allowed set drops the whole patch, not just that key: {src, x}
        // changes nothing.
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            if (!allowed.contains(it.key()))
                return;
    }

    // While scrubbing, nothing reaches the engine. Values gather in a copy of the overlay, later
    // ones replacing earlier ones: patches {x: 10} and {x: 12} on one node leave x at 12, which
    // endNumericScrub() sends as a single change.
    if (m_numericScrubbing) {
        NodeValues overlay = m_previewValues;
        const QJsonValue values = command.value(QLatin1StringView("values"));
        const QJsonValue changes = command.value(QLatin1StringView("changes"));
        if (text(command, QLatin1StringView("type")) == u"patch" && values.isObject()) {
            QJsonObject& entry = overlay[text(command, QLatin1StringView("id"))];
            const QJsonObject object = values.toObject();
            for (auto it = object.constBegin(); it != object.constEnd(); ++it)
                entry.insert(it.key(), *it);
        } else if (changes.isArray()) {
            for (const QJsonValue& change : changes.toArray()) {
                if (!change.isObject())
                    continue;
                const QJsonObject object = change.toObject();
                QJsonObject& entry = overlay[text(object, QLatin1StringView("id"))];
                const QString key = text(object, QLatin1StringView("key"));
                const auto value = object.constFind(QLatin1StringView("value"));
                // A change without a "value" entry means removal, so the key is taken out of the
                // overlay. A null value is different: it is present and gets stored.
                if (value != object.constEnd())
                    entry.insert(key, *value);
                else
                    entry.remove(key);
            }
        }
        setPreviewValues(overlay);
        sendPresence(std::nullopt);
        return;
    }

    try {
        m_session->command(command);
    } catch (const BrevantError& error) {
        setErrorMessage(error.message());
    }
}

void EditorModel::patch(const QJsonObject& values, const std::optional<QString>& id, const QString& label)
{
    // An explicit id wins over the selection, and with neither there is nothing to patch.
    const std::optional<QString> target = id ? id : m_selection;
    if (!target)
        return;
    const QJsonObject node = m_document.value(*target).toObject();
    // A locked node takes only patches that mention "locked", otherwise it could not be unlocked.
    // Other values in such a patch go through with it.
    if (flag(node, QLatin1StringView("locked")) && !values.contains(QLatin1StringView("locked")))
        return;

    QJsonObject out = values;
    if (text(node, QLatin1StringView("kind")) == u"text") {
        // Giving a text node an explicit size turns it into paragraph layout, even if the patch
        // asks for another textLayout.
        if (out.contains(QLatin1StringView("width")) || out.contains(QLatin1StringView("height")))
            out.insert(QLatin1StringView("textLayout"), QStringLiteral("paragraph"));
        // A caller that supplies textRuns has settled the styling itself, so neither the runs nor
        // fontFace are touched.
        if (!out.contains(QLatin1StringView("textRuns"))) {
            const TextStories* stories = EditorServices::textStories();
            QSet<QString> typography;
            if (stories)
                for (auto it = values.constBegin(); it != values.constEnd(); ++it)
                    if (stories->typographyKeys().contains(it.key()))
                        typography.insert(it.key());
            if (values.contains(QLatin1StringView("font")) || values.contains(QLatin1StringView("weight"))
                || values.contains(QLatin1StringView("italic"))) {
                out.insert(QLatin1StringView("fontFace"), QString());
                // Adding fontFace to the set makes the runs lose their own face as well, not just
                // the node.
                typography.insert(QStringLiteral("fontFace"));
            }
            // New text resets the runs to an empty list. A styling change keeps them but strips
            // the changed keys, so a new size, if it is a typography key, applies to the whole
            // text while runs keep their other overrides.
            if (values.contains(QLatin1StringView("text"))) {
                out.insert(QLatin1StringView("textRuns"), QStringLiteral("[]"));
            } else if (!typography.isEmpty() && stories) {
                const QString root = stories->root(m_document, *target);
                const QString runs = text(m_document.value(root).toObject(), QLatin1StringView("textRuns"));
                if (!runs.isEmpty())
                    out.insert(QLatin1StringView("textRuns"), stories->clearingOverrides(runs, typography));
            }
        }
    }
    command(QJsonObject{{QStringLiteral("type"), QStringLiteral("patch")},
                        {QStringLiteral("id"), *target},
                        {QStringLiteral("values"), out},
                        {QStringLiteral("label"), label}});
}

void EditorModel::add(const QString& kind, std::optional<QPointF> point)
{
    const QString id = ChangeList::newID();
    const QJsonObject pageNode = page();
    const double pageWidth = number(pageNode, QLatin1StringView("width"), 0);
    const double pageHeight = number(pageNode, QLatin1StringView("height"), 0);
    // Without a point the node lands 22% across and 30% down the page: on a 1000 by 800 page that
    // is (220, 240).
    const QPointF at = point.value_or(QPointF(pageWidth * 0.22, pageHeight * 0.30));

    double top = 0;
    bool any = false;
    for (const LayerItem& layer : layers()) {
        const double order = number(layer.values, QLatin1StringView("order"), 0);
        // The first layer sets the starting value, not zero, so negative orders work: layers at -5
        // and -2 give a top of -2 and a new order of -1. A page without layers gives 1.
        top = any ? std::max(top, order) : order;
        any = true;
    }

    QJsonObject values{{QStringLiteral("kind"), kind},
                       {QStringLiteral("page"), m_pageID},
                       {QStringLiteral("name"), capitalised(kind)},
                       {QStringLiteral("x"), at.x()},
                       {QStringLiteral("y"), at.y()},
                       {QStringLiteral("width"), 180},
                       {QStringLiteral("height"), 140},
                       {QStringLiteral("fill"), QStringLiteral("#F17D51")},
                       {QStringLiteral("opacity"), 1},
                       {QStringLiteral("rotation"), 0},
                       {QStringLiteral("order"), any ? top + 1 : 1}};
    // insert() replaces the general values set above, so each kind lists only what differs. An
    // adjustment layer covers the whole page and therefore ignores the point passed in.
    if (kind == u"text") {
        values.insert(QStringLiteral("name"), QStringLiteral("New text"));
        values.insert(QStringLiteral("text"), QStringLiteral("Something good."));
        values.insert(QStringLiteral("font"), QStringLiteral("Manrope"));
        values.insert(QStringLiteral("weight"), 800);
        values.insert(QStringLiteral("size"), 36);
        values.insert(QStringLiteral("leading"), 1.15);
        values.insert(QStringLiteral("spacing"), -1);
        values.insert(QStringLiteral("width"), 330);
        values.insert(QStringLiteral("height"), 60);
        values.insert(QStringLiteral("fill"), QStringLiteral("#203B30"));
    } else if (kind == u"adjustment") {
        values.insert(QStringLiteral("name"), QStringLiteral("Adjustment layer"));
        values.insert(QStringLiteral("x"), 0);
        values.insert(QStringLiteral("y"), 0);
        values.insert(QStringLiteral("width"), pageWidth);
        values.insert(QStringLiteral("height"), pageHeight);
        values.insert(QStringLiteral("exposure"), 0);
        values.insert(QStringLiteral("saturation"), 1);
        values.insert(QStringLiteral("contrast"), 1);
    }

    // The id is selected before the node exists. When the state holding it arrives, takeIn() keeps
    // the selection because the node is then in the document and on m_pageID.
    setSelection(id);
    command(QJsonObject{{QStringLiteral("type"), QStringLiteral("add")},
                        {QStringLiteral("id"), id},
                        {QStringLiteral("values"), values},
                        {QStringLiteral("label"), QStringLiteral("Add ") + kind}});
    setTool(EditorTool::select);
}

void EditorModel::absorb(const QJsonObject& state, bool persist, const NodeChanges& changes)
{
    Q_UNUSED(persist) // the same steps whether the state answers a command or a re-read
    m_session->absorb(state, changes, DocumentSession::Origin::read);
}

// Returns false before touching any member when the document is not a valid node table, so a bad
// state leaves the model as it was. The later steps build on earlier ones: table, render table,
// pages, selection, then operand editing.
bool EditorModel::takeIn(const QJsonObject& state, const NodeChanges& changes, int revision)
{
    const QJsonValue documentValue = state.value(QLatin1StringView("document"));
    // The bridge's own table, checked when it took the engine's report: the changes it
    // names are all that differ from the table absorbed before.
    const bool engines = documentValue.isObject() && m_session->isEngineDocument(documentValue.toObject());
    // Editing in place needs both the old and the new table to be the engine's, a current index
    // and a named set of changes. If one of these fails, the table is checked node by node and
    // replaced whole.
    const bool incremental = engines && m_documentIsEngines && m_session->index().current() && !changes.everything;
    const std::optional<QJsonObject> document = incremental ? std::optional<QJsonObject>(documentValue.toObject())
                                                            : nodeTable(documentValue);
    if (!document)
        return false;
    m_changedNodes = changes;
    if (incremental) {
        Q_EMIT willChange();
        // The model's table is its own, written in place: a copy of a large table (and
        // the release of the one before) would cost what the document holds. The render
        // table shares it until it is set again below.
        m_renderDocument = QJsonObject();
        // In a table of 10000 nodes, 100 changes are written one by one (6400 < 10000), while 200
        // are not (12800, and more than 32). Up to 32 changes are written singly whatever the
        // table's size.
        if (changes.ids.size() * 64 < m_document.size() || changes.ids.size() <= 32) {
            for (const QString& id : changes.ids) {
                const auto node = document->constFind(id);
                // A changed id that is no longer in the engine's table was removed there, so it
                // goes from the model's table too.
                if (node != document->constEnd())
                    m_document.insert(id, *node);
                else
                    m_document.remove(id);
            }
        } else {
            m_document = *document; // many changes: sharing the engine's table costs less
        }
        m_session->index().absorb(changes, m_document, m_pageID);
        clearSelectionCache();
        Q_EMIT documentChanged();
    } else {
        setDocument(*document);
    }
    // Set after the branches, because setDocument() has just cleared it.
    m_documentIsEngines = engines;

    if (m_pixelEditor) {
        const QJsonValue rastrel = m_document.value(m_pixelEditor->id()).toObject().value(QLatin1StringView("rastrel"));
        // The open painting is told of the node's stored content, which may have changed by
        // another route. A node without a string here leaves the painting alone.
        if (rastrel.isString())
            m_pixelEditor->receivePainting(rastrel.toString());
    }

    // A missing or malformed render table falls back to the document itself.
    QJsonObject render = nodeTable(state.value(QLatin1StringView("renderDocument"))).value_or(m_document);
    setRenderDocument(render);
    std::optional<QString> hidden;
    // The node being painted is hidden in the render table only; m_document keeps its real state.
    // In an image document it stays visible.
    if (m_pixelEditor && !isImageDocument()) {
        const QString id = m_pixelEditor->id();
        const auto it = render.find(id);
        if (it != render.end()) {
            QJsonObject node = it->toObject();
            node.insert(QLatin1StringView("hidden"), true);
            *it = node;
            setRenderDocument(render);
            hidden = id;
        }
    }
    // The painted node shows differently when painting starts or ends, whatever the
    // engine's state says.
    if (!m_changedNodes.everything) {
        if (hidden)
            m_changedNodes.ids.insert(*hidden);
        if (m_hiddenForPainting)
            m_changedNodes.ids.insert(*m_hiddenForPainting);
    }
    // Remembered for the next state: when painting ends, hidden is empty but the old id is still
    // here, so that node is marked as changed once more.
    m_hiddenForPainting = hidden;

    setCanUndo(flag(state, QLatin1StringView("canUndo")));
    setCanRedo(flag(state, QLatin1StringView("canRedo")));
    setUndoLabel(text(state, QLatin1StringView("undoLabel")));
    setRedoLabel(text(state, QLatin1StringView("redoLabel")));

    const QList<LayerItem>& pageList = pages();
    const auto hasPage = [&](const QString& id) {
        return std::any_of(pageList.begin(), pageList.end(), [&](const LayerItem& p) { return p.id == id; });
    };
    // If the shown page has gone, the first remaining one takes its place, or the id "poster" when
    // there are none. This comes before the selection is filtered, since that compares nodes with
    // m_pageID.
    if (!hasPage(m_pageID))
        setPageID(pageList.isEmpty() ? QStringLiteral("poster") : pageList.first().id);
    if (m_selectedPageID && !hasPage(*m_selectedPageID))
        setSelectedPageID(m_pageID);

    // Nodes that are missing, marked deleted or on another page drop out. With a and b selected
    // and b deleted by a collaborator, a stays selected.
    IdSet kept;
    for (const QString& id : std::as_const(m_selectionIDs)) {
        const QJsonObject node = m_document.value(id).toObject();
        if (m_document.contains(id) && !flag(node, QLatin1StringView("deleted"))
            && text(node, QLatin1StringView("page")) == m_pageID)
            kept.insert(id);
    }
    if (kept != m_selectionIDs)
        select(kept);

    // Checked after the selection is repaired, because both helpers judge the model as it now
    // stands. Operand editing ends once the operand is no longer a source or the shapes cannot be
    // combined.
    if (m_editingOperand) {
        const std::optional<QStringList> sources = constructionSources();
        if (!(sources && sources->contains(*m_editingOperand) && canCombineShapes())) {
            cancelInteraction();
            setEditingOperand(std::nullopt);
        }
    }

    setRevision(revision);
    scanAssets();
    return true;
}

// Starts loading every asset reference the document shows that is neither cached nor
// loading: one check per distinct reference, however many nodes show it. A failed one is
// retried quietly with the next state, and an evicted one is loaded again.
void EditorModel::scanAssets()
{
    AssetStore* store = EditorServices::assetStore();
    if (!store)
        return;
    const QHash<QString, QSet<QString>>& users = m_session->index().assetUsers(m_document);
    for (auto it = users.constBegin(); it != users.constEnd(); ++it) {
        const QString& reference = it.key();
        if (m_loadingPixelAssets.contains(reference) || store->isCached(reference))
            continue;
        // Marked before load() is called, so that a callback that runs at once finds the mark to
        // remove and none is left behind to block later loads.
        m_loadingPixelAssets.insert(reference);
        // A load can outlive the model, so the callback holds a guarded pointer and does nothing
        // once the model has gone.
        QPointer<EditorModel> self(this);
        store->load(reference, m_live.get(), [self, reference](std::optional<QString> failure) {
            if (self)
                self->assetLoaded(reference, failure);
        });
    }
}

void EditorModel::assetLoaded(const QString& reference, const std::optional<QString>& failure)
{
    if (failure) {
        // Reported once: while offline every remote edit would raise the same alert.
        if (!m_reportedAssetFailures.contains(reference)) {
            m_reportedAssetFailures.insert(reference);
            setErrorMessage(*failure);
        }
    } else {
        // A success clears the record, so a later failure is reported again: fail, fail, success,
        // fail gives two messages.
        m_reportedAssetFailures.remove(reference);
        // The users are looked up on arrival, since the document may have changed during the load.
        // They are sorted because a set has no fixed order.
        QStringList users = m_session->index().assetUsers(m_document).value(reference).values();
        std::sort(users.begin(), users.end());
        // Cleared before the signal, so slots no longer see the reference as loading.
        m_loadingPixelAssets.remove(reference);
        Q_EMIT assetArrived(reference, users);
        return;
    }
    // With the mark gone and nothing cached, the next scanAssets() tries this reference again.
    m_loadingPixelAssets.remove(reference);
}

std::optional<QJsonObject> EditorModel::transactionNode(const QString& id) const
{
    const auto it = m_transactionNodes.constFind(id);
    if (it == m_transactionNodes.constEnd())
        return std::nullopt;
    return it->toObject();
}

// Numeric scrubbing ----------------------------------------------------------------------

void EditorModel::beginNumericScrub()
{
    finishTextInput();
    cancelInteraction();
    m_scrubBaseline = m_document;
    m_numericScrubbing = true;
}

void EditorModel::endNumericScrub(const QString& label)
{
    if (!m_numericScrubbing)
        return;
    // Copied before the preview is cleared. The flag must also be off before the command below, or
    // command() would put the transaction back into the overlay.
    const NodeValues overlay = m_previewValues;
    m_numericScrubbing = false;
    setPreviewValues({});

    // Corners and shape recipes are worked out from several other values. If one of those changed
    // since the baseline, the node's whole overlay is skipped: with {pointCorners, fill} scrubbed
    // and x moved by someone else, neither is sent.
    static const QStringList cornerKeys{QStringLiteral("path"),      QStringLiteral("pointCorners"),
                                        QStringLiteral("pathWidth"), QStringLiteral("pathHeight"),
                                        QStringLiteral("width"),     QStringLiteral("height"),
                                        QStringLiteral("rotation"),  QStringLiteral("x"),
                                        QStringLiteral("y")};
    static const QStringList recipeKeys{QStringLiteral("path"), QStringLiteral("shapeRecipe"),
                                        QStringLiteral("pathWidth"), QStringLiteral("pathHeight")};
    QJsonArray changes;
    for (auto entry = overlay.constBegin(); entry != overlay.constEnd(); ++entry) {
        const QString& id = entry.key();
        const QJsonObject now = m_document.value(id).toObject();
        const QJsonObject before = m_scrubBaseline.value(id).toObject();
        const auto changed = [&](const QString& key) {
            const auto a = now.constFind(key);
            const auto b = before.constFind(key);
            const bool hasA = a != now.constEnd();
            const bool hasB = b != before.constEnd();
            // A key that appeared or vanished counts as changed, and one absent on both sides does
            // not.
            if (hasA != hasB)
                return true;
            return hasA && *a != *b;
        };
        const auto anyChanged = [&](const QStringList& keys) { return std::any_of(keys.begin(), keys.end(), changed); };
        const QJsonObject& values = entry.value();
        if (values.contains(QLatin1StringView("pointCorners")) && anyChanged(cornerKeys))
            continue;
        if (values.contains(QLatin1StringView("shapeRecipe")) && anyChanged(recipeKeys))
            continue;
        for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
            // Otherwise each key is judged alone: with x and y scrubbed and y changed elsewhere,
            // only x is sent.
            if (changed(it.key()))
                continue; // changed meanwhile, for example by a collaborator: theirs stands
            changes.append(QJsonObject{
                {QStringLiteral("id"), id}, {QStringLiteral("key"), it.key()}, {QStringLiteral("value"), *it}});
        }
    }
    m_scrubBaseline = {};
    // If nothing is left to send, no command is made.
    if (!changes.isEmpty())
        command(QJsonObject{{QStringLiteral("type"), QStringLiteral("transaction")},
                            {QStringLiteral("changes"), changes},
                            {QStringLiteral("label"), label}});
}

// Drops the overlay without sending a command, so the engine's document is not affected by the
// scrub.
void EditorModel::cancelNumericScrub()
{
    if (!m_numericScrubbing)
        return;
    m_numericScrubbing = false;
    m_scrubBaseline = {};
    setPreviewValues({});
    sendPresence(std::nullopt);
}

// Undo and redo ------------------------------------------------------------------------

void EditorModel::undo()
{
    if (m_pixelEditor) {
        m_pixelEditor->stepHistory(false);
        return;
    }
    if (const std::shared_ptr<TextInput> input = m_activeTextInput.lock()) {
        input->stepHistory(false);
        return;
    }
    cancelInteraction();
    command(QJsonObject{{QStringLiteral("type"), QStringLiteral("undo")}});
}

void EditorModel::redo()
{
    if (m_pixelEditor) {
        m_pixelEditor->stepHistory(true);
        return;
    }
    if (const std::shared_ptr<TextInput> input = m_activeTextInput.lock()) {
        input->stepHistory(true);
        return;
    }
    cancelInteraction();
    command(QJsonObject{{QStringLiteral("type"), QStringLiteral("redo")}});
}

void EditorModel::finishTextInput()
{
    // The input is held weakly, so one that has already gone is skipped.
    if (const std::shared_ptr<TextInput> input = m_activeTextInput.lock())
        input->finish();
}

std::optional<QStringList> EditorModel::constructionSources() const
{
    const ShapeEditing* shapes = EditorServices::shapeEditing();
    // Without the shape service there are no sources, and takeIn() then ends any operand editing.
    return shapes ? shapes->constructionSources(*this) : std::nullopt;
}

bool EditorModel::canCombineShapes() const
{
    const ShapeEditing* shapes = EditorServices::shapeEditing();
    return shapes && shapes->canCombineShapes(*this);
}

} // namespace brevant
