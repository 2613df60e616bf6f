#include "ui/overlay.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/app.h"
#include "ui/audioviz.h"
#include "ui/icons.h"

namespace {

constexpr ImGuiWindowFlags kBadgeFlags = ondrix::kOverlayBadgeFlags;
constexpr ImGuiWindowFlags kBarFlags = kBadgeFlags & ~ImGuiWindowFlags_NoMove;
constexpr ImGuiWindowFlags kListFlags = ImGuiWindowFlags_NoCollapse;

constexpr ImU32 kRowColour = ondrix::kOverlayRowColour;
constexpr ImU32 kFavouriteColour = 0xFF40C8FF;  // gold
constexpr float kFavouriteStarInset = 20.0f;     // the star's centre from a row's right edge
constexpr float kRowHeight = 42.0f;
constexpr float kRowTextSize = ondrix::kOverlayRowTextSize;
constexpr float kNowPlayingSize = 36.0f;
constexpr float kToastSize = 32.0f;
constexpr float kMargin = ondrix::kOverlayMargin;
constexpr const char* kSourceLine = "IPTV   ONLINE";
constexpr const char* kOfflineSuffix = "  (offline)";
constexpr const char* kEmptyList = "Waiting for the online channels...";
constexpr const char* kNoFavourites = "No favourites - H marks the shown channel";
constexpr const char* kHints =
    "Up/Down channel    Enter list    L list    F fullscreen    M mute    Q quit";

struct Frame {
  std::string serverText;
  float w;
  float h;
  int n;
  double now;
};

bool isValidIndex(const Frame& frame, int index) { return index >= 0 && index < frame.n; }

void textUnformatted(const std::string& text) {
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
}

// Returns the panel's bottom right corner.
ImVec2 drawNowPlaying(const App& app) {
  ImGui::SetNextWindowPos(ImVec2(kMargin, kMargin), ImGuiCond_Always, ImVec2(0.0f, 0.0f));
  ImGui::SetNextWindowBgAlpha(0.62f);
  ImGui::Begin("##now", nullptr, kBadgeFlags);
  ImGui::PushFont(nullptr, kNowPlayingSize);
  textUnformatted(app.channels[app.current].name);
  ImGui::PopFont();
  ImGui::TextUnformatted(kSourceLine);
  const ImVec2 corner(ImGui::GetWindowPos().x + ImGui::GetWindowSize().x,
                      ImGui::GetWindowPos().y + ImGui::GetWindowSize().y);
  ImGui::End();
  return corner;
}

// Returns the badge's bottom left corner.
ImVec2 drawServerBadge(const App& app, const Frame& frame) {
  ImGui::SetNextWindowPos(ImVec2(frame.w - kMargin, kMargin), ImGuiCond_Always, ImVec2(1.0f, 0.0f));
  ImGui::SetNextWindowBgAlpha(0.55f);
  ImGui::Begin("##server", nullptr, kBadgeFlags);
  ImGui::TextDisabled("%s%s", frame.serverText.c_str(), app.online ? "" : kOfflineSuffix);
  const ImVec2 corner(ImGui::GetWindowPos().x, ImGui::GetWindowPos().y + ImGui::GetWindowSize().y);
  ImGui::End();
  return corner;
}

// One 42-pixel row: the selectable, then the icon and the clipped name on top.
void drawRow(App& app, const SwitchToIndex& switchTo, int i, ImDrawList* dl, ImFont* font) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float avail = ImGui::GetContentRegionAvail().x;
  char label[32];
  std::snprintf(label, sizeof label, "##row%d", i);
  if (ImGui::Selectable(label, app.selected == i, ImGuiSelectableFlags_None, ImVec2(0.0f, kRowHeight))) {
    app.selected = i;
    switchTo(i);
  }
  ondrix::drawChannelTypeIcon(dl, ImVec2(p.x + 14.0f, p.y + 21.0f), 9.0f, ondrix::ChannelIcon::Iptv,
                              kRowColour);
  // A favourite's star at the row's right end; its name stops short of it.
  float nameRight = p.x + avail - 4.0f;
  if (!app.viewer.favourites.empty() && isFavourite(app, i)) {
    ondrix::drawChannelTypeIcon(dl, ImVec2(p.x + avail - kFavouriteStarInset, p.y + 21.0f), 9.0f,
                                ondrix::ChannelIcon::Star, kFavouriteColour);
    nameRight -= 2.0f * kFavouriteStarInset;
  }
  const std::string& name = app.channels[i].name;
  const char* begin = name.data();
  const char* end = begin + name.size();
  const float textHeight = font->CalcTextSizeA(kRowTextSize, FLT_MAX, 0.0f, begin, end).y;
  dl->PushClipRect(ImVec2(p.x + 34.0f, p.y), ImVec2(nameRight, p.y + kRowHeight), true);
  dl->AddText(font, kRowTextSize, ImVec2(p.x + 34.0f, p.y + (kRowHeight - textHeight) / 2.0f), kRowColour,
              begin, end);
  dl->PopClipRect();
  if (app.selected == i && app.scrollToSelected) {
    ImGui::SetScrollHereY(0.5f);
    app.scrollToSelected = false;
  }
}

// Only the rows in view are submitted, so a frame costs the same for any list
// length. Rows have a fixed height, which lets the clipper place them exactly
// where a full loop would. A pending scroll request keeps the cursor row in
// the submitted set so that it is drawn, scrolled to and cleared this frame.
void drawRows(App& app, const SwitchToIndex& switchTo, const Frame& frame) {
  ImFont* font = ImGui::GetFont();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImGuiListClipper clipper;
  clipper.Begin(frame.n, kRowHeight + ImGui::GetStyle().ItemSpacing.y);
  if (app.scrollToSelected && isValidIndex(frame, app.selected)) clipper.IncludeItemByIndex(app.selected);
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) drawRow(app, switchTo, i, dl, font);
  }
}

// Favourites only (--tv-keys): the rows of the favourites, in list order.
void drawFavouriteRows(App& app, const SwitchToIndex& switchTo, const Frame& frame) {
  const std::vector<int> rows = favouriteRows(app);
  if (rows.empty()) {
    ImGui::TextDisabled("%s", kNoFavourites);
    return;
  }
  ImFont* font = ImGui::GetFont();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(rows.size()), kRowHeight + ImGui::GetStyle().ItemSpacing.y);
  if (app.scrollToSelected && isValidIndex(frame, app.selected)) {
    const auto row = std::find(rows.begin(), rows.end(), app.selected);
    if (row != rows.end()) clipper.IncludeItemByIndex(static_cast<int>(row - rows.begin()));
  }
  while (clipper.Step()) {
    for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r)
      drawRow(app, switchTo, rows[static_cast<std::size_t>(r)], dl, font);
  }
}

// Where a window lies on the display.
struct Panel {
  ImVec2 min;
  ImVec2 max;
};

// Returns where the list lies this frame (the viewer may have moved it).
Panel drawChannelList(App& app, const SwitchToIndex& switchTo, const Frame& frame) {
  ImGui::SetNextWindowSize(ImVec2(480.0f, 0.6f * frame.h), ImGuiCond_Appearing);
  ImGui::SetNextWindowPos(ImVec2(0.5f * frame.w, 0.5f * frame.h), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowBgAlpha(0.92f);
  if (ImGui::Begin("Channels", &app.showList, kListFlags)) {
    if (frame.n == 0) ImGui::TextDisabled("%s", kEmptyList);
    if (frame.n > 0 && app.viewer.favouritesOnly)
      drawFavouriteRows(app, switchTo, frame);
    else if (frame.n > 0)
      drawRows(app, switchTo, frame);
  }
  const ImVec2 pos = ImGui::GetWindowPos();
  const ImVec2 size = ImGui::GetWindowSize();
  ImGui::End();
  return Panel{pos, ImVec2(pos.x + size.x, pos.y + size.y)};
}

void drawToast(const App& app, const Frame& frame) {
  ImGui::SetNextWindowPos(ImVec2(0.5f * frame.w, frame.h - 120.0f), ImGuiCond_Always, ImVec2(0.5f, 1.0f));
  ImGui::SetNextWindowBgAlpha(0.78f);
  ImGui::Begin("##toast", nullptr, kBarFlags);
  ImGui::PushFont(nullptr, kToastSize);
  textUnformatted(app.toast);
  ImGui::PopFont();
  ImGui::End();
}

// The extensions' badges, side by side at the top centre; none takes input.
void drawTopBadges(const OverlayPlace& place) {
  if (place.topBadges.empty()) return;
  const float padding = ImGui::GetStyle().WindowPadding.x;
  ImFont* font = ImGui::GetFont();
  std::vector<float> widths;
  float total = 0.0f;
  for (const TopBadge& badge : place.topBadges) {
    const char* begin = badge.text.data();
    const float text = std::ceil(font->CalcTextSizeA(badge.textSize, FLT_MAX, 0.0f, begin, begin + badge.text.size()).x);
    widths.push_back(text + 2.0f * padding);
    total += widths.back() + (widths.size() > 1 ? ondrix::kOverlayGap : 0.0f);
  }
  ImVec2 at = topRowOrigin(place, total);
  for (std::size_t i = 0; i < place.topBadges.size(); ++i) {
    const TopBadge& badge = place.topBadges[i];
    ImGui::SetNextWindowPos(at, ImGuiCond_Always, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, badge.background);
    ImGui::PushStyleColor(ImGuiCol_Text, badge.textColour);
    ImGui::Begin(badge.id, nullptr, kBadgeFlags | ImGuiWindowFlags_NoInputs);
    ImGui::PushFont(nullptr, badge.textSize);
    textUnformatted(badge.text);
    ImGui::PopFont();
    ImGui::End();
    ImGui::PopStyleColor(2);
    at.x += widths[i] + ondrix::kOverlayGap;
  }
}

void drawHints(const char* hints, const Frame& frame) {
  ImGui::SetNextWindowPos(ImVec2(0.5f * frame.w, frame.h - 16.0f), ImGuiCond_Always, ImVec2(0.5f, 1.0f));
  ImGui::SetNextWindowBgAlpha(0.75f);
  ImGui::Begin("##hints", nullptr, kBarFlags);
  ImGui::TextDisabled("%s", hints);
  ImGui::End();
}

}  // namespace

ImVec2 topRowOrigin(const OverlayPlace& place, float width) {
  const float left = 0.5f * (place.width - width);
  const float gap = ondrix::kOverlayGap;
  const bool clearOfNowPlaying = place.nowPlayingRight <= 0.0f || left >= place.nowPlayingRight + gap;
  const bool clearOfServer = left + width <= place.serverBadgeLeft - gap;
  if (clearOfNowPlaying && clearOfServer) return ImVec2(left, kMargin);
  return ImVec2(std::max(kMargin, left), std::max(place.nowPlayingBottom, place.serverBadgeBottom) + gap);
}

void drawOverlay(App& app, const SwitchToIndex& switchTo, const std::function<void(OverlayPlace&)>& extend) {
  const ImGuiIO& io = ImGui::GetIO();
  const Frame frame{"SERVER " + app.host + ":" + std::to_string(app.port), io.DisplaySize.x,
                    io.DisplaySize.y, static_cast<int>(app.channels.size()), app.clock()};
  const bool playing = isValidIndex(frame, app.current);

  if (app.audioOnly && playing) {
    ondrix::drawAudioVisualizer(app.channels[app.current].name, "AUDIO ONLY", frame.w, frame.h, frame.now);
  }
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 12.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  OverlayPlace place;
  place.width = frame.w;
  place.height = frame.h;
  place.now = frame.now;
  if (playing) {
    const ImVec2 corner = drawNowPlaying(app);
    place.nowPlayingRight = corner.x;
    place.nowPlayingBottom = corner.y;
  }
  const ImVec2 server = drawServerBadge(app, frame);
  place.serverBadgeLeft = server.x;
  place.serverBadgeBottom = server.y;
  place.hints = kHints;
  if (app.showList) {
    const Panel list = drawChannelList(app, switchTo, frame);
    place.listShown = true;
    place.listMinX = list.min.x;
    place.listMinY = list.min.y;
    place.listMaxX = list.max.x;
    place.listMaxY = list.max.y;
  }
  if (!app.toast.empty() && app.toastUntil > frame.now) drawToast(app, frame);
  if (extend) extend(place);
  drawTopBadges(place);
  if (!place.hintsHidden) drawHints(place.hints, frame);
  ImGui::PopStyleVar(2);
}
