#pragma once

#include <QHash>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace brevant {

class EditorModel;
class NumericField;
struct GridPlacementRequest;

// The painted form of a grid layout: where each cell and its thumbnail land in a preview
// area, scaled so the whole grid fits inside a 12-point inset and centred.
namespace GridPreviewGeometry {
struct Cell {
    QString id; // the item the cell answers
    QRectF frame; // the cell in the preview area
    QRectF image; // the thumbnail before clipping to the frame; empty without one
    int number = 0; // shown when there is no thumbnail (1 for the first cell)
};
// Empty unless the layout holds "cells" as a list of dictionaries. `fit` "cover" fills
// each cell with its thumbnail, anything else fits the thumbnail inside.
QList<Cell> cells(const QJsonObject& layout, QSizeF area, const QHash<QString, QImage>& thumbnails, const QString& fit);
} // namespace GridPreviewGeometry

// The area that paints the last layout the sheet received; it never asks for one itself.
class GridPreview : public QWidget {
    Q_OBJECT

public:
    GridPreview(const QHash<QString, QImage>* thumbnails, QWidget* parent = nullptr);
    // No layout leaves the area empty.
    void present(const std::optional<QJsonObject>& layout, const QString& fit);
    // The cells as painted at the current size.
    const QList<GridPreviewGeometry::Cell>& painted() const { return m_cells; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    const QHash<QString, QImage>* m_thumbnails;
    std::optional<QJsonObject> m_layout;
    QString m_fit;
    QList<GridPreviewGeometry::Cell> m_cells;
};

// The grid sheet: columns, gaps and, for images, the grid's size and how images fill
// their cells, with the engine's layout for the current settings previewed live and
// applied as one undo step. Shows one request and never changes it. Main thread only.
class GridPlacementPanel : public QWidget {
    Q_OBJECT

public:
    // The help widget joins the button row (the help button lives above the inspector).
    GridPlacementPanel(EditorModel* model, std::shared_ptr<const GridPlacementRequest> request, QWidget* help,
                       QWidget* parent = nullptr);
    ~GridPlacementPanel() override;

    static constexpr double kGap = 16;

    // 5 % of the smaller side of the model's current page.
    static double margin(const QJsonObject& page);

    const GridPlacementRequest& request() const { return *m_request; }
    int columns() const { return m_columns; }
    double gapX() const { return m_gapX; }
    double gapY() const { return m_gapY; }
    double gridWidth() const { return m_width; }
    double gridHeight() const { return m_height; }
    const QString& fit() const { return m_fit; }
    // The sentence of the last failed apply; empty when none.
    const QString& applyError() const { return m_applyError; }

    // The settings as the controls set them; each asks the engine for a new layout.
    void setColumns(int columns);
    void setGapX(double gap);
    void setGapY(double gap);
    void setGridWidth(double width);
    void setGridHeight(double height);
    void setFit(const QString& fit);

    // The engine options for the current settings and page.
    QJsonObject options() const;
    // The engine's last answer, or its refusal.
    const std::optional<QJsonObject>& layout() const { return m_layout; }
    const QString& layoutError() const { return m_layoutError; }
    // How many layouts were asked of the engine since the sheet opened.
    int layoutsAsked() const { return m_layoutsAsked; }

    // The default button: applies the current layout; closes the sheet on success and
    // keeps the failure's sentence in the error line otherwise.
    void apply();
    // Closes the sheet and clears the model's request when it is still this one.
    void cancel();

    QLabel* title() const { return m_title; }
    GridPreview* preview() const { return m_preview; }
    QSpinBox* columnsBox() const { return m_columnsBox; }
    QLabel* counts() const { return m_counts; }
    NumericField* gapXField() const { return m_gapXField; }
    NumericField* gapYField() const { return m_gapYField; }
    NumericField* widthField() const { return m_widthField; }
    NumericField* heightField() const { return m_heightField; }
    QComboBox* fitting() const { return m_fitting; }
    QLabel* note() const { return m_note; }
    QLabel* errorLabel() const { return m_errorLabel; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QPushButton* applyButton() const { return m_applyButton; }

Q_SIGNALS:
    // The layout, the error line or the apply button changed.
    void changed();

private:
    void relayout();
    void refresh();
    void finish(bool clearRequest);

    QPointer<EditorModel> m_model;
    std::shared_ptr<const GridPlacementRequest> m_request;
    int m_columns = 1;
    double m_gapX = kGap;
    double m_gapY = kGap;
    double m_width = 0;
    double m_height = 0;
    QString m_fit;
    QString m_applyError;
    std::optional<QJsonObject> m_layout;
    QString m_layoutError;
    int m_layoutsAsked = 0;

    QLabel* m_title = nullptr;
    GridPreview* m_preview = nullptr;
    QSpinBox* m_columnsBox = nullptr;
    QLabel* m_counts = nullptr;
    NumericField* m_gapXField = nullptr;
    NumericField* m_gapYField = nullptr;
    NumericField* m_widthField = nullptr;
    NumericField* m_heightField = nullptr;
    QComboBox* m_fitting = nullptr;
    QLabel* m_note = nullptr;
    QLabel* m_errorLabel = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_applyButton = nullptr;
};

} // namespace brevant
