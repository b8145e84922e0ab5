#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QtGlobal>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>

#include <cairo-pdf.h>
#include <cairo.h>
#include <librsvg/rsvg.h>

namespace brevant::bench {

// One write: its wall time (negative when it failed), the part spent finishing the file,
// and its size.
struct Result {
    double seconds = -1;
    double finishing = 0;
    qint64 bytes = 0;
};

// A cairo stream writer that only counts what it is given.
inline cairo_status_t countBytes(void* closure, const unsigned char*, unsigned int length)
{
    *static_cast<qint64*>(closure) += length;
    return CAIRO_STATUS_SUCCESS;
}

// The peer's write: the SVG text drawn by librsvg into a cairo PDF of `width` × `height`
// points, counted but not kept.
inline Result svgThroughCairo(const QByteArray& svg, double width, double height)
{
    GError* error = nullptr;
    RsvgHandle* handle =
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.constData()), gsize(svg.size()), &error);
    if (!handle) {
        g_clear_error(&error);
        return {};
    }
    QElapsedTimer timer;
    timer.start();
    qint64 bytes = 0;
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(countBytes, &bytes, width, height);
    cairo_t* cr = cairo_create(surface);
    const RsvgRectangle viewport{0, 0, width, height};
    const bool ok = rsvg_handle_render_document(handle, cr, &viewport, &error);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    const double seconds = timer.nsecsElapsed() / 1e9;
    g_object_unref(handle);
    g_clear_error(&error);
    return ok ? Result{seconds, 0, bytes} : Result{};
}

// Ours and cairo's write interleaved, in turns that change who goes first. The iteration
// time is ours; the counters give both means, the finishing time, both sizes and the ratios.
inline void againstCairo(benchmark::State& state, const std::function<Result()>& ours,
                         const std::function<Result()>& cairo)
{
    double mine = 0, theirs = 0, finishing = 0;
    qint64 myBytes = 0, theirBytes = 0;
    int turn = 0;
    for (auto _ : state) {
        Result a, b;
        if (turn++ % 2) {
            b = cairo();
            a = ours();
        } else {
            a = ours();
            b = cairo();
        }
        if (b.seconds < 0) {
            state.SkipWithError("cairo failed");
            return;
        }
        state.SetIterationTime(a.seconds);
        mine += a.seconds;
        theirs += b.seconds;
        finishing += a.finishing;
        myBytes = a.bytes;
        theirBytes = b.bytes;
    }
    const double n = double(state.iterations());
    state.counters["ours_ms"] = mine / n * 1e3;
    state.counters["finishing_ms"] = finishing / n * 1e3;
    state.counters["cairo_ms"] = theirs / n * 1e3;
    state.counters["cairo_over_ours"] = theirs / std::max(mine, 1e-9);
    state.counters["ours_kb"] = double(myBytes) / 1024;
    state.counters["cairo_kb"] = double(theirBytes) / 1024;
    state.counters["size_over_cairo"] = double(myBytes) / std::max<double>(double(theirBytes), 1);
}

} // namespace brevant::bench
