#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

class QComboBox;
class QLabel;

namespace brevant {

// A text for a menu item or button: "&" stays a letter instead of marking a mnemonic, so
// names from documents show as written.
QString menuText(QString text);

// A titled row: the title on the left, the control at the trailing edge. A wide control
// keeps its own size; any other is a pop-up menu exactly 128 points wide. In a narrow
// inspector the title gives way.
class InspectorValueRow : public QWidget {
    Q_OBJECT
public:
    InspectorValueRow(const QString& title, bool wide, QWidget* control, QWidget* parent = nullptr);
    QLabel* titleLabel() const { return m_title; }
    QWidget* control() const { return m_control; }

private:
    QLabel* m_title = nullptr;
    QWidget* m_control = nullptr;
};

// A value row with a pop-up picker of choices (id and title). Only the user's choice
// writes the selection; showing a value never does.
class InspectorMenu : public InspectorValueRow {
    Q_OBJECT
public:
    struct Choice {
        QString id;
        QString title;
    };
    InspectorMenu(const QString& title, const QList<Choice>& choices, std::function<QString()> read,
                  std::function<void(const QString&)> write, QWidget* parent = nullptr);
    // Shows the current selection.
    void refresh();
    QComboBox* picker() const { return m_picker; }

private:
    QComboBox* m_picker = nullptr;
    std::function<QString()> m_read;
    std::function<void(const QString&)> m_write;
};

} // namespace brevant
