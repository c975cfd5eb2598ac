// The window's events: the keys held, the controls' keys and the mouse, a resize asked for.
#pragma once

#include "render/raster.h"

// Takes every pending SDL event into g_keys; returns true when Escape or a close
// request was among them. Where resizeTo is given, a request to resize the window sets it
// to the size asked for (the last one drained wins), each side held to the frame's limits.
bool drainEvents(FrameSize* resizeTo = nullptr);
