#pragma once

#include <QAbstractButton>
#include <QEasingCurve>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QVariantAnimation;
class QVBoxLayout;

namespace brevant {

// Which inspector sections are open, by title, for one editor window. Lives in memory
// only; two sections with the same title share one entry.
class InspectorSectionState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    std::optional<bool> isExpanded(const QString& key) const;
    void setExpanded(bool expanded, const QString& key);
Q_SIGNALS:
    void changed(const QString& key);

private:
    QHash<QString, bool> m_choices;
};

// The fold animation and the marker of a fold toggle: a fold body animates only a change
// made inside toggle(); every other change of the open state shows at once.
namespace InspectorFold {
constexpr int kDurationMs = 260;
const QEasingCurve& motion();
// Flips the state inside a fold transaction (animated unless reduceMotion).
void toggle(const std::function<bool()>& read, const std::function<void(bool)>& write, bool reduceMotion);
// Inside toggle(): whether the change animates; false outside one.
bool animating();
bool inToggle();
} // namespace InspectorFold

// The disclosure chevron: pointing right (left in right-to-left layouts) when shut, down
// when open.
namespace InspectorChevron {
double angle(bool expanded, Qt::LayoutDirection direction);
void paint(QPainter& painter, const QRectF& box, bool expanded, Qt::LayoutDirection direction, const QColor& colour);
} // namespace InspectorChevron

// The clickable heading of a section: chevron, title and, when the section's property is
// applied, "Applied". Sections disable their rows, never themselves, so that a section
// of disabled rows can still be folded.
class InspectorHeading : public QAbstractButton {
    Q_OBJECT
public:
    InspectorHeading(const QString& title, std::function<bool()> read, std::function<void(bool)> write,
                     bool showsChevron, QWidget* parent = nullptr);
    void setActive(bool active);
    bool active() const { return m_active; }
    void setMedium(bool medium);
    // Re-reads the open state (chevron and accessibility value).
    void sync();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<bool()> m_read;
    std::function<void(bool)> m_write;
    bool m_showsChevron = true;
    bool m_active = false;
    bool m_medium = false;
};

// A heading with a control (the section's on/off switch) between chevron and title.
class InspectorToggleHeading : public QWidget {
    Q_OBJECT
public:
    InspectorToggleHeading(const QString& title, std::function<bool()> read, std::function<void(bool)> write,
                           QWidget* control, QWidget* parent = nullptr);
    void sync();
    QAbstractButton* chevronButton() const { return m_chevron; }
    InspectorHeading* heading() const { return m_heading; }

private:
    QAbstractButton* m_chevron = nullptr;
    InspectorHeading* m_heading = nullptr;
};

// The body that folds a section's rows away: the shown height runs from the rows' full
// height to zero (the rows stay in place, clipped), and the rows are hidden once it
// reaches zero; on opening they are shown at once and the height grows.
class InspectorFoldBody : public QWidget {
    Q_OBJECT
public:
    InspectorFoldBody(QWidget* content, double spacing, bool expanded, QWidget* parent = nullptr);
    void setExpanded(bool expanded);
    bool expanded() const { return m_expanded; }
    // The share of the rows' height shown, 0 to 1.
    double fraction() const { return m_fraction; }
    // Whether the rows are in the body (open, or still folding shut).
    bool hasVisibleRows() const;
    QWidget* content() const { return m_content; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void folded(); // the rows left after a fold reached zero height

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setFraction(double fraction);
    int contentHeight() const;
    QWidget* m_content = nullptr;
    double m_spacing = 0;
    bool m_expanded = true;
    double m_fraction = 1;
    QVariantAnimation* m_animation = nullptr;
};

// The rows container of a section: rows stacked with the inspector's spacing.
class InspectorRows : public QWidget {
    Q_OBJECT
public:
    explicit InspectorRows(QWidget* parent = nullptr);
    void addRow(QWidget* row);
    QVBoxLayout* rowLayout() const { return m_layout; }

private:
    QVBoxLayout* m_layout = nullptr;
};

// The open state of a section or group: the state's stored choice for the title once the
// title was toggled, else the view's own. Writes go to the state when there is one.
struct InspectorFoldChoice {
    QString title;
    bool local = true;
    QPointer<InspectorSectionState> state;

    bool expanded() const;
    // Stores the choice; true when it was kept locally (the caller shows it now), false
    // when the state's change signal will.
    bool store(bool expanded);
    // Runs `apply` on `receiver` whenever the state changes this title.
    void follow(QObject* receiver, std::function<void()> apply) const;
};

// The heading and fold body of a section or group, stacked in `owner`.
struct InspectorFoldParts {
    InspectorHeading* heading = nullptr;
    InspectorRows* rows = nullptr;
    InspectorFoldBody* body = nullptr;
    static InspectorFoldParts make(QWidget* owner, const QString& title, bool active, double spacing, bool expanded,
                                   std::function<bool()> read, std::function<void(bool)> write);
};

// A collapsible section: heading and fold body around its rows. With a section state in
// its environment the state decides (by title) once the title was toggled; until then,
// and without a state, the section's own initial choice does.
class InspectorSection : public QWidget {
    Q_OBJECT
public:
    InspectorSection(const QString& title, bool active, bool expanded, QWidget* parent = nullptr);
    const QString& title() const { return m_choice.title; }
    InspectorRows* rows() const { return m_rows; }
    void addRow(QWidget* row) { m_rows->addRow(row); }
    bool expanded() const;
    // Through the heading's binding: stored by title in the state when there is one.
    void setExpanded(bool expanded);
    void setActive(bool active);
    // Enables or disables the rows; the heading stays enabled.
    void setRowsEnabled(bool enabled);
    InspectorHeading* heading() const { return m_heading; }
    InspectorFoldBody* body() const { return m_body; }
    // Runs `update` now when the rows are in the body, and whenever they come back: a
    // folded section keeps no rows current.
    void setUpdater(std::function<void()> update);
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void attach();
    void apply();
    InspectorFoldChoice m_choice;
    bool m_attached = false;
    InspectorHeading* m_heading = nullptr;
    InspectorRows* m_rows = nullptr;
    InspectorFoldBody* m_body = nullptr;
    std::function<void()> m_update;
};

} // namespace brevant
