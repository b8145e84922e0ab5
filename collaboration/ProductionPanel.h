#pragma once
// The production tools sheet of an open document: six sections under a segmented
// control, a message line, and the one routine through which its tools change the
// document (run). Built afresh each time it shows; all its state lasts one showing.
#include <QByteArray>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace brevant {

class EditorModel;
class ProofProfile;

namespace collaboration {

class SharedCopyControls;

// What the sheet keeps for one showing; the sections read and write their own parts.
struct ProductionState {
    int section = 0;
    QString find;
    QString replacement;
    QString message;
    QString listStyle; // "" unchanged, "bullet", "number", "none"
    QString portableFamily;
    bool allStories = false;
    QString tableData;
    double rowHeight = 42;
    double columnWidth = 100;
    double grid = 0; // the story's baseline spacing
    bool keep = false; // keep paragraphs together
    bool widows = false; // avoid single lines at breaks
    int preset = 0;
    bool responsive = true;
    std::optional<QImage> formatPreview;
    std::optional<QByteArray> profile; // the loaded output profile
    QString profileName = QStringLiteral("Choose ICC Profile\u2026");
    bool picker = false;
    bool black = true;
    int plate = 0;
    std::optional<QImage> proof;
    QString strokeSpot;
    bool strokeOver = false;
    QString spot;
    bool overprint = false;
};

class ProductionPanel : public QWidget {
    Q_OBJECT
public:
    enum Section { colour, editorial, formats, history, libraries, links };
    static constexpr int kSections = 6;

    // `section` is the one it opens on; dismiss closes the sheet.
    ProductionPanel(EditorModel* model, int section, std::function<void()> dismiss, QWidget* parent = nullptr);

    // The views of other features the sheet embeds, given by them once they are built;
    // until then their sections show nothing (the hosted-only text excepted).
    using BrowserFactory = std::function<QWidget*(EditorModel* model, bool library, QWidget* parent)>;
    static void setVersionBrowser(BrowserFactory factory);
    using ResourceFactory = std::function<QWidget*(EditorModel* model, QWidget* parent)>;
    static void setResourcePanel(ResourceFactory factory);

    // The segment titles, by section.
    static const std::array<QString, kSections>& sectionTitles();

    const ProductionState& state() const { return m_state; }
    int section() const { return m_state.section; }
    void setSection(int section);
    // The text story of the primary selection: its chain's first frame, or the node itself.
    std::optional<QString> story() const;

    // One production request and its submission as one undo step; closes the sheet when
    // the changes went in, else shows why in the message line.
    virtual void run(const QJsonObject& options);
    // The Editorial section's requests, as its buttons send them.
    void replaceAll();
    void applyToStory();
    void usePortableType(bool enabled);
    // One edit of the selected table cell's row or column: "addRow", "addColumn",
    // "resizeRow", "resizeColumn", "removeRow" or "removeColumn".
    void cellEdit(const QString& operation);
    void insertTable();
    // Whether the portable typography scope holds a story that uses it.
    bool portableInScope() const;
    // The Colour section: the page's spot inks, the preview of the chosen plate, a
    // profile file loaded (kept only when it is a CMYK profile) and the spot settings
    // of the selected layer submitted.
    QStringList inks() const;
    void render();
    void importProfile(const QString& path);
    void applySpot();
    // The Formats section: the adapt request with a new page id, the preview of its
    // answer laid over a copy of the document, and the changes laid over a node table
    // (a missing node is made; a change without "value" removes the key).
    QJsonObject adaptOptions() const;
    void updateFormat();
    static QJsonObject applyChanges(QJsonObject table, const QJsonArray& changes);
    // Page `id` of `document` composed at 720 pixels on its longer side, in RGBA; none
    // when the page is missing, has no finite positive size or does not compose.
    static std::optional<QImage> formatPreview(const QJsonObject& document, const QString& id);
    // The first `count` grapheme clusters of a text.
    static QString firstGraphemes(const QString& text, int count);

    QSize sizeHint() const override { return {580, 580}; }

private:
    QWidget* buildColour();
    void refreshColour();
    QWidget* buildEditorial();
    QGroupBox* buildPortable(QWidget* parent);
    QGroupBox* buildCell(QWidget* parent);
    QGroupBox* buildTable(QWidget* parent);
    void loadCell();
    void refreshEditorial();
    bool allStoriesScope() const;
    QWidget* buildFormats();
    void openSharedCopy();
    void showSection();
    void refresh();
    void setMessage(const QString& message);

    QPointer<EditorModel> m_model;
    std::function<void()> m_dismiss;
    ProductionState m_state;

    QButtonGroup* m_segments = nullptr;
    QStackedWidget* m_pages = nullptr;
    // The holders of the embedded views, rebuilt whenever their section is chosen.
    std::array<QWidget*, kSections> m_holders{};
    QLabel* m_message = nullptr;

    std::shared_ptr<const ProofProfile> m_proofProfile;
    QWidget* m_colour = nullptr;
    QPushButton* m_profileButton = nullptr;
    QComboBox* m_plates = nullptr;
    QLabel* m_preview = nullptr;
    QCheckBox* m_black = nullptr;
    QWidget* m_spotRow = nullptr;
    QWidget* m_strokeRow = nullptr;
    QPushButton* m_applySpot = nullptr;
    QLabel* m_spotCaption = nullptr;

    QWidget* m_editorial = nullptr;
    QLineEdit* m_find = nullptr;
    QLineEdit* m_replacement = nullptr;
    QPushButton* m_replaceAll = nullptr;
    QGroupBox* m_storyGroup = nullptr;
    QLineEdit* m_grid = nullptr;
    QCheckBox* m_keep = nullptr;
    QCheckBox* m_widows = nullptr;
    QComboBox* m_list = nullptr;
    QPushButton* m_applyStory = nullptr;
    QGroupBox* m_portableGroup = nullptr;
    QComboBox* m_applyTo = nullptr;
    QComboBox* m_typeface = nullptr;
    QPushButton* m_portableOn = nullptr;
    QPushButton* m_portableOff = nullptr;
    QGroupBox* m_cellGroup = nullptr;
    QLineEdit* m_rowHeight = nullptr;
    QLineEdit* m_columnWidth = nullptr;
    QGroupBox* m_tableGroup = nullptr;
    QPlainTextEdit* m_tableText = nullptr;
    QPushButton* m_insertTable = nullptr;

    QWidget* m_formats = nullptr;
    QToolButton* m_disclosure = nullptr;
    QWidget* m_sharedHolder = nullptr;
    SharedCopyControls* m_sharedCopy = nullptr;
    QComboBox* m_formatPicker = nullptr;
    QCheckBox* m_reflow = nullptr;
    QLabel* m_formatPreview = nullptr;
};

} // namespace collaboration
} // namespace brevant
