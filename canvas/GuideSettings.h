#pragma once
// The settings popover of one kind of layout guides of a page: its show switch, a small
// preview of the page with all its guides, and the kind's values in the page's display
// unit. It holds no values of its own: every model change reads the page's normalised
// settings again from the engine, and every change is one guide edit of the page it was
// opened for.
#include "pages/LayoutGuides.h"

#include <QFrame>
#include <QJsonObject>
#include <QPointer>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QVBoxLayout;

namespace brevant {

class EditorModel;

class GuideSettings : public QFrame {
    Q_OBJECT

public:
    static constexpr int kWidth = 280;
    static constexpr int kPadding = 16;
    static constexpr int kPreviewHeight = 100;
    // More ruler guides than this on an axis and no more can be added.
    static constexpr int kMaxRulers = 127;

    GuideSettings(EditorModel& model, QString pageID, GuideKind kind, QWidget* parent = nullptr);

    GuideKind kind() const { return m_kind; }
    const QString& pageID() const { return m_pageID; }
    // Document units per display unit of the current page.
    double factor() const;
    // One edit of this kind's settings, which first switches the kind on.
    void edit(const std::function<void(QJsonObject&)>& change);
    // What a committed entry of `typed` display units saves, in document units: none when
    // it is not finite; the limit applies first and the minimum wins.
    static std::optional<double> saved(double typed, double factor, double limit, double minimum);
    // The preview zoom that fits a page into the preview's drawing area.
    static double previewZoom(const QSizeF& page);
    // A whole count of columns or rows from the engine's value: 1 to 100, the nearest
    // bound for anything else (a value that is not finite included).
    static int count(const QJsonValue& value);

    // The engine's normalised settings as last read, and how often it was asked.
    const QJsonObject& settings() const { return m_settings; }
    const QJsonObject& lines() const { return m_lines; }
    // The current page's size as last read.
    QSizeF pageSize() const { return m_size; }
    int engineCalls() const { return m_engineCalls; }
    // Reads the page and the engine's reply again (at most one engine call, none while
    // the page, its settings and the zoom are unchanged) and shows them.
    void refresh();

    QAbstractButton* showSwitch() const { return m_show; }
    QAbstractButton* doneButton() const { return m_done; }
    // The field of a numeric row by its title ("Spacing", "Top", "Column gutter", "X" …;
    // the index counts rows of the same title).
    QLineEdit* field(const QString& title, int index = 0) const;
    QCheckBox* linkAllSides() const { return m_linked; }
    QSpinBox* counter(GuideEdits::Axis axis) const;
    QLabel* fitNote(GuideEdits::Axis axis) const;
    QAbstractButton* addButton(GuideEdits::RulerAxis axis) const;
    QAbstractButton* fitButton(bool margins) const { return margins ? m_fitMargins : m_fitPage; }
    QList<QAbstractButton*> removeButtons(GuideEdits::RulerAxis axis) const;
    QWidget* preview() const { return m_preview; }

Q_SIGNALS:
    // However the popover closed.
    void closed();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    struct Row {
        QString title;
        QLineEdit* field;
        std::function<double()> value;
        std::function<double()> limit;
        double minimum;
        std::function<void(double)> save;
    };
    QLineEdit* addRow(QVBoxLayout* layout, const QString& title, std::function<double()> value,
                      std::function<double()> limit, double minimum, std::function<void(double)> save);
    void commit(const Row& row);
    void buildGrid(QVBoxLayout* layout);
    void buildMargins(QVBoxLayout* layout);
    void buildGuides(QVBoxLayout* layout);
    void rebuildRulers();
    void showValues();
    QJsonObject page() const;
    double side(const char* key) const;

    QPointer<EditorModel> m_model;
    QString m_pageID;
    GuideKind m_kind;
    QJsonObject m_settings;
    QJsonObject m_lines;
    QSizeF m_size;
    QString m_memo;
    int m_engineCalls = 0;
    std::vector<Row> m_rows;
    // The rows of the ruler guides, made again when their counts change.
    std::vector<Row> m_rulerRows;
    qsizetype m_rulerCounts[2] = {-1, -1};
    QAbstractButton* m_show = nullptr;
    QAbstractButton* m_done = nullptr;
    QWidget* m_preview = nullptr;
    QCheckBox* m_linked = nullptr;
    QAbstractButton* m_fitMargins = nullptr;
    QAbstractButton* m_fitPage = nullptr;
    QSpinBox* m_counters[2] = {nullptr, nullptr};
    QLabel* m_notes[2] = {nullptr, nullptr};
    QAbstractButton* m_adds[2] = {nullptr, nullptr};
    QWidget* m_rulers[2] = {nullptr, nullptr};
    QList<QAbstractButton*> m_removes[2];
    QString m_unit;
    QString m_shownUnit;
};

} // namespace brevant
