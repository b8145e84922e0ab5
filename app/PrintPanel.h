#pragma once

#include "output/PrintJob.h"

namespace brevant {

// The system's print panel: the print dialog over the window, with a preview, which sends
// the chosen pages to the printer or into a file.
PrintPanel systemPrintPanel();

} // namespace brevant
