/*
 * Builds all controls for a raster layer once and then shows either the film block or the plain
 * block, depending on the layer. A user's change runs through a binding, which finds the layer by
 * id, writes one field and calls changed() on the session. The session's revision and saving
 * signals lead back to refresh(), which copies the stored values into the controls. That return
 * path must not write again, so refresh() sets m_refreshing, blocks signals where needed, and the
 * line edit and combo boxes are wired to signals that only user input emits. Undo checkpoints are
 * taken by the binding for single choices, but by the sliders and the curve editor themselves.
 */
#include "raster/ImageLayerSettings.h"

#include "canvas/SymbolIcon.h"
#include "pages/TemplateCatalogue.h"
#include "raster/FilmEffect.h"
#include "raster/ToneCurveEditor.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QSlider>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>
#include <cmath>

namespace brevant {

namespace {

QLabel* caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
    return label;
}

// The fixed width and fixed-pitch font keep the slider beside it from shifting as the digits
// change.
QLabel* readout(int width, Qt::Alignment alignment, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFixedWidth(width);
    label->setAlignment(alignment | Qt::AlignVCenter);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(label->font().pointSizeF());
    label->setFont(font);
    return label;
}

QHBoxLayout* row(QWidget* holder)
{
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    return layout;
}

// Rounds to whole percent and uses the locale's percent sign: 0.456 becomes 45.6 and then 46.
QString percent(float fraction)
{
    const QLocale locale;
    return locale.toString(std::lround(double(fraction) * 100)) + locale.percent();
}

// Turns a stored value into a menu title, such as "multiply" into "Multiply"; the stored value
// itself stays in lower case as item data.
QString capitalised(const char* value)
{
    const QString text = QString::fromLatin1(value);
    return text.left(1).toUpper() + text.mid(1).toLower();
}

} // namespace

// The language is read once here, so the texts of an existing view do not follow a later change.
// The upper bound of the random source is exclusive, giving 1 to 65,535.
ImageLayerSettings::ImageLayerSettings(RastrelSession* session, QString id, QWidget* parent)
    : QWidget(parent),
      m_session(session),
      m_id(std::move(id)),
      m_danish(TemplateStyle::language() == QLatin1String("da")),
      m_random([] { return int(QRandomGenerator::global()->bounded(1u, 65536u)); })
{
    const auto text = [this](const char* english, const char* danish) {
        return QString::fromUtf8(m_danish ? danish : english);
    };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->setAlignment(Qt::AlignTop);

    m_name = new QLineEdit(this);
    m_name->setPlaceholderText(QStringLiteral("Layer Name"));
    // Takes no checkpoint, so typing a name does not add an undo step for every letter.
    const Binding<QString> name = value<QString>([](PixelLayer& l) -> QString& { return l.name; }, {}, false);
    // textEdited is not emitted by setText, so a name shown by refresh() is not written back. A
    // name that is too long is cut in the field as well, keeping the field equal to what is passed
    // on.
    connect(m_name, &QLineEdit::textEdited, this, [this, name](const QString& typed) {
        const QString bounded = boundedName(typed);
        if (bounded != typed) {
            const QSignalBlocker blocker(m_name);
            m_name->setText(bounded);
        }
        name.set(bounded);
    });
    column->addWidget(m_name);

    // The film block.
    m_film = new QWidget(this);
    auto* film = new QVBoxLayout(m_film);
    film->setContentsMargins(0, 0, 0, 0);
    film->setSpacing(8);
    {
        auto* holder = new QWidget(m_film);
        QHBoxLayout* layout = row(holder);
        layout->addWidget(new QLabel(text("Strength", "Styrke"), holder));
        // The strength of a film layer is its opacity field, the same one the opacity slider of
        // the plain block edits. The binding takes no checkpoint because slider() does.
        m_strength = slider({0, 1, 1000}, value<float>([](PixelLayer& l) -> float& { return l.opacity; }, 1, false),
                            text("Strength", "Styrke"));
        layout->addWidget(m_strength, 1);
        m_strengthText = readout(50, Qt::AlignRight, holder);
        layout->addWidget(m_strengthText);
        film->addWidget(holder);
    }
    {
        m_sizeRow = new QWidget(m_film);
        QHBoxLayout* layout = row(m_sizeRow);
        layout->addWidget(new QLabel(text("Size", "St\u00f8rrelse"), m_sizeRow));
        const Binding<std::optional<float>> scale = value<std::optional<float>>(
            [](PixelLayer& l) -> std::optional<float>& { return l.filmScale; }, std::nullopt, false);
        // Adapts an optional field to a plain float slider: an unset scale reads as 1, and the
        // first move stores a real value. One step is 4.5 / 450 = 0.01, so a scale of 1 sits at
        // step 50.
        m_size = slider({0.5f, 5.0f, 450},
                        {[scale] { return scale.get().value_or(1.f); },
                         [scale](const float& v) { scale.set(std::optional<float>(v)); }},
                        text("Size", "St\u00f8rrelse"));
        layout->addWidget(m_size, 1);
        m_sizeText = readout(50, Qt::AlignRight, m_sizeRow);
        layout->addWidget(m_sizeText);
        film->addWidget(m_sizeRow);
    }
    m_shuffle = new QPushButton(text("Shuffle Pattern", "Nyt m\u00f8nster"), m_film);
    m_shuffle->setIcon(symbolIcon(QStringLiteral("shuffle"), palette().color(QPalette::ButtonText), 14));
    const Binding<std::optional<int>> seed =
        value<std::optional<int>>([](PixelLayer& l) -> std::optional<int>& { return l.filmSeed; }, std::nullopt, true);
    // The seed is read at the click, not when the button is built, so repeated clicks build on
    // each other. With seed 65,000 and r = 1,000 the sum 66,000 wraps to 464.
    connect(m_shuffle, &QPushButton::clicked, this,
            [this, seed] { seed.set(std::optional<int>(shuffledSeed(seed.get(), m_random()))); });
    film->addWidget(m_shuffle, 0, Qt::AlignLeft);
    m_filmHint = caption(text("Affects visible layers below. Select a paint layer to draw.",
                              "P\u00e5virker de synlige lag nedenunder. V\u00e6lg et malelag for at male."),
                         m_film);
    film->addWidget(m_filmHint);
    column->addWidget(m_film);

    // Every other layer.
    m_plain = new QWidget(this);
    auto* plain = new QVBoxLayout(m_plain);
    plain->setContentsMargins(0, 0, 0, 0);
    plain->setSpacing(8);
    {
        auto* holder = new QWidget(m_plain);
        QHBoxLayout* layout = row(holder);
        layout->addWidget(new QLabel(QStringLiteral("Layer"), holder));
        m_role = new QComboBox(holder);
        m_role->setAccessibleName(QStringLiteral("Layer"));
        // The title is what the user sees; the stored value travels as item data, and only that is
        // written to the layer.
        for (const Role& role : roles)
            m_role->addItem(QString::fromLatin1(role.title), QString::fromLatin1(role.value));
        const Binding<QString> binding =
            value<QString>([](PixelLayer& l) -> QString& { return l.role; }, QStringLiteral("paint"), true);
        // activated comes from the user's choice alone, so setting the index in refresh() writes
        // nothing.
        connect(m_role, &QComboBox::activated, this,
                [this, binding](int index) { binding.set(m_role->itemData(index).toString()); });
        layout->addWidget(m_role, 1);
        plain->addWidget(holder);
    }
    m_maskHint = caption(QStringLiteral("Paint to conceal the layer below. Erase to reveal."), m_plain);
    plain->addWidget(m_maskHint);

    m_tone = new QWidget(m_plain);
    auto* tone = new QVBoxLayout(m_tone);
    tone->setContentsMargins(0, 0, 0, 0);
    tone->setSpacing(8);
    const Binding<std::optional<pixelcurve::Curves>> curves = value<std::optional<pixelcurve::Curves>>(
        [](PixelLayer& l) -> std::optional<pixelcurve::Curves>& { return l.curves; }, std::nullopt, false);
    // The curve binding takes no checkpoint; the editor gets a separate callback for it, so that
    // several writes can share one undo step. The callback checks the session, which may be gone
    // before the view.
    m_curves = new ToneCurveEditor(
        {curves.get, curves.set},
        [this] {
            if (m_session)
                m_session->gpu().checkpoint();
        },
        m_tone);
    tone->addWidget(m_curves);
    // levelsRow() adds to the layout of m_tone, so the group and its layout must exist by now.
    // Black ends at 0.49 and white starts at 0.51, so these sliders cannot make them meet or
    // cross. Each step of the three sliders is 0.001.
    m_black = levelsRow(QStringLiteral("Black"), {0, 0.49f, 490}, [](PixelLayer& l) -> float& { return l.shadows; });
    m_white = levelsRow(QStringLiteral("White"), {0.51f, 1, 490}, [](PixelLayer& l) -> float& { return l.highlights; });
    m_midtone =
        levelsRow(QStringLiteral("Midtone"), {-0.25f, 0.25f, 500}, [](PixelLayer& l) -> float& { return l.midpoint; });
    plain->addWidget(m_tone);

    {
        auto* holder = new QWidget(m_plain);
        QHBoxLayout* layout = row(holder);
        layout->addWidget(new QLabel(QStringLiteral("Blend"), holder));
        m_blend = new QComboBox(holder);
        m_blend->setAccessibleName(QStringLiteral("Blend"));
        for (const char* blend : blends)
            m_blend->addItem(capitalised(blend), QString::fromLatin1(blend));
        const Binding<QString> binding =
            value<QString>([](PixelLayer& l) -> QString& { return l.blend; }, QStringLiteral("normal"), true);
        connect(m_blend, &QComboBox::activated, this,
                [this, binding](int index) { binding.set(m_blend->itemData(index).toString()); });
        layout->addWidget(m_blend, 1);
        plain->addWidget(holder);
    }
    {
        auto* holder = new QWidget(m_plain);
        QHBoxLayout* layout = row(holder);
        m_opacity = slider({0, 1, 1000}, value<float>([](PixelLayer& l) -> float& { return l.opacity; }, 1, false),
                           QStringLiteral("Opacity"));
        layout->addWidget(m_opacity, 1);
        m_opacityText = readout(40, Qt::AlignHCenter, holder);
        layout->addWidget(m_opacityText);
        plain->addWidget(holder);
    }
    column->addWidget(m_plain);

    // Connected after every control is built, because refresh() uses them all. Without a session
    // the call below simply hides the name field and both blocks.
    if (m_session) {
        connect(m_session, &RastrelSession::revisionChanged, this, &ImageLayerSettings::refresh);
        connect(m_session, &RastrelSession::savingChanged, this, &ImageLayerSettings::refresh);
    }
    refresh();
}

QString ImageLayerSettings::boundedName(const QString& name)
{
    // size() counts UTF-16 units, and a grapheme cluster has at least one, so a name this short
    // cannot exceed the limit and needs no search.
    if (name.size() <= nameLimit)
        return name;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    int clusters = 0;
    // Each call moves to the end of the next cluster, so the cut never splits a letter from its
    // accent. 600 plain letters are cut to 512, while 300 letters with a combining accent each,
    // also 600 units, pass whole.
    while (finder.toNextBoundary() != -1) {
        if (++clusters == nameLimit)
            return name.left(finder.position());
    }
    return name;
}

void ImageLayerSettings::setLayerID(const QString& id)
{
    if (id == m_id)
        return;
    m_id = id;
    refresh();
}

std::optional<int> ImageLayerSettings::index() const
{
    if (!m_session)
        return std::nullopt;
    const QList<PixelLayer>& layers = std::as_const(m_session->gpu()).layers();
    for (int i = 0; i < int(layers.size()); ++i) {
        if (layers[i].id == m_id)
            return i;
    }
    return std::nullopt;
}

// For reading only: it goes through the const list and so leaves storage shared with the undo
// history alone. The pointer holds only until the list changes.
const PixelLayer* ImageLayerSettings::storedLayer() const
{
    const std::optional<int> at = index();
    return at ? &std::as_const(m_session->gpu()).layers()[*at] : nullptr;
}

// For writing. Fetch it again after a checkpoint, as the binding does, since the list may then
// have new storage.
PixelLayer* ImageLayerSettings::liveLayer() const { return m_session ? m_session->gpu().layer(m_id) : nullptr; }

QSlider* ImageLayerSettings::slider(const SliderRange& range, Binding<float> binding, const QString& accessibleName)
{
    auto* slider = new QSlider(Qt::Horizontal, this);
    slider->setRange(0, range.steps);
    slider->setAccessibleName(accessibleName);
    // The range is kept on the slider itself so that setSlider() can turn a value back into a
    // step.
    slider->setProperty("low", double(range.low));
    slider->setProperty("high", double(range.high));
    // A drag is one undo step, taken by its first write; a change from the keyboard or a click
    // on the groove is a step of its own.
    auto pending = std::make_shared<bool>(false);
    // Pressing arms the flag, and the first change of the drag takes the checkpoint and clears it;
    // later changes find the slider down and the flag clear, so they only write. Releasing clears
    // it too, for a press without movement. The three handlers share the flag through the pointer.
    connect(slider, &QSlider::sliderPressed, this, [pending] { *pending = true; });
    connect(slider, &QSlider::sliderReleased, this, [pending] { *pending = false; });
    connect(slider, &QSlider::valueChanged, this, [this, slider, range, binding, pending](int step) {
        // The same conditions under which the binding drops a write, tested here first so that a
        // dropped write leaves no empty checkpoint.
        if (m_refreshing || !m_session || m_session->saving() || !liveLayer())
            return;
        if (!slider->isSliderDown() || *pending)
            m_session->gpu().checkpoint();
        *pending = false;
        // Maps the step linearly onto the range: step 50 of 450 from 0.5 to 5 gives 0.5 + 4.5 * 50
        // / 450 = 1.
        binding.set(range.low + (range.high - range.low) * float(step) / float(range.steps));
    });
    return slider;
}

// The inverse of the mapping in slider(): a midtone of 0.1 gives (0.1 + 0.25) / 0.5 * 500 = step
// 350. A value that is not finite goes to the low end, and QSlider clamps one outside the range.
// With signals blocked the handle still moves, but the rounded position is not written to the
// layer.
void ImageLayerSettings::setSlider(QSlider* slider, float value)
{
    const double low = slider->property("low").toDouble(), high = slider->property("high").toDouble();
    if (!std::isfinite(value))
        value = float(low);
    const QSignalBlocker blocker(slider);
    slider->setValue(int(std::lround((double(value) - low) / (high - low) * slider->maximum())));
}

QSlider* ImageLayerSettings::levelsRow(const QString& title, const SliderRange& range,
                                       std::function<float&(PixelLayer&)> field)
{
    auto* holder = new QWidget(m_tone);
    QHBoxLayout* layout = row(holder);
    auto* label = new QLabel(title, holder);
    label->setFixedWidth(56);
    layout->addWidget(label);
    QSlider* levels = slider(range, value<float>(std::move(field), 0, false), title);
    layout->addWidget(levels, 1);
    m_tone->layout()->addWidget(holder);
    return levels;
}

void ImageLayerSettings::refresh()
{
    // Stops slider handlers from writing while values are being shown, and restores the former
    // setting on every return path.
    const QScopedValueRollback<bool> refreshing(m_refreshing, true);
    const PixelLayer* stored = storedLayer();
    m_name->setVisible(stored);
    m_film->setVisible(stored && stored->film);
    m_plain->setVisible(stored && !stored->film);
    if (!stored)
        return;
    // A copy, so the values used below do not depend on a pointer into the list staying valid.
    const PixelLayer layer = *stored;
    // Setting the text moves the cursor to the end, so an equal text is left alone; otherwise each
    // typed letter would throw the cursor there.
    if (m_name->text() != layer.name) {
        const QSignalBlocker blocker(m_name);
        m_name->setText(layer.name);
    }
    const QLocale locale;
    if (layer.film) {
        // A locked film layer can't be adjusted here, but its name can, as that field lies outside
        // the block.
        m_film->setEnabled(!layer.locked);
        setSlider(m_strength, layer.opacity);
        m_strengthText->setText(percent(layer.opacity));
        m_sizeRow->setVisible(film::scalable(*layer.film));
        const float scale = layer.filmScale.value_or(1.f);
        setSlider(m_size, scale);
        m_sizeText->setText(locale.toString(double(scale), 'f', 2) + QChar(0x00D7));
        m_shuffle->setVisible(film::randomised(*layer.film));
        // The plain controls are hidden now and keep their old values until a layer without film
        // is shown.
        return;
    }
    // A role that is not in the table leaves -1, which clears the selection instead of showing a
    // wrong one; the stored role stays untouched.
    int role = -1;
    for (int i = 0; i < int(std::size(roles)); ++i) {
        if (layer.role == QLatin1String(roles[i].value))
            role = i;
    }
    {
        const QSignalBlocker blocker(m_role);
        m_role->setCurrentIndex(role);
    }
    m_maskHint->setVisible(layer.role == u"mask");
    m_tone->setVisible(layer.role == u"tone");
    // The editor receives the layer's id before it reads the curves again. Both calls run for
    // every layer without film, even while the tone group is hidden.
    m_curves->setIdentity(m_id);
    m_curves->refresh();
    setSlider(m_black, layer.shadows);
    setSlider(m_white, layer.highlights);
    setSlider(m_midtone, layer.midpoint);
    // Handled like the role: an unknown blend shows as no selection.
    int blend = -1;
    for (int i = 0; i < int(std::size(blends)); ++i) {
        if (layer.blend == QLatin1String(blends[i]))
            blend = i;
    }
    {
        const QSignalBlocker blocker(m_blend);
        m_blend->setCurrentIndex(blend);
    }
    setSlider(m_opacity, layer.opacity);
    m_opacityText->setText(percent(layer.opacity));
}

} // namespace brevant
