// The Formats section: the current page adapted to another format as a linked copy, with
// a preview of the engine's answer laid over a copy of the document, and the shared text
// controls in a disclosure group.
#include "collaboration/PlainLabel.h"
#include "collaboration/ProductionPanel.h"
#include "collaboration/SharedCopyControls.h"
#include "core/BrevantError.h"
#include "core/NodeAccess.h"
#include "model/DocumentSession.h"
#include "model/EditorModel.h"
#include "render/PageRenderer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QJsonArray>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace brevant::collaboration {

namespace {

// Sets the length in pixels of the rendered page's longer side. It is larger than the 200-point
// label so that a high-density screen still has pixels to draw from.
constexpr double kPreviewSide = 720;
constexpr int kPreviewHeight = 200;

// The order matters: a title's row in the picker is stored in m_state.preset and sent as the
// "preset" number, so moving an entry changes which format is requested.
const char* const kPresetTitles[] = {"Story \u00B7 1080 \u00D7 1920", "Square \u00B7 1080 \u00D7 1080",
                                     "Web banner \u00B7 1920 \u00D7 640", "A5 flyer",
                                     "Landscape ad \u00B7 1200 \u00D7 628"};

// The preview: the image fitted into the form's width and 200 points.
class FormatPreview : public QLabel {
public:
    explicit FormatPreview(QWidget* parent) : QLabel(parent)
    {
        setAlignment(Qt::AlignCenter);
        setMinimumSize(1, 1);
        // Ignored keeps the pixmap's own width out of the layout. Otherwise a wide picture would
        // widen the form, which would resize the label and fit the picture again.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setFixedHeight(kPreviewHeight);
        hide();
    }
    // No image becomes a null QImage, which fit() takes as the sign to clear and hide the label.
    void setImage(const std::optional<QImage>& image)
    {
        m_image = image.value_or(QImage());
        fit();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        // The height is fixed, so only a new width changes the fit. Each fit starts from m_image,
        // not from the pixmap on show, so repeated resizing loses no sharpness.
        if (event->oldSize().width() != event->size().width())
            fit();
    }

private:
    void fit()
    {
        setVisible(!m_image.isNull());
        if (m_image.isNull()) {
            clear();
            return;
        }
        // The tighter side decides. In a label 400 wide, a 405 × 720 image is bound by the height
        // and shows at 112.5 × 200, while a 720 × 240 one is bound by the width and shows at 400 ×
        // 133.3. The floor of 1 keeps the target non-empty before the first layout.
        const QSizeF shown =
            QSizeF(m_image.size()).scaled(QSizeF(std::max(width(), 1), kPreviewHeight), Qt::KeepAspectRatio);
        // The image is scaled to device pixels and then marked with the ratio, so it keeps its
        // size in points. At ratio 2, 112.5 × 200 points become 225 × 400 pixels. Without the mark
        // it would show twice as large.
        const qreal ratio = devicePixelRatioF();
        QPixmap pixmap =
            QPixmap::fromImage(m_image.scaled((shown * ratio).toSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        pixmap.setDevicePixelRatio(ratio);
        setPixmap(pixmap);
    }
    QImage m_image;
};

// The section's form: a new preview, and new shared text controls, each time it shows.
class FormatsForm : public QWidget {
public:
    FormatsForm(QWidget* parent, std::function<void()> shown) : QWidget(parent), m_shown(std::move(shown)) { }

protected:
    void showEvent(QShowEvent* event) override
    {
        QWidget::showEvent(event);
        // Spontaneous show events come from the window system, for instance when a minimised
        // window returns. They are skipped because the section was not chosen anew.
        if (!event->spontaneous() && m_shown)
            m_shown();
    }

private:
    std::function<void()> m_shown;
};

} // namespace

// Changes apply in array order, so a later one for the same id and key wins. The table is taken by
// value and the caller's copy stays as it was.
QJsonObject ProductionPanel::applyChanges(QJsonObject table, const QJsonArray& changes)
{
    for (const QJsonValue& item : changes) {
        const QJsonObject change = item.toObject();
        const QString id = change.value(QLatin1StringView("id")).toString();
        const QString key = change.value(QLatin1StringView("key")).toString();
        QJsonObject node = table.value(id).toObject();
        // The test is for presence, not content: an explicit JSON null is stored, while an absent
        // "value" removes the key. Removing from an unknown id still leaves an empty node under
        // that id.
        if (const auto value = change.constFind(QLatin1StringView("value")); value != change.constEnd())
            node.insert(key, *value);
        else
            node.remove(key);
        // The node taken out above is a copy, so it has to be written back for the change to take
        // hold.
        table.insert(id, node);
    }
    return table;
}

// Each call makes a new page id, so two calls never describe the same page. A caller that needs
// the id later must keep the returned object.
QJsonObject ProductionPanel::adaptOptions() const
{
    return QJsonObject{{QStringLiteral("action"), QStringLiteral("adapt")},
                       {QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
                       {QStringLiteral("page"), m_model ? m_model->pageID() : QString()},
                       {QStringLiteral("preset"), m_state.preset},
                       {QStringLiteral("responsive"), m_state.responsive}};
}

std::optional<QImage> ProductionPanel::formatPreview(const QJsonObject& document, const QString& id)
{
    const auto node = document.constFind(id);
    if (node == document.constEnd())
        return std::nullopt;
    const QJsonObject page = node->toObject();
    const double width = number(page, QLatin1StringView("width"), 0);
    const double height = number(page, QLatin1StringView("height"), 0);
    // A page without a size has no scale to be drawn at.
    if (!(std::isfinite(width) && std::isfinite(height) && width > 0 && height > 0))
        return std::nullopt;
    // A 1080 × 1920 page gives 720 / 1920 = 0.375 and renders at 405 × 720. A page smaller than
    // 720 is enlarged.
    const double scale = kPreviewSide / std::max(width, height);
    // A tiny positive size passes the check above but can overflow here: 720 / 1e-306 is infinite.
    if (!std::isfinite(scale) || scale <= 0)
        return std::nullopt;
    PageRenderer renderer(false);
    const std::optional<RenderImage> composed = renderer.composition(document, id, scale, false);
    if (!composed || composed->isEmpty())
        return std::nullopt;
    QImage image = composed->toImage(composed->extent());
    if (image.isNull())
        return std::nullopt;
    image.convertTo(QImage::Format_RGBA8888);
    if (image.isNull())
        return std::nullopt;
    return image;
}

// The old message and picture go first, so each early return below leaves an empty preview and not
// one that belongs to earlier settings.
void ProductionPanel::updateFormat()
{
    setMessage(QString());
    m_state.formatPreview.reset();
    if (m_formatPreview)
        static_cast<FormatPreview*>(m_formatPreview)->setImage(std::nullopt);
    if (!m_model)
        return;
    // Kept in a local because the preview has to look up the same id that the request carried.
    const QJsonObject options = adaptOptions();
    QJsonArray changes;
    try {
        changes = m_model->session().publication(QStringLiteral("production"), m_model->document(), options);
    } catch (const BrevantError& error) {
        setMessage(error.message());
        return;
    }
    // The changes are laid over a copy, so the open document is not edited here. If they do not
    // produce the page, the result is empty and the label stays hidden.
    m_state.formatPreview =
        formatPreview(applyChanges(m_model->document(), changes), options.value(QLatin1StringView("id")).toString());
    if (m_formatPreview)
        static_cast<FormatPreview*>(m_formatPreview)->setImage(m_state.formatPreview);
}

// Overwrites m_sharedCopy without deleting it, so callers make sure that the old controls are gone
// or were never made.
void ProductionPanel::openSharedCopy()
{
    m_sharedCopy = new SharedCopyControls(m_model, m_sharedHolder);
    m_sharedHolder->layout()->addWidget(m_sharedCopy);
}

QWidget* ProductionPanel::buildFormats()
{
    auto* scroll = new QScrollArea(m_pages);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Runs each time the form is shown by the program, as when the stacked widget switches to this
    // page. The callback uses members set further down, which is fine because nothing is shown
    // while building.
    auto* form = new FormatsForm(scroll, [this] {
        // The shared text controls keep their state only while the section shows.
        if (m_sharedCopy) {
            // Deleting the widget also takes it out of the holder's layout, so the new controls
            // get its place alone.
            delete m_sharedCopy;
            openSharedCopy();
        }
        updateFormat();
    });
    m_formats = form;
    auto* layout = new QFormLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);

    m_disclosure = new QToolButton(form);
    m_disclosure->setObjectName(QStringLiteral("linkTextDisclosure"));
    m_disclosure->setText(QStringLiteral("Link text in existing layouts"));
    m_disclosure->setCheckable(true);
    m_disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_disclosure->setArrowType(Qt::RightArrow);
    m_disclosure->setAutoRaise(true);
    layout->addRow(m_disclosure);
    m_sharedHolder = new QWidget(form);
    m_sharedHolder->setObjectName(QStringLiteral("linkTextHolder"));
    auto* holderLayout = new QVBoxLayout(m_sharedHolder);
    holderLayout->setContentsMargins(16, 0, 0, 0);
    m_sharedHolder->hide();
    layout->addRow(m_sharedHolder);
    // Opening builds the controls before the holder is shown. Closing deletes them and nulls the
    // pointer, since the show callback and the next opening both test it.
    connect(m_disclosure, &QToolButton::toggled, this, [this](bool open) {
        m_disclosure->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        if (open && !m_sharedCopy)
            openSharedCopy();
        else if (!open && m_sharedCopy) {
            delete m_sharedCopy;
            m_sharedCopy = nullptr;
        }
        m_sharedHolder->setVisible(open);
    });

    m_formatPicker = new QComboBox(form);
    m_formatPicker->setObjectName(QStringLiteral("formatPreset"));
    for (const char* title : kPresetTitles)
        m_formatPicker->addItem(QString::fromUtf8(title));
    // The picker and the check box get their values before their signals are connected, so
    // building the form asks for no preview.
    m_formatPicker->setCurrentIndex(m_state.preset);
    layout->addRow(QStringLiteral("Format"), m_formatPicker);
    m_reflow = new QCheckBox(QStringLiteral("Reflow rows and columns"), form);
    m_reflow->setObjectName(QStringLiteral("reflow"));
    m_reflow->setChecked(m_state.responsive);
    layout->addRow(m_reflow);
    auto* preview = new FormatPreview(form);
    preview->setObjectName(QStringLiteral("formatPreview"));
    m_formatPreview = preview;
    layout->addRow(preview);
    QLabel* note =
        plainLabel(QStringLiteral("Text, images and colours stay linked until you edit them on the new page."), form);
    note->setWordWrap(true);
    note->setForegroundRole(QPalette::PlaceholderText);
    layout->addRow(note);
    auto* create = new QPushButton(QStringLiteral("Create Linked Format"), form);
    create->setObjectName(QStringLiteral("createLinkedFormat"));
    create->setAutoDefault(false);
    layout->addRow(create);

    connect(m_formatPicker, &QComboBox::currentIndexChanged, this, [this](int index) {
        // A combo box reports -1 when it has no current item. An unchanged index is dropped too,
        // as each update requests a full set of changes and renders a page.
        if (index < 0 || index == m_state.preset)
            return;
        m_state.preset = index;
        updateFormat();
    });
    connect(m_reflow, &QCheckBox::toggled, this, [this](bool on) {
        m_state.responsive = on;
        updateFormat();
    });
    // The options are built at the click, from the settings of that moment and with a fresh id,
    // not the one used for the preview.
    connect(create, &QPushButton::clicked, this, [this] { run(adaptOptions()); });
    // Only the form inside is disabled, so a read-only document can still be scrolled here.
    const auto enable = [this] {
        if (m_model && m_formats)
            m_formats->setEnabled(!m_model->readOnly());
    };
    enable();
    // Queued, so the read-only state is read after the emitting code has returned to the event
    // loop and not in the middle of its work.
    if (m_model)
        connect(m_model, &EditorModel::willChange, this, enable, Qt::QueuedConnection);
    // Comes after the layout is filled, since a scroll area expects its widget to have a layout by
    // then. It also takes ownership of the form.
    scroll->setWidget(form);
    return scroll;
}

} // namespace brevant::collaboration
