#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace brevant {

class EditorModel;

// Text whose digits each take the width of the widest digit, so that a count or a
// progress does not shift as it changes.
class FixedDigitsLabel : public QWidget {
public:
    explicit FixedDigitsLabel(QWidget* parent = nullptr);
    void setText(const QString& text);
    const QString& text() const { return m_text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

// The capsule over the top of the canvas while images upload or wait to be placed: the
// upload's progress and its cancel control, or the pending count, how to drag, the grid
// size, the grid sheet and a cancel control. Hidden otherwise. The editor's canvas pane
// lays it; it emits `contentChanged` when its natural size may have changed.
class ImagePlacementBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int kTopInset = 12;
    static constexpr const char* kHint = "Drag to place  ·  ← → Columns  ·  ↓ ↑ Rows";

    explicit ImagePlacementBar(EditorModel* model, QWidget* parent = nullptr);

    // What is shown, for the pane and the tests.
    bool uploading() const;
    bool placing() const;
    QString progressText() const;
    QString countText() const;
    // Empty while the grid has a single cell.
    QString gridText() const;
    QList<QWidget*> shownItems() const;

Q_SIGNALS:
    void contentChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();

    QPointer<EditorModel> m_model;
    QProgressBar* m_busy = nullptr;
    FixedDigitsLabel* m_progress = nullptr;
    QToolButton* m_cancelUpload = nullptr;
    QLabel* m_photo = nullptr;
    FixedDigitsLabel* m_count = nullptr;
    QLabel* m_hint = nullptr;
    FixedDigitsLabel* m_grid = nullptr;
    QPushButton* m_gridButton = nullptr;
    QToolButton* m_cancelPlacement = nullptr;
};

} // namespace brevant
