// The overlay drawn over the video each frame with Dear ImGui. Call between
// ImGui::NewFrame and ImGui::Render. A click on a channel row selects it and
// calls switchTo with its index; drawing itself does no I/O. Time is read
// from app.clock. With a preview, the list shows the picture of the channel
// under its cursor beside it.
#pragma once

#include <cstdint>

#include "app/app.h"

// The picture of the channel under the list's cursor (--fast-zap): a GL
// texture holding its latest frame, top row first; 0 while none is drawn.
// Shown only while the cursor is on another channel than the playing one.
struct ListPreview {
  std::uint64_t texture = 0;
};

void drawOverlay(App& app, const SwitchToIndex& switchTo, const ListPreview& preview = {});
