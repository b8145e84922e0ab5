/*
 * Shows and edits the effects of the one selected layer, or hands over to shared controls when two
 * or more are selected. refresh() drives it: it reads selection and document from the model,
 * decides which parts are visible, and creates, reuses, reorders or deletes the LayerEffectRow
 * objects held in m_rows by effect id. m_shownLayer ties the rows, the enable box and the blend
 * menu to one layer and is empty when no layer or several are selected. The two menus are filled
 * as they open and send commands to the model, whose outcome appears at the next refresh().
 * hasAdjustments() keeps its answer on the model per revision and helps decide whether the preview
 * box is offered.
 */
#include "inspector/LayerEffectsInspector.h"

#include "core/BrevantError.h"
#include "core/Icons.h"
#include "core/InspectorOptions.h"
#include "core/NodeAccess.h"
#include "inspector/ComponentControls.h"
#include "inspector/EffectStack.h"
#include "inspector/InspectorEnvironment.h"
#include "inspector/InspectorRows.h"
#include "inspector/InspectorSection.h"
#include "inspector/LayerEffectRow.h"
#include "inspector/MultiInspectorControls.h"
#include "layers/LayerEffects.h"
#include "model/EditorModel.h"
#include "vector/DesignGeometry.h"

#include <QCheckBox>
#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace brevant {

namespace {

// Layer key of the switch over all adjustments. Only an explicit false turns them off; a missing
// or non-boolean value counts as on, both in showsAdjustment() and in refresh().
const QLatin1StringView kEffectsEnabled("effectsEnabled");

// The memo of hasAdjustments, a child of its model.
class AdjustmentMemo : public QObject {
public:
    // The object name is how of() finds the memo again, so both strings must match. The class has
    // no Q_OBJECT and cannot be told apart by type, so no other direct child of the model may use
    // this name.
    explicit AdjustmentMemo(EditorModel& model) : QObject(&model) { setObjectName(QStringLiteral("adjustments")); }
    // Creates the memo at the first call for a model and finds it at later ones. The model owns it
    // as its parent, so nobody else deletes it.
    static AdjustmentMemo& of(EditorModel& model)
    {
        if (auto* memo = model.findChild<AdjustmentMemo*>(QStringLiteral("adjustments"), Qt::FindDirectChildrenOnly))
            return *memo;
        return *new AdjustmentMemo(model);
    }
    // Starts at -1 so that the first comparison with a revision counted from 0 upwards fails and
    // the answer is worked out.
    int revision = -1;
    bool answer = false;
};

// A missing or null value counts as neutral, since the layer then sets nothing of its own. Two
// numbers are compared as doubles, so 1 and 1.0 match; everything else uses QJsonValue's equality,
// by which the text "0" differs from the number 0.
bool differs(const QJsonValue& value, const QJsonValue& neutral)
{
    if (value.isUndefined() || value.isNull())
        return false;
    if (value.isDouble() && neutral.isDouble())
        return value.toDouble() != neutral.toDouble();
    return value != neutral;
}

// An adjustment effect switched on with a value off its neutral one. Most layers carry
// none of the adjustment keys, so those are looked for first.
bool showsAdjustment(const QJsonObject& node)
{
    struct Key {
        const LayerEffect* effect;
        QString key;
        QJsonValue neutral;
    };
    // Built once, at the first call, with one entry for each neutral key: an effect with three
    // keys gives three entries. The list keeps pointers to the effects until the program ends, so
    // LayerEffect::all() has to hand out objects that last as long.
    static const QList<Key> keys = [] {
        QList<Key> out;
        for (const LayerEffect& effect : LayerEffect::all())
            if (effect.isAdjustment())
                for (auto it = effect.neutral.constBegin(); it != effect.neutral.constEnd(); ++it)
                    out.append({&effect, it.key(), *it});
        return out;
    }();
    // Says only that some value is off neutral, not that its effect is switched on; that is left
    // to the second loop, which asks enabled().
    bool candidate = false;
    for (const Key& k : keys) {
        const auto it = node.constFind(k.key);
        if (it != node.constEnd() && differs(*it, k.neutral)) {
            candidate = true;
            break;
        }
    }
    if (!candidate || flag(node, QLatin1StringView("deleted")) || flag(node, QLatin1StringView("hidden")))
        return false;
    const QJsonValue master = node.value(kEffectsEnabled);
    if (master.isBool() && !master.toBool())
        return false;
    // Goes on past effects that are switched off: with brightness changed but off and contrast
    // changed and on, the brightness entry fails on enabled() and the contrast entry gives true.
    for (const Key& k : keys) {
        const auto it = node.constFind(k.key);
        if (it != node.constEnd() && differs(*it, k.neutral) && k.effect->enabled(node))
            return true;
    }
    return false;
}

QLabel* note(const QString& text, bool caption, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    InspectorEnvironment::makeSecondary(label, caption);
    return label;
}

// Returns the widget and passes its layout out through `layout`, which must not be null, so that
// the caller can fill the layout later. The widget starts without margins or spacing.
QWidget* section(QWidget* parent, QVBoxLayout** layout)
{
    auto* widget = new QWidget(parent);
    *layout = new QVBoxLayout(widget);
    (*layout)->setContentsMargins(0, 0, 0, 0);
    (*layout)->setSpacing(0);
    return widget;
}

// The menu starts empty and owns no items until it opens; the caller has to connect aboutToShow to
// a function that fills it.
QToolButton* menuButton(QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setMenu(new QMenu(button));
    return button;
}

} // namespace

// Walks the render document at most once per model revision and repeats the stored answer in
// between, so frequent calls from refresh() cost little. The answer is only as fresh as
// revision(): a change that leaves the number alone is not noticed.
bool hasAdjustments(EditorModel& model)
{
    AdjustmentMemo& memo = AdjustmentMemo::of(model);
    if (memo.revision == model.revision())
        return memo.answer;
    memo.revision = model.revision();
    memo.answer = false;
    const QJsonObject& document = model.renderDocument();
    for (auto it = document.constBegin(); it != document.constEnd(); ++it) {
        const QJsonObject node = it->toObject();
        // The cheap test first: visibility walks the enclosing frames.
        if (showsAdjustment(node) && DesignGeometry::isVisible(node, document)) {
            // One visible layer with an adjustment settles the answer, so the rest of the document
            // is not looked at.
            memo.answer = true;
            break;
        }
    }
    return memo.answer;
}

// Creates the fixed widgets once and leaves their visibility and state to refresh(), which is not
// called here; the owner has to call it before the panel shows a layer.
LayerEffectsInspector::LayerEffectsInspector(EditorModel* model, QWidget* parent) : QWidget(parent), m_model(model)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto* commands = new QWidget(this);
    auto* row = new QHBoxLayout(commands);
    row->setContentsMargins(0, 0, 0, 0);
    m_add = menuButton(commands);
    m_add->setText(QStringLiteral("Add Effect"));
    m_add->setIcon(Icons::icon(QStringLiteral("plus")));
    m_add->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Both command menus are refilled at each opening, so their items follow the selection and
    // document of that moment.
    connect(m_add->menu(), &QMenu::aboutToShow, this, &LayerEffectsInspector::fillAddMenu);
    row->addWidget(m_add);
    row->addStretch(1);
    m_actions = menuButton(commands);
    m_actions->setIcon(Icons::icon(QStringLiteral("ellipsis.circle")));
    m_actions->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    m_actions->setAccessibleName(QStringLiteral("Effect actions"));
    connect(m_actions->menu(), &QMenu::aboutToShow, this, &LayerEffectsInspector::fillActions);
    row->addWidget(m_actions);
    layout->addWidget(commands);

    m_preview = new QCheckBox(QStringLiteral("Show without adjustments"), this);
    m_preview->setToolTip(QStringLiteral("Temporarily preview the canvas without colour and image adjustments. Your "
                                         "document and exports keep their adjustments."));
    // Connected to toggled, which setChecked() emits as well; refresh() therefore has to block
    // signals when it sets this box.
    connect(m_preview, &QCheckBox::toggled, this, [this](bool on) {
        if (m_model)
            m_model->setPreviewOriginal(on);
    });
    layout->addWidget(m_preview);
    m_orderNote = note(QStringLiteral("Applied from top to bottom. Drag the handles to reorder."), true, this);
    m_multiNote = note(QStringLiteral("Changes apply to selected layers that contain each effect."), true, this);
    m_emptyNote = note(
        QStringLiteral("No effects. Add an effect to start, or paste effects copied from another layer."), false, this);
    for (QLabel* label : {m_orderNote, m_multiNote, m_emptyNote})
        layout->addWidget(label);

    m_multi = new MultiInspectorControls(model, QStringLiteral("effects"), this);
    layout->addWidget(m_multi);

    QVBoxLayout* single = nullptr;
    // Holds everything that belongs to a single layer, so refresh() can swap it with m_multi by
    // one change of visibility each.
    m_single = section(this, &single);
    single->setSpacing(10);
    QVBoxLayout* enable = nullptr;
    m_enableSection = section(m_single, &enable);
    m_enable = new QCheckBox(QStringLiteral("Enable adjustments"), m_enableSection);
    // m_shownLayer is read at the click and not captured, so the same closure serves whichever
    // layer refresh() showed last. While it is empty there is no layer to write to and the click
    // is dropped.
    connect(m_enable, &QCheckBox::clicked, this, [this](bool on) {
        if (m_model && !m_shownLayer.isEmpty())
            m_model->patch(QJsonObject{{QString(kEffectsEnabled), on}}, m_shownLayer,
                           QStringLiteral("Toggle adjustments"));
    });
    enable->addWidget(ComponentProperty::wrap(m_enable, QString(kEffectsEnabled)));
    single->addWidget(m_enableSection);
    // The extrusion gets a section above the stack because it is not among the effects that can be
    // reordered.
    m_extrusion = section(m_single, &m_extrusionLayout);
    single->addWidget(m_extrusion);
    m_stack = new EffectStack(model, m_single);
    m_stackLayout = new QVBoxLayout(m_stack);
    m_stackLayout->setContentsMargins(0, 0, 0, 0);
    m_stackLayout->setSpacing(0);
    single->addWidget(m_stack);

    QList<InspectorMenu::Choice> blends;
    for (const InspectorOptions::Choice& choice : InspectorOptions::choices(QStringLiteral("blendMode")))
        blends.append({choice.id, choice.title});
    // Folded at first; the window's section memory keeps the user's choice by title.
    m_compositing = new InspectorSection(QStringLiteral("Compositing"), false, false, m_single);
    m_blend = new InspectorMenu(
        QStringLiteral("Blend"), blends,
        [this] {
            // A missing model, an unknown layer and a layer without the key all read as "normal".
            return m_model ? text(m_model->visibleDocument().value(m_shownLayer).toObject(),
                                  QLatin1StringView("blendMode"), QStringLiteral("normal"))
                           : QStringLiteral("normal");
        },
        [this](const QString& mode) {
            if (m_model && !m_shownLayer.isEmpty())
                m_model->patch(QJsonObject{{QStringLiteral("blendMode"), mode}}, m_shownLayer,
                               QStringLiteral("Change blend mode"));
        },
        m_compositing->rows());
    m_compositing->addRow(ComponentProperty::wrap(m_blend, QStringLiteral("blendMode")));
    m_compositing->setUpdater([this] { m_blend->refresh(); });
    single->addWidget(m_compositing);
    m_adjustmentNote = note(
        QStringLiteral("Adjusts the visible layers beneath it. Add a mask to limit the adjustment."), true, m_single);
    single->addWidget(m_adjustmentNote);
    layout->addWidget(m_single);

    if (model) {
        // A preview of the canvas without adjustments ends with the selection it was for.
        connect(model, &EditorModel::selectionIDsChanged, this, [this] {
            // The test keeps an ordinary change of selection from sending the model a command when
            // no preview is on.
            if (m_model && m_model->previewOriginal())
                m_model->setPreviewOriginal(false);
        });
    }
}

// Walks the layouts and not m_rows, which is keyed by effect id, so the result follows the screen:
// the extrusion first, then the stack from top to bottom. The cast is null for dividers, which
// leaves them out.
QList<LayerEffectRow*> LayerEffectsInspector::rows() const
{
    QList<LayerEffectRow*> out;
    for (QVBoxLayout* layout : {m_extrusionLayout, m_stackLayout})
        for (int i = 0; i < layout->count(); ++i)
            if (auto* row = qobject_cast<LayerEffectRow*>(layout->itemAt(i)->widget()))
                out.append(row);
    return out;
}

// Call after changes of the document or selection. The steps build on one another: editability
// first, then the change of layer, then placing the rows, and last the removal of rows whose
// effect is gone.
void LayerEffectsInspector::refresh()
{
    if (!m_model)
        return;
    EditorModel& model = *m_model;
    const IdSet& design = model.designSelectionIDs();
    const bool multiple = design.size() >= 2;
    const QString shown = design.isEmpty() ? QString() : *design.cbegin();
    const QJsonObject node = multiple ? QJsonObject{} : model.visibleDocument().value(shown).toObject();
    // The targets cost an engine call: ask once per document revision and selection.
    if (!m_editable || m_editableRevision != model.revision() || m_editableSelection != model.selectionIDs()) {
        // The test above asks whether an answer has been stored at all, not whether it is true;
        // the value itself is read with *m_editable. Revision and selection are saved beside it so
        // that a change in either asks again.
        m_editable = !model.effectTargets().isEmpty();
        m_editableRevision = model.revision();
        m_editableSelection = model.selectionIDs();
    }
    // readOnly() is read at each refresh and is not part of the stored answer, so a change to it
    // shows without a new revision.
    const bool editable = !model.readOnly() && *m_editable;

    const LayerEffect& extrusion = LayerEffect::extrusion();
    const bool extruded = extrusion.present(node);
    const QList<const LayerEffect*> ordered = LayerEffect::ordered(node);

    {
        const QSignalBlocker blocker(m_preview);
        m_preview->setChecked(model.previewOriginal());
    }
    // Stays visible while a preview is on even if no adjustment is left; hiding it then would take
    // away the box that ends the preview.
    m_preview->setVisible(model.previewOriginal() || hasAdjustments(model));
    m_add->setEnabled(editable);
    m_orderNote->setVisible(!multiple && ordered.size() >= 2);
    m_multiNote->setVisible(multiple);
    m_emptyNote->setVisible(!multiple && !extruded && ordered.isEmpty());
    m_multi->setVisible(multiple);
    m_single->setVisible(!multiple);
    if (multiple) {
        // Forgets the layer but leaves its hidden rows in place. The next single selection differs
        // from the empty id, so its rows are built afresh, even for the same layer as before.
        m_shownLayer.clear();
        return;
    }

    // Another layer gives fresh rows; the same layer keeps them, with their folds and drags.
    if (shown != m_shownLayer) {
        // A row is bound to its layer id from construction, so it cannot be reused for another
        // layer. Deleting a widget also takes it out of its layout, which leaves no dangling item
        // behind.
        qDeleteAll(m_rows);
        m_rows.clear();
        m_shownLayer = shown;
        m_stack->leave();
        m_stack->setLayer(shown);
    }
    const QJsonValue master = node.value(kEffectsEnabled);
    // Appears only while adjustments are explicitly off, as the way to turn them on again.
    m_enableSection->setVisible(master.isBool() && !master.toBool());
    {
        const QSignalBlocker blocker(m_enable);
        m_enable->setChecked(!master.isBool() || master.toBool());
    }
    m_enable->setEnabled(editable);

    QSet<QString> kept;
    // Reuses the effect's row or creates it, appends it to the layout and refreshes it. `row` is a
    // reference into m_rows, so the assignment stores the new row there; nothing else may be
    // inserted into m_rows while it is in use.
    const auto place = [&](const LayerEffect* effect, QVBoxLayout* layout, QWidget* parent) {
        LayerEffectRow*& row = m_rows[effect->id];
        if (!row)
            row = new LayerEffectRow(m_model, shown, *effect, parent);
        else if (row->parentWidget() != parent)
            row->setParent(parent);
        kept.insert(effect->id);
        layout->addWidget(row);
        // A child created after its parent became visible stays hidden until it is shown.
        row->show();
        row->refresh(editable);
    };
    // Lay the rows again in the current order, with a divider after every stack row but
    // the last; dividers are made anew, rows are kept.
    for (QVBoxLayout* layout : {m_extrusionLayout, m_stackLayout})
        while (QLayoutItem* item = layout->takeAt(0)) {
            // takeAt() hands over the layout item but not its widget. Dividers are deleted here; a
            // row loses only its item and stays alive through m_rows, ready to be placed again
            // below.
            if (item->widget() && !qobject_cast<LayerEffectRow*>(item->widget()))
                delete item->widget();
            delete item;
        }
    if (extruded)
        place(&extrusion, m_extrusionLayout, m_extrusion);
    for (qsizetype i = 0; i < ordered.size(); ++i) {
        place(ordered[i], m_stackLayout, m_stack);
        m_rows.value(ordered[i]->id)->setContentsMargins(0, 10, 0, 10);
        // Three effects get two dividers, after the first and the second.
        if (i + 1 < ordered.size()) {
            auto* divider = new QFrame(m_stack);
            divider->setFrameShape(QFrame::HLine);
            divider->setFrameShadow(QFrame::Plain);
            divider->setEnabled(false);
            m_stackLayout->addWidget(divider);
            divider->show();
        }
    }
    // Deletes the rows of effects the layer no longer has. It must come after placing, which fills
    // `kept`; run earlier, it would delete every row. erase() returns the next entry, so the
    // iterator is advanced by hand only when a row stays.
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (kept.contains(it.key())) {
            ++it;
        } else {
            delete it.value();
            it = m_rows.erase(it);
        }
    }
    m_extrusion->setVisible(extruded);
    m_stack->setVisible(!ordered.isEmpty());
    const bool adjustment = text(node, QLatin1StringView("kind")) == u"adjustment";
    // An adjustment layer gets the note about the layers beneath it in place of the blend
    // controls.
    m_compositing->setVisible(!adjustment);
    m_compositing->setRowsEnabled(editable);
    // The blend menu looks its layer up through m_shownLayer, so this has to follow the assignment
    // above.
    m_compositing->refresh();
    m_adjustmentNote->setVisible(adjustment);
}

void LayerEffectsInspector::fillAddMenu()
{
    QMenu* menu = m_add->menu();
    menu->clear();
    if (!m_model)
        return;
    // Fetched once for the whole menu, since reaches() walks the list for each effect.
    const NodeTable targets = m_model->effectTargets();
    // True if at least one target accepts the effect and, with `lacking`, does not have it yet.
    // With two layers that accept blur, one already blurred, blur can still be added; once both
    // have it, the item is greyed. Without targets the answer is false.
    const auto reaches = [&](const LayerEffect& effect, bool lacking) {
        for (const QJsonValue& target : targets) {
            const QJsonObject node = target.toObject();
            if (effect.accepts(node) && (!lacking || !effect.present(node)))
                return true;
        }
        return false;
    };
    // This list sets the order of the sections. An effect appears only if its category matches one
    // of these names exactly, so a new category has to be added here too.
    for (const char* category : {"Layer", "Light", "Colour", "Stylise"}) {
        menu->addSection(QString::fromLatin1(category));
        for (const LayerEffect& effect : LayerEffect::all()) {
            if (effect.category != QLatin1StringView(category))
                continue;
            // The extrusion is left out when no target accepts it, whereas other effects are
            // listed but disabled. Comparing addresses relies on all() holding the very object
            // that extrusion() returns.
            if (&effect == &LayerEffect::extrusion() && !reaches(effect, false))
                continue;
            QPointer<EditorModel> model = m_model;
            // Points at the effect in LayerEffect::all() and not at the loop variable, which is a
            // reference, so it can be used after the loop has ended.
            const LayerEffect* chosen = &effect;
            QAction* item = menu->addAction(effect.title, menu, [model, chosen] {
                if (model)
                    model->changeEffect(*chosen, QStringLiteral("add"));
            });
            item->setEnabled(reaches(effect, true));
        }
    }
}

void LayerEffectsInspector::fillActions()
{
    QMenu* menu = m_actions->menu();
    menu->clear();
    if (!m_model)
        return;
    EditorModel* model = m_model;
    const IdSet& design = model->designSelectionIDs();
    const bool multiple = design.size() >= 2;
    // Reads the selection again and does not use m_shownLayer, so the menu is right even if the
    // selection changed since the last refresh().
    const QJsonObject node = multiple || design.isEmpty() ? QJsonObject{}
                                                          : model->visibleDocument().value(*design.cbegin()).toObject();
    const bool hasEffects = LayerEffect::extrusion().present(node) || !LayerEffect::ordered(node).isEmpty();
    const bool editable = !model->readOnly() && !model->effectTargets().isEmpty();
    QPointer<EditorModel> guarded = model;
    menu->addAction(QStringLiteral("Copy All Effects"), menu,
                    [guarded] {
                        if (guarded)
                            guarded->copyEffects();
                    })
        ->setEnabled(!multiple && hasEffects);
    for (const auto& [title, replace] : {std::pair{"Paste Effects", false}, std::pair{"Replace Effects", true}}) {
        // A plain copy for the closure, as structured bindings cannot be captured before C++20.
        const bool replacing = replace;
        menu->addAction(QString::fromLatin1(title), menu,
                        [guarded, replacing] {
                            if (!guarded)
                                return;
                            // The clipboard is read when the item is chosen, so the paste items
                            // are enabled without regard to what it holds.
                            const QClipboard* clipboard = QGuiApplication::clipboard();
                            try {
                                // Text that cannot be pasted comes back as a BrevantError and is
                                // shown as a message. It is caught here because Qt does not
                                // support exceptions that pass through its signal and slot calls.
                                guarded->pasteEffects(clipboard ? clipboard->text() : QString(), replacing);
                            } catch (const BrevantError& error) {
                                guarded->setErrorMessage(error.message());
                            }
                        })
            ->setEnabled(editable);
    }
    menu->addSeparator();
    QAction* remove = menu->addAction(QStringLiteral("Remove All Effects"), menu, [guarded] {
        if (guarded)
            guarded->removeAllEffects();
    });
    // With several layers `node` is empty and hasEffects says nothing about them, so removal is
    // then offered whenever the layers can be edited.
    remove->setEnabled(editable && (multiple || hasEffects));
    remove->setProperty("destructive", true);
}

// Ends the preview when the panel goes out of sight, because the box that turns it off goes with
// it and the canvas would stay without adjustments.
void LayerEffectsInspector::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_model && m_model->previewOriginal())
        m_model->setPreviewOriginal(false);
}

} // namespace brevant
