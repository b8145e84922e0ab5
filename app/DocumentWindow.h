#pragma once

#include "hosted/SharedLaunch.h"

#include <QMainWindow>
#include <QPointer>
#include <QToolBar>

#include <memory>
#include <optional>

namespace brevant {

class CommandBar;
class EditorModel;
class Updates;

// A top-level window on one document: the document's content in the middle and the
// menu bar of the command table, whose commands act on this window's model.
class DocumentWindow : public QMainWindow {
    Q_OBJECT

public:
    static constexpr QSize kMinimumSize{1000, 680};
    static constexpr QSize kDefaultSize{1360, 920};

    // Takes ownership of the model.
    DocumentWindow(std::unique_ptr<EditorModel> model, std::optional<SharedLaunch> launch, Updates* updates,
                   QWidget* parent = nullptr);
    ~DocumentWindow() override;

    EditorModel* model() const { return m_model.get(); }
    CommandBar* commands() const { return m_commands; }
    QWidget* content() const { return centralWidget(); }

private:
    void updateTitle();

    std::unique_ptr<EditorModel> m_model;
    CommandBar* m_commands = nullptr;
    QPointer<QToolBar> m_toolbar;
};

} // namespace brevant
