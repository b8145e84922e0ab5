#pragma once

#include "model/EditorServices.h"
#include "model/TextEditBuffer.h"
#include "text/CanvasTextView.h"
#include "text/TextEditState.h"
#include "text/TextLayout.h"

#include <QImage>
#include <QJsonObject>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QPolygonF>
#include <QSizeF>
#include <QTransform>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QEvent;
class QPainter;

namespace brevant {

class EditorModel;

// The region of the canvas the edited frame occupies. Inside it coordinates are page
// units of the node's own space (its top-left is the origin, its axes turn with it);
// `transform` maps them to the canvas widget.
struct TextCanvasHost {
    QSizeF size{1, 1};
    QTransform transform;
    // The band along the edge that belongs to the frame's handles, in page units.
    double edgeInset = 0;

    // Places the host over a node seen through the camera (page point q at origin + q × zoom):
    // at least 1 × 1, turned about the node's centre when its rotation is not negligible.
    void place(const QJsonObject& node, QPointF origin, double zoom);
    // The host's outline in widget coordinates.
    QPolygonF outline() const;
    // Whether a widget point lies on the host, and whether it lies inside the edge band,
    // where a press reaches the canvas below.
    bool covers(QPointF point) const;
    bool accepts(QPointF point) const;
};

// The editor of a text node in place on the canvas: one per canvas, made on first use.
// The node named by the model's editingTextID is shown as one text view per column over
// the node, laid out like the page renderer lays it out, and every change is written back
// at once through a TextEditBuffer. The canvas calls sync() whenever it synchronises and on
// every frame it presents, paints the editor over its picture and hands it the events of
// the host.
class InPlaceTextEditor : public QObject, public TextInput, public std::enable_shared_from_this<InPlaceTextEditor> {
    Q_OBJECT
public:
    explicit InPlaceTextEditor(QWidget* canvas);
    ~InPlaceTextEditor() override;

    // The font picker showFonts() opens, anchored to the edited frame (a rectangle of the
    // canvas widget); none until one is registered, and "Fonts…" is offered only then.
    using FontPicker = std::function<void(InPlaceTextEditor& editor, QWidget* canvas, const QRectF& anchor)>;
    static void setFontPicker(FontPicker picker);
    static bool hasFontPicker();

    // Brings the editor in step with the model and the camera: starts, moves or ends
    // editing as the model's target says, reloads what changed elsewhere and places the
    // host. True when the edited frame changed (the canvas renders again).
    bool sync(EditorModel& model, QPointF origin, double zoom);

    // Ends editing without writing (the canvas let go of its model).
    void close() { teardown(); }

    void finish() override;
    void stepHistory(bool redo) override;
    std::optional<QJsonObject> previewFont(const std::optional<QString>& family, const QJsonObject& style) override;
    void commitFont(const QString& family, const QJsonObject& style) override;
    void applyFormatting(const QJsonObject& values) override;
    void showFonts() override;

    bool active() const { return m_buffer.has_value(); }
    const std::optional<QString>& frameID() const { return m_frameID; }
    const std::optional<TextEditBuffer>& buffer() const { return m_buffer; }
    const TextCanvasHost& host() const { return m_host; }
    TextEditState& state() { return m_state; }
    const std::vector<std::unique_ptr<CanvasTextView>>& columnViews() const { return m_columnViews; }
    // The column view commands act on; null when idle.
    CanvasTextView* view() const;

    // An event of the canvas: mouse events over the host (widget coordinates), keys,
    // input method events and queries, focus. True when the editor took it.
    bool deliver(QEvent* event);
    // Draws the columns and the host's border over the canvas's picture.
    void paint(QPainter& painter) const;

    // The Edit menu while editing.
    bool canCopy() const;
    bool canPaste() const;
    void copy();
    void cut();
    void paste();
    void selectAll();

Q_SIGNALS:
    // The editor's look changed: the canvas repaints.
    void updateRequested();

private:
    struct FontPreview {
        AttributedText text;
        qsizetype anchor = 0;
        qsizetype caret = 0;
        TextAttributes typing;
    };

    QJsonObject preparedNode(const QJsonObject& document, const QString& id);
    void rebuild(const QJsonObject& node);
    void load(const QJsonObject& node);
    void makeColumnViews();
    void removeColumnViews();
    void teardown();
    void place(const QJsonObject& node, QPointF origin, double zoom);
    void publish();
    void refreshColumns(const QJsonObject& prepared);
    void updateSelectionStyle();
    void replaceWithUndo(const AttributedText& text);
    void attachPlan();
    void changed();
    std::optional<QJsonObject> root() const;

    QPointer<QWidget> m_canvas;
    QPointer<EditorModel> m_model;
    TextCanvasHost m_host;
    TextEditState m_state;
    std::vector<std::unique_ptr<CanvasTextView>> m_columnViews;
    int m_view = 0;
    CanvasTextView* m_mouseView = nullptr; // the column a press went to, until its release
    std::optional<QString> m_frameID;
    QJsonObject m_layoutSignature;
    std::optional<TextEditBuffer> m_buffer;
    bool m_applying = false;
    QJsonObject m_lastStyle;
    // The model's font picker requests: the count seen last, for the model it was seen on.
    int m_fontRequest = 0;
    QPointer<EditorModel> m_fontRequestModel;
    std::optional<FontPreview> m_fontPreview;
    // The edited frame's decorated node, for the document table it was made from.
    QJsonObject m_preparedDocument;
    QString m_preparedID;
    QJsonObject m_prepared;
    // The frame's layout with the story-lines plan of the node last loaded or written.
    Typography::Layout m_planLayout;
    QJsonObject m_planNode;
    mutable QImage m_picture; // the columns as last painted, in device pixels
    mutable QRect m_pictureRect;
    mutable bool m_pictureDirty = true;
};

} // namespace brevant
