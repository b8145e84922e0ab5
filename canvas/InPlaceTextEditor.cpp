/*
 * Edits a text node in place on the canvas. `sync` follows the model's edited node, loads it into
 * the shared `m_state` and keeps a view for each column placed over it. Typing comes back through
 * the state's signals to `publish`, which writes it through `m_buffer` to the model and notes the
 * signature and style, so that the next `sync` does not load it again. `m_applying` marks changes
 * the editor makes to the state itself, which must not be written back. Canvas events enter by
 * `deliver`, and `paint` shows a cached picture that `changed` marks stale.
 */
#include "canvas/InPlaceTextEditor.h"

#include "core/NodeAccess.h"
#include "model/EditorModel.h"
#include "render/DocumentIndex.h"
#include "render/PainterDrawing.h"
#include "text/StoryLines.h"
#include "text/TextFlow.h"
#include "text/Typography.h"

#include <QClipboard>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>

#include <cmath>

namespace brevant {

namespace {

// Copies only the keys that are present, so a missing key and one holding null differ when two
// results are compared.
QJsonObject entries(const QJsonObject& node, const QStringList& keys)
{
    QJsonObject out;
    for (const QString& key : keys)
        if (const auto v = node.constFind(key); v != node.constEnd())
            out.insert(key, *v);
    return out;
}

// The values whose change makes `sync` rebuild the column views rather than just load the node
// again.
QJsonObject signatureOf(const QJsonObject& node)
{
    static const QStringList keys{QStringLiteral("_textFrames"), QStringLiteral("_textFrameIndex")};
    return entries(node, keys);
}

// One picker serves all editors. It is made at first use, so it can be set before an editor
// exists.
InPlaceTextEditor::FontPicker& fontPicker()
{
    static InPlaceTextEditor::FontPicker picker;
    return picker;
}

// Compared with `m_lastStyle` to tell a style change made elsewhere from the editor's own, which
// `publish` has already noted.
QJsonObject styleOf(const QJsonObject& node) { return entries(node, Typography::keys()); }

// Later values win, so nested calls set a priority: in `applyFormatting` the new values cover the
// typing attributes, which cover the node.
QJsonObject overlaid(QJsonObject base, const QJsonObject& values)
{
    for (auto it = values.begin(); it != values.end(); ++it)
        base.insert(it.key(), it.value());
    return base;
}

// The values a font family gives the text: the face's style values with the family and
// no named face; a selection keeps its paragraphs' leading.
QJsonObject fontAttributes(const QString& family, const QJsonObject& style, qsizetype selected)
{
    QJsonObject values = style;
    values.insert(QStringLiteral("font"), family);
    values.insert(QStringLiteral("fontFace"), QString());
    if (selected > 0)
        values.remove(QStringLiteral("leading"));
    return values;
}

} // namespace

// Host ------------------------------------------------------------------------------------

void TextCanvasHost::place(const QJsonObject& node, QPointF origin, double zoom)
{
    const double x = number(node, u"x", 0), y = number(node, u"y", 0);
    const double w = number(node, u"width", 0), h = number(node, u"height", 0);
    // At least 1 by 1, so that an empty node still has an area to hit and to draw in.
    size = QSizeF(std::max(w, 1.0), std::max(h, 1.0));
    // In the node's own units, so the margin stays 4 canvas units wide on screen: 2 at zoom 2, 8
    // at zoom 0.5.
    edgeInset = 4 / zoom;
    const double degrees = number(node, u"rotation", 0);
    // The calls act on a point in reverse order: rotation about the middle, the node's position,
    // zoom, then the canvas origin. With origin (10, 10), zoom 2 and an unrotated node at (5, 0),
    // the local point (1, 1) lands on (22, 12).
    QTransform t;
    t.translate(origin.x(), origin.y());
    t.scale(zoom, zoom);
    t.translate(x, y);
    // Angles up to 1e-5 radians, about 0.0006 degrees, count as no rotation.
    if (std::abs(degrees * M_PI / 180) > 1e-5) {
        t.translate(w / 2, h / 2);
        t.rotate(degrees);
        t.translate(-w / 2, -h / 2);
    }
    transform = t;
}

// In canvas coordinates and turned with the node; `paint` and `showFonts` take its bounding
// rectangle where they need an upright one.
QPolygonF TextCanvasHost::outline() const { return transform.map(QPolygonF(QRectF(QPointF(), size))); }

// The point is mapped back into the node's own coordinates, so rotation needs no case of its own.
// A transform without an inverse covers nothing.
bool TextCanvasHost::covers(QPointF point) const
{
    bool invertible = false;
    const QPointF p = transform.inverted(&invertible).map(point);
    return invertible && QRectF(QPointF(), size).contains(p);
}

// The margin is capped at a fifth of each side, so a small box keeps three fifths of its width and
// height to press on: a side of 10 with an inset of 4 loses 2 at each end, not 4.
bool TextCanvasHost::accepts(QPointF point) const
{
    bool invertible = false;
    const QPointF p = transform.inverted(&invertible).map(point);
    const double dx = std::min(edgeInset, size.width() / 5), dy = std::min(edgeInset, size.height() / 5);
    return invertible && QRectF(QPointF(), size).adjusted(dx, dy, -dx, -dy).contains(p);
}

// Editor ----------------------------------------------------------------------------------

InPlaceTextEditor::InPlaceTextEditor(QWidget* canvas) : m_canvas(canvas)
{
    connect(&m_state, &TextEditState::textChanged, this, [this] {
        if (m_applying)
            return;
        // Published first, so that the selection's style is then laid over the node as just
        // written.
        publish();
        updateSelectionStyle();
    });
    connect(&m_state, &TextEditState::selectionChanged, this, [this] {
        if (!m_applying)
            updateSelectionStyle();
    });
    // Not held back by `m_applying`: a layout that comes from a load or a preview needs its plan
    // and a repaint as much as one from typing.
    connect(&m_state, &TextEditState::layoutChanged, this, [this] {
        attachPlan();
        changed();
    });
    connect(&m_state, &TextEditState::finishRequested, this, [this] { finish(); });
}

// The views are disconnected before the members are destroyed, so none of them can call `changed`
// on an editor that is going away.
InPlaceTextEditor::~InPlaceTextEditor() { removeColumnViews(); }

// Null while there are no column views; otherwise the index is clamped, so a stale `m_view` still
// gives a view.
CanvasTextView* InPlaceTextEditor::view() const
{
    if (m_columnViews.empty())
        return nullptr;
    return m_columnViews[std::size_t(std::clamp<int>(m_view, 0, int(m_columnViews.size()) - 1))].get();
}

// The flag makes the next `paint` draw the columns anew, where a repaint that the canvas needs for
// its own reasons can reuse the picture.
void InPlaceTextEditor::changed()
{
    m_pictureDirty = true;
    Q_EMIT updateRequested();
}

// The node the story is written to, which need not be the edited frame `m_frameID`. It is looked
// up at each call because a publish changes the document. Without a model, a buffer or the node
// there is none, and the callers then stop.
std::optional<QJsonObject> InPlaceTextEditor::root() const
{
    if (!m_model || !m_buffer)
        return std::nullopt;
    const auto found = m_model->document().constFind(m_buffer->id());
    if (found == m_model->document().constEnd())
        return std::nullopt;
    return found->toObject();
}

QJsonObject InPlaceTextEditor::preparedNode(const QJsonObject& document, const QString& id)
{
    // Every presented frame asks again: the answer is kept for the very table it came from.
    if (id == m_preparedID && sharesData(document, m_preparedDocument) && !document.isEmpty())
        return m_prepared;
    // The index hands the flow the nodes of the page it asks for, without a walk through the whole
    // document.
    const std::shared_ptr<const DocumentIndex> index = DocumentIndex::of(document);
    const DocumentIndex::Nodes nodes = index->nodes();
    const QHash<QString, QJsonObject> decorated =
        TextFlow::decorations(document, {id}, [&](const QString& page, const auto& visit) {
            if (const std::vector<int>* on = index->page(page))
                for (int i : *on)
                    visit(nodes[std::size_t(i)].id, nodes[std::size_t(i)].node);
        });
    const auto found = decorated.constFind(id);
    // A node that the flow does not decorate is used as it is stored.
    m_prepared = found != decorated.constEnd() ? *found : document.value(id).toObject();
    m_preparedDocument = document;
    m_preparedID = id;
    return m_prepared;
}

bool InPlaceTextEditor::sync(EditorModel& model, QPointF origin, double zoom)
{
    if (m_model && m_model.data() != &model && m_buffer)
        teardown(); // the canvas shows another model now
    m_model = &model;
    // A font picker request counts once, at the sync that sees it while its node is
    // edited; requests made before this model reached the editor are not this editor's.
    const bool fontsAsked = m_fontRequestModel.data() == &model && m_fontRequest != model.fontPanelRequest();
    m_fontRequest = model.fontPanelRequest();
    m_fontRequestModel = &model;

    // A copy, because `m_frameID` is reset or set below while the result is compared with the
    // value from before.
    const std::optional<QString> old = m_frameID;
    const std::optional<QString>& id = model.editingTextID();
    const QJsonObject& document = model.document();
    const auto stored = id ? document.constFind(*id) : document.constEnd();
    const QJsonObject node = stored != document.constEnd() ? stored->toObject() : QJsonObject();
    // A lock, a deletion, another page or a read-only model ends the editing just as clearing the
    // id does.
    const bool valid = stored != document.constEnd() && text(node, u"kind") == u"text" && !flag(node, u"deleted")
                       && !flag(node, u"locked") && !model.readOnly() && text(node, u"page") == model.pageID();
    if (!valid) {
        teardown();
        return old.has_value();
    }
    const QJsonObject prepared = preparedNode(document, *id);
    if (m_frameID == id) {
        // Nothing is loaded during a composition, since that would replace the text under the
        // input method; a difference is picked up by a later `sync`.
        if (!m_state.composing()) {
            if (signatureOf(prepared) == m_layoutSignature) {
                if (styleOf(prepared) != m_lastStyle)
                    load(prepared);
            } else {
                rebuild(prepared);
            }
        }
    } else {
        m_frameID = id;
        // The buffer writes to the story's root, while the text and runs it starts from are those
        // of the prepared frame.
        m_buffer.emplace(TextFlow::root(document, *id), text(prepared, u"text"), text(prepared, u"textRuns"));
        // The former frame's views go first, so that `rebuild` takes the focus state from the
        // canvas and not from them.
        removeColumnViews();
        rebuild(prepared);
        // Cleared after the load, so that undo cannot bring back the text of the frame edited
        // before.
        m_state.undoStack().clear();
        // The editor has to be owned by a `shared_ptr` for this weak pointer to refer to it.
        model.setActiveTextInput(weak_from_this());
        // The caret starts at the first character this frame shows.
        const Typography::Layout& layout = m_state.layout();
        // If the first column shown belongs to container 1, whose text starts at character 120,
        // the caret goes to 120, not to 0, which lies in another container. Without layout data it
        // stays at 0.
        qsizetype first = 0;
        if (layout.data && !layout.columns.empty()) {
            const int c = layout.columns.front().container;
            if (c >= 0 && std::size_t(c) < layout.data->containers.size())
                first = layout.data->containers[std::size_t(c)].start;
        }
        m_applying = true;
        m_state.select(first, first);
        m_applying = false;
        updateSelectionStyle();
    }
    // Done at each sync, during a composition too, so that the text follows scrolling and zooming.
    // It comes before `showFonts`, which hands the picker the outline set here.
    place(prepared, origin, zoom);
    if (fontsAsked)
        showFonts();
    return old != m_frameID;
}

void InPlaceTextEditor::place(const QJsonObject& node, QPointF origin, double zoom)
{
    const QTransform before = m_host.transform;
    const QSizeF size = m_host.size;
    m_host.place(node, origin, zoom);
    const auto& columns = m_state.layout().columns;
    // A column's origin is in the node's own coordinates. The left factor acts first, so the point
    // is moved to the column and then goes through the node's transform.
    for (std::size_t i = 0; i < m_columnViews.size() && i < columns.size(); ++i)
        m_columnViews[i]->setTransform(QTransform::fromTranslate(columns[i].origin.x(), columns[i].origin.y())
                                       * m_host.transform);
    const QColor caret = Typography::colour(text(node, u"fill", QStringLiteral("#203B30")));
    for (const auto& view : m_columnViews)
        view->setCaretColour(caret);
    // A repaint is asked for only when the box has moved or changed size; otherwise each sync
    // would make the picture stale.
    if (before != m_host.transform || size != m_host.size)
        changed();
}

// The load comes first, because the layout it makes decides how many column views there are.
void InPlaceTextEditor::rebuild(const QJsonObject& node)
{
    load(node);
    makeColumnViews();
    m_layoutSignature = signatureOf(node);
}

void InPlaceTextEditor::makeColumnViews()
{
    // Read before the old views are removed, so that new ones keep their focus state. The first
    // views take it from the canvas, and without a canvas they count as focused.
    const bool focused = view() ? view()->focused() : !m_canvas || m_canvas->hasFocus();
    removeColumnViews();
    // One view is made even for a layout without columns, so that there is still one to receive
    // keys.
    for (std::size_t i = 0; i < std::max<std::size_t>(m_state.layout().columns.size(), 1); ++i) {
        auto view = std::make_unique<CanvasTextView>(&m_state, int(i));
        view->setFocused(focused);
        connect(view.get(), &CanvasTextView::updateRequested, this, &InPlaceTextEditor::changed);
        m_columnViews.push_back(std::move(view));
    }
    m_view = 0;
}

void InPlaceTextEditor::load(const QJsonObject& node)
{
    // A pending preview holds the former text; restoring it later would undo this load.
    m_fontPreview.reset();
    m_applying = true;
    // Set before the state loads, because a layout change on the way reaches `attachPlan`, which
    // reads it.
    m_planNode = node;
    m_state.load(node); // keeps the selection, clamped to the new text
    m_lastStyle = styleOf(node);
    if (m_buffer)
        m_buffer->load(text(node, u"text"), text(node, u"textRuns"));
    m_applying = false;
    // With the same number of columns the views can stay, as they share the state. An empty list
    // is left to `rebuild`, which fills it after this returns.
    if (!m_columnViews.empty() && m_columnViews.size() != std::max<std::size_t>(m_state.layout().columns.size(), 1))
        makeColumnViews();
}

void InPlaceTextEditor::removeColumnViews()
{
    // Cleared with the views it points to. A drag in progress ends here, and `deliver` refuses its
    // moves until the next press.
    m_mouseView = nullptr;
    for (const auto& view : m_columnViews)
        view->disconnect(this);
    m_columnViews.clear();
}

// Drops the editing without writing anything, so text still to be saved has to be published
// before, as `finish` does. A second call does nothing.
void InPlaceTextEditor::teardown()
{
    if (!m_buffer && !m_frameID)
        return;
    m_applying = true;
    removeColumnViews();
    m_buffer.reset();
    m_frameID.reset();
    m_fontPreview.reset();
    m_planLayout = Typography::Layout();
    // Only if the model still names this editor, so that another input registered since is left in
    // place.
    if (m_model && m_model->activeTextInput().get() == this)
        m_model->setActiveTextInput({});
    m_applying = false;
    changed();
}

// The fields are set one by one rather than by copying the whole layout, which leaves
// `previewingFont` as `previewFont` has set it. The new `PreparedDrawing` keeps drawings made for
// the former layout out of this one.
void InPlaceTextEditor::attachPlan()
{
    m_planLayout.data = m_state.layout().data;
    m_planLayout.columns = m_state.layout().columns;
    m_planLayout.prepared = std::make_shared<Typography::PreparedDrawing>();
    m_planLayout.useEditorPlan(m_planNode);
}

// Write-back ------------------------------------------------------------------------------

void InPlaceTextEditor::publish()
{
    // Text still being composed is not final; `finish` commits it before it publishes.
    if (m_applying || m_state.composing() || !m_model || !m_buffer)
        return;
    const std::optional<QJsonObject> base = root();
    if (!base)
        return;
    // Each paragraph shows the direction, alignment and line height that follow from its own
    // text and its first run as they will be written. The text goes out styled so, so that
    // the next write-back has nothing of its own to add (one change, one undo step).
    AttributedText styled = m_state.text();
    Typography::applyParagraphStyles(styled, overlaid(*base, Typography::values(styled, *base)));
    if (!(styled == m_state.text())) {
        // Without the guard, the change reported by the state would call `publish` again from
        // within itself.
        m_applying = true;
        m_state.showText(styled, m_state.anchor(), m_state.caret());
        m_applying = false;
    }
    if (!m_buffer->publish(m_state.text(), *m_model))
        return;
    // Read again, because `base` still holds the node from before the write.
    const std::optional<QJsonObject> written = root();
    if (!written)
        return;
    m_lastStyle = styleOf(*written);
    // Keeping the signature current stops the next sync from reloading what was just written.
    if (m_frameID && m_model->document().contains(*m_frameID)) {
        const QJsonObject prepared = preparedNode(m_model->document(), *m_frameID);
        m_layoutSignature = signatureOf(prepared);
        refreshColumns(prepared);
    }
}

void InPlaceTextEditor::refreshColumns(const QJsonObject& prepared)
{
    m_planNode = prepared;
    // Balanced and vertically aligned columns move as the text changes; top-aligned ones stay.
    const bool moves = flag(prepared, u"textBalanceColumns")
                       || text(prepared, u"textVerticalAlign", QStringLiteral("top")) != u"top";
    // Columns that stay in place need only a new plan, which spares a second layout at each
    // keystroke.
    if (!moves) {
        attachPlan();
        changed();
        return;
    }
    // Laid out separately, so that the column counts can be compared before the state is touched.
    const Typography::Layout fresh = Typography::layout(prepared);
    if (fresh.columns.size() != m_state.layout().columns.size()) {
        attachPlan();
        return;
    }
    m_applying = true;
    m_state.setFrame(prepared); // the column views stay; they read their places from the layout
    m_applying = false;
    const auto& columns = m_state.layout().columns;
    for (std::size_t i = 0; i < m_columnViews.size() && i < columns.size(); ++i)
        m_columnViews[i]->setTransform(QTransform::fromTranslate(columns[i].origin.x(), columns[i].origin.y())
                                       * m_host.transform);
}

void InPlaceTextEditor::updateSelectionStyle()
{
    const std::optional<QJsonObject> node = root();
    if (!node)
        return;
    const AttributedText& storage = m_state.text();
    const qsizetype n = storage.text().size();
    // The character at the start of the selection decides, or the last one for a caret at the end:
    // in a text of 5 characters, a caret at 5 reads character 4. An empty text has only its typing
    // attributes.
    const TextAttributes attributes =
        n > 0 ? storage.at(std::min(std::max<qsizetype>(n - 1, 0), m_state.selectionStart()))
              : m_state.typingAttributes();
    m_model->setTextSelectionStyle(overlaid(*node, Typography::styleValues(attributes)));
}

// Commands --------------------------------------------------------------------------------

void InPlaceTextEditor::finish()
{
    // The order matters. The preview is taken back so that a font merely tried is not written, the
    // composition is committed because `publish` refuses during one, and the id is cleared last
    // because `publish` needs the buffer that a `sync` without an id tears down.
    previewFont(std::nullopt, {});
    m_state.commitPreedit();
    publish();
    if (m_model)
        m_model->setEditingTextID(std::nullopt);
    if (m_canvas)
        m_canvas->setFocus(Qt::OtherFocusReason);
}

void InPlaceTextEditor::stepHistory(bool redo)
{
    // The typing history reports the change, which writes it back.
    if (redo)
        m_state.redo();
    else
        m_state.undo();
}

// Not guarded by `m_applying`, unlike the text shown for a preview, so the change the state
// reports is published.
void InPlaceTextEditor::replaceWithUndo(const AttributedText& text)
{
    m_state.replaceAll(text, m_state.anchor(), m_state.caret());
}

void InPlaceTextEditor::applyFormatting(const QJsonObject& values)
{
    const std::optional<QJsonObject> base = root();
    if (!base || m_model->readOnly())
        return;
    const qsizetype start = m_state.selectionStart(), length = m_state.selectionEnd() - start;
    // A single paragraph key sends all the values through `Typography::formatting`, the character
    // keys among them.
    bool paragraph = false;
    for (auto it = values.begin(); it != values.end(); ++it)
        paragraph = paragraph || Typography::paragraphKeys().contains(it.key());
    if (length > 0 || paragraph) {
        // At a caret the paragraph keys widen to the caret's paragraph.
        replaceWithUndo(Typography::formatting(m_state.text(), start, length, values, *base));
        return;
    }
    // At a caret with character keys alone no text is replaced: the values go into the typing
    // attributes, for what is typed next.
    QJsonObject merged = overlaid(overlaid(*base, Typography::styleValues(m_state.typingAttributes())), values);
    // A named face stands for one family, weight and slant, so it is emptied when one of these
    // changes.
    if (values.contains(u"font") || values.contains(u"weight") || values.contains(u"italic"))
        merged.insert(QStringLiteral("fontFace"), QString());
    m_state.setTypingAttributes(Typography::attributes(merged));
    updateSelectionStyle();
}

void InPlaceTextEditor::commitFont(const QString& family, const QJsonObject& style)
{
    // The formatting has to start from the real text and selection, not from the font being tried.
    previewFont(std::nullopt, {});
    const std::optional<QJsonObject> base = root();
    if (!base)
        return;
    const AttributedText& storage = m_state.text();
    // There are no characters to carry the font, so `applyFormatting` decides where the values go.
    if (storage.text().isEmpty()) {
        applyFormatting(fontAttributes(family, style, 0));
        return;
    }
    qsizetype start = m_state.selectionStart(), length = m_state.selectionEnd() - start;
    // Kept from before `length` widens to the whole story, since `fontAttributes` has to know
    // whether anything was selected. With a caret in a text of 20 characters, `length` becomes 20
    // and `selected` stays 0.
    const qsizetype selected = length;
    if (length == 0) {
        start = 0;
        length = storage.text().size();
    }
    replaceWithUndo(Typography::formatting(storage, start, length, fontAttributes(family, style, selected), *base));
}

// With a family, shows the text in it without writing to the document and returns the resulting
// values; with none, ends the preview and puts the saved text back.
std::optional<QJsonObject> InPlaceTextEditor::previewFont(const std::optional<QString>& family,
                                                          const QJsonObject& style)
{
    // Set before the text changes, so that a plan made for the new layout already sees it.
    m_planLayout.previewingFont = family.has_value();
    const std::optional<QJsonObject> base = root();
    if (!base)
        return std::nullopt;
    if (family) {
        // Saved at the first preview only, so each further family is tried on the original text
        // and not on the last trial.
        if (!m_fontPreview)
            m_fontPreview = FontPreview{m_state.text(), m_state.anchor(), m_state.caret(), m_state.typingAttributes()};
        const FontPreview& saved = *m_fontPreview;
        qsizetype start = std::min(saved.anchor, saved.caret), length = std::abs(saved.caret - saved.anchor);
        const qsizetype selected = length;
        if (length == 0) {
            start = 0;
            length = saved.text.text().size();
        }
        const AttributedText shown =
            Typography::formatting(saved.text, start, length, fontAttributes(*family, style, selected), *base);
        m_applying = true;
        m_state.showText(shown, saved.anchor, saved.caret);
        m_applying = false;
        return Typography::values(shown, *base);
    }
    if (!m_fontPreview)
        return std::nullopt;
    // The member is emptied before the text is put back, so no preview is pending while the state
    // changes.
    const FontPreview saved = *std::exchange(m_fontPreview, std::nullopt);
    // If the buffer still agrees with the document, the story has not been written elsewhere, and
    // the saved text, selection and typing attributes can return.
    if (m_buffer->text() == text(*base, u"text") && m_buffer->runs() == text(*base, u"textRuns")) {
        m_applying = true;
        m_state.showText(saved.text, saved.anchor, saved.caret);
        m_state.setTypingAttributes(saved.typing);
        m_applying = false;
    } else if (m_frameID) {
        // The story changed meanwhile: what the document holds now is shown.
        load(preparedNode(m_model->document(), *m_frameID));
    }
    return std::nullopt;
}

void InPlaceTextEditor::showFonts()
{
    if (!m_buffer)
        return;
    if (m_canvas)
        m_canvas->setFocus(Qt::OtherFocusReason);
    if (const FontPicker& picker = fontPicker())
        picker(*this, m_canvas, m_host.outline().boundingRect());
}

void InPlaceTextEditor::setFontPicker(FontPicker picker) { fontPicker() = std::move(picker); }

bool InPlaceTextEditor::hasFontPicker() { return bool(fontPicker()); }

bool InPlaceTextEditor::canCopy() const { return m_buffer && m_state.selectionEnd() > m_state.selectionStart(); }

// A clipboard can offer text and still hold an empty string, so both are checked.
bool InPlaceTextEditor::canPaste() const
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    return m_buffer && clipboard && clipboard->mimeData() && clipboard->mimeData()->hasText()
           && !clipboard->text().isEmpty() && !m_model.isNull() && !m_model->readOnly();
}

void InPlaceTextEditor::copy()
{
    if (CanvasTextView* v = view())
        v->copy();
}

void InPlaceTextEditor::cut()
{
    if (CanvasTextView* v = view())
        v->cut();
}

void InPlaceTextEditor::paste()
{
    if (CanvasTextView* v = view())
        v->paste();
}

void InPlaceTextEditor::selectAll()
{
    if (m_buffer)
        m_state.selectAll();
}

// Events and painting ---------------------------------------------------------------------

bool InPlaceTextEditor::deliver(QEvent* event)
{
    CanvasTextView* current = view();
    if (!m_buffer || !current)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // A press on the margin is refused, which leaves it to the canvas.
        if (!m_host.accepts(mouse->position()))
            return false;
        // The column under the press, else the nearest one.
        bool invertible = false;
        const QPointF p = m_host.transform.inverted(&invertible).map(mouse->position());
        const auto& columns = m_state.layout().columns;
        // The squared distance to each column is compared, 0 inside it. With columns from 0 to 100
        // and from 120 to 220, a press at 115 level with both is 15 from the first and 5 from the
        // second, which takes it. On a tie the earlier column stays.
        double best = std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < m_columnViews.size() && i < columns.size(); ++i) {
            const QRectF r = m_columnViews[i]->frame();
            const double dx = std::max({r.left() - p.x(), 0.0, p.x() - r.right()});
            const double dy = std::max({r.top() - p.y(), 0.0, p.y() - r.bottom()});
            if (dx * dx + dy * dy < best) {
                best = dx * dx + dy * dy;
                m_view = int(i);
            }
        }
        // This view keeps the whole drag, even when the pointer crosses into another column or
        // leaves the box.
        m_mouseView = view();
        m_mouseView->event(event);
        return true;
    }
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease: {
        if (!m_mouseView)
            return false;
        // Kept aside, because the release that clears `m_mouseView` still has to reach the view.
        CanvasTextView* target = m_mouseView;
        if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton)
            m_mouseView = nullptr;
        target->event(event);
        return true;
    }
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress: return current->event(event);
    case QEvent::InputMethod:
    // Counts as handled whatever the view answers, unlike a key, which the canvas may use if the
    // view does not.
    case QEvent::InputMethodQuery: current->event(event); return true;
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        // Each column view has its own focus state, so all are told; the false result lets the
        // canvas handle the change as well.
        for (const auto& v : m_columnViews)
            v->event(event);
        return false;
    default: return false;
    }
}

void InPlaceTextEditor::paint(QPainter& painter) const
{
    if (!m_buffer)
        return;
    const qreal scale = painter.device() ? painter.device()->devicePixelRatioF() : 1;
    const QRectF widget = m_canvas ? QRectF(m_canvas->rect()) : painter.window();
    // Cut to the widget, so that the picture does not grow with the zoom beyond what can be seen.
    const QRect area = m_host.outline().boundingRect().intersected(widget).toAlignedRect();
    if (area.isEmpty())
        return;
    if (m_pictureDirty || area != m_pictureRect || m_picture.devicePixelRatioF() != scale) {
        m_pictureDirty = false;
        m_pictureRect = area;
        const QSize pixels = (QSizeF(area.size()) * scale).toSize();
        if (m_picture.size() != pixels)
            m_picture = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        // The ratio is 1 while drawing because `device` already scales; set afterwards, it makes
        // `drawImage` use the logical size. At a scale of 2, an area of 300 by 100 gives 600 by
        // 200 pixels.
        m_picture.setDevicePixelRatio(1);
        m_picture.fill(Qt::transparent);
        PainterDrawing drawing(&m_picture);
        // Moves the area's corner to the picture's, then scales: with the area's left at 50 and a
        // scale of 2, canvas x 60 falls on pixel 20.
        const QTransform device =
            QTransform::fromTranslate(-area.left(), -area.top()) * QTransform::fromScale(scale, scale);
        drawing.setTransform(m_host.transform * device);
        QPainterPath bounds;
        bounds.addRect(QRectF(QPointF(), m_host.size));
        drawing.clip(bounds, FillRule::nonZero);
        const auto& columns = m_state.layout().columns;
        for (std::size_t i = 0; i < m_columnViews.size() && i < columns.size(); ++i) {
            drawing.save();
            drawing.setTransform(m_columnViews[i]->transform() * device);
            // The story-lines plan draws the column while the text is the one it was made for;
            // else only the lines the canvas shows are drawn.
            bool invertible = false;
            // The visible area in the column's own coordinates, which limits the lines drawn when
            // there is no plan.
            const QRectF visible = m_columnViews[i]->transform().inverted(&invertible).mapRect(QRectF(area));
            m_columnViews[i]->paint(drawing, [&](Drawing& d) {
                if (const std::optional<QJsonObject> plan = Typography::editorPlanColumn(m_planLayout, i, QPointF())) {
                    StoryLines::draw(*plan, m_planNode, &d, nullptr);
                    return true;
                }
                if (!invertible || !m_state.layout().data)
                    return false;
                Typography::Layout column;
                column.data = m_state.layout().data;
                // The column is put at the origin, because the view's transform already holds its
                // place.
                column.columns = {{m_state.layout().columns[i].container, QPointF()}};
                Typography::drawLayout(column, d, visible);
                return true;
            });
            drawing.restore();
        }
        m_picture.setDevicePixelRatio(scale);
    }
    painter.drawImage(QPointF(area.topLeft()), m_picture);
    QColor accent = QGuiApplication::palette().color(QPalette::Highlight);
    accent.setAlphaF(0.6f);
    // The outline is drawn over the picture at each paint, outside the clip to the box, which
    // would cut off the outer half of the line.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(accent, 0.75));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolygon(m_host.outline());
    painter.restore();
}

} // namespace brevant
