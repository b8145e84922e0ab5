#include "brushes/BrushOutlineCache.h"

#include "brushes/SprayStencil.h"
#include "brushes/VectorBrush.h"
#include "render/LruCache.h"

#include <QJsonDocument>

#include <array>
#include <mutex>

namespace brevant::BrushOutlineCache {

namespace {

struct Cache {
    std::mutex mutex;
    LruCache<std::shared_ptr<const Outline>> entries{capacity, capacity};
};

Cache& cache()
{
    static Cache instance;
    return instance;
}

} // namespace

QString key(const QJsonObject& node)
{
    static constexpr std::array kRead{"brushProcedural", "strokeWidth", "stroke", "path",  "kind",
                                      "pathWidth",       "pathHeight",  "width",  "height"};
    QJsonObject read;
    for (const char* name : kRead) {
        const auto it = node.constFind(QLatin1StringView(name));
        if (it != node.constEnd())
            read.insert(QLatin1StringView(name), *it);
    }
    for (const QString& name : VectorBrush::keys()) {
        const auto it = node.constFind(name);
        if (it != node.constEnd())
            read.insert(name, *it);
    }
    return QString::fromUtf8(QJsonDocument(read).toJson(QJsonDocument::Compact));
}

std::shared_ptr<const Outline> find(const QJsonObject& node)
{
    const QString k = key(node);
    Cache& c = cache();
    {
        std::lock_guard lock(c.mutex);
        if (const auto* hit = c.entries.find(k))
            return *hit;
    }
    // Made outside the lock: another thread's node need not wait for this one.
    auto made = std::make_shared<Outline>(Outline{VectorBrush::outline(node), SprayStencil::localPath(node)});
    std::lock_guard lock(c.mutex);
    c.entries.insert(k, made, 1);
    return made;
}

QPainterPath parts(const QJsonObject& node) { return find(node)->parts; }

std::optional<QPainterPath> stencil(const QJsonObject& node) { return find(node)->stencil; }

void clear()
{
    std::lock_guard lock(cache().mutex);
    cache().entries.clear();
}

} // namespace brevant::BrushOutlineCache
