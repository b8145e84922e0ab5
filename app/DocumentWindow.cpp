/*
 * Builds a window around one model, with the content in the centre, the commands beside it and the
 * window title kept in step with both. Editor content supplies its own toolbar and title signal;
 * for other content the title follows the model directly.
 */
#include "app/DocumentWindow.h"

#include "app/CommandTable.h"
#include "app/DocumentContent.h"
#include "app/EditorContent.h"
#include "model/EditorModel.h"

#include <QToolBar>

namespace brevant {

DocumentWindow::DocumentWindow(std::unique_ptr<EditorModel> model, std::optional<SharedLaunch> launch, Updates* updates,
                               QWidget* parent)
    : QMainWindow(parent), m_model(std::move(model))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(kMinimumSize);
    resize(kDefaultSize);
    setCentralWidget(makeDocumentContent(m_model.get(), std::move(launch), this));
    // The editor content brings its toolbar, title and subtitle; its sheet host shows the
    // error alert.
    if (auto* editor = qobject_cast<EditorContent*>(centralWidget())) {
        m_toolbar = editor->toolbar();
        addToolBar(m_toolbar);
        connect(editor, &EditorContent::titleChanged, this, &DocumentWindow::updateTitle);
    } else {
        connect(m_model.get(), &EditorModel::documentChanged, this, &DocumentWindow::updateTitle);
    }
    centralWidget()->setFocus();
    m_commands = new CommandBar(this, m_model.get(), updates);
    updateTitle();
}

// Members are destroyed before the base class deletes child widgets, so without these explicit
// deletes the children would outlive the model.
DocumentWindow::~DocumentWindow()
{
    // The content, its toolbar and the menus observe the model; they go first.
    delete centralWidget();
    // Adding the toolbar to the window moved it out of the content; the guarded pointer makes this
    // harmless if it is already gone.
    delete m_toolbar.data();
    delete m_commands;
}

// Title "Plan" with subtitle "Offline" gives "Plan · Offline — Vesk".
void DocumentWindow::updateTitle()
{
    QString title = m_model->title();
    if (auto* editor = qobject_cast<EditorContent*>(centralWidget())) {
        title = editor->title();
        if (const QString subtitle = editor->subtitle(); !subtitle.isEmpty())
            title += QStringLiteral(" · ") + subtitle;
    }
    title += QStringLiteral(" — Vesk");
    if (windowTitle() != title)
        setWindowTitle(title);
}

} // namespace brevant
