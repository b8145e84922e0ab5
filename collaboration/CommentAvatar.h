#pragma once
// The round initial badge of a person in the comments: the first character of the
// name as the reader sees it, upper-cased, white on the accent colour. Everyone gets
// the same colour.
#include <QWidget>

namespace brevant::collaboration {

class CommentAvatar final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSide = 25;

    explicit CommentAvatar(const QString& name = {}, QWidget* parent = nullptr);

    void setName(const QString& name);
    // What the badge shows: the name's first grapheme cluster, upper-cased.
    const QString& text() const { return m_text; }

    static QString initial(const QString& name);
    // Paints a badge into the square; the accent is the palette's highlight, read now.
    static void paint(QPainter& painter, const QRectF& square, const QString& text, const QPalette& palette);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

} // namespace brevant::collaboration
