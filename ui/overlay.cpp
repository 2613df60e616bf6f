#include "ui/overlay.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.h"
#include "ui/audioviz.h"
#include "ui/fit_text.h"
#include "ui/icons.h"
#include "ui/programme_text.h"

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
constexpr const char* kServerBadge = "##server";
constexpr const char* kNowPlayingPanel = "##now";
constexpr const char* kSourceLine = "IPTV   ONLINE";
constexpr const char* kSourceLineWithoutSignal = "IPTV";
constexpr const char* kOfflineSuffix = "  (offline)";
constexpr const char* kEmptyList = "Waiting for the online channels...";
constexpr const char* kNoFavourites = "No favourites - H marks the shown channel";
constexpr float kNumberGap = 12.0f;  // between a channel's number and its name
constexpr float kRowTitleSize = 17.0f;     // a row's programme now, after its name
constexpr float kRowTitleGap = 14.0f;      // between the name and that title
constexpr float kRowNameShareWithTitle = 0.55f;  // of the room, at most, for a name beside a title
constexpr float kProgressWidth = 360.0f;   // the now-playing panel's progress bar
constexpr float kProgressHeight = 6.0f;
constexpr const char* kNextPrefix = "Next ";
constexpr float kLeastNameWidth = 120.0f;  // what the panel keeps for a name beside a wide server badge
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

// The server badge's text, as drawServerBadge writes it (which writes it
// in place: the described run's frames build no string for it).
std::string serverBadgeText(const App& app, const Frame& frame) {
  return frame.serverText + (app.online ? "" : kOfflineSuffix);
}

// How wide the now-playing panel's name may be, so that the panel ends
// before the server badge and the badges under it (ondrix::kOverlayRightColumn).
float nowPlayingNameWidth(const App& app, const Frame& frame, float numberWidth) {
  const float padding = 2.0f * ImGui::GetStyle().WindowPadding.x;
  const float badge = ImGui::CalcTextSize(serverBadgeText(app, frame).c_str()).x + padding;
  const float right = std::max(badge, ondrix::kOverlayRightColumn);
  return std::max(kLeastNameWidth, frame.w - 2.0f * kMargin - ondrix::kOverlayGap - right - padding - numberWidth);
}

// Under the channel's name: the programme now with its times and how far it
// has run, and the one next, each fitted to the panel's room.
void drawProgrammes(const App& app, const ChannelGuide& guide, const Frame& frame) {
  const float room = nowPlayingNameWidth(app, frame, 0.0f);
  ImFont* font = ImGui::GetFont();
  const float size = ImGui::GetFontSize();
  if (guide.now) {
    const GuideProgramme& now = *guide.now;
    textUnformatted(ondrix::fitWithEllipsis(ondrix::programmeSpan(now) + "  " + now.title, room, font, size));
    if (now.stop != 0) {
      ImGui::PushStyleColor(ImGuiCol_PlotHistogram, kRowColour);
      ImGui::ProgressBar(ondrix::programmeProgress(now, app.utcNow()),
                         ImVec2(std::min(kProgressWidth, room), kProgressHeight), "");
      ImGui::PopStyleColor();
    }
  }
  if (guide.next) {
    const GuideProgramme& next = *guide.next;
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetColorU32(ImGuiCol_TextDisabled));
    textUnformatted(ondrix::fitWithEllipsis(kNextPrefix + ondrix::localClock(next.start) + " " + next.title, room,
                                            font, size));
    ImGui::PopStyleColor();
  }
}

void drawNowPlaying(const App& app, const Frame& frame) {
  const ClientChannel& channel = app.channels[app.current];
  ImGui::SetNextWindowPos(ImVec2(kMargin, kMargin), ImGuiCond_Always, ImVec2(0.0f, 0.0f));
  ImGui::SetNextWindowBgAlpha(0.62f);
  ImGui::Begin(kNowPlayingPanel, nullptr, kBadgeFlags);
  ImGui::PushFont(nullptr, kNowPlayingSize);
  float numberWidth = 0.0f;
  if (app.channelLook.numbers) {
    const std::string number = std::to_string(channel.number);
    ImGui::PushStyleColor(ImGuiCol_Text, kRowColour);
    textUnformatted(number);
    ImGui::PopStyleColor();
    numberWidth = ImGui::CalcTextSize(number.c_str()).x + kNumberGap;
    ImGui::SameLine(0.0f, kNumberGap);
  }
  if (app.channelLook.ellipsis)
    textUnformatted(ondrix::fitWithEllipsis(channel.name, nowPlayingNameWidth(app, frame, numberWidth),
                                            ImGui::GetFont(), kNowPlayingSize));
  else
    textUnformatted(channel.name);
  ImGui::PopFont();
  ImGui::TextUnformatted(app.signalLost ? kSourceLineWithoutSignal : kSourceLine);
  if (const ChannelGuide* guide = channelGuide(app, app.current)) drawProgrammes(app, *guide, frame);
  ImGui::End();
}

void drawServerBadge(const App& app, const Frame& frame) {
  ImGui::SetNextWindowPos(ImVec2(frame.w - kMargin, kMargin), ImGuiCond_Always, ImVec2(1.0f, 0.0f));
  ImGui::SetNextWindowBgAlpha(0.55f);
  ImGui::Begin(kServerBadge, nullptr, kBadgeFlags);
  ImGui::TextDisabled("%s%s", frame.serverText.c_str(), app.online ? "" : kOfflineSuffix);
  ImGui::End();
}

// How wide the number column of the rows is: the widest of the list's
// numbers; 0 without numbers.
float numberColumnWidth(const App& app, ImFont* font) {
  if (!app.channelLook.numbers || app.channels.empty()) return 0.0f;
  const auto [least, most] = std::minmax_element(
      app.channels.begin(), app.channels.end(),
      [](const ClientChannel& a, const ClientChannel& b) { return a.number < b.number; });
  float widest = 0.0f;
  for (const int number : {least->number, most->number}) {
    const std::string text = std::to_string(number);
    widest = std::max(widest, font->CalcTextSizeA(kRowTextSize, FLT_MAX, 0.0f, text.c_str()).x);
  }
  return widest;
}

// One 42-pixel row: the selectable, then the icon, the number (right-aligned
// in its column, when shown) and the clipped or shortened name on top.
void drawRow(App& app, const SwitchToIndex& switchTo, int i, ImDrawList* dl, ImFont* font, float numbers) {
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
  float nameLeft = p.x + 34.0f;
  if (numbers > 0.0f) {
    const std::string number = std::to_string(app.channels[i].number);
    const ImVec2 size = font->CalcTextSizeA(kRowTextSize, FLT_MAX, 0.0f, number.c_str());
    dl->AddText(font, kRowTextSize, ImVec2(nameLeft + numbers - size.x, p.y + (kRowHeight - size.y) / 2.0f),
                ImGui::GetColorU32(ImGuiCol_TextDisabled), number.c_str());
    nameLeft += numbers + kNumberGap;
  }
  // The programme now, where a guide has one, follows the name in smaller,
  // dimmer text; the name then keeps to its share of the row.
  const ChannelGuide* guide = channelGuide(app, i);
  const std::string* title = guide && guide->now && !guide->now->title.empty() ? &guide->now->title : nullptr;
  const float room = nameRight - nameLeft;
  const float nameRoom = title ? kRowNameShareWithTitle * room : room;
  const std::string fitted = app.channelLook.ellipsis || title
                                 ? ondrix::fitWithEllipsis(app.channels[i].name, nameRoom, font, kRowTextSize)
                                 : std::string();
  const std::string& name = app.channelLook.ellipsis || title ? fitted : app.channels[i].name;
  const char* begin = name.data();
  const char* end = begin + name.size();
  const ImVec2 nameSize = font->CalcTextSizeA(kRowTextSize, FLT_MAX, 0.0f, begin, end);
  dl->PushClipRect(ImVec2(nameLeft, p.y), ImVec2(nameRight, p.y + kRowHeight), true);
  dl->AddText(font, kRowTextSize, ImVec2(nameLeft, p.y + (kRowHeight - nameSize.y) / 2.0f), kRowColour,
              begin, end);
  const float titleLeft = nameLeft + nameSize.x + kRowTitleGap;
  if (title && titleLeft < nameRight) {
    const std::string shown = ondrix::fitWithEllipsis(*title, nameRight - titleLeft, font, kRowTitleSize);
    const float titleHeight = font->CalcTextSizeA(kRowTitleSize, FLT_MAX, 0.0f, shown.c_str()).y;
    dl->AddText(font, kRowTitleSize, ImVec2(titleLeft, p.y + (kRowHeight - titleHeight) / 2.0f),
                ImGui::GetColorU32(ImGuiCol_TextDisabled), shown.c_str());
  }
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
  const float numbers = numberColumnWidth(app, font);
  ImGuiListClipper clipper;
  clipper.Begin(frame.n, kRowHeight + ImGui::GetStyle().ItemSpacing.y);
  if (app.scrollToSelected && isValidIndex(frame, app.selected)) clipper.IncludeItemByIndex(app.selected);
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) drawRow(app, switchTo, i, dl, font, numbers);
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
  const float numbers = numberColumnWidth(app, font);
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(rows.size()), kRowHeight + ImGui::GetStyle().ItemSpacing.y);
  if (app.scrollToSelected && isValidIndex(frame, app.selected)) {
    const auto row = std::find(rows.begin(), rows.end(), app.selected);
    if (row != rows.end()) clipper.IncludeItemByIndex(static_cast<int>(row - rows.begin()));
  }
  while (clipper.Step()) {
    for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r)
      drawRow(app, switchTo, rows[static_cast<std::size_t>(r)], dl, font, numbers);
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
  // The title says which rows show. The favourites' list is a window of its
  // own to the library ("###Channels"), so O opens it afresh, centred.
  const char* title = app.viewer.favouritesOnly ? "Favourites###Channels" : "Channels";
  if (ImGui::Begin(title, &app.showList, kListFlags)) {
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
  if (app.channelLook.ellipsis)
    textUnformatted(ondrix::fitWithEllipsis(app.toast, frame.w - 2.0f * (kMargin + ImGui::GetStyle().WindowPadding.x),
                                            ImGui::GetFont(), kToastSize));
  else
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

void drawHints(const OverlayPlace& place, const Frame& frame) {
  ImGui::SetNextWindowPos(ImVec2(0.5f * frame.w, frame.h - 16.0f), ImGuiCond_Always, ImVec2(0.5f, 1.0f));
  ImGui::SetNextWindowBgAlpha(0.75f);
  ImGui::Begin("##hints", nullptr, kBarFlags);
  ImGui::TextDisabled("%s", place.hints);
  if (place.moreHints) ImGui::TextDisabled("%s", place.moreHints);
  ImGui::End();
}

}  // namespace

namespace {

// A window of the overlay as drawn this frame; null when it was not.
const ImGuiWindow* drawnWindow(const char* name) {
  // A window keeps this frame's place once it has ended.
  const ImGuiWindow* window = ImGui::FindWindowByName(name);
  return window && window->Active ? window : nullptr;
}

}  // namespace

float OverlayPlace::serverBadgeBottom() const {
  const ImGuiWindow* badge = drawnWindow(kServerBadge);
  return badge ? badge->Pos.y + badge->Size.y : 0.0f;
}

float OverlayPlace::serverBadgeLeft() const {
  const ImGuiWindow* badge = drawnWindow(kServerBadge);
  return badge ? badge->Pos.x : 0.0f;
}

float OverlayPlace::nowPlayingRight() const {
  const ImGuiWindow* panel = drawnWindow(kNowPlayingPanel);
  return panel ? panel->Pos.x + panel->Size.x : 0.0f;
}

float OverlayPlace::nowPlayingBottom() const {
  const ImGuiWindow* panel = drawnWindow(kNowPlayingPanel);
  return panel ? panel->Pos.y + panel->Size.y : 0.0f;
}

ImVec2 topRowOrigin(const OverlayPlace& place, float width) {
  const float left = 0.5f * (place.width - width);
  const float gap = ondrix::kOverlayGap;
  const float nowPlayingRight = place.nowPlayingRight();
  const bool clearOfNowPlaying = nowPlayingRight <= 0.0f || left >= nowPlayingRight + gap;
  const bool clearOfServer = left + width <= place.serverBadgeLeft() - gap;
  if (clearOfNowPlaying && clearOfServer) return ImVec2(left, kMargin);
  return ImVec2(std::max(kMargin, left), std::max(place.nowPlayingBottom(), place.serverBadgeBottom()) + gap);
}

void drawOverlay(App& app, const SwitchToIndex& switchTo, const std::function<void(OverlayPlace&)>& extend) {
  const ImGuiIO& io = ImGui::GetIO();
  const Frame frame{"SERVER " + app.server.host + ":" + std::to_string(app.server.port), io.DisplaySize.x,
                    io.DisplaySize.y, static_cast<int>(app.channels.size()), app.clock()};
  const bool playing = isValidIndex(frame, app.current);

  if (app.audioOnly && playing) {
    ondrix::drawAudioVisualizer(app.channels[app.current].name, "AUDIO ONLY", frame.w, frame.h, frame.now);
  }
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 12.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  if (playing) drawNowPlaying(app, frame);
  OverlayPlace place;
  place.width = frame.w;
  place.height = frame.h;
  place.now = frame.now;
  drawServerBadge(app, frame);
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
  if (!place.hintsHidden) drawHints(place, frame);
  ImGui::PopStyleVar(2);
}
