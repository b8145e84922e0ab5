/*
 * Lets the user type a dash pattern and draws a sample of the resulting line. The entry is parsed
 * on Return and on losing focus; a valid pattern goes out through the commit callback in encoded
 * form, and the stored text comes back through setSource(). The preview is fed separately with
 * setNode(), and its static functions turn the node into scaled lengths and then into the pen that
 * paintEvent() uses.
 */
#include "inspector/StrokePatternField.h"

#include "core/NodeAccess.h"
#include "vector/StrokeStyle.h"

#include <QEvent>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace brevant {

namespace {
constexpr double kPreviewWidth = 3;
constexpr double kPreviewInset = 8;
} // namespace

StrokePatternField::StrokePatternField(Commit commit, QWidget* parent) : QWidget(parent), m_commit(std::move(commit))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* row = new QFormLayout;
    m_entry = new QLineEdit(this);
    m_entry->setPlaceholderText(QStringLiteral("12, 6, 2, 6"));
    m_entry->setAlignment(Qt::AlignRight);
    m_entry->setAccessibleName(QStringLiteral("Dash and gap pattern"));
    row->addRow(QStringLiteral("Pattern"), m_entry);
    layout->addLayout(row);
    m_caption = new QLabel(this);
    m_caption->setWordWrap(true);
    QFont small = m_caption->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_caption->setFont(small);
    layout->addWidget(m_caption);
    showCaption();
    connect(m_entry, &QLineEdit::returnPressed, this, [this] { apply(); });
    m_entry->installEventFilter(this);
}

// The focus leaves the entry as it is destroyed; that is no confirmation.
StrokePatternField::~StrokePatternField() { m_entry->removeEventFilter(this); }

QString StrokePatternField::draft() const { return m_entry->text(); }

// The new source is compared with the previous one, not with the text, so repeated calls with the
// same pattern leave an invalid draft in place. m_source is updated even while the user types,
// ready for when the focus leaves.
void StrokePatternField::setSource(const QString& source)
{
    const bool changed = source != m_source;
    m_source = source;
    if (changed && !m_entry->hasFocus())
        m_entry->setText(source);
}

// m_invalid is set before showCaption(), which reads it. The commit comes last, as the callback
// may call setSource() before it returns.
void StrokePatternField::apply()
{
    const std::optional<QList<double>> lengths = StrokeStyle::parse(draft());
    m_invalid = !lengths;
    showCaption();
    if (lengths)
        m_commit(StrokeStyle::encode(*lengths));
}

bool StrokePatternField::eventFilter(QObject* watched, QEvent* event)
{
    // apply() has to run first: its commit can update m_source, which is then shown. The event is
    // passed on, so the line edit still handles its own loss of focus.
    if (watched == m_entry && event->type() == QEvent::FocusOut) {
        apply();
        // Left with a valid pattern, the entry shows its stored form.
        if (!m_invalid)
            m_entry->setText(m_source);
    }
    return QWidget::eventFilter(watched, event);
}

void StrokePatternField::showCaption()
{
    if (m_invalid) {
        m_caption->setText(
            QStringLiteral("Enter alternating dash and gap lengths; at least one must be greater than zero."));
        m_caption->setStyleSheet(QStringLiteral("color: red;"));
    } else {
        // The style sheet is cleared as well, since its red would otherwise override the palette
        // colour.
        m_caption->setText(QStringLiteral("Alternating dash and gap lengths, in pixels."));
        m_caption->setStyleSheet(QString());
        m_caption->setForegroundRole(QPalette::PlaceholderText);
    }
}

LinePatternPreview::LinePatternPreview(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(20);
    setAttribute(Qt::WA_TranslucentBackground);
}

void LinePatternPreview::setNode(const QJsonObject& node)
{
    m_node = node;
    update();
}

namespace {
// Widths below 1 count as 1, which avoids dividing by zero and caps the scale at 3. A stroke 6
// wide gives 0.5, so a dash of 12 is drawn 6 long.
double previewScale(const QJsonObject& node)
{
    return kPreviewWidth / std::max(number(node, QLatin1StringView("strokeWidth"), 1), 1.0);
}
} // namespace

QList<double> LinePatternPreview::dashes(const QJsonObject& node)
{
    QList<double> lengths = StrokeStyle::pattern(node);
    const double scale = previewScale(node);
    for (double& length : lengths)
        length *= scale;
    return lengths;
}

// The offset takes the same scale as the dashes, so the pattern starts at the same place relative
// to them: offset 4 at width 6 becomes 2.
double LinePatternPreview::phase(const QJsonObject& node)
{
    return number(node, QLatin1StringView("strokeDashOffset"), 0) * previewScale(node);
}

QPen LinePatternPreview::pen(const QJsonObject& node, const QColor& colour)
{
    QPen pen(colour, kPreviewWidth);
    const QString cap = StrokeStyle::cap(node);
    pen.setCapStyle(cap == u"round" ? Qt::RoundCap : cap == u"square" ? Qt::SquareCap : Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(10);
    const QList<double> lengths = dashes(node);
    // Without lengths no pattern is set, and the pen keeps its default solid style.
    if (!lengths.isEmpty()) {
        // Qt measures dashes in pen widths.
        QList<qreal> pattern;
        // A dash of 12 on a stroke 6 wide arrives here as 6 and becomes 2 pen widths, the same
        // proportion as in the drawing.
        for (const double length : lengths)
            pattern.append(length / kPreviewWidth);
        pen.setDashPattern(pattern);
        pen.setDashOffset(phase(node) / kPreviewWidth);
    }
    return pen;
}

void LinePatternPreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen(m_node, palette().color(QPalette::PlaceholderText)));
    // Round and square caps reach 1.5 past each end of the line; the inset leaves room for them.
    const double y = height() / 2.0;
    painter.drawLine(QPointF(kPreviewInset, y), QPointF(width() - kPreviewInset, y));
}

} // namespace brevant
