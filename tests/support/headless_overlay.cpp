/*
 * Sets up a context and lets a test drive frames by hand, then read back what was drawn from the
 * library's own windows and vertex buffers. Input goes into the library's queue between frames,
 * beginFrame takes it in, and endFrame closes the draw data and answers its texture requests. The
 * methods and the free helpers reach the library's current context rather than context_, so they
 * count on an overlay being alive and its context being the current one.
 */
#include "support/headless_overlay.h"

#include <imgui_internal.h>

#include <cfloat>
#include <cmath>
#include <filesystem>
#include <string>

#include "app/fonts.h"
#include "support/paths.h"

namespace testsupport {
namespace {

// The app's fonts: Noto Sans at 22 pixels with Noto Sans Thai merged into
// it, as ondrix::addFonts builds them; the library's own font at the same
// default size when the build tree has none.
void addFonts(ImGuiIO& io) {
  const std::string fonts = buildDir() + "/fonts/";
  if (std::filesystem::exists(fonts + "NotoSans-Regular.ttf")) {
    ondrix::addFonts(*io.Fonts, {fonts + "NotoSans-Regular.ttf", fonts + "NotoSansThai-Regular.ttf"});
    return;
  }
  constexpr float kSize = 22.0f;
  ImFontConfig config;
  config.SizePixels = kSize;
  io.Fonts->AddFontDefault(&config);
}

}  // namespace

HeadlessOverlay::HeadlessOverlay(float width, float height, bool antiAliased) {
  IMGUI_CHECKVERSION();
  context_ = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  // Null file names keep settings and logs off the disk, so one run's window positions cannot leak
  // into the next.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.DisplaySize = ImVec2(width, height);
  // A fixed step makes animation and input timing independent of the machine's speed.
  io.DeltaTime = 1.0f / 60.0f;
  // With RendererHasTextures the font atlas fills glyphs in on demand and asks for texture
  // uploads, which endFrame has to answer.
  io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures | ImGuiBackendFlags_RendererHasVtxOffset;
  // The start-up style of the app.
  ImGuiStyle& style = ImGui::GetStyle();
  style.Colors[ImGuiCol_HeaderHovered] = ImVec4(0.0f, 0.0f, 0.0f, 0.0f);
  style.WindowPadding = ImVec2(18.0f, 14.0f);
  style.AntiAliasedLines = antiAliased;
  style.AntiAliasedLinesUseTex = antiAliased;
  style.AntiAliasedFill = antiAliased;
  addFonts(io);
}

HeadlessOverlay::~HeadlessOverlay() { ImGui::DestroyContext(context_); }

ImGuiIO& HeadlessOverlay::io() { return ImGui::GetIO(); }

void HeadlessOverlay::setDisplaySize(float width, float height) { io().DisplaySize = ImVec2(width, height); }

void HeadlessOverlay::moveMouse(float x, float y) { io().AddMousePosEvent(x, y); }

void HeadlessOverlay::pressMouse(bool down) { io().AddMouseButtonEvent(ImGuiMouseButton_Left, down); }

void HeadlessOverlay::beginFrame() { ImGui::NewFrame(); }

// Plays the renderer's part: every texture the frame asks for is "uploaded".
void HeadlessOverlay::endFrame() {
  ImGui::Render();
  ImDrawData* data = ImGui::GetDrawData();
  if (data->Textures == nullptr) return;
  for (ImTextureData* texture : *data->Textures) {
    if (texture->Status == ImTextureStatus_WantCreate || texture->Status == ImTextureStatus_WantUpdates) {
      // The id stands for no real texture; it just has to differ from ImTextureID_Invalid for the
      // texture to count as uploaded.
      texture->SetTexID(static_cast<ImTextureID>(1));
      texture->SetStatus(ImTextureStatus_OK);
    } else if (texture->Status == ImTextureStatus_WantDestroy && texture->UnusedFrames > 0) {
      // Waiting for an unused frame keeps a texture alive while draw data may still refer to it.
      texture->SetTexID(ImTextureID_Invalid);
      texture->SetStatus(ImTextureStatus_Destroyed);
    }
  }
}

ImGuiWindow* activeWindow(const char* name) {
  // The library remembers windows from earlier frames, so finding the name is not enough: Active
  // tells whether it was drawn.
  ImGuiWindow* window = ImGui::FindWindowByName(name);
  return window != nullptr && window->Active ? window : nullptr;
}

std::optional<ImVec2> findText(const ImDrawList& list, std::string_view text, float size, ImU32 colour) {
  // Draw the text once at the origin on a scratch list: its quads are the
  // pattern to look for, with positions relative to the first vertex.
  ImDrawList reference(ImGui::GetDrawListSharedData());
  reference._ResetForNewFrame();
  // AddText drops glyphs outside the clip rectangle, so the scratch list needs one that no text
  // leaves.
  reference.PushClipRect(ImVec2(-1e7f, -1e7f), ImVec2(1e7f, 1e7f));
  reference.AddText(ImGui::GetFont(), size, ImVec2(0.0f, 0.0f), colour, text.data(), text.data() + text.size());
  const ImVector<ImDrawVert>& pattern = reference.VtxBuffer;
  const ImVector<ImDrawVert>& vertices = list.VtxBuffer;
  // Empty text or spaces alone make no quads, and an empty pattern would match anywhere.
  if (pattern.Size == 0) return std::nullopt;
  // Other shapes may put any number of vertices before the text, so the search moves one vertex at
  // a time. If the pattern begins at x 1 and a candidate at x 41, the shift is 40, and the
  // remaining vertices must agree with it.
  for (int start = 0; start + pattern.Size <= vertices.Size; ++start) {
    const ImVec2 shift(vertices[start].pos.x - pattern[0].pos.x, vertices[start].pos.y - pattern[0].pos.y);
    bool same = true;
    for (int j = 0; j < pattern.Size && same; ++j) {
      const ImDrawVert& got = vertices[start + j];
      const ImDrawVert& want = pattern[j];
      same = got.col == want.col && got.uv.x == want.uv.x && got.uv.y == want.uv.y &&
             std::fabs(got.pos.x - (want.pos.x + shift.x)) < 1e-3f &&
             std::fabs(got.pos.y - (want.pos.y + shift.y)) < 1e-3f;
    }
    if (same) return shift;
  }
  return std::nullopt;
}

float textWidthIn(const std::string& fontFile, const std::string& text, float size) {
  HeadlessOverlay overlay;
  static const ImWchar kLatin[] = {0x0020, 0x00FF, 0};
  // The font has to join the atlas before the frame that measures with it.
  ImFont* font = overlay.io().Fonts->AddFontFromFileTTF(fontFile.c_str(), 22.0f, nullptr, kLatin);
  float width = 0.0f;
  overlay.frame([&] { width = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.c_str()).x; });
  return width;
}

}  // namespace testsupport
