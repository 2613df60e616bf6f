// Dear ImGui without a window or a renderer, for tests and benchmarks of the
// overlay: one context with the app's style and fonts, frames driven by hand,
// textures "uploaded" after each frame the way the OpenGL3 backend would, and
// helpers that read back what the draw lists hold.
#pragma once

#include <imgui.h>

#include <optional>
#include <string>
#include <string_view>

struct ImGuiWindow;

namespace testsupport {

class HeadlessOverlay {
 public:
  // antiAliased false draws strokes as plain quads (two vertices per side of
  // a point, thickness apart) and fills without fringes, so tests can read
  // stroke centre lines, thicknesses and exact fill outlines back.
  explicit HeadlessOverlay(float width = 1280.0f, float height = 720.0f, bool antiAliased = false);
  ~HeadlessOverlay();
  HeadlessOverlay(const HeadlessOverlay&) = delete;
  HeadlessOverlay& operator=(const HeadlessOverlay&) = delete;

  void beginFrame();
  void endFrame();
  template <typename Draw>
  void frame(Draw&& draw) {
    beginFrame();
    draw();
    endFrame();
  }

  ImGuiIO& io();
  void setDisplaySize(float width, float height);
  // Mouse input is queued and seen by the next frame.
  void moveMouse(float x, float y);
  void pressMouse(bool down);

 private:
  ImGuiContext* context_ = nullptr;
};

// The channel list's rows as the overlay draws them: their names' size and
// colour, the colour of their icons too.
inline constexpr float kRowTextSize = 22.0f;
inline constexpr ImU32 kRowColour = 0xFFF2CC8C;

// The advance width of Latin `text` at `size` pixels in the font of that
// file (a headless overlay of its own): what a window shows it as, give or
// take the few pixels its glyphs' ink is narrower.
float textWidthIn(const std::string& fontFile, const std::string& text, float size);

// The window of that name if it was drawn in the last frame, else null.
ImGuiWindow* activeWindow(const char* name);

// Where `text` was drawn on `list` with the current font at `size` in
// `colour`: the truncated pen position of its first line, or nothing when no
// run of glyph quads matches it exactly (same glyphs, spacing and colour).
std::optional<ImVec2> findText(const ImDrawList& list, std::string_view text, float size,
                               ImU32 colour);

}  // namespace testsupport
