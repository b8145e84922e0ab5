#include "app/DocumentWindow.h"

#include "app/CommandTable.h"
#include "app/DocumentContent.h"
#include "model/EditorModel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>

namespace brevant {

DocumentWindow::DocumentWindow(std::unique_ptr<EditorModel> model, std::optional<SharedLaunch> launch,
                               Updates* updates, QWidget* parent)
    : QMainWindow(parent)
    , model_(std::move(model))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(kMinimumSize);
    resize(kDefaultSize);
    setCentralWidget(makeDocumentContent(model_.get(), std::move(launch), this));
    centralWidget()->setFocus();
    commands_ = new CommandBar(this, model_.get(), updates);
    connect(model_.get(), &EditorModel::documentChanged, this, &DocumentWindow::updateTitle);
    // Shown after the change has settled, so the alert never runs inside a model call.
    connect(model_.get(), &EditorModel::errorMessageChanged, this, &DocumentWindow::showError, Qt::QueuedConnection);
    updateTitle();
    if (model_->errorMessage())
        QMetaObject::invokeMethod(this, &DocumentWindow::showError, Qt::QueuedConnection);
}

DocumentWindow::~DocumentWindow()
{
    // The content and the menus observe the model; they go first.
    delete centralWidget();
    delete commands_;
}

void DocumentWindow::updateTitle()
{
    const QString title = model_->title() + QStringLiteral(" — Vesk");
    if (windowTitle() != title)
        setWindowTitle(title);
}

void DocumentWindow::showError()
{
    const std::optional<QString> message = model_->errorMessage();
    if (!message || alerting_)
        return;
    alerting_ = true;
    QMessageBox alert(QMessageBox::Warning, QStringLiteral("Vesk"), *message, QMessageBox::Ok, this);
    QPushButton* copy = nullptr;
    if (model_->textRecovery)
        copy = alert.addButton(QStringLiteral("Copy My Text"), QMessageBox::ActionRole);
    alert.exec();
    if (copy && alert.clickedButton() == copy) {
        QGuiApplication::clipboard()->setText(*model_->textRecovery);
        model_->textRecovery.reset();
    }
    model_->setErrorMessage(std::nullopt);
    alerting_ = false;
}

} // namespace brevant
