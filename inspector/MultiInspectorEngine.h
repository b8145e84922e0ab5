#pragma once

#include "model/EditorModel.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace brevant {

// The engine's multi-selection answers for one editor model, memoised. The inspector
// asks on every evaluation; an answer is reused until the shown document (render
// document or preview overlay) or the selection changes. The render document crosses
// into the engine once per change; each call lays only the preview's nodes over
// it. Lives as a child of its model, on the main thread.
class MultiInspectorEngine : public QObject {
public:
    // The model's instance, made on first use.
    static MultiInspectorEngine& of(EditorModel& model);

    // multiInspectorSections of the shown document and the selection; empty when the
    // engine fails (the failure is not reported).
    const QJsonArray& sections(const QString& mode);
    // multiTargets of the shown document and the selection.
    const QStringList& targets(const QString& target);
    // multiPropertyChanges of the shown document and the selection. Throws BrevantError
    // with the engine's exception text.
    QJsonArray changes(const QString& key, const QJsonValue& value, const QString& mode, bool constrain);

    // How many times the engine was asked for sections or targets (for tests and benchmarks).
    int engineCalls() const { return m_engineCalls; }

private:
    explicit MultiInspectorEngine(EditorModel& model);
    // The shown document as a value of the model's engine.
    const EngineValue& shownDocument();
    void dropBase();
    QStringList selection() const;

    struct Key {
        int base = 0;
        int preview = 0;
        int selection = 0;
        friend bool operator==(const Key&, const Key&) = default;
    };
    Key key() const { return {m_baseGeneration, m_previewGeneration, m_selectionGeneration}; }
    // The cached answer for the argument while the key holds, else ask()'s.
    template <typename Answer, typename Ask>
    const Answer& memoised(QHash<QString, std::pair<std::optional<Key>, Answer>>& cache, const QString& argument,
                           Ask ask);

    EditorModel& m_model;
    std::shared_ptr<EngineValue> m_base;
    std::shared_ptr<EngineValue> m_shown; // the base with the preview laid over
    std::optional<Key> m_shownKey;
    NodeTable m_baseTable;
    int m_baseGeneration = 0;
    int m_previewGeneration = 0;
    int m_selectionGeneration = 0;
    int m_engineCalls = 0;
    QHash<QString, std::pair<std::optional<Key>, QJsonArray>> m_sections;
    QHash<QString, std::pair<std::optional<Key>, QStringList>> m_targets;
};

// One value of one shared property for every selected layer, as the engine's
// multiPropertyChanges works it out: one transaction "Change selection <key>"; an engine
// failure goes to errorMessage.
void applyMultiProperty(EditorModel& model, const QString& key, const QJsonValue& value, const QString& mode,
                        bool constrain);

} // namespace brevant
