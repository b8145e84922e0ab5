#pragma once
// The options of the session's current raster tool, edited in place: the smudge mode and clone
// source, strength and tolerance, sampling, the gradient's end colour, the selection combine mode,
// symmetry and alpha preservation. They write the session's tool settings only: no undo step, no
// painting change. Shown in the raster inspector with the combine mode, and in the paint toolbar's
// options without it (the toolbar has its own mode buttons).
#include "inspector/NumericField.h"

#include <QColor>
#include <QPointer>
#include <QWidget>
#include <functional>

class QVBoxLayout;

namespace brevant {

class RastrelSession;

// A fraction 0…1 shown and typed as a percentage, with a slider over the fraction.
class PaintAmount : public NumericField {
    Q_OBJECT
public:
    PaintAmount(const QString& title, std::function<double()> read, std::function<void(double)> write,
                QWidget* parent = nullptr);
};

class PaintToolOptions : public QWidget {
    Q_OBJECT
public:
    PaintToolOptions(RastrelSession* session, bool showMode, QWidget* parent = nullptr);

    // The groups for the session's tool, made again now.
    void rebuild();
    // How often the groups were made.
    int rebuilds() const { return m_rebuilds; }
    // The groups shown now.
    QWidget* content() const { return m_content; }
    // What a colour chosen in the "End Colour" picker does.
    void chooseEndColour(const QColor& colour);

private:
    void refreshValues();

    QPointer<RastrelSession> m_session;
    bool m_showMode;
    QVBoxLayout* m_layout;
    QPointer<QWidget> m_content;
    int m_rebuilds = 0;
};

} // namespace brevant
