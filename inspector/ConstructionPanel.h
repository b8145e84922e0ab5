#pragma once

#include "vector/Construction.h"

#include <QJsonObject>
#include <QList>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;

namespace brevant {

class EditorModel;
class NumericField;
class SerialQueue;

namespace ConstructionPreview {

// The operations offered for the sources: the four combining ones for two or more,
// text to curves for one text, the offsets and the outline for one other shape or none.
QList<Construction> actions(const QList<QJsonObject>& sources);
// One page-space path per Shape Builder piece of the sources, empty pieces included, so
// that path k is piece k.
QList<QPainterPath> regionPaths(const QList<QJsonObject>& sources);

// What the panel asks of its worker: value copies, safe on any thread.
struct Request {
    Construction operation = Construction::unite;
    QList<QJsonObject> sources;
    double distance = 4;
    std::optional<qint64> regions; // set with the Shape Builder on
};
struct Result {
    // The page-space paths to show: the pieces with the Shape Builder on, else the
    // preview's outline (none when the operation makes nothing).
    QList<QPainterPath> paths;
    bool hasPreview = false;
};
// The Shape Builder's pieces of the sources they were made of: clicks change only the
// kept pieces, so the worker keeps the pieces until the sources change.
struct Pieces {
    QList<QJsonObject> sources;
    QList<QPainterPath> paths;
};
Result compute(const Request& request, Pieces* pieces = nullptr);

} // namespace ConstructionPreview

// Draws page-space paths fitted into the view. In the Shape Builder every path is a
// piece that a click keeps or drops.
class ConstructionRegionView : public QWidget {
    Q_OBJECT

public:
    explicit ConstructionRegionView(QWidget* parent = nullptr);

    void setPaths(const QList<QPainterPath>& paths, std::optional<qint64> regions);
    const QList<QPainterPath>& paths() const { return m_paths; }
    bool kept(qsizetype index) const;
    // The view transform of the fitted paths.
    QTransform fitted() const;
    // The piece under a view point, if any.
    std::optional<qsizetype> pieceAt(QPointF point) const;

Q_SIGNALS:
    void toggled(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeNames();

    QList<QPainterPath> m_paths;
    std::optional<qint64> m_regions;
    QList<QWidget*> m_names; // one named, mouse-transparent stand-in per region
};

// The sheet that previews and applies a path operation to the selection, or keeps the
// chosen Shape Builder pieces. Previews are made on a worker thread; only the latest
// one is shown, and Apply waits for it.
class ConstructionPanel : public QWidget {
    Q_OBJECT

public:
    explicit ConstructionPanel(EditorModel* model, QWidget* parent = nullptr);
    ~ConstructionPanel() override;

    Construction operation() const { return m_operation; }
    double distance() const { return m_distance; }
    bool builder() const { return m_builder; }
    qint64 regions() const { return m_regions; }
    const QList<Construction>& actions() const { return m_actions; }
    // The generation of the latest request, and whether its result has arrived.
    quint64 generation() const { return m_generation; }
    bool current() const { return m_shown == m_generation; }

    QLabel* title() const { return m_title; }
    QCheckBox* builderToggle() const { return m_builderToggle; }
    QComboBox* picker() const { return m_picker; }
    NumericField* offsetField() const { return m_offset; }
    ConstructionRegionView* regionView() const { return m_view; }
    QLabel* noResult() const { return m_noResult; }
    QPushButton* restoreButton() const { return m_restore; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* applyButton() const { return m_apply; }

    // Shows a result as if it came from the worker for that generation.
    void deliver(quint64 generation, ConstructionPreview::Result result);

private:
    void refresh();
    void request();
    void dismiss();
    QList<QJsonObject> sources() const;

    QPointer<EditorModel> m_model;
    Construction m_operation = Construction::unite;
    double m_distance = 4;
    bool m_builder = false;
    qint64 m_regions = 7;
    QList<Construction> m_actions;
    quint64 m_generation = 0;
    quint64 m_shown = 0;
    bool m_hasPreview = false;
    std::shared_ptr<std::atomic<quint64>> m_latest;
    std::shared_ptr<ConstructionPreview::Pieces> m_pieces; // used on the worker only
    std::unique_ptr<SerialQueue> m_worker;

    QLabel* m_title = nullptr;
    QCheckBox* m_builderToggle = nullptr;
    QLabel* m_builderHint = nullptr;
    QWidget* m_pickerRow = nullptr;
    QComboBox* m_picker = nullptr;
    NumericField* m_offset = nullptr;
    QStackedWidget* m_area = nullptr;
    ConstructionRegionView* m_view = nullptr;
    QLabel* m_noResult = nullptr;
    QPushButton* m_restore = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_apply = nullptr;
};

} // namespace brevant
