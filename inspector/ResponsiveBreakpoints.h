#pragma once

#include <QJsonValue>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QWidget>

class QLabel;
class QMenu;
class QToolButton;
class QVBoxLayout;

namespace brevant {

class EditorModel;
class NumericField;

// One page of a breakpoint family in the list: its symbol, name, width and, for the
// inspected page, a check mark. The whole row is the button.
class BreakpointRow : public QPushButton {
    Q_OBJECT
public:
    BreakpointRow(QString pageID, const QString& symbol, const QString& name, const QString& width, bool current,
                  QWidget* parent = nullptr);
    const QString& pageID() const { return m_pageID; }
    const QString& symbol() const { return m_symbol; }
    QLabel* nameLabel() const { return m_name; }
    QLabel* widthLabel() const { return m_width; }
    bool checked() const { return m_checked; }

private:
    QString m_pageID;
    QString m_symbol;
    QLabel* m_name = nullptr;
    QLabel* m_width = nullptr;
    bool m_checked = false;
};

// The breakpoint list of a page: the family's rows with "Show All Artboards", the "Add
// Breakpoint" menu of devices and a custom size, and the breakpoint's reset and detach
// buttons (or a note on a page without breakpoints). It shows what the model holds at
// each refresh; the custom size typed stays while the list lives.
class ResponsiveBreakpoints : public QWidget {
    Q_OBJECT
public:
    // The menu's device titles, in the order of their preset indices.
    static const QStringList& deviceTitles();
    // A page width as a row shows it: the whole number and " px", "0 px" for a width that
    // is no finite number within the range of one.
    static QString widthText(const QJsonValue& width);

    explicit ResponsiveBreakpoints(EditorModel* model, QWidget* parent = nullptr);

    // Shows the family of the model's current page with `pageID` as the inspected page.
    void refresh(const QString& pageID);
    // The same for the page last given.
    void refresh();

    QList<BreakpointRow*> rows() const;
    QPushButton* showAllButton() const { return m_showAll; }
    QToolButton* addButton() const { return m_add; }
    QMenu* addMenu() const { return m_menu; }
    QWidget* customEntry() const { return m_custom; }
    NumericField* customWidth() const { return m_widthField; }
    NumericField* customHeight() const { return m_heightField; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* confirmButton() const { return m_confirm; }
    QPushButton* resetButton() const { return m_reset; }
    QPushButton* detachButton() const { return m_detach; }
    QLabel* caption() const { return m_caption; }

private:
    void openCustom(bool open);

    QPointer<EditorModel> m_model;
    QString m_pageID;
    double m_customWidth = 393;
    double m_customHeight = 852;
    bool m_customOpen = false;

    QWidget* m_rows = nullptr;
    QVBoxLayout* m_rowLayout = nullptr;
    QPushButton* m_showAll = nullptr;
    QToolButton* m_add = nullptr;
    QMenu* m_menu = nullptr;
    QWidget* m_custom = nullptr;
    NumericField* m_widthField = nullptr;
    NumericField* m_heightField = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_confirm = nullptr;
    QWidget* m_tail = nullptr;
    QPushButton* m_reset = nullptr;
    QPushButton* m_detach = nullptr;
    QLabel* m_caption = nullptr;
};

} // namespace brevant
