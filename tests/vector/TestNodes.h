#pragma once

#include <QJsonDocument>
#include <QJsonObject>

// A node dictionary from JSON text, so fixtures read like the engine's documents.
inline QJsonObject node(const char* json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }
