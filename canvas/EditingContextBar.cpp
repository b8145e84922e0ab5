#include "canvas/EditingContextBar.h"

#include "canvas/ArtboardGuideTools.h"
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

EditingContextBar::EditingContextBar(EditorModel* model, CanvasToolbarEdge edge, QWidget* parent)
    : QWidget(parent), model_(model), edge_(edge), stack_(nullptr)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (model)
        connect(model, &EditorModel::willChange, this, [this] { refreshSoon_.request(); });
    refresh();
}

void EditingContextBar::refresh()
{
    EditorModel* model = model_.data();
    if (!model)
        return;
    // The controls are made again only when what they are changes; values the controls
    // write themselves are set in place, so a control is never replaced under the user.
    const Contents now = contents(*model);
    const QString key = QStringLiteral("%1|%2|%3|%4")
                            .arg(int(now))
                            .arg(title(*model).value_or(QStringLiteral("\x01")))
                            .arg(EditorTools::rawValue(model->tool()))
                            .arg(model->pageID());
    if (key != key_ || !stack_) {
        key_ = key;
        shown_ = now;
        rebuild();
    }
    refreshValues();
}

void EditingContextBar::rebuild()
{
    delete stack_;
    title_ = nullptr;
    sides_ = nullptr;
    ratio_ = nullptr;
    done_ = nullptr;
    fonts_ = nullptr;
    cropImage_ = cropFrame_ = nullptr;
    stack_ = new ToolStack(10, edge_, this);
    layout()->addWidget(stack_);
    EditorModel* model = model_.data();
    const bool vertical = ToolbarEdges::vertical(edge_);
    const QColor ink = palette().color(QPalette::WindowText);
    QPointer<EditorModel> guarded(model);

    if (const std::optional<QString> name = title(*model)) {
        title_ = new QLabel(stack_);
        QFont caption = title_->font();
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        caption.setWeight(QFont::Medium);
        title_->setFont(caption);
        const int width = vertical ? 42 : 108;
        title_->setFixedSize(width, 32);
        title_->setWordWrap(vertical);
        const QFontMetrics metrics(caption);
        QString shown = metrics.elidedText(*name, Qt::ElideMiddle, width);
        if (vertical && metrics.horizontalAdvance(*name) > width) {
            // Two lines at most: the first as much as fits, the rest cut in the middle.
            qsizetype split = name->size();
            while (split > 1 && metrics.horizontalAdvance(name->left(split)) > width)
                --split;
            shown = name->left(split) + u'\n' + metrics.elidedText(name->mid(split), Qt::ElideMiddle, width);
        }
        title_->setText(shown);
        title_->setToolTip(*name);
        stack_->addWidget(title_);
    }

    const auto doneButton = [&](auto action) {
        auto* done = new QPushButton(QStringLiteral("Done"), stack_);
        connect(done, &QPushButton::clicked, this, action);
        done_ = done;
        return done;
    };

    switch (shown_) {
    case Contents::text: {
        // Both buttons speak to the editor that is typing now; without one they do nothing.
        auto* label = new QWidget(stack_);
        auto* row = new QHBoxLayout(label);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        auto* symbol = new QLabel(label);
        symbol->setPixmap(symbolIcon(QStringLiteral("textformat"), ink, 16, QStringLiteral("T")).pixmap(16, 16));
        row->addWidget(symbol);
        row->addWidget(new QLabel(QStringLiteral("Text"), label));
        label->setAccessibleName(QStringLiteral("Text"));
        label->adjustSize();
        stack_->addWidget(label);
        if (InPlaceTextEditor::hasFontPicker()) {
            auto* fonts = new QPushButton(QStringLiteral("Fonts…"), stack_);
            connect(fonts, &QPushButton::clicked, this, [guarded] {
                if (guarded)
                    if (const std::shared_ptr<TextInput> input = guarded->activeTextInput())
                        input->showFonts();
            });
            fonts_ = fonts;
            stack_->addWidget(fonts);
        }
        stack_->addWidget(doneButton([guarded] {
            if (guarded)
                if (const std::shared_ptr<TextInput> input = guarded->activeTextInput())
                    input->finish();
        }));
        break;
    }
    case Contents::image: {
        const auto cropButton = [&](const char* name, const char* symbol, bool value) {
            auto* button = new QToolButton(stack_);
            button->setCheckable(true);
            button->setAccessibleName(QString::fromLatin1(name));
            button->setToolTip(QString::fromLatin1(name));
            connect(button, &QToolButton::clicked, this, [guarded, value] {
                if (guarded)
                    guarded->setCropMovesFrame(value);
            });
            if (vertical) {
                button->setFixedSize(36, 36);
                button->setAutoRaise(true);
                button->setIcon(symbolIcon(QString::fromLatin1(symbol), ink, 18, QString::fromLatin1(name)));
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
            auto* symbol = new QLabel(stack_);
            symbol->setPixmap(symbolIcon(QStringLiteral("crop"), ink, 16, QStringLiteral("C")).pixmap(16, 16));
            stack_->addWidget(symbol);
        }
        auto* segments = new QWidget(stack_);
        auto* row = new QBoxLayout(vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, segments);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        cropImage_ = cropButton("Image", "photo", false);
        cropFrame_ = cropButton("Crop Frame", "crop", true);
        auto* group = new QButtonGroup(segments);
        group->addButton(cropImage_);
        group->addButton(cropFrame_);
        cropImage_->setParent(segments);
        cropFrame_->setParent(segments);
        row->addWidget(cropImage_);
        row->addWidget(cropFrame_);
        if (!vertical) {
            segments->setFixedWidth(210);
            segments->setAccessibleName(QStringLiteral("Crop target"));
            segments->setToolTip(
                QStringLiteral("Drag to move the selected image or crop frame. Drag its handles to resize."));
        }
        stack_->addWidget(segments);
        stack_->addWidget(doneButton([guarded] {
            if (!guarded)
                return;
            guarded->cancelInteraction();
            guarded->setEditingImageID(std::nullopt);
        }));
        break;
    }
    case Contents::points:
        stack_->addWidget(new PathPointControls(model, edge_, stack_));
        stack_->addWidget(doneButton([guarded] {
            if (!guarded)
                return;
            guarded->setVectorPointMode(QStringLiteral("move"));
            guarded->setTool(EditorTool::select);
        }));
        break;
    case Contents::shape: {
        const bool star = model->tool() == EditorTool::star;
        stack_->addWidget(new QLabel(star ? QStringLiteral("Points") : QStringLiteral("Sides"), stack_));
        sides_ = new QSpinBox(stack_);
        sides_->setRange(3, 100);
        sides_->setSingleStep(1);
        sides_->setAccessibleName(star ? QStringLiteral("Points") : QStringLiteral("Sides"));
        QFont digits = sides_->font();
        digits.setStyleHint(QFont::Monospace);
        sides_->setFont(digits);
        connect(sides_, &QSpinBox::valueChanged, this, [guarded](int value) {
            if (guarded && guarded->shapeSides() != value)
                guarded->setShapeSides(value);
        });
        stack_->addWidget(sides_);
        if (star) {
            ratio_ = new QSlider(Qt::Horizontal, stack_);
            ratio_->setRange(5, 95);
            ratio_->setFixedWidth(100);
            ratio_->setAccessibleName(QStringLiteral("Star inner radius"));
            connect(ratio_, &QSlider::valueChanged, this, [guarded](int value) {
                if (guarded && qRound(guarded->shapeInnerRatio() * 100) != value)
                    guarded->setShapeInnerRatio(value / 100.0);
            });
            stack_->addWidget(ratio_);
        }
        break;
    }
    case Contents::page: stack_->addWidget(new ArtboardGuideTools(model, edge_, stack_)); break;
    case Contents::pencil: // the brush settings
    case Contents::none: break;
    }
    stack_->adjustSize();
    adjustSize();
    updateGeometry();
}

void EditingContextBar::refreshValues()
{
    EditorModel* model = model_.data();
    if (sides_ && sides_->value() != model->shapeSides()) {
        const QSignalBlocker quiet(sides_);
        sides_->setValue(model->shapeSides());
    }
    if (ratio_) {
        const QSignalBlocker quiet(ratio_);
        ratio_->setValue(qRound(model->shapeInnerRatio() * 100));
    }
    if (cropImage_ && cropFrame_) {
        cropImage_->setChecked(!model->cropMovesFrame());
        cropFrame_->setChecked(model->cropMovesFrame());
    }
}

} // namespace brevant
