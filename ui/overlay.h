// The overlay drawn over the video each frame with Dear ImGui. Call between
// ImGui::NewFrame and ImGui::Render. A click on a channel row switches to it.
#pragma once

struct App;
struct Http;

void drawOverlay(App& app, Http& http);
