/*
 * Turns a written brief into three font designs, lets the user tune the chosen one, and exports it
 * as a TTF or applies it through the editor model. generate() fills m_options with recipes,
 * rebuild() makes a row for each, and select() and control() send the recipe at m_index to
 * m_preview and then refresh() the widgets. open() has to follow construction, because it begins
 * the preview that the later steps use. Closing hides the panel, and hideEvent() then ends the
 * preview, so apply() has to commit before it closes.
 */
#include "inspector/TypeDesigner.h"

#include "canvas/SymbolIcon.h"
#include "core/DialogFolder.h"
#include "core/NodeAccess.h"
#include "inspector/InspectorDisclosure.h"
#include "inspector/InspectorEnvironment.h"
#include "inspector/InspectorSection.h"
#include "model/EditorModel.h"
#include "render/PainterDrawing.h"
#include "text/StoryLines.h"
#include "text/TextFlow.h"
#include "text/TextLayout.h"
#include "text/Typography.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QFontDatabase>
#include <QImage>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include <cmath>

namespace brevant {

namespace {

// Stands in for the sample text while that is empty.
const QString kDefaultSpecimen = QStringLiteral("Vesk ÆØÅ 012");
const QString kCannotExport = QStringLiteral("Couldn’t create the font file.");
constexpr int kWidth = 394;
// The size a specimen is set at before it is shrunk to fit its row.
constexpr double kSpecimenSize = 32;

// One slider of "Fine-tune": the recipe key it edits, its range and step in the recipe's own
// units, and the decimals its value is shown with. The label may differ from the key, as "Bend"
// does from "bow".
struct SliderRow {
    const char* label;
    const char* key;
    double lowest, highest, step;
    int digits;
};
// The order counts: the constructor appends to m_sliders in this order, and refresh() pairs the
// two lists by index.
constexpr SliderRow kSliderRows[] = {
    {"Weight", "weight", 300, 800, 100, 0},   {"Width", "width", 64, 134, 2, 0},
    {"Slant", "slant", -12, 23, 1, 0},        {"Flare", "flare", -16, 19, 1, 0},
    {"Waist", "waist", -17, 18, 1, 0},        {"Bend", "bow", -17, 18, 1, 0},
    {"Tracking", "tracking", -60, 200, 1, 0}, {"Leading", "leading", 0.85, 2.0, 0.01, 2},
};

// A missing key, a value of another type and a number that is not finite all read as 0, so callers
// can use the result in arithmetic unchecked.
double recipeNumber(const QJsonObject& recipe, const char* key)
{
    const QJsonValue value = recipe.value(QLatin1String(key));
    return value.isDouble() && std::isfinite(value.toDouble()) ? value.toDouble() : 0;
}

QString recipeFont(const QJsonObject& recipe) { return recipe.value(u"font").toString(); }

// The first `count` user-perceived characters of a text.
QString graphemes(const QString& text, int count)
{
    // A letter followed by a combining accent counts as one character here, so the cut cannot part
    // them. A text shorter than the count comes back whole, as the finder answers -1 at its end.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    qsizetype end = 0;
    while (seen < count) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            break;
        end = next;
        ++seen;
    }
    return text.left(end);
}

// A whole number of a weight for texts: the fraction dropped, never undefined.
QString wholeText(double value)
{
    // Converting a double outside the range of long long, which ends near 9.22e18, is undefined in
    // C++, so such values give "0", as do infinities and NaN. 649.9 gives "649".
    if (!std::isfinite(value) || std::abs(value) >= 9.2e18)
        return QStringLiteral("0");
    return QString::number(static_cast<long long>(value));
}

// One design: its specimen in its own font and its name and weight below.
class SpecimenRow : public QAbstractButton {
public:
    SpecimenRow(TypeDesigner* designer, int index, QWidget* parent)
        : QAbstractButton(parent), m_designer(designer), m_index(index)
    {
        setMinimumHeight(72);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
        const QJsonObject recipe = designer->options().value(index);
        setAccessibleName(recipeFont(recipe));
    }
    QSize sizeHint() const override { return {kWidth - 40, 72}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The recipe is looked up by index at paint time, so one that control() has replaced shows
        // after a plain update(). An index past the end gives an empty recipe.
        const QJsonObject recipe = m_designer->options().value(m_index);
        const bool chosen = m_designer->index() == m_index;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor accent = palette().color(QPalette::Highlight);
        QColor fill = chosen ? accent : InspectorEnvironment::secondary(this);
        fill.setAlphaF(chosen ? 0.09f : 0.06f);
        // Moved in by half a pixel so that the outline, one pixel wide, falls on whole pixels and
        // stays inside the widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath outline;
        outline.addRoundedRect(box, 10, 10);
        painter.fillPath(outline, fill);
        if (chosen)
            painter.strokePath(outline, QPen(accent, 1));

        // Leaves 10 at both sides and, on the chosen row, 26 more for the tick. A row 354 wide has
        // 334 for its text, or 308 when chosen.
        const double inner = width() - 20 - (chosen ? 26 : 0);
        const double weight = recipeNumber(recipe, "weight");
        // Tracking is in thousandths of the font size, and 0.032 is kSpecimenSize / 1000: a
        // tracking of 20 gives 0.64 at size 32. open() does the reverse conversion.
        const double spacing = recipeNumber(recipe, "tracking") * 0.032;
        const QString text = m_designer->specimenText();
        // Gives the design's own font, or a plain one of weight 600 when that cannot be had. The
        // plain font is set smaller, at 22 for a size of 32, and keeps that ratio as the line
        // shrinks.
        const auto fontAt = [&](double size) {
            if (std::optional<Font> designed = StoryLines::designedFont(recipeFont(recipe), weight, size))
                return *designed;
            return Typography::font(
                QJsonObject{{QStringLiteral("size"), size * 22 / kSpecimenSize}, {QStringLiteral("weight"), 600}});
        };
        Font font = fontAt(kSpecimenSize);
        Typography::TextLine line = Typography::line(text, font, palette().color(QPalette::Text), spacing);
        if (line.width > inner && line.width > 0) {
            // Shrinks to 0.55 of the size before it truncates.
            const double scale = std::max(0.55, inner / line.width);
            font = fontAt(kSpecimenSize * scale);
            line = Typography::line(text, font, palette().color(QPalette::Text), spacing * scale);
            // Each pass drops one more user-perceived character from the end and measures again
            // with the ellipsis. If nothing fits, the loop ends at keep 0 with the ellipsis alone.
            for (qsizetype keep = text.size(); line.width > inner && keep > 0;) {
                QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
                finder.setPosition(keep);
                // The finder answers -1 when there is no earlier boundary; the maximum turns that
                // into 0, which ends the loop.
                keep = std::max<qsizetype>(0, finder.toPreviousBoundary());
                line = Typography::line(text.left(keep) + QStringLiteral("…"), font, palette().color(QPalette::Text),
                                        spacing * scale);
            }
        }
        const double top = 10 + font.ascent();
        const double dpr = devicePixelRatioF();
        // Sized in device pixels so that the text stays sharp on a dense screen. The width is at
        // least 1, because a very narrow row would otherwise ask for an empty image.
        QImage picture(QSize(std::max(1, int(inner)), int(std::ceil(font.ascent() + font.descent())) + 2) * dpr,
                       QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(dpr);
        picture.fill(Qt::transparent);
        {
            PainterDrawing drawing(&picture);
            drawing.setTransform(QTransform::fromScale(dpr, dpr));
            Typography::drawLine(drawing, line, QPointF(0, font.ascent()));
            drawing.finish();
        }
        painter.drawImage(QPointF(10, 10), picture);
        painter.setPen(InspectorEnvironment::secondary(this));
        QFont caption = this->font();
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        painter.setFont(caption);
        const QString second = recipeFont(recipe) + QStringLiteral("  ·  ") + wholeText(weight);
        painter.drawText(QRectF(10, top + font.descent() + 4, inner, 18), Qt::AlignLeft | Qt::AlignTop, second);
        if (chosen) {
            const int side = 16;
            symbolIcon(QStringLiteral("checkmark.circle.fill"), accent, side)
                .paint(&painter, QRect(width() - 10 - side, (height() - side) / 2, side, side));
        }
    }

private:
    TypeDesigner* m_designer;
    int m_index;
};

} // namespace

// Hands out a reference to one shared function, so assigning through it replaces the dialog for
// later exports. The function answers with an empty path when the dialog is cancelled, and
// exportFont() takes that as nothing to do.
std::function<QString(QWidget*, const QString&)>& TypeDesigner::chooseFile()
{
    static std::function<QString(QWidget*, const QString&)> choose = [](QWidget* parent, const QString& suggested) {
        QFileDialog dialog(parent, QStringLiteral("Export TTF"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilter(QStringLiteral("TrueType font (*.ttf)"));
        dialog.setDefaultSuffix(QStringLiteral("ttf"));
        dialog.setDirectory(DialogFolder::start());
        dialog.selectFile(suggested);
        const QString file = dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
        DialogFolder::remember(file);
        return file;
    };
    return choose;
}

TypeDesigner::TypeDesigner(EditorModel* model, const QString& family, QWidget* parent)
    : QFrame(parent, Qt::Tool | Qt::FramelessWindowHint), m_model(model), m_family(family), m_preview(model)
{
    // close() also schedules the deletion of the panel. Qt defers it to the event loop, so a
    // method that calls close() may still return normally, but the pointer must not be kept in use
    // afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(12);

    auto* title = new QLabel(QStringLiteral("Design a font"), this);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    column->addWidget(title);

    auto* briefRow = new QHBoxLayout;
    m_brief = new QLineEdit(this);
    m_brief->setPlaceholderText(QStringLiteral("Describe a typeface"));
    m_generate = new QPushButton(QStringLiteral("Generate"), this);
    m_generate->setAutoDefault(false);
    briefRow->addWidget(m_brief, 1);
    briefRow->addWidget(m_generate);
    column->addLayout(briefRow);
    connect(m_brief, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(m_brief, &QLineEdit::returnPressed, this, &TypeDesigner::generate);
    connect(m_generate, &QPushButton::clicked, this, &TypeDesigner::generate);

    m_suggestions = new QWidget(this);
    auto* suggestions = new QVBoxLayout(m_suggestions);
    suggestions->setContentsMargins(0, 0, 0, 0);
    suggestions->setSpacing(4);
    auto* start = new QLabel(QStringLiteral("Try a starting point"), m_suggestions);
    InspectorEnvironment::makeSecondary(start, false);
    suggestions->addWidget(start);
    for (const QString& text :
         {QStringLiteral("Elegant narrow editorial serif"), QStringLiteral("Bold geometric racing poster"),
          QStringLiteral("Soft, wide retro lettering")}) {
        auto* button = new QPushButton(text, m_suggestions);
        button->setFlat(true);
        button->setAutoDefault(false);
        button->setStyleSheet(QStringLiteral("text-align: left;"));
        suggestions->addWidget(button);
        // The text is captured by value because the list it comes from is gone once the loop ends.
        // It goes into the field first, since generate() reads the brief from there.
        connect(button, &QPushButton::clicked, this, [this, text] {
            m_brief->setText(text);
            generate();
        });
    }
    column->addWidget(m_suggestions);

    m_designs = new QWidget(this);
    auto* designs = new QVBoxLayout(m_designs);
    designs->setContentsMargins(0, 0, 0, 0);
    designs->setSpacing(12);
    m_sampleField = new QLineEdit(m_designs);
    m_sampleField->setPlaceholderText(QStringLiteral("Specimen text"));
    designs->addWidget(m_sampleField);
    // The sample is no part of a recipe, so the rows need a repaint but no new design.
    connect(m_sampleField, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_sample = text;
        for (QWidget* row : std::as_const(m_specimens))
            row->update();
    });
    m_scroll = new QScrollArea(m_designs);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The height while "Fine-tune" is closed. refresh() switches between 286 and 350 and place()
    // reserves the difference, so the three have to change together.
    m_scroll->setFixedHeight(286);
    auto* content = new QWidget(m_scroll);
    m_rows = new QVBoxLayout(content);
    m_rows->setContentsMargins(2, 2, 2, 2);
    m_rows->setSpacing(8);
    m_fineTune = new InspectorDisclosure(QStringLiteral("Fine-tune"), false, false, nullptr, content);
    for (const SliderRow& row : kSliderRows) {
        auto* line = new QWidget(m_fineTune);
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* label = new QLabel(QString::fromLatin1(row.label), line);
        label->setFixedWidth(68);
        auto* slider = new QSlider(Qt::Horizontal, line);
        // A QSlider holds whole numbers, so it counts steps from the lowest value: Width runs from
        // 0 to 35, and position 10 means 64 + 10 * 2 = 84. Leading has 115 steps of 0.01.
        slider->setRange(0, int(std::lround((row.highest - row.lowest) / row.step)));
        slider->setAccessibleName(QString::fromLatin1(row.label));
        auto* value = new QLabel(line);
        value->setFixedWidth(46);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Figures of one width, so the values do not jitter while a slider moves.
        QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        digits.setPointSizeF(value->font().pointSizeF());
        value->setFont(digits);
        layout->addWidget(label);
        layout->addWidget(slider, 1);
        layout->addWidget(value);
        m_fineTune->addRow(line);
        const QString key = QString::fromLatin1(row.key);
        m_sliders.append({key, slider, value});
        // A position within half a step of the recipe's value makes no new design: a leading of
        // 1.204 sits at position 35, which means 1.2, and is left as it is. Otherwise the value is
        // rounded to a multiple of the step, which clears the small errors of adding fractions.
        connect(slider, &QSlider::valueChanged, this, [this, key, row](int position) {
            const double wanted = row.lowest + position * row.step;
            if (std::abs(wanted - recipeNumber(recipe(), row.key)) > row.step / 2)
                control(key, std::round(wanted / row.step) * row.step);
        });
    }
    // The list grows while "Fine-tune" is open.
    connect(m_fineTune->heading(), &QAbstractButton::clicked, this,
            [this] { QMetaObject::invokeMethod(this, &TypeDesigner::refresh, Qt::QueuedConnection); });
    // The specimens are later inserted at 0, 1, 2, so they stay above "Fine-tune", and the stretch
    // keeps everything at the top.
    m_rows->addWidget(m_fineTune);
    m_rows->addStretch(1);
    m_scroll->setWidget(content);
    designs->addWidget(m_scroll);
    column->addWidget(m_designs);

    auto* licence = new QLabel(
        QStringLiteral("Latin including Æ Ø Å · Created locally from open-licensed fonts (SIL OFL 1.1)."), this);
    licence->setWordWrap(true);
    InspectorEnvironment::makeSecondary(licence, true);
    column->addWidget(licence);
    m_messageLabel = new QLabel(this);
    // Messages can hold text from the system, which must show literally and not be read as markup.
    m_messageLabel->setTextFormat(Qt::PlainText);
    m_messageLabel->setWordWrap(true);
    m_messageLabel->setStyleSheet(QStringLiteral("color: red;"));
    m_messageLabel->hide();
    column->addWidget(m_messageLabel);

    auto* buttons = new QHBoxLayout;
    m_export = new QPushButton(QStringLiteral("Export TTF…"), this);
    m_export->setAutoDefault(false);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setAutoDefault(false);
    m_apply = new QPushButton(QStringLiteral("Apply"), this);
    m_apply->setAutoDefault(false);
    m_apply->setDefault(false);
    buttons->addWidget(m_export);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(m_apply);
    column->addLayout(buttons);
    connect(m_export, &QPushButton::clicked, this, &TypeDesigner::exportFont);
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    connect(m_apply, &QPushButton::clicked, this, &TypeDesigner::apply);

    // A preview belongs to the selection the panel was opened on, so a change of selection ends
    // it.
    if (m_model)
        connect(m_model, &EditorModel::selectionIDsChanged, this, &QWidget::close);
    // Must come last: rebuild() and the refresh() inside it touch nearly every widget made above.
    // With no designs yet, it leaves the suggestions showing.
    rebuild();
}

// Covers a panel destroyed without having been hidden. After a normal close both calls have
// nothing left to do.
TypeDesigner::~TypeDesigner()
{
    qApp->removeEventFilter(this);
    finish();
}

void TypeDesigner::open(const QRect& anchor)
{
    // The opening steps: the sample from the selected text, the preview prepared, and a
    // designed family shown as its one design without a preview.
    QJsonObject node;
    if (m_model && m_model->selection())
        node = TextFlow::node(m_model->document(), *m_model->selection());
    // The field has a single line, so line breaks become spaces.
    m_sample = graphemes(text(node, u"text"), 24).replace(QLatin1Char('\n'), QLatin1Char(' '));
    m_sampleField->setText(m_sample);
    m_preview.begin();
    if (StoryLines::designed(m_family)) {
        // The family name itself carries the design, while weight, spacing and leading are taken
        // from the node.
        QJsonObject design = StoryLines::decodeDesign(m_family);
        const double size = number(node, u"size", 32);
        design.insert(QStringLiteral("weight"), number(node, u"weight", 400));
        // Turns the node's spacing into thousandths of its size: 0.64 at size 32 gives 20. The
        // lower bound of 1 keeps a size of zero from dividing.
        design.insert(QStringLiteral("tracking"), number(node, u"spacing", 0) * 1000 / std::max(1.0, size));
        design.insert(QStringLiteral("leading"), number(node, u"leading", 1.2));
        m_options = {StoryLines::design(QString(), 0, design)};
        // Set directly and not through select(), which would send the design to the preview.
        m_index = 0;
    }
    m_anchor = anchor;
    rebuild();
    // Placed before it is shown, so the panel does not appear in one spot and jump to another.
    place();
    QFrame::show();
    raise();
    activateWindow();
    m_brief->setFocus(Qt::PopupFocusReason);
    // The filter sits on the application because presses outside the panel go to other widgets.
    qApp->installEventFilter(this);
}

// Gives an empty object when no design is chosen. Its font then reads as an empty string and its
// numbers as 0, which lets refresh() run without a special case.
QJsonObject TypeDesigner::recipe() const
{
    return m_index >= 0 && m_index < m_options.size() ? m_options.at(m_index) : QJsonObject();
}

QString TypeDesigner::specimenText() const { return m_sample.isEmpty() ? kDefaultSpecimen : m_sample; }

// Null for a key that has no slider.
QSlider* TypeDesigner::slider(const QString& key) const
{
    for (const Slider& row : m_sliders)
        if (row.key == key)
            return row.slider;
    return nullptr;
}

void TypeDesigner::generate()
{
    // Return in the field gets here even while the button is disabled, so a blank brief has to be
    // turned away again.
    const QString brief = m_brief->text();
    if (brief.trimmed().isEmpty())
        return;
    m_options.clear();
    // The position in m_options is also the variation number, which control() relies on when it
    // designs the same entry again.
    for (int variation = 0; variation < 3; ++variation)
        m_options.append(StoryLines::design(brief, variation, {}));
    rebuild();
    select(0);
    m_brief->clearFocus();
}

void TypeDesigner::select(int index)
{
    m_index = index;
    // The slider values collected so far belong to the design being left. They are not lost with
    // it, since control() has already written its result into m_options.
    m_controls = {};
    const QJsonObject chosen = recipe();
    m_preview.preview(recipeFont(chosen), chosen);
    refresh();
}

void TypeDesigner::control(const QString& key, double value)
{
    if (m_index < 0 || m_index >= m_options.size())
        return;
    m_controls.insert(key, value);
    // Starts from the current recipe and lays the values set by hand over it, so setting the slant
    // after the weight keeps both. The result replaces the entry, and its font name is read afresh
    // for the preview.
    QJsonObject overrides = recipe();
    for (auto it = m_controls.begin(); it != m_controls.end(); ++it)
        overrides.insert(it.key(), it.value());
    const QJsonObject designed = StoryLines::design(m_brief->text(), m_index, overrides);
    m_options[m_index] = designed;
    m_preview.preview(recipeFont(designed), designed);
    refresh();
}

// Asks for the font as Base64 text and gives nothing when the family is not a designed one, the
// call has no answer, the answer does not load as a font, or the text does not decode.
std::optional<QByteArray> TypeDesigner::fontFile(const QJsonObject& recipe)
{
    const QString family = recipeFont(recipe);
    if (!StoryLines::designed(family))
        return std::nullopt;
    const std::optional<QJsonValue> answer =
        StoryLines::current().call("typeBase64", {family, recipeNumber(recipe, "weight")});
    // Checked as designed fonts are: whatever cannot be a font is never offered for saving.
    if (!answer || !answer->isString() || !StoryLines::loadDesignedFont(answer->toString(), 12))
        return std::nullopt;
    // By default Qt skips characters that are not Base64; with this option they make the decoding
    // fail instead.
    auto decoded =
        QByteArray::fromBase64Encoding(answer->toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return std::move(*decoded);
}

// The font's name, a hyphen and the whole weight, so a weight of 600 ends in "-600". The file
// dialog supplies the suffix.
QString TypeDesigner::suggestedName(const QJsonObject& recipe)
{
    return recipeFont(recipe) + QLatin1Char('-') + wholeText(recipeNumber(recipe, "weight"));
}

void TypeDesigner::exportFont()
{
    const QJsonObject chosen = recipe();
    // Made before the dialog opens, so the user is not asked for a place to save a font that
    // cannot be created.
    const std::optional<QByteArray> bytes = fontFile(chosen);
    if (!bytes) {
        setMessage(kCannotExport);
        return;
    }
    // While this is set, eventFilter() ignores presses outside the panel. Without it, the first
    // click in the dialog would close the panel that is waiting for the answer.
    m_exporting = true;
    const QString path = chooseFile()(this, suggestedName(chosen));
    m_exporting = false;
    if (path.isEmpty())
        return;
    // QSaveFile writes to a temporary file and puts it in place on commit(), so a failed export
    // leaves an existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(*bytes) != bytes->size() || !file.commit())
        setMessage(file.errorString());
}

void TypeDesigner::apply()
{
    const QJsonObject chosen = recipe();
    if (!StoryLines::designed(recipeFont(chosen)))
        return;
    // Has to precede close(), which ends the preview by way of hideEvent().
    m_preview.commit(recipeFont(chosen), chosen);
    close();
}

// An empty message hides the label. The panel changes height either way, and place() keeps 40 free
// for a message that is not yet showing.
void TypeDesigner::setMessage(const QString& message)
{
    m_message = message;
    m_messageLabel->setText(message);
    m_messageLabel->setVisible(!message.isEmpty());
    adjustSize();
}

void TypeDesigner::rebuild()
{
    // Rows are deleted at once, so this must not run from a row's own click, which would destroy
    // the sender. That click goes to select(), which repaints the rows but keeps them.
    for (QWidget* row : std::as_const(m_specimens))
        delete row;
    m_specimens.clear();
    for (int i = 0; i < m_options.size(); ++i) {
        auto* row = new SpecimenRow(this, i, m_scroll->widget());
        m_rows->insertWidget(i, row);
        m_specimens.append(row);
        connect(row, &QAbstractButton::clicked, this, [this, i] { select(i); });
    }
    const bool any = !m_options.isEmpty();
    m_suggestions->setVisible(!any);
    m_designs->setVisible(any);
    m_export->setVisible(any);
    refresh();
    if (isVisible())
        adjustSize();
}

void TypeDesigner::refresh()
{
    m_generate->setEnabled(!m_brief->text().trimmed().isEmpty());
    m_apply->setEnabled(!m_options.isEmpty() && StoryLines::designed(recipeFont(recipe())));
    // A click on the heading queues this call, so the state is read after the click has been
    // handled.
    const int listHeight = m_fineTune->expanded() ? 350 : 286;
    // A fixed height sets the minimum as well, so this compares with the height in force and
    // avoids resizing the panel on every slider move.
    if (m_scroll->minimumHeight() != listHeight) {
        m_scroll->setFixedHeight(listHeight);
        adjustSize();
    }
    const QJsonObject chosen = recipe();
    const QLocale locale;
    for (qsizetype i = 0; i < m_sliders.size(); ++i) {
        const SliderRow& row = kSliderRows[i];
        const double value = recipeNumber(chosen, row.key);
        // Without the block, setValue() would reach control() through valueChanged, and showing a
        // recipe could change it.
        const QSignalBlocker block(m_sliders[i].slider);
        // A weight of 600 gives (600 - 300) / 100 = 3. A value outside the range puts the slider
        // at its end while the label still shows the true number: a leading of 2.5 sits at 115 and
        // reads 2.50.
        m_sliders[i].slider->setValue(
            int(std::lround((std::clamp(value, row.lowest, row.highest) - row.lowest) / row.step)));
        m_sliders[i].value->setText(locale.toString(value, 'f', row.digits));
    }
    for (QWidget* row : std::as_const(m_specimens))
        row->update();
}

void TypeDesigner::place()
{
    // Below the button, or above it when there is no room; its right edge on the button's
    // when the screen ends first; always on the screen. Room is kept for the taller list of
    // "Fine-tune", the designs in place of the suggestions and a message, so the panel
    // never grows off the screen.
    layout()->activate();
    adjustSize();
    // isHidden() and not isVisible(), because open() calls this before the panel is shown, when
    // none of its children counts as visible.
    int tallest = height() + (m_messageLabel->isHidden() ? 40 : 0);
    if (m_designs->isHidden())
        tallest += m_sampleField->sizeHint().height() + 12 + 350 - m_suggestions->sizeHint().height();
    else if (!m_fineTune->expanded())
        tallest += 350 - 286;
    QPoint at = m_anchor.bottomLeft() + QPoint(0, 4);
    // Without a screen under the middle of the button, the panel stays just below the button,
    // unadjusted.
    if (const QScreen* screen = QGuiApplication::screenAt(m_anchor.center())) {
        const QRect area = screen->availableGeometry();
        if (at.x() + width() > area.right())
            at.setX(m_anchor.right() - width());
        // The inner maximum keeps the upper bound from falling below the lower one, which
        // std::clamp does not allow. A panel wider than the screen then lines up with its left
        // edge; the height is treated alike.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - width())));
        // For a button from 900 to 923 on a screen ending at 1079, the panel starts at 927. With
        // 500 to reserve it would end at 1427, so it moves up to 900 - 4 - 500 = 396.
        if (at.y() + tallest > area.bottom())
            at.setY(m_anchor.top() - 4 - tallest);
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - tallest)));
    }
    move(at);
}

// Reached from both hideEvent() and the destructor; the flag lets the preview end once.
void TypeDesigner::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    m_preview.end();
}

void TypeDesigner::keyPressEvent(QKeyEvent* event)
{
    // Closing this way drops the preview without committing it.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QFrame::keyPressEvent(event);
}

// Any hiding ends the session, whether it comes from Apply, Cancel, Escape, a press outside or a
// changed selection.
void TypeDesigner::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    qApp->removeEventFilter(this);
    finish();
}

bool TypeDesigner::eventFilter(QObject* watched, QEvent* event)
{
    // A press outside the panel closes it, except while the export's dialog is up.
    if (event->type() == QEvent::MouseButtonPress && !m_exporting && isVisible()) {
        auto* widget = qobject_cast<QWidget*>(watched);
        // The filter also sees events of objects that are not widgets, which the cast turns into
        // null. Children of the panel have it as their window, so presses on them do not close it.
        if (widget && widget->window() != this) {
            close();
            // The press is not swallowed, so it still acts on the widget it was meant for.
            return false;
        }
    }
    return QFrame::eventFilter(watched, event);
}

DesignFontButton::DesignFontButton(EditorModel* model, QWidget* parent)
    : QPushButton(QStringLiteral("Design a font…"), parent), m_model(model)
{
    setIcon(symbolIcon(QStringLiteral("textformat.alt"), palette().color(QPalette::ButtonText), 13));
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, &DesignFontButton::openDesigner);
}

void DesignFontButton::openDesigner()
{
    // Does nothing without a model, on a read-only one, or while a designer is still held, so a
    // second click does not open another panel.
    if (!m_model || m_model->readOnly() || m_designer)
        return;
    m_designer = new TypeDesigner(m_model, m_family, window());
    // place() works in screen coordinates, so the button's rectangle is mapped before it is passed
    // on.
    m_designer->open(QRect(mapToGlobal(QPoint(0, 0)), size()));
}

} // namespace brevant
