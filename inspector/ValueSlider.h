#pragma once

#include "inspector/NumericField.h"

#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

namespace brevant {

class EditorModel;

// The slider row of one numeric node key, wired to the editor model: a slider drag is one
// live interaction committed as one undo step ("Change " and the title in lower case),
// typing and stepping are single patches ("Change " and the title), and scrubbing the
// label is one scrub ("Adjust " and the title).
class ValueSlider : public QWidget {
    Q_OBJECT
public:
    struct Config {
        QString key;
        QString title;
        ValueRange range; // the slider's travel, stored units
        double defaultValue = 0;
        double multiplier = 1; // shown = stored × multiplier; positive
        QString suffix;
        // When set, the value is read from this node instead of the primary selection.
        std::function<std::optional<QJsonObject>()> source;
        std::optional<QString> targetID; // none: the primary selection
        std::optional<ValueRange> inputRange; // typed and scrubbed values; `range` when none
    };

    ValueSlider(EditorModel* model, Config config, QWidget* parent = nullptr);
    ~ValueSlider() override;

    // The current stored value.
    double value() const;
    void refresh();
    NumericField* field() const { return m_field; }
    bool tracking() const { return m_tracking; }

private:
    void editingChanged(bool editing);
    QPointer<EditorModel> m_model;
    Config m_config;
    bool m_tracking = false;
    double m_trackingValue = 0;
    NumericField* m_field = nullptr;
};

} // namespace brevant
