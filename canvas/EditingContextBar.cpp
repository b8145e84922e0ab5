/*
 * Shows the few controls that fit the current editing mode and keeps them in step with the model.
 * A model change asks for a refresh, which boils mode, title, tool and page down to a key; a new
 * key rebuilds the stack of widgets, and the refresh then copies the model's numbers and checks
 * into the controls that exist. User input goes the other way, from widget signals straight to the
 * model. The model is held by a weak pointer, so the click and value handlers test it before use.
 */
#include "canvas/EditingContextBar.h"

#include "canvas/ArtboardGuideTools.h"
#include "canvas/CanvasControlRegion.h"
#include "canvas/InPlaceTextEditor.h"

#include "canvas/PathPointControls.h"
#include "canvas/SymbolIcon.h"
#include "core/NodeAccess.h"
#include "model/EditorModel.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace brevant {

// Editing in place outranks the page context, and that outranks the tool: with the star tool
// chosen while an image is edited, the result is image, not shape.
EditingContextBar::Contents EditingContextBar::contents(EditorModel& model)
{
    if (model.editingTextID())
        return Contents::text;
    if (model.editingImageID())
        return Contents::image;
    if (canvasToolContext(model) == CanvasToolContext::page)
        return Contents::page;
    switch (model.tool()) {
    case EditorTool::pencil: return Contents::pencil;
    case EditorTool::direct: return Contents::points;
    case EditorTool::star:
    case EditorTool::polygon: return Contents::shape;
    default: return Contents::none;
    }
}

// An unnamed selection reads "Image" while an image is edited, even with the direct tool, and
// "Path" otherwise. An id that the document does not hold gives no title, rather than one made
// from an empty object.
std::optional<QString> EditingContextBar::title(EditorModel& model)
{
    const bool image = model.editingImageID().has_value();
    if (!image && model.tool() != EditorTool::direct)
        return std::nullopt;
    const std::optional<QString> id = model.selection();
    if (!id || !model.document().contains(*id))
        return std::nullopt;
    const QString name = text(model.document().value(*id).toObject(), QLatin1StringView("name"));
    if (!name.isEmpty())
        return name;
    return image ? QStringLiteral("Image") : QStringLiteral("Path");
}

// A null model is accepted: nothing is connected, refresh returns at once and the bar stays
// without a stack.
EditingContextBar::EditingContextBar(EditorModel* model, CanvasToolbarEdge edge, QWidget* parent)
    : QWidget(parent), m_model(model), m_edge(edge), m_stack(nullptr)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The slot only requests a refresh, because a rebuild deletes the stack and with it perhaps
    // the very button whose click changed the model.
    if (model)
        connect(model, &EditorModel::willChange, this, [this] { m_refreshSoon.request(); });
    refresh();
}

void EditingContextBar::refresh()
{
    EditorModel* model = m_model.data();
    if (!model)
        return;
    // The controls are made again only when what they are changes; values the controls
    // write themselves are set in place, so a control is never replaced under the user.
    const Contents now = contents(*model);
    // The tool is part of the key beside the contents because star and polygon are both shape, yet
    // only star has the ratio slider. The page id makes the controls anew for another page. A
    // missing title is written as a control character to keep it apart from a name.
    const QString key = QStringLiteral("%1|%2|%3|%4")
                            .arg(int(now))
                            .arg(title(*model).value_or(QStringLiteral("\x01")))
                            .arg(EditorTools::rawValue(model->tool()))
                            .arg(model->pageID());
    if (key != m_key || !m_stack) {
        // Key and contents are stored first, since rebuild switches on m_shown.
        m_key = key;
        m_shown = now;
        rebuild();
    }
    refreshValues();
}

// Uses the model without a test, so it may run only after refresh has found one. The widgets made
// here belong to the stack, directly or through a parent, so deleting the stack removes them too.
void EditingContextBar::rebuild()
{
    delete m_stack;
    // These pointed into the deleted stack. The ones the new mode does not use must stay null,
    // because refreshValues takes a non-null pointer to mean that the control exists.
    m_title = nullptr;
    m_sides = nullptr;
    m_ratio = nullptr;
    m_done = nullptr;
    m_fonts = nullptr;
    m_cropImage = m_cropFrame = nullptr;
    m_stack = new ToolStack(10, m_edge, this);
    layout()->addWidget(m_stack);
    EditorModel* model = m_model.data();
    const bool vertical = ToolbarEdges::vertical(m_edge);
    const QColor ink = palette().color(QPalette::WindowText);
    // The handlers keep this weak pointer by value, so they do nothing once the model is
    // destroyed.
    QPointer<EditorModel> guarded(model);

    if (const std::optional<QString> name = title(*model)) {
        m_title = new QLabel(m_stack);
        QFont caption = m_title->font();
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        caption.setWeight(QFont::Medium);
        m_title->setFont(caption);
        const int width = vertical ? 42 : 108;
        m_title->setFixedSize(width, 32);
        m_title->setWordWrap(vertical);
        const QFontMetrics metrics(caption);
        QString shown = metrics.elidedText(*name, Qt::ElideMiddle, width);
        if (vertical && metrics.horizontalAdvance(*name) > width) {
            // Two lines at most: the first as much as fits, the rest cut in the middle.
            qsizetype split = name->size();
            // Drops characters from the end until the first line fits, but keeps at least one. If
            // each were 6 wide, a name of 12 would need 72 against 42, so split ends at 7 (exactly
            // 42) and the other 5 go to the second line.
            while (split > 1 && metrics.horizontalAdvance(name->left(split)) > width)
                --split;
            shown = name->left(split) + u'\n' + metrics.elidedText(name->mid(split), Qt::ElideMiddle, width);
        }
        m_title->setText(shown);
        m_title->setToolTip(*name);
        m_stack->addWidget(m_title);
    }

    // Page, pencil and shape do not call this, so doneButton() returns null in those modes.
    const auto doneButton = [&](auto action) {
        auto* done = new QPushButton(QStringLiteral("Done"), m_stack);
        connect(done, &QPushButton::clicked, this, action);
        m_done = done;
        return done;
    };

    switch (m_shown) {
    case Contents::text: {
        // Both buttons speak to the editor that is typing now; without one they do nothing.
        auto* label = new QWidget(m_stack);
        auto* row = new QHBoxLayout(label);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        auto* symbol = new QLabel(label);
        symbol->setPixmap(symbolIcon(QStringLiteral("textformat"), ink, 16, QStringLiteral("T")).pixmap(16, 16));
        row->addWidget(symbol);
        row->addWidget(new QLabel(QStringLiteral("Text"), label));
        label->setAccessibleName(QStringLiteral("Text"));
        label->adjustSize();
        m_stack->addWidget(label);
        if (InPlaceTextEditor::hasFontPicker()) {
            auto* fonts = new QPushButton(QStringLiteral("Fonts…"), m_stack);
            connect(fonts, &QPushButton::clicked, this, [guarded] {
                if (guarded)
                    if (const std::shared_ptr<TextInput> input = guarded->activeTextInput())
                        input->showFonts();
            });
            m_fonts = fonts;
            m_stack->addWidget(fonts);
        }
        // The local shared pointer keeps the input alive until finish returns, even if the model
        // lets go of it meanwhile.
        m_stack->addWidget(doneButton([guarded] {
            if (guarded)
                if (const std::shared_ptr<TextInput> input = guarded->activeTextInput())
                    input->finish();
        }));
        break;
    }
    case Contents::image: {
        const auto cropButton = [&](const char* name, const char* symbol, bool value) {
            auto* button = new QToolButton(m_stack);
            button->setCheckable(true);
            button->setAccessibleName(QString::fromLatin1(name));
            button->setToolTip(QString::fromLatin1(name));
            // clicked is not emitted by setChecked, so refreshValues can set the checks without
            // writing back to the model.
            connect(button, &QToolButton::clicked, this, [guarded, value] {
                if (guarded)
                    guarded->setCropMovesFrame(value);
            });
            if (vertical) {
                button->setFixedSize(36, 36);
                button->setAutoRaise(true);
                button->setIcon(symbolIcon(QString::fromLatin1(symbol), ink, 18, QString::fromLatin1(name)));
                // An alpha of 51 out of 255 lays a fifth of the highlight colour behind the
                // checked button, which has no border to mark it.
                button->setStyleSheet(
                    QStringLiteral("QToolButton { border: none; border-radius: 7px; background: transparent; }"
                                   " QToolButton:checked { background: rgba(%1, %2, %3, 51); }")
                        .arg(palette().color(QPalette::Highlight).red())
                        .arg(palette().color(QPalette::Highlight).green())
                        .arg(palette().color(QPalette::Highlight).blue()));
            } else {
                button->setText(QString::fromLatin1(name));
                button->setFixedWidth(105);
            }
            return button;
        };
        if (!vertical) {
            auto* symbol = new QLabel(m_stack);
            symbol->setPixmap(symbolIcon(QStringLiteral("crop"), ink, 16, QStringLiteral("C")).pixmap(16, 16));
            m_stack->addWidget(symbol);
        }
        auto* segments = new QWidget(m_stack);
        auto* row = new QBoxLayout(vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, segments);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        m_cropImage = cropButton("Image", "photo", false);
        m_cropFrame = cropButton("Crop Frame", "crop", true);
        auto* group = new QButtonGroup(segments);
        group->addButton(m_cropImage);
        group->addButton(m_cropFrame);
        m_cropImage->setParent(segments);
        m_cropFrame->setParent(segments);
        row->addWidget(m_cropImage);
        row->addWidget(m_cropFrame);
        if (!vertical) {
            // Two buttons of 105 with no spacing.
            segments->setFixedWidth(210);
            segments->setAccessibleName(QStringLiteral("Crop target"));
            segments->setToolTip(
                QStringLiteral("Drag to move the selected image or crop frame. Drag its handles to resize."));
        }
        m_stack->addWidget(segments);
        m_stack->addWidget(doneButton([guarded] {
            if (!guarded)
                return;
            guarded->cancelInteraction();
            guarded->setEditingImageID(std::nullopt);
        }));
        break;
    }
    case Contents::points:
        m_stack->addWidget(new PathPointControls(model, m_edge, m_stack));
        m_stack->addWidget(doneButton([guarded] {
            if (!guarded)
                return;
            guarded->setVectorPointMode(QStringLiteral("move"));
            guarded->setTool(EditorTool::select);
        }));
        break;
    case Contents::shape: {
        const bool star = model->tool() == EditorTool::star;
        m_stack->addWidget(new QLabel(star ? QStringLiteral("Points") : QStringLiteral("Sides"), m_stack));
        m_sides = new QSpinBox(m_stack);
        // The range is set before the signal is connected. A new spin box starts at 0, which this
        // raises to 3; with the handler already attached, that 3 would be written to the model.
        m_sides->setRange(3, 100);
        m_sides->setSingleStep(1);
        m_sides->setAccessibleName(star ? QStringLiteral("Points") : QStringLiteral("Sides"));
        QFont digits = m_sides->font();
        digits.setStyleHint(QFont::Monospace);
        m_sides->setFont(digits);
        connect(m_sides, &QSpinBox::valueChanged, this, [guarded](int value) {
            if (guarded && guarded->shapeSides() != value)
                guarded->setShapeSides(value);
        });
        m_stack->addWidget(m_sides);
        if (star) {
            m_ratio = new QSlider(Qt::Horizontal, m_stack);
            // Set before connecting for the same reason as the sides: the slider moves from 0 to 5
            // here.
            m_ratio->setRange(5, 95);
            m_ratio->setFixedWidth(100);
            m_ratio->setAccessibleName(QStringLiteral("Star inner radius"));
            connect(m_ratio, &QSlider::valueChanged, this, [guarded](int value) {
                // Compared in whole percent, the slider's own step. A ratio of 0.382 stands at 38,
                // and a report of 38 leaves it alone instead of cutting it to 0.38.
                if (guarded && qRound(guarded->shapeInnerRatio() * 100) != value)
                    guarded->setShapeInnerRatio(value / 100.0);
            });
            m_stack->addWidget(m_ratio);
        }
        break;
    }
    case Contents::page: m_stack->addWidget(new ArtboardGuideTools(model, m_edge, m_stack)); break;
    case Contents::pencil:
        if (QWidget* picker = BrushPickerRegion::makeToolbarPicker(*model, m_edge, m_stack))
            m_stack->addWidget(picker);
        break;
    case Contents::none: break;
    }
    // The stack takes its new size first, since the bar's size follows from it; updateGeometry
    // then tells the parent layout.
    m_stack->adjustSize();
    adjustSize();
    updateGeometry();
}

// Relies on refresh having checked the model and on rebuild having nulled the controls that are
// not there.
void EditingContextBar::refreshValues()
{
    EditorModel* model = m_model.data();
    if (m_sides && m_sides->value() != model->shapeSides()) {
        // Without the block, a model value outside the range would come back as an edit: 120 is
        // clamped to 100 by the box, and the handler would store that 100.
        const QSignalBlocker quiet(m_sides);
        m_sides->setValue(model->shapeSides());
    }
    if (m_ratio) {
        const QSignalBlocker quiet(m_ratio);
        m_ratio->setValue(qRound(model->shapeInnerRatio() * 100));
    }
    if (m_cropImage && m_cropFrame) {
        // The button group is exclusive, and its checked button ignores setChecked(false). When
        // the frame becomes the target the first call therefore does nothing, and checking the
        // frame button in the second clears the image button.
        m_cropImage->setChecked(!model->cropMovesFrame());
        m_cropFrame->setChecked(model->cropMovesFrame());
    }
}

} // namespace brevant
