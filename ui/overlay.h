// The overlay drawn over the video each frame with Dear ImGui. Call between
// ImGui::NewFrame and ImGui::Render. A click on a channel row selects it and
// calls switchTo with its index; drawing itself does no I/O. Time is read
// from app.clock.
#pragma once

#include "app/app.h"

void drawOverlay(App& app, const SwitchToIndex& switchTo);
