#pragma once

#include "pages/TemplateShelves.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPropertyAnimation;
class QScrollArea;
class QTimer;
class QToolButton;

namespace brevant {

class TemplateCard;
class TemplatePreviewCache;

// One shelf of All Templates: a header with the shelf's label and, once the row's paging
// is known and it does not all fit, the two page arrows; below, a horizontal row of
// template cards without scroll bars. Cards are made for what is in view and one stride
// either side as the row scrolls (a card that leaves cancels its preview load), and the
// row settles on a whole card once a scroll ends. Left and Right on a focused card choose
// its neighbour; Up and Down do nothing. Scrolls are animated unless reduce motion is on.
class TemplateShelfView : public QWidget {
public:
    using Choose = std::function<void(const TemplateStyle&)>;

    TemplateShelfView(const TemplateShelf& shelf, const QString& selection, Choose choose, double gap,
                      QWidget* parent = nullptr);
    TemplateShelfView(const TemplateShelf& shelf, const QString& selection, Choose choose, double gap,
                      TemplatePreviewCache& cache, QWidget* parent = nullptr);
    ~TemplateShelfView() override;

    const TemplateShelf& shelf() const { return m_shelf; }
    const QString& selection() const { return m_selection; }
    void setSelection(const QString& id);

    // The row's sizes at its current width.
    TemplateShelfLayout layout() const;
    // The paging state, none until the row has been laid out.
    const std::optional<TemplateShelfPage>& page() const { return m_page; }
    // The scrolled distance of the row, and where a running animation takes it.
    int offset() const;
    std::optional<int> animationTarget() const;
    // The card of a template while it is built.
    TemplateCard* card(const QString& id) const;
    QList<int> builtCards() const;
    QToolButton* previousArrow() const { return m_previous; }
    QToolButton* nextArrow() const { return m_next; }
    QScrollArea* scroller() const { return m_scroller; }
    QLabel* title() const { return m_title; }

    // The shelf's label: "SoMe", "Booklet" or the section title.
    QString label() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void relayout();
    void buildCards();
    QRect cardRect(const TemplateCard* card, int index, const TemplateShelfLayout& sizes) const;
    void updatePage();
    void pageArrow(bool forward);
    void moveFocus(TemplateCard* card, bool forward);
    void scrollTo(int offset, int milliseconds, bool easeInOut);
    void settle();
    int indexOf(const QString& id) const;

    TemplateShelf m_shelf;
    QString m_selection;
    Choose m_choose;
    double m_gap;
    TemplatePreviewCache& m_cache;
    std::optional<TemplateShelfPage> m_page;
    QString m_focus;

    QLabel* m_title = nullptr;
    QToolButton* m_previous = nullptr;
    QToolButton* m_next = nullptr;
    QScrollArea* m_scroller = nullptr;
    QWidget* m_row = nullptr;
    QHash<int, TemplateCard*> m_cards;
    QPointer<QPropertyAnimation> m_animation;
    QTimer* m_settle = nullptr;
};

} // namespace brevant
