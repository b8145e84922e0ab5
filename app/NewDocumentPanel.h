#pragma once
// Home's detail for a template section: the section's templates (the shelves of All
// Templates or a gallery), the document setup column beside them and a footer that sums
// up the choice and creates the document. The panel keeps its choices in one
// NewDocumentState; every control writes through `edit`, which updates the widgets in
// place, so the field being typed in keeps its focus. The new document's node table is
// built by a fresh engine context and handed to the host's create action.
#include "pages/NewDocumentState.h"

#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace brevant {

class DocumentGallery;
class LayoutSettings;
class NumericField;
class TemplateShelfView;

class NewDocumentPanel : public QWidget {
    Q_OBJECT
public:
    // Stores and opens the new document; whether it was created.
    using Create = std::function<QCoro::Task<bool>(QJsonObject table)>;
    using Cancel = std::function<void()>;

    static constexpr int kColumnWidth = 340;
    static constexpr int kFooterHeight = 64;

    NewDocumentPanel(WorkspaceSection section, Create create, Cancel cancel, QWidget* parent = nullptr);
    ~NewDocumentPanel() override;

    const NewDocumentState& state() const { return m_state; }
    // Changes the state through one of its operations and shows the result.
    void edit(const std::function<void(NewDocumentState&)>& change);

    // Another template section: keeps the name and settings, selects its first template.
    void setSection(WorkspaceSection section);
    void setSearch(const QString& search);
    // The window's search field for templates; the panel writes it and reads it.
    void attachSearchField(QLineEdit* field);
    // A template chosen in the gallery or on a shelf.
    void select(const TemplateStyle& style);

    // Builds the document from the current choices and hands it to the host.
    void createDocument();
    void cancel();

    // The parts, for the host and for tests.
    QStackedWidget* galleryArea() const { return m_galleryArea; }
    DocumentGallery* gallery() const { return m_gallery; }
    QList<TemplateShelfView*> shelves() const { return m_shelves; }
    QWidget* emptyState() const { return m_empty; }
    QWidget* setupColumn() const { return m_column; }
    QPushButton* createButton() const { return m_createButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    LayoutSettings* layoutSettings() const { return m_layoutSettings; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildColumn();
    QWidget* buildFooter();
    void rebuildGallery();
    void rebuildShelves();
    void refresh();
    void refreshGallery();
    void refreshColumn();
    void refreshFooter();
    void commitTyping();

    NewDocumentState m_state;
    Create m_create;
    Cancel m_cancel;
    // What the gallery area was built for.
    std::optional<WorkspaceSection> m_builtSection;
    QString m_builtSearch;
    bool m_refreshing = false;
    QPointer<QLineEdit> m_searchField;

    QStackedWidget* m_galleryArea = nullptr;
    QScrollArea* m_shelfScroller = nullptr;
    QList<TemplateShelfView*> m_shelves;
    QWidget* m_galleryHolder = nullptr;
    DocumentGallery* m_gallery = nullptr;
    QWidget* m_empty = nullptr;
    QLabel* m_emptySymbol = nullptr;
    QLabel* m_emptyTitle = nullptr;
    QLabel* m_emptyText = nullptr;

    QWidget* m_column = nullptr;
    QLabel* m_title = nullptr;
    QLineEdit* m_name = nullptr;
    QCheckBox* m_layoutSwitch = nullptr;
    QList<QWidget*> m_imageRows;
    QComboBox* m_imageSize = nullptr;
    NumericField* m_imageWidth = nullptr;
    NumericField* m_imageHeight = nullptr;
    LayoutSettings* m_layoutSettings = nullptr;
    QLabel* m_hint = nullptr;

    QWidget* m_summary = nullptr;
    QLabel* m_summaryName = nullptr;
    QLabel* m_summarySize = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_createButton = nullptr;
};

} // namespace brevant
