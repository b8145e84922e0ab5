#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;

namespace brevant {

class EditorModel;

// The overlay over the editor while a print job prepares: a spinner, "Preparing to
// print…", the pages done and "Cancel". Empty and hidden otherwise.
class PrintPreparation : public QWidget {
    Q_OBJECT

public:
    explicit PrintPreparation(EditorModel* model, QWidget* parent = nullptr);

    // Centres itself in the parent.
    void place();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();

    QPointer<EditorModel> m_model;
    QProgressBar* m_spinner = nullptr;
    QLabel* m_pages = nullptr;
    QMetaObject::Connection m_progress;
};

} // namespace brevant
