#pragma once

#include "render/Drawing.h"
#include "text/TextLayout.h"
#include "vector/VectorPath.h"

#include <JavaScriptCore/JavaScript.h>
#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QPainterPath>
#include <QString>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <list>
#include <map>
#include <memory>
#include <optional>

namespace brevant {

class ScriptContext;

// The story-lines script ("story-lines.js", namespace BrevantStories) and what comes of
// it: plans that say where every line of a story goes, contour wrap and designed
// typefaces. Every thread gets an engine of its own on first use: a private script
// context (JavaScriptCore contexts are confined to one thread) and a cache of 48 plans,
// so no lock is taken. The script text is read once per process. Without the script
// there is no context and every call answers nothing, and text is laid out by our own
// engine.
//
// A plan the time limit stops is not given up: the story is planned again off the
// calling thread, by an engine of its own that may run for lateTimeLimit. Until that plan
// arrives the story's frames are late: late() says so, they have no plan and are drawn by
// our own layout, and the engines of all threads wait for the one late plan instead of
// asking the script again. When it arrives (or the script fails to make it) every late
// listener is called, on the planning thread, and the frames draw it on their next
// lookup.
class StoryLines {
public:
    // How long one call into the script may run on the calling thread before it is
    // stopped: a long story must not hold the thread that draws it.
    static constexpr double callTimeLimit = 3.0;
    // How long planning a late story may run; a runaway script is stopped then.
    static constexpr double lateTimeLimit = 60.0;
    static constexpr std::size_t cacheLimit = 48;

    // The calling thread's engine, created on first use.
    static StoryLines& current();
    // For tests and benchmarks: engines created from now on (on threads that have none
    // yet) evaluate this text instead of the installed script (nothing: no script), with
    // these time limits, until useInstalledScript().
    static void useScript(const std::optional<QString>& script, double timeLimit = callTimeLimit,
                          double lateLimit = lateTimeLimit);
    static void useInstalledScript();

    // An engine of its own over a script text (no script: no context), for tests and
    // benchmarks; current() engines use the installed script.
    explicit StoryLines(const std::optional<QString>& script, double timeLimit = callTimeLimit,
                        double lateLimit = lateTimeLimit);
    ~StoryLines();
    StoryLines(const StoryLines&) = delete;
    StoryLines& operator=(const StoryLines&) = delete;

    // The context that evaluated the script; null without one.
    ScriptContext* js() const { return m_js.get(); }
    // Whether the script defined its namespace.
    bool hasNamespace() const;

    // BrevantStories.<function>(arguments…) with the arguments as script values, and
    // the answer as JSON. Nothing when the context, the namespace or the function is
    // missing, the script throws or is stopped, or the answer has no JSON form.
    std::optional<QJsonValue> call(const char* function, std::initializer_list<QJsonValue> arguments);

    // The plan of a text frame: from the cache, or one script call for the whole story.
    std::optional<QJsonObject> plan(const QJsonObject& node);
    // Script calls this engine has made, for tests.
    std::size_t calls() const { return m_calls; }
    // Whether the node's story is being planned off this engine's thread.
    bool isLate(const QJsonObject& node);

    // Whether a (prepared) text node that qualifies waits for a late plan.
    static bool late(const QJsonObject& node);
    // Whether any story of the process waits for a late plan: cheap, for callers that
    // would otherwise look every node up.
    static bool anyLate();
    // Whether the process planned (or plans) the node's story late, of the latest 48 such
    // stories; and whether it knows any: a picture of such a frame drawn before its plan
    // arrived shows our layout, so what the frame shows must key its picture.
    static bool plannedLate(const QJsonObject& node);
    static bool anyPlannedLate();
    // Calls `listener` whenever a late plan arrives or fails, on the thread that made it;
    // the id removes it.
    static int addLateListener(std::function<void()> listener);
    static void removeLateListener(int id);
    // For tests: waits until no story waits for a late plan, at most `seconds`; whether
    // none does.
    static bool waitForLatePlans(double seconds);

    // Whether a family name is a designed typeface's.
    static bool designed(const QString& name);
    // The script's designs, in the calling thread's engine: a recipe from a brief, the
    // typography keys that apply a recipe at a size, and the design values a designed
    // name holds. An empty object when the script cannot answer one.
    static QJsonObject design(const QString& brief, int variation, const QJsonObject& overrides);
    static QJsonObject designStyle(const QJsonObject& recipe, double size);
    static QJsonObject decodeDesign(const QString& name);
    // A designed family's font at a weight (held to 300…800; a weight that is no number
    // is 400) and a size. The fonts live in one cache for the whole process, 36 at most,
    // one per name and weight serving every size; a miss asks the calling thread's
    // script for the TrueType file. Nothing for any other name, without the script, or
    // when its answer is not such a file, and nothing is cached then.
    static std::optional<Font> designedFont(const QString& name, double weight, double size);
    static constexpr std::size_t designedFontLimit = 36;
    // A font from a script's answer: the Base64 text (strictly, nothing skipped) of a
    // TrueType file of at most 4 MiB that FreeType opens with all of its tables; a face
    // of its own, known only to the fonts made from it.
    static std::optional<Font> loadDesignedFont(const QString& base64, double size);
    // Whether a text node is drawn by story lines at all (font, layout, fill).
    static bool qualifies(const QJsonObject& node);
    // The plan of a (prepared) text node when it qualifies, else nothing.
    static std::optional<QJsonObject> frame(const QJsonObject& node);
    // The story's plan request: one entry per frame, reduced to the keys that can change
    // the lines.
    static QJsonArray request(const QJsonObject& node);
    // The 256-bit digest (BLAKE2b) of the request's canonical form: its cache key.
    static QByteArray requestKey(const QJsonObject& node);

    // Draws a plan in the frame's space (origin top-left, y down) and/or adds its outlines
    // to a path.
    static void draw(const QJsonObject& plan, const QJsonObject& node, Drawing* drawing, QPainterPath* collect);
    // The node's plan drawn when it has one, with the drawing prepared once per cached
    // plan; false when it has none (our own layout draws it then).
    static bool drawFrame(const QJsonObject& node, Drawing& drawing);
    // The plan's outlines and rules as path elements in the frame's space (y down),
    // quadratic curves kept quadratic.
    static VectorPath::Elements outlineElements(const QJsonObject& plan, const QJsonObject& node);
    // The plan as SVG elements, one nested svg per column; the faces of its text
    // elements are added to `faces`.
    static QString svg(const QJsonObject& plan, const QJsonObject& node, Typography::SvgFaces* faces = nullptr);
    // Throws the message for the first portable text of the document (or of one page)
    // that story lines cannot draw, so export stops before it writes a substitute.
    static void verifyPortableType(const QJsonObject& document, const QString& page = {});

    // What drawing a plan needs: its lines shaped, its outlines parsed and placed.
    struct Prepared;

private:
    struct Entry {
        std::map<qint64, QJsonObject> plans; // by frame index
        std::map<qint64, std::shared_ptr<const Prepared>> prepared; // made on first drawing
        bool late = false; // planned off this thread; no plans yet
    };
    // The cache entry of the node's story (asking the script on a miss), the node's frame
    // index in it and its key.
    struct Found {
        Entry* entry = nullptr;
        qint64 index = 0;
        QByteArray key;
    };
    Found entry(const QJsonObject& node);
    // Takes what the process knows of a late story into the entry: false when it knows
    // nothing of it.
    static bool adoptLate(Entry& entry, const QByteArray& key);
    // A late story's plans, made by an engine of its own on the calling thread, which may
    // run for `limit` seconds unless `closing` turns true first.
    static std::optional<QJsonArray> planLate(const QString& script, const QJsonArray& request, double limit,
                                              const std::atomic<bool>& closing);
    std::optional<QJsonValue> invoke(const char* function, const JSValueRef* arguments, std::size_t count);

    std::unique_ptr<ScriptContext> m_js;
    JSObjectRef m_namespace = nullptr; // protected while the context lives
    std::size_t m_calls = 0;
    std::shared_ptr<const QString> m_script; // what a late plan is made with
    double m_lateLimit = lateTimeLimit;
    bool m_stopped = false; // the last call reached the time limit
    // Least recently used last; keys are digests of the requests.
    std::list<std::pair<QByteArray, Entry>> m_cache;
    std::map<QByteArray, std::list<std::pair<QByteArray, Entry>>::iterator> m_index;
};

} // namespace brevant
