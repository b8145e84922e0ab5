// The page inspector (nothing selected) and the inspector of the page's background layer.
#include "inspector/InspectorEnvironment.h"
#include "inspector/InspectorRows.h"
#include "inspector/InspectorSection.h"
#include "inspector/InspectorView.h"
#include "inspector/ValueSlider.h"
#include "model/EditorModel.h"
#include "pages/PageSizing.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

namespace brevant {

namespace {

// Builds a wrapping label in the secondary style, owned by its parent; the caller still has to
// place it in a row or layout.
QLabel* note(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    InspectorEnvironment::makeSecondary(label, true);
    return label;
}

} // namespace

// Builds the widgets once and leaves later changes to the updater, which copies model state into
// them. `update` receives a function holding the raw section pointer, so it must not be called
// after the section is destroyed.
QWidget* InspectorParts::pageSection(InspectorView& view, std::function<void()>& update)
{
    EditorModel* model = view.model();
    auto* section = new InspectorSection(QStringLiteral("Page"), false, true, view.content());

    auto* nameRow = new QWidget(section->rows());
    auto* nameLayout = new QHBoxLayout(nameRow);
    nameLayout->setContentsMargins(0, 0, 0, 0);
    nameLayout->setSpacing(8);
    auto* nameTitle = new QLabel(QStringLiteral("Name"), nameRow);
    InspectorEnvironment::makeSecondary(nameTitle, false);
    nameLayout->addWidget(nameTitle);
    auto* name = new QLineEdit(nameRow);
    name->setAccessibleName(QStringLiteral("Name"));
    nameLayout->addWidget(name, 1);
    const InspectorBinding<QString> nameBinding = view.text(QStringLiteral("name"), QString());
    // textEdited reports typing but not setText, so the updater can fill the field without writing
    // the name back to the model.
    QObject::connect(name, &QLineEdit::textEdited, name,
                     [nameBinding](const QString& value) { nameBinding.set(value); });
    section->addRow(nameRow);

    auto* size = new QLabel(section->rows());
    section->addRow(new InspectorValueRow(QStringLiteral("Size"), true, size));

    auto* resize = new QPushButton(QStringLiteral("Resize Page…"), section->rows());
    // The new-page flag is cleared before the setup is shown, so code reacting to the second call
    // already reads false.
    QObject::connect(resize, &QPushButton::clicked, resize, [model] {
        model->setNewPageSetup(false);
        model->setShowPageSetup(true);
    });
    section->addRow(resize);

    auto* bleed = new QCheckBox(QStringLiteral("Bleed guides"), section->rows());
    // toggled also fires for programmatic changes; the comparison skips the write when the model
    // already holds the value.
    QObject::connect(bleed, &QCheckBox::toggled, bleed, [model](bool on) {
        if (model->showBleed() != on)
            model->setShowBleed(on);
    });
    section->addRow(bleed);

    // The widget pointers and the name binding are captured by copy because the updater runs after
    // this function has returned. The view is captured by reference and must outlive the section.
    section->setUpdater([=, &view] {
        const QJsonObject page = view.node();
        // The model's name is held back only while the field has focus and has been typed in. A
        // focused but untouched field still follows the model, and setText clears the modified
        // flag again.
        if (!name->hasFocus() || !name->isModified()) {
            const QString value = nameBinding.get();
            // Setting equal text would still move the cursor to the end and drop the selection and
            // undo history.
            if (value != name->text())
                name->setText(value);
        }
        size->setText(PageSizing::caption(page));
        resize->setEnabled(!model->readOnly());
        // Following the model must not count as a user toggle, so the box stays silent until the
        // updater returns.
        const QSignalBlocker blocker(bleed);
        bleed->setChecked(model->showBleed());
    });
    update = [section] { section->refresh(); };
    return section;
}

QWidget* InspectorParts::colourNote(InspectorView& view, std::function<void()>& update)
{
    // The text is fixed, so there is nothing to refresh. Calling an empty std::function throws, so
    // the caller has to test `update` first.
    update = nullptr;
    return note(QStringLiteral("RGB working document. Choose a printer profile in Export for PDF/X-4."),
                view.content());
}

QWidget* InspectorParts::backgroundAppearance(InspectorView& view, std::function<void()>& update)
{
    auto* section = new InspectorSection(QStringLiteral("Appearance"), false, true, view.content());
    auto* opacity = new ValueSlider(view.model(),
                                    ValueSlider::Config{QStringLiteral("opacity"),
                                                        QStringLiteral("Opacity"),
                                                        ValueRange{0, 1},
                                                        1,
                                                        100,
                                                        QStringLiteral("%"),
                                                        {},
                                                        std::nullopt,
                                                        std::nullopt},
                                    section->rows());
    section->addRow(opacity);
    section->addRow(note(QStringLiteral("The background follows the page and its bleed."), section->rows()));
    // The note under the slider is fixed text, which leaves the slider as the one row to refresh.
    section->setUpdater([opacity] { opacity->refresh(); });
    update = [section] { section->refresh(); };
    return section;
}

} // namespace brevant
