/*
 * Draws one participant as a coloured circle with initials beside two lines of text. The
 * constructor works out the initials and the colour once from the peer record and hands them to
 * the private Avatar widget, which paints them; the labels are filled from the same record. The
 * record is not kept, so a change in it needs a new row. The static helpers hold no state and can
 * be used without a row.
 */
#include "collaboration/HostedPersonRow.h"

#include "render/Colour.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

namespace brevant::collaboration {

namespace {

// A 30-point circle filled with the participant's colour, the initials inside.
class Avatar final : public QWidget {
public:
    Avatar(QString initials, QColor fill, QWidget* parent)
        : QWidget(parent), m_initials(std::move(initials)), m_fill(fill)
    {
        setFixedSize(30, 30);
        QFont caption = font();
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        caption.setBold(true);
        setFont(caption);
        setAccessibleName(m_initials);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Without a pen the circle gets no outline; the white pen set afterwards is for the
        // initials alone.
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_fill);
        painter.drawEllipse(rect());
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, m_initials);
    }

private:
    QString m_initials;
    QColor m_fill;
};

} // namespace

HostedPersonRow::HostedPersonRow(const QJsonObject& peer, bool isSelf, QWidget* parent)
    : QWidget(parent),
      m_initials(initials(peer.value(QLatin1StringView("name")).toString())),
      m_color(avatarColor(peer))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new Avatar(m_initials, m_color, this), 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout;
    column->setSpacing(1);
    // Names, platforms and roles are the participants' own: shown as text, never markup.
    auto* name = new QLabel(displayName(peer, isSelf), this);
    name->setObjectName(QStringLiteral("personName"));
    name->setTextFormat(Qt::PlainText);
    auto* detail = new QLabel(peer.value(QLatin1StringView("platform")).toString() + QStringLiteral(" · ")
                                  + peer.value(QLatin1StringView("role")).toString(),
                              this);
    detail->setObjectName(QStringLiteral("personDetail"));
    detail->setTextFormat(Qt::PlainText);
    QFont caption = detail->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    detail->setFont(caption);
    detail->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(name);
    column->addWidget(detail);
    row->addLayout(column);
    row->addStretch();
}

// Steps over at most two boundaries and keeps the last one reached. "Ada" gives "AD", a one-letter
// name keeps its one letter and an empty name gives an empty text. Counting clusters keeps an
// emoji, or a letter with a combining accent, in one piece.
QString HostedPersonRow::initials(const QString& name)
{
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, name);
    qsizetype end = 0;
    for (int count = 0; count < 2; ++count) {
        const qsizetype next = clusters.toNextBoundary();
        if (next < 0)
            break;
        end = next;
    }
    return name.left(end).toUpper();
}

QString HostedPersonRow::displayName(const QJsonObject& peer, bool isSelf)
{
    QString text = peer.value(QLatin1StringView("name")).toString();
    if (isSelf)
        text += QStringLiteral(" (you)");
    if (peer.value(QLatin1StringView("guest")).toBool(false))
        text += QStringLiteral(" · Guest");
    return text;
}

QColor HostedPersonRow::avatarColor(const QJsonObject& peer)
{
    // Only a text value is read as a colour; a missing one, a number or null takes the fixed
    // default.
    const QJsonValue value = peer.value(QLatin1StringView("color"));
    return colorFromHex(value.isString() ? value.toString() : QStringLiteral("#203B30"));
}

} // namespace brevant::collaboration
