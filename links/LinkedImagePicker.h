#pragma once
// The sheet that links an image document of the workspace into the open layout: the
// workspace's image documents other than the open one, found one after another, each
// with a preview, its title and pixel size, narrowed by a search text. A click links
// the row's document and closes the sheet; Cancel stops a running link.
#include "links/LinkedImage.h"

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace brevant {

class Cancellation;
class EditorModel;

class LinkedImagePicker : public QWidget {
    Q_OBJECT

public:
    static inline const QString findingText = QStringLiteral("Finding images\u2026");
    static inline const QString linkingText = QStringLiteral("Linking image\u2026");

    // `dismiss` closes the sheet. The listing starts at once.
    LinkedImagePicker(EditorModel* model, std::function<void()> dismiss, QWidget* parent = nullptr);
    ~LinkedImagePicker() override;

    QSize sizeHint() const override;

    // The documents of a "documents" reply worth fetching, in the server's order: not
    // the open one (ids compared in lower case), and of type "image" or of no type.
    static QStringList candidates(const QJsonObject& reply, const QString& openDocumentID);
    // "w × h px" of an image node's natural size: whole pixels, 0 for a size that is
    // missing, not finite or negative, and at most the largest 64-bit integer.
    static QString pixelSize(const QJsonObject& node);

    const QList<LinkedImage>& images() const { return m_images; }
    bool loading() const { return m_loading; }
    bool placing() const { return m_placing; }
    const QString& error() const { return m_error; }
    // The ids of the rows shown now, in order.
    QStringList shownIDs() const;
    // Links the document of a row, as clicking it does.
    void choose(const QString& documentID);
    // Stops a running link and closes the sheet, as the Cancel button and Escape do.
    void cancel();

    QLineEdit* searchField() const { return m_search; }
    QWidget* emptyState() const { return m_empty; }
    QLabel* errorLabel() const { return m_errorLabel; }
    QLabel* statusLabel() const { return m_status; }
    QPushButton* cancelButton() const { return m_cancel; }
    // The row of a document, if shown.
    QWidget* row(const QString& documentID) const;

Q_SIGNALS:
    // The list, the busy state or the error changed.
    void changed();

private:
    struct Row;
    void load();
    void append(LinkedImage image);
    void refresh();
    void finishLink(const std::optional<QString>& failure);

    QPointer<EditorModel> m_model;
    std::function<void()> m_dismiss;
    QList<LinkedImage> m_images;
    QString m_error;
    bool m_loading = true;
    bool m_placing = false;
    std::shared_ptr<Cancellation> m_listing;
    std::shared_ptr<Cancellation> m_operation;

    QLineEdit* m_search = nullptr;
    QWidget* m_rows = nullptr;
    QVBoxLayout* m_rowLayout = nullptr;
    QWidget* m_empty = nullptr;
    QLabel* m_errorLabel = nullptr;
    QLabel* m_status = nullptr;
    QWidget* m_busy = nullptr;
    QPushButton* m_cancel = nullptr;
    QList<QWidget*> m_rowWidgets;
};

} // namespace brevant
