#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <plist/plist.h>

namespace brevant::PropertyList {

// An owned property-list tree.
struct Free {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using Tree = std::unique_ptr<void, Free>;

// Parses a binary property list, or any format when `anyFormat` is set; empty when
// the bytes are not a property list.
Tree parse(const QByteArray& bytes, bool anyFormat);

// The tree in the binary format.
QByteArray binary(plist_t tree);

// The string or data member of a dictionary, when it is there with that type.
std::optional<QString> string(plist_t dictionary, const char* key);
std::optional<QByteArray> data(plist_t dictionary, const char* key);
QByteArray data(plist_t node);

} // namespace brevant::PropertyList
