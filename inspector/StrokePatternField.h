#pragma once

#include <QJsonObject>
#include <QList>
#include <QPen>
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;

namespace brevant {

// The custom dash pattern entry: alternating dash and gap lengths, checked when the
// entry is confirmed or left; only a valid pattern is written, in its normalised text.
class StrokePatternField : public QWidget {
public:
    using Commit = std::function<void(const QString& pattern)>;
    explicit StrokePatternField(Commit commit, QWidget* parent = nullptr);
    ~StrokePatternField() override;

    // The stored pattern; it replaces the text only while the entry has no focus.
    void setSource(const QString& source);
    // Checks the text: a valid pattern is committed, an invalid one is kept and marked.
    void apply();

    QString draft() const;
    bool invalid() const { return m_invalid; }
    QLineEdit* entry() const { return m_entry; }
    QLabel* caption() const { return m_caption; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showCaption();

    Commit m_commit;
    QString m_source;
    bool m_invalid = false;
    QLineEdit* m_entry = nullptr;
    QLabel* m_caption = nullptr;
};

// A short sample line with the node's dashes, cap and offset at a line width of 3.
class LinePatternPreview : public QWidget {
public:
    explicit LinePatternPreview(QWidget* parent = nullptr);
    void setNode(const QJsonObject& node);
    QSize sizeHint() const override { return {160, 20}; }

    // The dash lengths and phase drawn, in points: the node's pattern scaled by
    // 3 / its width (at least 1); empty for a solid line.
    static QList<double> dashes(const QJsonObject& node);
    static double phase(const QJsonObject& node);
    static QPen pen(const QJsonObject& node, const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QJsonObject m_node;
};

} // namespace brevant
