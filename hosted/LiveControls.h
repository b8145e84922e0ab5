#pragma once

#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;

namespace brevant {

class EditorModel;
class LiveConnection;

// The lab panel of a document that is not hosted but has a lab connection: the
// connection's status, the four lab actions and where the selected element's values
// come from.
class LiveControls : public QWidget {
    Q_OBJECT
public:
    explicit LiveControls(EditorModel* model, QWidget* parent = nullptr);

    // The model's lab connection, when it has one.
    std::shared_ptr<LiveConnection> connection() const;

    // Shown while the model has a connection that is not hosted and the interface shows.
    static bool shows(const EditorModel& model);

private:
    void refresh();
    void changeHeading();

    EditorModel* m_model;
    QLabel* m_status;
    QLabel* m_source;
    QPushButton* m_heading;
    QPushButton* m_reset;
    QPushButton* m_template;
    QPushButton* m_offline;
};

// Switches the lab on for a document without a connection when the application's
// optional "usd-lab.json" resource ({"server", "key"}) exists and reads as an object:
// the model gets a started lab connection. Otherwise nothing happens and nothing is
// reported. Returns the connection made.
std::shared_ptr<LiveConnection> startLabConnection(EditorModel* model);

} // namespace brevant
