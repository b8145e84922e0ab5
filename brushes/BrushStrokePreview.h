#pragma once

#include "model/BrushSettings.h"

#include <QImage>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace brevant {

// The stroke preview of one brush, in the toolbar button, the library rows and above the
// brush editor. It asks for the preview whenever the brush as shown changes (brush, form or
// palette) and keeps the last image on screen until the new one arrives; answers to older
// requests are dropped. Decorative: not focusable and without an accessible name.
class BrushStrokePreview : public QWidget {
    Q_OBJECT
public:
    // How a preview is fetched: `done` runs on the main thread while `receiver` lives, with a
    // null image when rendering failed.
    using Requester = std::function<void(const BrushSettings& brush, bool vector, QObject* receiver,
                                         std::function<void(QImage)> done)>;

    static inline const QString darkInk = QStringLiteral("#DEE5E9");
    static inline const QString lightInk = QStringLiteral("#263D35");
    static constexpr int toolbarHeight = 28;
    static constexpr int compactHeight = 42;
    static constexpr int rowHeight = 60;

    // An empty requester asks BrushPreviewRenderer.
    BrushStrokePreview(BrushSettings brush, bool vector, bool toolbar, bool compact, QWidget* parent = nullptr,
                       Requester requester = {});

    const BrushSettings& brush() const { return m_brush; }
    bool vector() const { return m_vector; }
    bool toolbar() const { return m_toolbar; }
    bool compact() const { return m_compact; }
    void setBrush(const BrushSettings& brush);
    void setVector(bool vector);
    void setToolbar(bool toolbar);
    void setCompact(bool compact);
    // The spinner stands still when motion is reduced.
    void setReduceMotion(bool reduce);

    // The brush as previewed: the palette's ink in place of the user's colour, and in the
    // toolbar form size 32 at full opacity.
    BrushSettings shown() const;
    bool dark() const;
    // The last preview received; null before the first and after a failed one.
    const QImage& image() const { return m_image; }
    // The key of the newest request.
    const QString& requestedKey() const { return m_key; }
    bool spinning() const { return m_spinner.isActive(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void request();
    void updateSpinner();

    BrushSettings m_brush;
    bool m_vector;
    bool m_toolbar;
    bool m_compact;
    bool m_reduceMotion = false;
    Requester m_requester;
    QImage m_image;
    QString m_key;
    quint64 m_generation = 0;
    QTimer m_spinner;
    int m_angle = 0;
};

} // namespace brevant
