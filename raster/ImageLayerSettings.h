#pragma once

#include "raster/RastrelSession.h"
#include "raster/ToneCurveEdits.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

namespace brevant {

class ToneCurveEditor;

// The settings of one raster layer of the painting: name, role, blend and opacity, the levels
// and tone curve of a levels-and-curve layer, or the film settings of a film layer. Every control
// reads and writes one field of the layer through `value`, which takes the undo checkpoint and
// marks the painting changed; the view keeps no layer state of its own and shows the layer list
// again whenever the session republishes.
class ImageLayerSettings : public QWidget {
    Q_OBJECT
public:
    // Layer names are bounded by what the stored archive accepts.
    static constexpr int nameLimit = 512;

    template <typename T> struct Binding {
        std::function<T()> get;
        std::function<void(const T&)> set;
    };

    struct Role {
        const char* value;
        const char* title;
    };
    static constexpr Role roles[] = {{"paint", "Paint"},
                                     {"clipLayer", "Clip to Layer Below"},
                                     {"clip", "Clip to Composite"},
                                     {"mask", "Mask Layer Below"},
                                     {"tone", "Levels and Curve"}};
    static constexpr const char* blends[] = {"normal", "multiply", "screen", "overlay", "darken", "lighten"};

    ImageLayerSettings(RastrelSession* session, QString id, QWidget* parent = nullptr);

    const QString& layerID() const { return m_id; }
    void setLayerID(const QString& id);
    // The first layer with the id, by a linear search.
    std::optional<int> index() const;

    // A two-way binding of one layer field: reads find the layer by id each time (the fallback
    // when it is gone); writes are dropped for a gone layer and while saving, else take the
    // checkpoint when asked, store the value in place and mark the painting changed.
    template <typename T> Binding<T> value(std::function<T&(PixelLayer&)> field, T fallback, bool checkpoint)
    {
        return {[this, field, fallback]() -> T {
                    // Reading must not detach the layer list from the history's copies.
                    const PixelLayer* layer = storedLayer();
                    return layer ? field(const_cast<PixelLayer&>(*layer)) : fallback;
                },
                [this, field, checkpoint](const T& value) {
                    PixelLayer* layer = liveLayer();
                    if (!layer || m_session->saving())
                        return;
                    if (checkpoint)
                        m_session->gpu().checkpoint();
                    // The checkpoint copies the list; look the layer up again.
                    layer = liveLayer();
                    if (!layer)
                        return;
                    field(*layer) = value;
                    m_session->changed();
                }};
    }

    // Shows the layer list as it is now.
    void refresh();

    // A new film seed: (seed + r) modulo 65,536 with r uniform in 1…65,535, so it always changes.
    static int shuffledSeed(std::optional<int> seed, int r) { return (seed.value_or(0) + r) % 65536; }
    // Where r comes from; tests give their own.
    void setRandomSource(std::function<int()> random) { m_random = std::move(random); }
    // A name cut to the archive's limit, counted in grapheme clusters.
    static QString boundedName(const QString& name);

    // The controls, for the panels that embed the view and for tests.
    QLineEdit* nameField() const { return m_name; }
    QWidget* filmBlock() const { return m_film; }
    QSlider* strengthSlider() const { return m_strength; }
    QLabel* strengthReadout() const { return m_strengthText; }
    QWidget* sizeRow() const { return m_sizeRow; }
    QSlider* sizeSlider() const { return m_size; }
    QLabel* sizeReadout() const { return m_sizeText; }
    QPushButton* shuffleButton() const { return m_shuffle; }
    QLabel* filmHint() const { return m_filmHint; }
    QWidget* plainBlock() const { return m_plain; }
    QComboBox* rolePicker() const { return m_role; }
    QLabel* maskHint() const { return m_maskHint; }
    QWidget* toneGroup() const { return m_tone; }
    ToneCurveEditor* curveEditor() const { return m_curves; }
    QSlider* blackSlider() const { return m_black; }
    QSlider* whiteSlider() const { return m_white; }
    QSlider* midtoneSlider() const { return m_midtone; }
    QComboBox* blendPicker() const { return m_blend; }
    QSlider* opacitySlider() const { return m_opacity; }
    QLabel* opacityReadout() const { return m_opacityText; }

private:
    struct SliderRange {
        float low;
        float high;
        int steps;
    };
    const PixelLayer* storedLayer() const;
    PixelLayer* liveLayer() const;
    QSlider* slider(const SliderRange& range, Binding<float> binding, const QString& accessibleName);
    void setSlider(QSlider* slider, float value);
    QSlider* levelsRow(const QString& title, const SliderRange& range, std::function<float&(PixelLayer&)> field);

    QPointer<RastrelSession> m_session;
    QString m_id;
    bool m_danish = false;
    bool m_refreshing = false;
    std::function<int()> m_random;

    QLineEdit* m_name = nullptr;
    QWidget* m_film = nullptr;
    QSlider* m_strength = nullptr;
    QLabel* m_strengthText = nullptr;
    QWidget* m_sizeRow = nullptr;
    QSlider* m_size = nullptr;
    QLabel* m_sizeText = nullptr;
    QPushButton* m_shuffle = nullptr;
    QLabel* m_filmHint = nullptr;
    QWidget* m_plain = nullptr;
    QComboBox* m_role = nullptr;
    QLabel* m_maskHint = nullptr;
    QWidget* m_tone = nullptr;
    ToneCurveEditor* m_curves = nullptr;
    QSlider* m_black = nullptr;
    QSlider* m_white = nullptr;
    QSlider* m_midtone = nullptr;
    QComboBox* m_blend = nullptr;
    QSlider* m_opacity = nullptr;
    QLabel* m_opacityText = nullptr;
};

} // namespace brevant
