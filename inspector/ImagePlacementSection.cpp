// The "Image placement" section of an image: crop mode, zoom, fit, crop position and
// replacing the picture.
#include "canvas/ImageCropEditing.h"
#include "core/InspectorOptions.h"
#include "core/NodeAccess.h"
#include "core/NodeKeys.h"
#include "inspector/ComponentControls.h"
#include "inspector/InspectorDisclosure.h"
#include "inspector/InspectorEnvironment.h"
#include "inspector/InspectorRows.h"
#include "inspector/InspectorView.h"
#include "inspector/ValueSlider.h"
#include "model/EditingOperations.h"
#include "model/EditorModel.h"
#include "model/EditorServices.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <limits>

namespace brevant {

namespace {

// Another image being cropped does not count: the edited image must be the one this view targets
// at the moment of the call, so the answer can change when the selection does.
bool cropping(InspectorView& view)
{
    const std::optional<QString>& editing = view.model()->editingImageID();
    return editing && *editing == view.target();
}

// A node with neither key counts as centred, because 50 is passed as the fallback for both. The
// comparison is exact, so a cropX of 50.5 is already off centre.
bool offCentre(const QJsonObject& node)
{
    return number(node, QLatin1StringView("cropX"), 50) != 50 || number(node, QLatin1StringView("cropY"), 50) != 50;
}

// A function-local static is built on first use, so the setter works no matter how early it is
// called. It is returned by reference because the setter and the section builder must share one
// factory, which is empty until something is set.
InspectorParts::SectionFactory& linkedImageSection()
{
    static InspectorParts::SectionFactory factory;
    return factory;
}

// Declared ahead because imagePlacementSection calls it before its definition in the second
// unnamed namespace below.
QWidget* ordinarySection(InspectorView& view, std::function<void()>& update);

} // namespace

// Affects sections built afterwards. One that already exists keeps the form it was built with,
// since the factory is tested during building.
void InspectorParts::setLinkedImageSection(SectionFactory factory) { linkedImageSection() = std::move(factory); }

QWidget* InspectorParts::imagePlacementSection(InspectorView& view, std::function<void()>& update)
{
    // With no factory the ordinary section is returned without a wrapper, and its own updater
    // copes with linked images by hiding the painting and replace rows.
    if (!linkedImageSection())
        return ordinarySection(view, update);
    // Both are built once; each refresh shows the one the inspected layer needs.
    auto* both = new QWidget(view.content());
    auto* column = new QVBoxLayout(both);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    std::function<void()> updateOrdinary;
    QWidget* ordinary = ordinarySection(view, updateOrdinary);
    std::function<void()> updateLinked;
    QWidget* linked = linkedImageSection()(view, updateLinked);
    // Both sections move under the wrapper, so they are laid out, shown and deleted with it. The
    // factory may return null, which is skipped here and tested again in the updater.
    for (QWidget* widget : {ordinary, linked}) {
        if (widget) {
            widget->setParent(both);
            column->addWidget(widget);
        }
    }
    // The two inner updaters are copied into the closure because the locals holding them end with
    // this call. The view is held by reference, so it must outlive the updater.
    update = [&view, ordinary, linked, updateOrdinary, updateLinked] {
        const QJsonValue source = view.node().value(QLatin1StringView("linkedImageID"));
        // Needs a non-empty string and a linked widget. If the factory gave no widget, the
        // ordinary section stays visible even for a linked image.
        const bool isLinked = linked && source.isString() && !source.toString().isEmpty();
        ordinary->setVisible(!isLinked);
        if (linked)
            linked->setVisible(isLinked);
        // The hidden section is not refreshed, so its controls may hold old values until the
        // refresh that shows it again.
        if (isLinked && updateLinked)
            updateLinked();
        else if (!isLinked && updateOrdinary)
            updateOrdinary();
    };
    return both;
}

namespace {

// Builds the rows once and leaves all that varies to the updater at the end. Handlers ask the view
// for its target when they run, so the same widgets serve whichever image is shown later.
QWidget* ordinarySection(InspectorView& view, std::function<void()>& update)
{
    EditorModel* model = view.model();
    auto* section = new InspectorSection(QStringLiteral("Image placement"), false, true, view.content());
    QWidget* rows = section->rows();

    // Painting: in the layout, or the image on its own canvas.
    auto* painting = new QWidget(rows);
    auto* paintingRow = new QHBoxLayout(painting);
    paintingRow->setContentsMargins(0, 0, 0, 0);
    auto* paintInPlace = new QPushButton(QStringLiteral("Paint in Place"), painting);
    paintInPlace->setToolTip(QStringLiteral("Paint on the image inside its layout"));
    auto* openImage = new QPushButton(QStringLiteral("Open Image"), painting);
    openImage->setToolTip(QStringLiteral("Edit the full image on its own canvas"));
    // The flag passed to begin() is false for painting in place and true for the image's own
    // canvas. The service is looked up on each click, and without one the click does nothing.
    for (const auto& [button, isolated] : {std::pair{paintInPlace, false}, std::pair{openImage, true}}) {
        paintingRow->addWidget(button, 0, Qt::AlignVCenter);
        QObject::connect(button, &QPushButton::clicked, button, [&view, model, isolated] {
            if (PixelEditing* editing = EditorServices::pixelEditing())
                editing->begin(*model, view.target(), isolated);
        });
    }
    section->addRow(painting);

    auto* crop = new QPushButton(rows);
    // One button both starts and ends cropping, and it decides from the model's state rather than
    // from its label. When ending, the running interaction is cancelled first, while the image is
    // still the edited one.
    QObject::connect(crop, &QPushButton::clicked, crop, [&view, model] {
        if (cropping(view)) {
            model->cancelInteraction();
            model->setEditingImageID(std::nullopt);
        } else {
            beginImageCrop(*model, view.target());
        }
    });
    section->addRow(crop);

    // The largest finite double serves as an open limit: zoom gets one range of 0.01 to 8 and a
    // second with the same lower bound but no practical upper one.
    constexpr double greatest = std::numeric_limits<double>::max();
    auto* zoom = new ValueSlider(model,
                                 ValueSlider::Config{QStringLiteral("cropScale"),
                                                     QStringLiteral("Image zoom"),
                                                     ValueRange{0.01, 8},
                                                     1,
                                                     100,
                                                     QStringLiteral("%"),
                                                     {},
                                                     std::nullopt,
                                                     ValueRange{0.01, greatest}},
                                 rows);
    section->addRow(zoom);
    auto* instructions = new QLabel(QStringLiteral("Choose Image or Crop Frame above the canvas, then drag to move it "
                                                   "independently. Handles resize the selected image or crop frame. "
                                                   "Escape or Done finishes."),
                                    rows);
    instructions->setWordWrap(true);
    InspectorEnvironment::makeSecondary(instructions, true);
    section->addRow(instructions);

    QList<InspectorMenu::Choice> choices;
    for (const InspectorOptions::Choice& choice : InspectorOptions::choices(QStringLiteral("fit")))
        choices.append({choice.id, choice.title});
    const InspectorBinding<QString> fitBinding = view.text(QStringLiteral("fit"), QStringLiteral("cover"));
    auto* fit = new InspectorMenu(QStringLiteral("Fit"), choices, fitBinding.get, fitBinding.set, rows);
    section->addRow(fit);

    // The null section state means the fold is not remembered by title. It belongs to this group
    // alone, and the updater restarts it for each new image.
    auto* position = new InspectorDisclosure(QStringLiteral("Crop position"), false, false, nullptr, rows);
    QList<ValueSlider*> cropSliders;
    for (const auto& [key, title] : {std::pair{QStringLiteral("cropX"), QStringLiteral("Horizontal crop")},
                                     std::pair{QStringLiteral("cropY"), QStringLiteral("Vertical crop")}}) {
        // The middle value 50 matches what offCentre() treats as centred. The second range is open
        // in both directions, unlike the first, which spans 0 to 100.
        auto* slider = new ValueSlider(model,
                                       ValueSlider::Config{key,
                                                           title,
                                                           ValueRange{0, 100},
                                                           50,
                                                           1,
                                                           QStringLiteral("%"),
                                                           {},
                                                           std::nullopt,
                                                           ValueRange{-greatest, greatest}},
                                       position->rows());
        position->addRow(slider);
        cropSliders.append(slider);
    }
    section->addRow(position);

    auto* replace = new QPushButton(QStringLiteral("Replace Image…"), rows);
    QObject::connect(replace, &QPushButton::clicked, replace, [model] {
        if (ContextMenuFeatures* features = EditingServices::contextMenuFeatures())
            features->importImage(*model, false, true, false);
    });
    section->addRow(replace);
    auto* mask = new ImageShapeMaskMenu(model, rows);
    section->addRow(mask);

    // The crop position group starts from the off-centre test for each image shown.
    auto shownImage = std::make_shared<QString>();
    // The last shown id sits behind a shared pointer so that this non-mutable lambda can change it
    // and copies of the closure agree on it.
    section->setUpdater([=, &view] {
        const QJsonObject node = view.node();
        const bool inCrop = cropping(view);
        crop->setText(inCrop ? QStringLiteral("Done cropping") : QStringLiteral("Crop Image…"));
        zoom->setVisible(inCrop);
        instructions->setVisible(inCrop);
        if (inCrop)
            zoom->refresh();
        fit->refresh();
        const QString id = view.target();
        // Resetting on a new id alone keeps the user's own folding across refreshes of one image.
        // Moving cropX from 50 to 60 marks the heading active through setActive() below, but does
        // not unfold the group.
        if (*shownImage != id) {
            *shownImage = id;
            position->reset(offCentre(node), offCentre(node));
        }
        position->setActive(offCentre(node));
        for (ValueSlider* slider : cropSliders)
            slider->refresh();
        const bool linked = !text(node, QLatin1StringView("linkedImageID")).isEmpty();
        // Hidden for linked images or when no pixel editing service exists; merely disabled while
        // the model is read-only, is opening a pixel image or already has a pixel editor.
        painting->setVisible(!linked && EditorServices::pixelEditing() != nullptr);
        painting->setEnabled(!model->readOnly() && !model->openingPixelImage() && !model->pixelEditor());
        replace->setVisible(!linked);
        replace->setEnabled(EditingServices::contextMenuFeatures() != nullptr);
        mask->refresh(id);
    });
    update = [section] { section->refresh(); };
    return section;
}

} // namespace

} // namespace brevant
