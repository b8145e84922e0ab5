#pragma once

#include <QLineEdit>
#include <functional>
#include <optional>

namespace brevant {

// What the arrow keys, Return and Escape in a search field ask of the list beside it.
enum class SearchFieldCommand { previous, next, choose, cancel };

// A live filter field: the bound text follows every keystroke, the clear button and a
// paste. With a command handler, Up, Down, Return and Escape are reported instead of
// handled by the field.
class NativeSearchField : public QLineEdit {
    Q_OBJECT
public:
    NativeSearchField(const QString& prompt, std::function<QString()> read, std::function<void(const QString&)> write,
                      std::function<void(SearchFieldCommand)> onCommand = {}, QWidget* parent = nullptr);
    // Takes the bound text; an equal text leaves the field alone.
    void refresh();
    void setPrompt(const QString& prompt);
    QSize sizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<QString()> m_read;
    std::function<void(const QString&)> m_write;
    std::function<void(SearchFieldCommand)> m_onCommand;
};

} // namespace brevant
