#pragma once
// What the brush library shows and does, without its widgets: the brushes offered, the
// collection and search over them, favourites and recent brushes, selecting, saving and
// managing the user's brushes. Main thread.
#include "brushes/BrushDynamicsControls.h"
#include "brushes/BrushLibraryStore.h"
#include "model/BrushSettings.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace brevant {

class BrushLibraryModel : public QObject {
    Q_OBJECT
public:
    static inline const QString favouritesKey = QStringLiteral("BrevantFavouriteBrushes");
    static inline const QString recentKey = QStringLiteral("BrevantRecentBrushes");
    static inline const QString allCategory = QStringLiteral("All");
    static inline const QString favouritesCategory = QStringLiteral("Favourites");
    static inline const QString recentCategory = QStringLiteral("Recent");
    static constexpr int recentLimit = 12;

    // `library` defaults to the shared store; `illustration` to the built-in illustration
    // brushes (offered by pixel libraries only).
    BrushLibraryModel(BrushBinding brush, QList<BrushSettings> presets, bool vector,
                      BrushLibraryStore* library = nullptr, QObject* parent = nullptr,
                      std::optional<QList<BrushSettings>> illustration = std::nullopt);

    // The built-in illustration brushes, decoded once; those that do not decode are left out.
    static const QList<BrushSettings>& illustrationBrushes();

    BrushLibraryStore* library() const { return m_library; }
    bool vector() const { return m_vector; }
    const QList<BrushSettings>& presets() const { return m_presets; }
    BrushSettings current() const { return m_brush.get(); }
    const BrushBinding& binding() const { return m_brush; }

    const QString& search() const { return m_search; }
    void setSearch(const QString& search);
    const QString& category() const { return m_category; }
    void setCategory(const QString& category);
    bool editing() const { return m_editing; }
    void setEditing(bool editing);
    const QString& section() const { return m_section; }
    void setSection(const QString& section);

    QSet<QString> favouriteIDs() const;
    QStringList recentIDs() const;
    bool isFavourite(const QString& id) const { return favouriteIDs().contains(id); }

    QList<BrushSettings> all() const;
    QList<BrushSettings> filtered() const;
    QStringList sections() const;
    // Whether the store holds a brush of that id, so that it can be renamed and deleted.
    bool canManage(const QString& id) const;

    // Makes the brush current in the current colour and puts it first in the recent list.
    void select(const BrushSettings& brush);
    void toggleFavourite(const QString& id);

    // Stores the current brush as it is; leaves the editor when the store took it.
    bool saveCurrent();
    // The manage menu.
    void duplicateCurrent();
    void renameCurrent() { startRename(current()); }
    void deleteCurrent();
    // A row's context menu.
    void editBrush(const BrushSettings& brush);
    void duplicateBrush(const BrushSettings& brush);
    void deleteBrush(const QString& id);

    // The rename dialog: open while `renaming` holds the brush.
    void startRename(const BrushSettings& brush);
    const std::optional<BrushSettings>& renaming() const { return m_rename; }
    const QString& name() const { return m_name; }
    void setName(const QString& name);
    // A name of only white space cannot be confirmed; the name is stored as typed.
    static bool acceptableName(const QString& name);
    void confirmRename();
    void cancelRename();

Q_SIGNALS:
    // After any change the model made or saw: view state, the current brush, the settings or
    // the store's brushes.
    void changed();
    // The store's message or import state changed.
    void libraryStateChanged();

private:
    void setCurrent(const BrushSettings& brush);

    BrushBinding m_brush;
    QList<BrushSettings> m_presets;
    bool m_vector;
    QPointer<BrushLibraryStore> m_library;
    std::optional<QList<BrushSettings>> m_illustration;
    QString m_search;
    QString m_category = allCategory;
    bool m_editing = false;
    QString m_section = QStringLiteral("Stroke");
    std::optional<BrushSettings> m_rename;
    QString m_name;
};

// The ids of a stored id list: split at "|", empty pieces dropped.
QStringList brushIDList(const QString& stored);

} // namespace brevant
