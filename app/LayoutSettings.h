#pragma once
// The page-format form of the new-document panel for documents (not images): the
// calendar's month, year and period for the calendar template, then background, format,
// size, units, width and height, orientation, resolution, bleed and, except for slides
// and calendars, booklet, pages and duplex. It keeps no state: `refresh` shows the
// panel's state in place (the field being typed in keeps its text and focus) and every
// control writes through the panel's edit function.
#include "inspector/NumericField.h"
#include "pages/NewDocumentState.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QSpinBox;
class QToolButton;
class QVBoxLayout;

namespace brevant {

class NumericField;
class PageColourPicker;

// One row of the new-document forms: a 76-point label in the secondary style aligned to
// the trailing edge, 10 points of space and the control; 28 points high. The control
// moves into the row.
QWidget* setupRow(const QString& label, QWidget* control, QWidget* parent);
// A number field of those forms: its title in a 76-point column, its unit in a 24-point one.
NumericField* setupNumber(const QString& title, ValueRange range, const QString& unit, std::function<double()> read,
                          std::function<void(double)> write, QWidget* parent);

class LayoutSettings : public QWidget {
    Q_OBJECT

public:
    using Edit = std::function<void(const std::function<void(NewDocumentState&)>&)>;

    LayoutSettings(Edit edit, QWidget* parent = nullptr);

    // Shows the state; builds nothing anew unless the unit changed.
    void refresh(const NewDocumentState& state);

    QComboBox* month() const { return m_month; }
    QSpinBox* year() const { return m_year; }
    QComboBox* period() const { return m_period; }
    PageColourPicker* background() const { return m_background; }
    QComboBox* format() const { return m_format; }
    QComboBox* size() const { return m_size; }
    QComboBox* units() const { return m_units; }
    NumericField* widthField() const { return m_width; }
    NumericField* heightField() const { return m_height; }
    NumericField* resolution() const { return m_resolution; }
    NumericField* bleed() const { return m_bleed; }
    QCheckBox* booklet() const { return m_booklet; }
    QWidget* pages() const { return m_pages; }
    QLabel* pageCount() const { return m_pageCount; }
    QToolButton* fewerPages() const { return m_fewer; }
    QToolButton* morePages() const { return m_more; }
    QCheckBox* duplex() const { return m_duplex; }
    // Rows by their purpose, to show and hide.
    QWidget* calendarRows() const { return m_calendarRows; }
    QWidget* bookletRows() const { return m_bookletRows; }

private:
    void buildSizeFields(const QString& unit);
    void stepPages(int steps);

    Edit m_edit;
    const NewDocumentState* m_state = nullptr;
    QString m_fieldUnit;
    QStringList m_listedFormats;
    QStringList m_listedSizes;

    QWidget* m_calendarRows = nullptr;
    QComboBox* m_month = nullptr;
    QSpinBox* m_year = nullptr;
    QComboBox* m_period = nullptr;
    PageColourPicker* m_background = nullptr;
    QComboBox* m_format = nullptr;
    QComboBox* m_size = nullptr;
    QComboBox* m_units = nullptr;
    QVBoxLayout* m_sizeRows = nullptr;
    NumericField* m_width = nullptr;
    NumericField* m_height = nullptr;
    NumericField* m_resolution = nullptr;
    NumericField* m_bleed = nullptr;
    QWidget* m_bookletRows = nullptr;
    QCheckBox* m_booklet = nullptr;
    QWidget* m_pages = nullptr;
    QLabel* m_pageCount = nullptr;
    QToolButton* m_fewer = nullptr;
    QToolButton* m_more = nullptr;
    QCheckBox* m_duplex = nullptr;
};

} // namespace brevant
