#pragma once

#include "core/NodeAccess.h"

#include <QJsonArray>
#include <QJsonValue>

#include <array>
#include <cstddef>

namespace brevant {

// What is worked out from the frame list of a decorated story ("_textFrames"), kept on the
// calling thread for the last few lists by their identity: every frame of a story holds
// the very same list, so its digests are worked out once per story rather than once per
// frame, which would read the story's text as many times as it has frames. Each entry
// pins its list, so that its identity cannot be reused meanwhile.
template <typename Value, std::size_t Kept = 8> class StoryFramesMemo {
public:
    // The value for the list, made by `make(list)` when it is not kept.
    template <typename Make> Value of(const QJsonArray& frames, Make make)
    {
        for (const Entry& entry : m_kept)
            if (entry.used && sharesData(entry.frames, frames))
                return entry.value;
        Entry& entry = m_kept[m_next];
        m_next = (m_next + 1) % Kept;
        entry = Entry{frames, make(frames), true};
        return entry.value;
    }

private:
    struct Entry {
        QJsonArray frames;
        Value value{};
        bool used = false;
    };
    std::array<Entry, Kept> m_kept;
    std::size_t m_next = 0;
};

// The node's frame list: "_textFrames" when it is an array of objects alone.
inline bool isFrameList(const QJsonArray& frames)
{
    for (const QJsonValue& frame : frames)
        if (!frame.isObject())
            return false;
    return !frames.isEmpty();
}

} // namespace brevant
