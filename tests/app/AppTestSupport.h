#pragma once

#include "canvas/CanvasTestSupport.h"
#include "model/ModelFixtures.h"

#include <QCoreApplication>

namespace brevant::test {

// A small document of two pages with two layers on the first.
inline const char* const kTwoPages = R"({
  "p1": {"kind": "page", "name": "Poster", "width": 200, "height": 100, "order": 0},
  "p2": {"kind": "page", "width": 300, "height": 150, "order": 1},
  "a": {"kind": "rect", "name": "Box", "page": "p1", "x": 10, "y": 10, "width": 50, "height": 40, "order": 1, "fill": "#FF0000"},
  "b": {"kind": "ellipse", "name": "Dot", "page": "p1", "x": 100, "y": 20, "width": 30, "height": 30, "order": 2}
})";

// One turn of the event loop: deferred calls run.
inline void turn()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

} // namespace brevant::test
