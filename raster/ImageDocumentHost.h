#pragma once
// What the editor shows of an image document until its painting is open: the still picture
// for viewers, "Open Image" or the opening state for editors. Laid over the editor area of
// every document; outside an image document, and once the raster session is open, it draws
// nothing and lets every input through. It also writes pending painting into the document
// when the application or the window stops being active and when it goes away.
#include "canvas/OncePerTurn.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

namespace brevant {

class EditorModel;
class LiveLink;

// Opens the image of an image document for painting, in the image-only mode: nothing for a
// document without a valid image, a read-only model or a session open or opening.
void openImageDocument(EditorModel& model);

class ImageDocumentHost : public QWidget {
    Q_OBJECT

public:
    enum class State {
        empty, // not an image document, or painting is open
        picture, // the still picture of a read-only image document
        openButton, // "Open Image"
        loading, // "Loading image…" (read-only)
        opening, // "Opening image…"
    };
    static inline const QString openText = QStringLiteral("Open Image");
    static inline const QString loadingText = QStringLiteral("Loading image\u2026");
    static inline const QString openingText = QStringLiteral("Opening image\u2026");

    explicit ImageDocumentHost(EditorModel* model, QWidget* parent = nullptr);
    ~ImageDocumentHost() override;

    // Whether the painting may be opened now: a writable image document whose content is
    // there (for a hosted connection, once it holds the document).
    static bool ready(const EditorModel& model);

    State state() const { return m_state; }
    // The still picture shown, null outside the picture state.
    const QImage& picture() const { return m_picture; }
    QPushButton* openButton() const { return m_open; }
    QLabel* statusLabel() const { return m_status; }
    QProgressBar* progress() const { return m_progress; }

    // Reads the model again; the host does it once per turn after every model change.
    void refresh();
    // Writes the open session's pending painting into the document.
    void flush();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void watch(const std::shared_ptr<LiveLink>& live);
    void scheduleOpening();
    QImage stillPicture();

    QPointer<EditorModel> m_model;
    State m_state = State::empty;
    bool m_wasReady = false;
    QImage m_picture;
    QString m_pictureSource;
    QImage m_decoded;
    std::weak_ptr<LiveLink> m_watched;
    QWidget* m_busy = nullptr;
    QLabel* m_status = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_open = nullptr;
    QMetaObject::Connection m_liveConnection;
    OncePerTurn m_refreshSoon{this, [this] { refresh(); }};
};

} // namespace brevant
