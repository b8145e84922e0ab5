// The Colour section: the plates of the current page through a chosen CMYK printer
// profile, the page's spot-ink plates, and the spot ink and overprint settings of the
// selected layer. The profile lives only in the sheet.
#include "collaboration/PlainLabel.h"
#include "collaboration/ProductionPanel.h"
#include "collaboration/Separations.h"
#include "core/DialogFolder.h"
#include "core/NodeAccess.h"
#include "model/EditorModel.h"
#include "output/OutputProfile.h"
#include "output/ProcessProof.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QStandardItemModel>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include <algorithm>

namespace brevant::collaboration {

namespace {

// Counted in grapheme clusters by firstGraphemes, not in UTF-16 units; it applies when applySpot
// sends the names, so the fields themselves accept longer text.
constexpr int kNameLimit = 64;
// Indexed by plate number, so the order must match the plate numbers Separations::render takes,
// with the soft proof at 0. refreshColour reads entries up to Separations::kProcessPlates, which
// may not exceed the five titles here.
const char* const kPlateTitles[] = {"Soft Proof", "Cyan", "Magenta", "Yellow", "Black"};

// The preview: the image at most 300 points high, fitted to its aspect in the room given.
class PlatePreview : public QLabel {
public:
    explicit PlatePreview(QWidget* parent) : QLabel(parent)
    {
        setAlignment(Qt::AlignCenter);
        // A label showing a pixmap otherwise asks for at least the pixmap's size. This minimum and
        // the Ignored width below let the preview shrink with the sheet; the Fixed height is then
        // set by fit.
        setMinimumSize(1, 1);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    void setImage(const QImage& image)
    {
        m_image = image;
        fit();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        // fit sets a fixed height, which causes another resize. Reacting to width changes alone
        // stops that resize from starting fit again.
        QLabel::resizeEvent(event);
        if (event->oldSize().width() != event->size().width())
            fit();
    }

private:
    // Rescales from the kept original, so repeated resizing never degrades the picture. A null
    // image hides the label; any other shows it.
    void fit()
    {
        setVisible(!m_image.isNull());
        if (m_image.isNull())
            return;
        // The smaller of the two scale factors wins: an image of 600 by 800 in a width of 400 is
        // shown at 225 by 300, and one of 1000 by 500 at 400 by 200. The width is at least 1 so
        // that an unlaid-out label still gives a usable size.
        const QSizeF shown = QSizeF(m_image.size()).scaled(QSizeF(std::max(width(), 1), 300), Qt::KeepAspectRatio);
        const qreal ratio = devicePixelRatioF();
        // The pixmap is made in device pixels and then tagged with the ratio. At ratio 2 a preview
        // of 225 by 300 gets 450 by 600 pixels but still takes up 225 by 300 in the layout.
        QPixmap pixmap =
            QPixmap::fromImage(m_image.scaled((shown * ratio).toSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        pixmap.setDevicePixelRatio(ratio);
        setFixedHeight(std::max(1, int(shown.height())));
        setPixmap(pixmap);
    }
    QImage m_image;
};

// A push button whose one-line title is elided to the room it has.
class ElidedButton : public QPushButton {
public:
    using QPushButton::QPushButton;
    void setTitle(const QString& title)
    {
        // The full title is kept because the button's own text may be the shortened one; the
        // tooltip still shows all of it.
        m_title = title;
        setToolTip(title);
        elide();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QPushButton::resizeEvent(event);
        elide();
    }

private:
    void elide()
    {
        // The room is the width less the style's margin on both sides and 8 more pixels. With no
        // room left, as before a layout, the full title is set and a later resize shortens it.
        const int room = width() - 2 * style()->pixelMetric(QStyle::PM_ButtonMargin) - 8;
        setText(room > 0 ? fontMetrics().elidedText(m_title, Qt::ElideMiddle, room) : m_title);
    }
    QString m_title;
};

// The selected layer when its kind carries spot inks.
std::optional<QJsonObject> spotLayer(const EditorModel* model)
{
    if (!model)
        return std::nullopt;
    const std::optional<QJsonObject> node = model->selected();
    if (!node)
        return std::nullopt;
    // Other kinds give no layer, which makes refreshColour hide the spot rows, the Apply button
    // and the caption. A locked layer still counts here; refreshColour disables Apply for it
    // instead.
    const QString kind = text(*node, QLatin1StringView("kind"));
    if (kind != u"rect" && kind != u"ellipse" && kind != u"path" && kind != u"text")
        return std::nullopt;
    return node;
}

// The field starts with the target's text and writes back what the user types; textEdited is not
// emitted for setText. The pointer is kept by the connection, so the target must outlive the
// field's use; buildColour passes members of m_state.
QLineEdit* inkField(const char* name, QString* target, QWidget* parent)
{
    auto* field = new QLineEdit(*target, parent);
    field->setObjectName(QString::fromLatin1(name));
    QObject::connect(field, &QLineEdit::textEdited, field, [target](const QString& text) { *target = text; });
    return field;
}

QCheckBox* toggle(const QString& title, const char* name, bool* target, QWidget* parent)
{
    auto* box = new QCheckBox(title, parent);
    box->setObjectName(QString::fromLatin1(name));
    // Set before the connection is made, so the initial state is not written back to the target.
    box->setChecked(*target);
    QObject::connect(box, &QCheckBox::toggled, box, [target](bool on) { *target = on; });
    return box;
}

} // namespace

// Builds the section once from m_state. The layer's values must be read first, because inkField
// and toggle take their starting contents from m_state as they are created.
QWidget* ProductionPanel::buildColour()
{
    // The layer's settings as they are when the sheet shows; not reloaded afterwards.
    if (const std::optional<QJsonObject> node = m_model ? m_model->selected() : std::nullopt) {
        m_state.strokeSpot = text(*node, QLatin1StringView("strokeSpotInk"));
        m_state.strokeOver = flag(*node, QLatin1StringView("strokeOverprint"));
        m_state.spot = text(*node, QLatin1StringView("spotInk"));
        m_state.overprint = flag(*node, QLatin1StringView("spotOverprint"));
    }

    // The preview and the layer's rows outgrow the sheet, so the section scrolls.
    auto* scroll = new QScrollArea(m_pages);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_colour = new QWidget(scroll);
    auto* column = new QVBoxLayout(m_colour);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* top = new QHBoxLayout;
    m_profileButton = new ElidedButton(m_colour);
    m_profileButton->setObjectName(QStringLiteral("profile"));
    // In a dialog, an auto-default button can be pressed by Return, so typing an ink name and
    // pressing Return could otherwise open the file dialog.
    m_profileButton->setAutoDefault(false);
    // The Ignored width lets the layout decide how wide the button is; a long profile name is then
    // elided rather than widening the sheet.
    m_profileButton->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    top->addWidget(m_profileButton, 1);
    top->addWidget(plainLabel(QStringLiteral("View"), m_colour));
    m_plates = new QComboBox(m_colour);
    m_plates->setObjectName(QStringLiteral("view"));
    m_plates->setAccessibleName(QStringLiteral("View"));
    top->addWidget(m_plates);
    column->addLayout(top);

    m_preview = new PlatePreview(m_colour);
    m_preview->setObjectName(QStringLiteral("preview"));
    m_preview->hide();
    column->addWidget(m_preview);

    m_black = toggle(QStringLiteral("Keep pure black on the black plate"), "keepBlack", &m_state.black, m_colour);
    column->addWidget(m_black);

    m_spotRow = new QWidget(m_colour);
    auto* spotRow = new QHBoxLayout(m_spotRow);
    spotRow->setContentsMargins(0, 0, 0, 0);
    spotRow->addWidget(plainLabel(QStringLiteral("Spot fill"), m_spotRow));
    spotRow->addWidget(inkField("spotFill", &m_state.spot, m_spotRow), 1);
    spotRow->addWidget(toggle(QStringLiteral("Overprint"), "overprint", &m_state.overprint, m_spotRow));
    column->addWidget(m_spotRow);
    m_strokeRow = new QWidget(m_colour);
    auto* strokeRow = new QHBoxLayout(m_strokeRow);
    strokeRow->setContentsMargins(0, 0, 0, 0);
    strokeRow->addWidget(plainLabel(QStringLiteral("Spot stroke"), m_strokeRow));
    strokeRow->addWidget(inkField("spotStroke", &m_state.strokeSpot, m_strokeRow), 1);
    strokeRow->addWidget(
        toggle(QStringLiteral("Overprint stroke"), "overprintStroke", &m_state.strokeOver, m_strokeRow));
    column->addWidget(m_strokeRow);
    m_applySpot = new QPushButton(QStringLiteral("Apply"), m_colour);
    m_applySpot->setObjectName(QStringLiteral("applySpot"));
    m_applySpot->setAutoDefault(false);
    column->addWidget(m_applySpot, 0, Qt::AlignLeft);
    m_spotCaption =
        plainLabel(QStringLiteral("Choose PDF/X-4 to preserve solid spot fills, strokes and overprint."), m_colour);
    m_spotCaption->setWordWrap(true);
    m_spotCaption->setForegroundRole(QPalette::PlaceholderText);
    QFont small = m_spotCaption->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_spotCaption->setFont(small);
    column->addWidget(m_spotCaption);
    column->addStretch();

    // The dialog call blocks until it closes while events still run, so m_state.picker tells other
    // code that a file dialog is open. A cancelled dialog returns an empty path and leaves the
    // current profile in place.
    connect(m_profileButton, &QPushButton::clicked, this, [this] {
        m_state.picker = true;
        const QString path = QFileDialog::getOpenFileName(this, QString(), DialogFolder::start(),
                                                          QStringLiteral("ICC profiles (*.icc *.icm)"));
        m_state.picker = false;
        DialogFolder::remember(path);
        if (!path.isEmpty())
            importProfile(path);
    });
    // The signal comes from a choice by the user, not from setCurrentIndex in refreshColour. It
    // also comes when the same entry is chosen again, and then the plate is not rendered a second
    // time.
    connect(m_plates, &QComboBox::activated, this, [this](int index) {
        const int plate = m_plates->itemData(index).toInt();
        if (plate == m_state.plate)
            return;
        m_state.plate = plate;
        render();
    });
    // Qt calls slots in the order they were connected. The one in toggle came first, so
    // m_state.black already has the new value when render reads it.
    connect(m_black, &QCheckBox::toggled, this, [this] { render(); });
    connect(m_applySpot, &QPushButton::clicked, this, &ProductionPanel::applySpot);
    // Needs all the widgets above, since it fills the plate list and sets which rows are visible
    // and enabled.
    refreshColour();
    scroll->setWidget(m_colour);
    return scroll;
}

// Brings the widgets in line with the profile, the page's inks and the selected layer; it does not
// render. The cast relies on buildColour having made m_profileButton an ElidedButton.
void ProductionPanel::refreshColour()
{
    const bool loaded = m_proofProfile != nullptr;
    static_cast<ElidedButton*>(m_profileButton)->setTitle(m_state.profileName);

    // The spot entries follow the document live.
    const QStringList names = inks();
    // Clearing and refilling the list moves its current index several times; the blocker keeps
    // those passing states from being signalled.
    const QSignalBlocker blocker(m_plates);
    m_plates->clear();
    for (int plate = 0; plate < Separations::kProcessPlates; ++plate)
        m_plates->addItem(QString::fromLatin1(kPlateTitles[plate]), plate);
    for (qsizetype i = 0; i < names.size(); ++i)
        m_plates->addItem(QStringLiteral("Spot \u00B7 ") + names.at(i), int(Separations::kProcessPlates + i));
    // A combo box uses a QStandardItemModel unless given another model, and its items can be
    // disabled one by one. The process plates from 1 on need a profile; the soft proof at 0 and
    // the spot plates stay selectable.
    if (auto* items = qobject_cast<QStandardItemModel*>(m_plates->model()))
        for (int plate = 1; plate < Separations::kProcessPlates; ++plate)
            items->item(plate)->setEnabled(loaded);
    // The plate number is looked up again because the list was rebuilt. If its spot ink has gone
    // from the page, findData gives -1 and the box shows no entry, while m_state.plate is
    // unchanged.
    const int current = m_plates->findData(m_state.plate);
    m_plates->setCurrentIndex(current);
    m_plates->setEnabled(loaded || !names.isEmpty());
    m_black->setEnabled(loaded);

    const std::optional<QJsonObject> layer = spotLayer(m_model);
    m_spotRow->setVisible(layer.has_value());
    // A layer without a stroke width counts as 0 and so has no stroke row.
    m_strokeRow->setVisible(layer && number(*layer, QLatin1StringView("strokeWidth"), 0) > 0);
    m_applySpot->setVisible(layer.has_value());
    m_applySpot->setEnabled(layer && !flag(*layer, QLatin1StringView("locked")) && m_model && !m_model->readOnly());
    m_spotCaption->setVisible(layer.has_value());
}

// The position in this list gives a spot ink its plate number: with five process plates, the
// second ink is plate 5 + 1 = 6.
QStringList ProductionPanel::inks() const
{
    return m_model ? Separations::inks(m_model->document(), m_model->pageID()) : QStringList();
}

void ProductionPanel::render()
{
    if (!m_model)
        return;
    // The profile pointer is null until a profile has been imported.
    const Separations::Preview preview =
        Separations::render(m_model->document(), m_model->pageID(), m_state.plate, m_proofProfile.get(), m_state.black);
    // A null image means failure: the reason is shown, and the last proof and preview stay as they
    // were.
    if (preview.image.isNull()) {
        setMessage(preview.error);
        return;
    }
    m_state.proof = preview.image;
    static_cast<PlatePreview*>(m_preview)->setImage(preview.image);
    // Clears the message of an earlier failure.
    setMessage(QString());
}

void ProductionPanel::importProfile(const QString& path)
{
    const QString refused = QStringLiteral("Choose a CMYK ICC profile up to 16 MB.");
    const QFileInfo info(path);
    // A pipe or device has no size to check and may never end: it is not read at all.
    if (info.exists() && !info.isFile()) {
        setMessage(refused);
        return;
    }
    QFile file(path);
    // A path that does not exist passes the check above and ends here with the system's own error
    // text.
    if (!file.open(QIODevice::ReadOnly)) {
        setMessage(file.errorString());
        return;
    }
    if (file.size() > OutputProfile::kLimit) {
        setMessage(refused);
        return;
    }
    // The file may have grown since its size was read.
    const QByteArray bytes = file.read(OutputProfile::kLimit + 1);
    if (file.error() != QFileDevice::NoError) {
        setMessage(file.errorString());
        return;
    }
    // One byte more than the limit was requested, so a file that grew past it yields kLimit + 1
    // bytes and is refused, while one of exactly kLimit bytes is still loaded.
    std::shared_ptr<const ProofProfile> loaded = bytes.size() > OutputProfile::kLimit ? nullptr
                                                                                      : ProofProfile::load(bytes);
    if (!loaded) {
        setMessage(refused);
        return;
    }
    // State changes start here, after the last check, so a refused file leaves the previous
    // profile, bytes and name in use. The refresh then enables the process plates before the
    // current one is rendered anew.
    m_proofProfile = std::move(loaded);
    m_state.profile = bytes;
    m_state.profileName = info.fileName();
    refreshColour();
    render();
}

// Cuts between user-visible characters, never inside one: an "e" followed by a combining accent is
// one cluster of two code units, so a count of 1 keeps both. Shorter text comes back whole, and
// empty text stays empty.
QString ProductionPanel::firstGraphemes(const QString& text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int i = 0; i < count && end < text.size(); ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            break;
        end = next;
    }
    return text.left(end);
}

void ProductionPanel::applySpot()
{
    if (!m_model)
        return;
    // All four settings go in one patch, including the stroke values when the stroke row is
    // hidden.
    m_model->patch(QJsonObject{{QStringLiteral("spotInk"), firstGraphemes(m_state.spot, kNameLimit)},
                               {QStringLiteral("spotOverprint"), m_state.overprint},
                               {QStringLiteral("strokeSpotInk"), firstGraphemes(m_state.strokeSpot, kNameLimit)},
                               {QStringLiteral("strokeOverprint"), m_state.strokeOver}},
                   std::nullopt, QStringLiteral("Set spot ink"));
    if (m_dismiss)
        m_dismiss();
}

} // namespace brevant::collaboration
