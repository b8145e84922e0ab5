/*
 * Merges presets, illustration brushes and the store's brushes into the list on offer, narrows it
 * by search and collection, and passes the chosen brush to the owner's binding. Favourites and
 * recent brushes are id lists in Settings, read afresh on each call, so no copy here can go stale.
 * The store's signals are passed on as the model's own, so a view need only listen to the model.
 * The store is held by a QPointer and checked before use, since it can be deleted first.
 */
#include "brushes/BrushLibraryModel.h"

#include "brushes/BrushLibraryStore.h"
#include "core/Settings.h"
#include "raster/RastrelFormats.h"

#include <QJsonValue>
#include <QLocale>

#include <algorithm>

namespace brevant {

// Nothing escapes the separator, so an id must not contain "|" itself.
QStringList brushIDList(const QString& stored) { return stored.split(QLatin1Char('|'), Qt::SkipEmptyParts); }

namespace {

// A setting that is missing or not a string reads as no ids.
QString storedText(const QString& key)
{
    const QJsonValue value = Settings::value(key);
    return value.isString() ? value.toString() : QString();
}

} // namespace

BrushLibraryModel::BrushLibraryModel(BrushBinding brush, QList<BrushSettings> presets, bool vector,
                                     BrushLibraryStore* library, QObject* parent,
                                     std::optional<QList<BrushSettings>> illustration)
    : QObject(parent),
      m_brush(std::move(brush)),
      m_presets(std::move(presets)),
      m_vector(vector),
      m_library(library ? library : &BrushLibraryStore::shared()),
      m_illustration(std::move(illustration))
{
    connect(m_library, &BrushLibraryStore::brushesChanged, this, &BrushLibraryModel::changed);
    connect(m_library, &BrushLibraryStore::messageChanged, this, &BrushLibraryModel::libraryStateChanged);
    connect(m_library, &BrushLibraryStore::importingChanged, this, &BrushLibraryModel::libraryStateChanged);
}

const QList<BrushSettings>& BrushLibraryModel::illustrationBrushes()
{
    // Decoded on the first call and kept, so the returned reference stays valid.
    static const QList<BrushSettings> brushes = [] {
        QList<BrushSettings> out;
        for (const QJsonObject& object : RastrelFormats::illustration())
            if (std::optional<BrushSettings> brush = brushFromJson(object))
                out.append(std::move(*brush));
        return out;
    }();
    return brushes;
}

void BrushLibraryModel::setSearch(const QString& search)
{
    // An unchanged value emits nothing, so a view that writes its field back on changed() does not
    // loop. The other setters do the same.
    if (search == m_search)
        return;
    m_search = search;
    Q_EMIT changed();
}

void BrushLibraryModel::setCategory(const QString& category)
{
    if (category == m_category)
        return;
    m_category = category;
    Q_EMIT changed();
}

void BrushLibraryModel::setEditing(bool editing)
{
    if (editing == m_editing)
        return;
    m_editing = editing;
    Q_EMIT changed();
}

void BrushLibraryModel::setSection(const QString& section)
{
    if (section == m_section)
        return;
    m_section = section;
    Q_EMIT changed();
}

QSet<QString> BrushLibraryModel::favouriteIDs() const
{
    const QStringList ids = brushIDList(storedText(favouritesKey));
    return QSet<QString>(ids.begin(), ids.end());
}

QStringList BrushLibraryModel::recentIDs() const { return brushIDList(storedText(recentKey)); }

// Presets come first, then illustration brushes for a pixel library, then the store's. The first
// brush with an id wins, so a stored brush sharing a preset's id is left out.
QList<BrushSettings> BrushLibraryModel::all() const
{
    const QList<BrushSettings>& illustration = m_illustration ? *m_illustration : illustrationBrushes();
    const qsizetype stored = m_library ? m_library->brushes().size() : 0;
    QList<BrushSettings> out;
    // An upper bound: duplicates and presets left out below only leave room unused.
    out.reserve(m_presets.size() + (m_vector ? 0 : illustration.size()) + stored);
    QSet<QString> seen;
    seen.reserve(out.capacity());
    const auto add = [&](const BrushSettings& brush) {
        if (seen.contains(brush.id))
            return;
        seen.insert(brush.id);
        out.append(brush);
    };
    if (m_vector) {
        for (const BrushSettings& brush : m_presets)
            add(brush);
    } else {
        // A pixel library offers only those of its presets that BrushSettings::presets() also
        // lists.
        QSet<QString> raster;
        for (const BrushSettings& brush : BrushSettings::presets())
            raster.insert(brush.id);
        for (const BrushSettings& brush : m_presets)
            if (raster.contains(brush.id))
                add(brush);
        for (const BrushSettings& brush : illustration)
            add(brush);
    }
    if (m_library)
        for (const BrushSettings& brush : m_library->brushes())
            add(brush);
    return out;
}

QList<BrushSettings> BrushLibraryModel::filtered() const
{
    const QLocale locale;
    const QString needle = locale.toLower(m_search);
    const bool favourites = m_category == favouritesCategory;
    const bool recent = m_category == recentCategory;
    // Read once here, since asking isFavourite for each brush would read and split the setting
    // each time.
    const QSet<QString> favourite = favourites ? favouriteIDs() : QSet<QString>();
    const QStringList recentList = recent ? recentIDs() : QStringList();

    QList<BrushSettings> out = all();
    // The conditions add up: a search looks only inside the chosen collection, and an empty search
    // leaves the whole collection.
    out.removeIf([&](const BrushSettings& brush) {
        return (!needle.isEmpty() && !locale.toLower(brush.name).contains(needle))
               || (favourites && !favourite.contains(brush.id)) || (recent && !recentList.contains(brush.id));
    });
    // The list is in the order of all() until now. With "c|a" as the recent ids, a and c become c,
    // a. Brushes that are not recent are already gone, so indexOf finds each one.
    if (recent)
        std::stable_sort(out.begin(), out.end(), [&](const BrushSettings& a, const BrushSettings& b) {
            return recentList.indexOf(a.id) < recentList.indexOf(b.id);
        });
    return out;
}

QStringList BrushLibraryModel::sections() const
{
    const BrushSettings brush = current();
    QStringList out{QStringLiteral("Stroke"),  QStringLiteral("Size"),    QStringLiteral("Shape"),
                    QStringLiteral("Scatter"), QStringLiteral("Opacity"), QStringLiteral("Colour")};
    // These two sections exist only while the brush has the matching dynamics, so the list can
    // change with the current brush.
    if (brush.dynamics && brush.dynamics->texture)
        out.append(QStringLiteral("Texture"));
    if (brush.dynamics && brush.dynamics->dual)
        out.append(QStringLiteral("Dual Brush"));
    out.append(QStringLiteral("Rendering"));
    return out;
}

// Presets and illustration brushes are not in the store and answer false.
bool BrushLibraryModel::canManage(const QString& id) const
{
    if (!m_library)
        return false;
    const QList<BrushSettings>& stored = m_library->brushes();
    return std::any_of(stored.begin(), stored.end(), [&](const BrushSettings& brush) { return brush.id == id; });
}

void BrushLibraryModel::setCurrent(const BrushSettings& brush)
{
    // Set before the signal, so that listeners reading current() get the new brush.
    m_brush.set(brush);
    Q_EMIT changed();
}

void BrushLibraryModel::select(const BrushSettings& brush)
{
    BrushSettings chosen = brush;
    // The colour belongs to the drawing in progress and not to the brush picked.
    chosen.color = current().color;
    // Selecting b with a, b, c stored gives b, a, c. When 12 ids are stored and a new one comes,
    // the last drops out.
    QStringList recent{brush.id};
    for (const QString& id : recentIDs())
        if (id != brush.id && recent.size() < recentLimit)
            recent.append(id);
    // Written before setCurrent, whose signal makes views read the recent list again.
    Settings::setValue(recentKey, recent.join(QLatin1Char('|')));
    setCurrent(chosen);
}

void BrushLibraryModel::toggleFavourite(const QString& id)
{
    QSet<QString> ids = favouriteIDs();
    // remove() returns false when the id was not there, and then the toggle adds it.
    if (!ids.remove(id))
        ids.insert(id);
    // A QSet has no fixed order; sorting makes the same favourites give the same stored text.
    QStringList sorted(ids.begin(), ids.end());
    std::sort(sorted.begin(), sorted.end());
    Settings::setValue(favouritesKey, sorted.join(QLatin1Char('|')));
    Q_EMIT changed();
}

bool BrushLibraryModel::saveCurrent()
{
    if (!m_library)
        return false;
    const std::optional<BrushSettings> stored = m_library->save(current(), false);
    if (!stored)
        return false;
    // Set directly, because setCurrent emits changed() for both.
    m_editing = false;
    // The store may have given the brush a new id, as it does for a preset, so the binding takes
    // the stored version and later saves update that one.
    setCurrent(*stored);
    return true;
}

void BrushLibraryModel::duplicateCurrent()
{
    if (!m_library)
        return;
    if (const std::optional<BrushSettings> copy = m_library->save(current(), true))
        setCurrent(*copy);
}

void BrushLibraryModel::deleteCurrent()
{
    if (!m_library)
        return;
    m_library->remove(current().id);
    // The binding would otherwise go on giving the removed brush.
    setCurrent(m_presets.isEmpty() ? BrushSettings::studioInk() : m_presets.first());
}

void BrushLibraryModel::editBrush(const BrushSettings& brush)
{
    // The editor works on the current brush, so the brush is selected before the form changes.
    select(brush);
    setEditing(true);
}

void BrushLibraryModel::duplicateBrush(const BrushSettings& brush)
{
    if (!m_library)
        return;
    // Unlike duplicateCurrent this uses select, as the row's brush need not be the current one:
    // the copy takes the current colour and joins the recent list.
    if (const std::optional<BrushSettings> copy = m_library->save(brush, true))
        select(*copy);
}

void BrushLibraryModel::deleteBrush(const QString& id)
{
    if (m_library)
        m_library->remove(id);
}

void BrushLibraryModel::startRename(const BrushSettings& brush)
{
    m_rename = brush;
    m_name = brush.name;
    Q_EMIT changed();
}

void BrushLibraryModel::setName(const QString& name)
{
    if (name == m_name)
        return;
    m_name = name;
    Q_EMIT changed();
}

bool BrushLibraryModel::acceptableName(const QString& name) { return !name.trimmed().isEmpty(); }

void BrushLibraryModel::confirmRename()
{
    if (!m_rename || !acceptableName(m_name))
        return;
    // Copied out first, because the reset destroys the brush held in m_rename. The reset comes
    // before saving, so views told by the store's signal already see the rename as ended.
    BrushSettings renamed = *m_rename;
    renamed.name = m_name;
    m_rename.reset();
    const std::optional<BrushSettings> stored = m_library ? m_library->save(renamed, false) : std::nullopt;
    // Only a rename of the current brush touches the binding. A brush the store did not hold comes
    // back under a new id, so the current brush stays as it was.
    if (stored && stored->id == current().id)
        m_brush.set(*stored);
    Q_EMIT changed();
}

void BrushLibraryModel::cancelRename()
{
    // After a confirm there is nothing left to cancel, and nothing is emitted.
    if (!m_rename)
        return;
    m_rename.reset();
    Q_EMIT changed();
}

} // namespace brevant
