#include "guide/guide_extension.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <utility>

#include "app/fonts.h"
#include "ui/fit_text.h"
#include "ui/programme_text.h"

#include "guide/guide_now.h"
#include "guide/guide_source.h"

namespace {

constexpr double kToastSeconds = 6.0;
constexpr const char* kUnreadable = "Programme guide could not be read: ";
constexpr const char* kGuideHints = "I programme info    G guide (arrows move, Enter tunes)";
// With --tv-keys' timeshift, Home goes back to the programme's start.
constexpr const char* kGuideTvHints = "I programme info    G guide (arrows move, Enter tunes)    Home start over";
constexpr const char* kGridHints = "Guide:  Up/Down channel    Left/Right time    Enter tune to what is on    G/Esc close";
constexpr const char* kNoProgramme = "No programme information for this channel";

constexpr std::int64_t kGridSpan = 2 * 3600;       // seconds in view
constexpr std::int64_t kGridStep = 30 * 60;        // the time marks, and a move where a row is empty
constexpr float kGridRowHeight = 40.0f;
constexpr float kGridNameWidth = 220.0f;
constexpr float kGridTextSize = 18.0f;
constexpr float kInfoWidth = 720.0f;
constexpr float kInfoTitleSize = 28.0f;
constexpr ImU32 kGridCell = 0xC0402A1E;
constexpr ImU32 kGridCellNow = 0xE0604030;
constexpr ImU32 kGridCursor = 0xFFF2CC8C;
constexpr ImU32 kGridCursorName = 0xFFFFFFFF;
constexpr ImU32 kGridNowLine = 0xFF4CB4F2;

// A source as the toast names it: a file by its name, a URL as given, the
// end of either kept when it is long, so the toast fits the window.
constexpr std::size_t kToastNameBytes = 28;
std::string toastName(const std::string& source) {
  std::string name = source;
  if (!source.starts_with("http://")) {
    const std::size_t slash = source.find_last_of("/\\");
    if (slash != std::string::npos && slash + 1 < source.size()) name = source.substr(slash + 1);
  }
  if (name.size() <= kToastNameBytes) return name;
  std::size_t from = name.size() - (kToastNameBytes - 3);
  while (from < name.size() && (static_cast<unsigned char>(name[from]) & 0xC0) == 0x80) ++from;
  return "\u2026" + name.substr(from);
}

std::int64_t floorToStep(std::int64_t utc) { return utc - ((utc % kGridStep) + kGridStep) % kGridStep; }

std::vector<std::string> namesOf(const App& app) {
  std::vector<std::string> names;
  names.reserve(app.channels.size());
  for (const ClientChannel& channel : app.channels) names.push_back(channel.name);
  return names;
}

bool sameNames(const App& app, const std::vector<std::string>& names) {
  if (names.size() != app.channels.size()) return false;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] != app.channels[i].name) return false;
  return true;
}

}  // namespace

GuideExtension::GuideExtension(std::vector<std::string> sources, double shiftHours)
    : sources_(std::move(sources)), shiftHours_(shiftHours) {}

GuideExtension::~GuideExtension() {
  stop_ = true;
  if (loader_.joinable()) loader_.join();
}

void GuideExtension::start(Host&) {
  ondrix::addGuideGlyphs();
  loader_ = std::thread([this] {
    XmltvOptions options;
    options.shiftHours = shiftHours_;
    for (const std::string& source : sources_) {
      if (stop_) break;
      XmltvResult result = ondrix::readGuideSource(source, options, stop_);
      if (!result.report.error.empty()) {
        std::fprintf(stderr, "programme guide %s: %s\n", source.c_str(), result.report.error.c_str());
        failed_.push_back(source);
      }
      // What was read before an error is kept.
      if (!result.guide.programmes.empty() || result.report.error.empty()) loading_.push_back(std::move(result.guide));
    }
    done_.store(true, std::memory_order_release);
  });
}

void GuideExtension::takeLoaded(App& app) {
  loader_.join();
  guides_ = std::move(loading_);
  loaded_ = true;
  if (!failed_.empty()) {
    std::string names;
    for (const std::string& source : failed_) names += (names.empty() ? "" : ", ") + toastName(source);
    showToast(app, kUnreadable + names, kToastSeconds);
  }
  refill(app);
}

void GuideExtension::refill(App& app) {
  if (!sameNames(app, matchedNames_) || matches_.size() != app.channels.size()) {
    matches_ = ondrix::matchListChannels(app.channels, guides_);
    matchedNames_ = namesOf(app);
  }
  ondrix::FilledGuides filled = ondrix::fillChannelGuides(guides_, matches_, app.utcNow());
  app.guides.guide = std::move(filled.channels);
  nextChange_ = filled.nextChange;
}

void GuideExtension::frame(Host& host, double) {
  App& app = host.app;
  if (!loaded_) {
    if (done_.load(std::memory_order_acquire)) takeLoaded(app);
    return;
  }
  // A fetch may have brought another list; else only a programme's end or
  // the next one's start changes what shows.
  if (!sameNames(app, matchedNames_) || app.utcNow() >= nextChange_) refill(app);
}

std::span<const XmltvProgramme> GuideExtension::rowProgrammes(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= matches_.size() || !matches_[row]) return {};
  const GuideMatch& match = *matches_[row];
  return guides_[match.guide].programmesOf(match.channel);
}

SDL_Keycode GuideExtension::gridKey(Host& host, SDL_Keycode key) {
  App& app = host.app;
  const int rows = channelCount(app);
  const std::span<const XmltvProgramme> programmes = rowProgrammes(gridRow_);
  const std::optional<std::size_t> at = ondrix::programmeAtOrAfter(programmes, gridTime_);
  const bool onCursor = at && programmes[*at].start <= gridTime_;
  switch (key) {
    case SDLK_UP:
      if (gridRow_ > 0) --gridRow_;
      gridScroll_ = true;
      break;
    case SDLK_DOWN:
      if (gridRow_ + 1 < rows) ++gridRow_;
      gridScroll_ = true;
      break;
    case SDLK_RIGHT:
      // The next programme's start; past the last one, its end.
      if (!at)
        gridTime_ += kGridStep;
      else if (!onCursor)
        gridTime_ = programmes[*at].start;
      else
        gridTime_ = *at + 1 < programmes.size() ? programmes[*at + 1].start : ondrix::programmeEnd(programmes, *at);
      break;
    case SDLK_LEFT: {
      // The start of the last programme that starts before the one under the
      // cursor (or before the cursor, between two programmes).
      const std::int64_t before = (onCursor ? programmes[*at].start : gridTime_) - 1;
      const auto later = std::upper_bound(programmes.begin(), programmes.end(), before,
                                          [](std::int64_t t, const XmltvProgramme& p) { return t < p.start; });
      gridTime_ = later != programmes.begin() ? (later - 1)->start : gridTime_ - kGridStep;
      break;
    }
    case SDLK_RETURN:
    case SDLK_KP_ENTER: {
      const std::int64_t utc = app.utcNow();
      if (onCursor && programmes[*at].start <= utc && utc < ondrix::programmeEnd(programmes, *at)) {
        grid_ = false;
        app.selected = gridRow_;
        host.switchTo(gridRow_);
      }
      break;
    }
    case SDLK_ESCAPE:
    case SDLK_G:
      grid_ = false;
      break;
    default:
      return key;
  }
  if (gridTime_ < gridStart_) gridStart_ = floorToStep(gridTime_);
  if (gridTime_ >= gridStart_ + kGridSpan) gridStart_ = floorToStep(gridTime_) - kGridSpan + kGridStep;
  return SDLK_UNKNOWN;
}

SDL_Keycode GuideExtension::key(Host& host, SDL_Keycode key) {
  if (!loaded_) return key;
  if (grid_) return gridKey(host, key);
  if (info_ && (key == SDLK_ESCAPE || key == SDLK_I)) {
    info_ = false;
    return SDLK_UNKNOWN;
  }
  if (key == SDLK_I) {
    info_ = true;
    return SDLK_UNKNOWN;
  }
  if (key == SDLK_G) {
    info_ = false;
    grid_ = true;
    App& app = host.app;
    app.showList = false;  // the grid lists every channel itself
    gridRow_ = isChannelIndex(app, app.current) ? app.current : std::max(0, std::min(app.selected, channelCount(app) - 1));
    gridTime_ = app.utcNow();
    gridStart_ = floorToStep(gridTime_);
    gridScroll_ = true;
    return SDLK_UNKNOWN;
  }
  return key;
}

void GuideExtension::drawInfo(const App& app, const OverlayPlace& place) const {
  const ChannelGuide* guide = isChannelIndex(app, app.current) ? channelGuide(app, app.current) : nullptr;
  const float width = std::min(kInfoWidth, place.width - 2.0f * ondrix::kOverlayMargin);
  ImGui::SetNextWindowPos(ImVec2(0.5f * place.width, 0.5f * place.height), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(width, 0.0f), ImGuiCond_Always);
  ImGui::SetNextWindowBgAlpha(0.9f);
  ImGui::Begin("##programme", nullptr, ondrix::kOverlayBadgeFlags & ~ImGuiWindowFlags_AlwaysAutoResize);
  const float room = ImGui::GetContentRegionAvail().x;
  if (!guide || !guide->now) {
    ImGui::TextUnformatted(ondrix::fitWithEllipsis(kNoProgramme, room, ImGui::GetFont(), ImGui::GetFontSize()).c_str());
  } else {
    const GuideProgramme& now = *guide->now;
    ImGui::PushFont(nullptr, kInfoTitleSize);
    ImGui::PushStyleColor(ImGuiCol_Text, ondrix::kOverlayRowColour);
    ImGui::TextUnformatted(ondrix::fitWithEllipsis(now.title, room, ImGui::GetFont(), kInfoTitleSize).c_str());
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ImGui::TextDisabled("%s", ondrix::programmeSpan(now).c_str());
    if (!now.description.empty()) {
      // Wrapped to the panel, and cut short enough to stay inside the window.
      const std::string text = ondrix::boundedDescription(now.description);
      ImGui::PushTextWrapPos(0.0f);
      ImGui::TextUnformatted(text.data(), text.data() + text.size());
      ImGui::PopTextWrapPos();
    }
  }
  ImGui::End();
}

void GuideExtension::drawGrid(App& app, const OverlayPlace& place) {
  const float margin = ondrix::kOverlayMargin;
  ImGui::SetNextWindowPos(ImVec2(margin, margin), ImGuiCond_Always);
  ImGui::SetNextWindowSize(ImVec2(place.width - 2.0f * margin, place.height - 2.0f * margin - 70.0f), ImGuiCond_Always);
  ImGui::SetNextWindowBgAlpha(0.94f);
  ImGui::Begin("Guide", nullptr,
               ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoNavInputs);
  ImFont* font = ImGui::GetFont();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float left = ImGui::GetCursorScreenPos().x + kGridNameWidth;
  const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  const float perSecond = (right - left) / static_cast<float>(kGridSpan);
  const auto xOf = [&](std::int64_t utc) {
    return left + static_cast<float>(std::clamp<std::int64_t>(utc - gridStart_, 0, kGridSpan)) * perSecond;
  };
  // The time marks.
  const ImVec2 head = ImGui::GetCursorScreenPos();
  for (std::int64_t t = gridStart_; t < gridStart_ + kGridSpan; t += kGridStep) {
    const std::string mark = ondrix::localClock(t);
    dl->AddText(font, kGridTextSize, ImVec2(xOf(t) + 4.0f, head.y), ImGui::GetColorU32(ImGuiCol_TextDisabled),
                mark.c_str());
  }
  ImGui::Dummy(ImVec2(0.0f, kGridTextSize + 8.0f));

  const std::int64_t utc = app.utcNow();
  ImGui::BeginChild("##rows", ImVec2(0.0f, 0.0f), ImGuiChildFlags_None, ImGuiWindowFlags_NoNavInputs);
  ImDrawList* rows = ImGui::GetWindowDrawList();
  ImGuiListClipper clipper;
  const float pitch = kGridRowHeight + ImGui::GetStyle().ItemSpacing.y;
  clipper.Begin(channelCount(app), pitch);
  if (gridScroll_ && isChannelIndex(app, gridRow_)) clipper.IncludeItemByIndex(gridRow_);
  while (clipper.Step()) {
    for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
      const ImVec2 p = ImGui::GetCursorScreenPos();
      ImGui::Dummy(ImVec2(right - p.x, kGridRowHeight));
      const std::string name =
          ondrix::fitWithEllipsis(app.channels[row].name, kGridNameWidth - 12.0f, font, kGridTextSize);
      if (row == gridRow_)
        rows->AddRectFilled(p, ImVec2(p.x + kGridNameWidth - 6.0f, p.y + kGridRowHeight), kGridCell, 4.0f);
      rows->AddText(font, kGridTextSize, ImVec2(p.x + 6.0f, p.y + 10.0f),
                    row == gridRow_ ? kGridCursorName : ondrix::kOverlayRowColour, name.c_str());
      const std::span<const XmltvProgramme> programmes = rowProgrammes(row);
      const std::optional<std::size_t> at = ondrix::programmeAtOrAfter(programmes, gridStart_);
      for (std::size_t k = at.value_or(programmes.size()); k < programmes.size(); ++k) {
        const XmltvProgramme& programme = programmes[k];
        if (programme.start >= gridStart_ + kGridSpan) break;
        const std::int64_t end = ondrix::programmeEnd(programmes, k);
        const float x0 = xOf(programme.start) + 1.0f;
        const float x1 = xOf(end) - 1.0f;
        if (x1 <= x0) continue;
        const bool airing = programme.start <= utc && utc < end;
        const bool cursor = row == gridRow_ && programme.start <= gridTime_ && gridTime_ < end;
        rows->AddRectFilled(ImVec2(x0, p.y), ImVec2(x1, p.y + kGridRowHeight), airing ? kGridCellNow : kGridCell, 4.0f);
        if (cursor) rows->AddRect(ImVec2(x0, p.y), ImVec2(x1, p.y + kGridRowHeight), kGridCursor, 4.0f, 0, 2.0f);
        if (x1 - x0 > 24.0f) {
          const std::string title = ondrix::fitWithEllipsis(guides_[matches_[row]->guide].text(programme.title),
                                                            x1 - x0 - 12.0f, font, kGridTextSize);
          rows->PushClipRect(ImVec2(x0, p.y), ImVec2(x1, p.y + kGridRowHeight), true);
          rows->AddText(font, kGridTextSize, ImVec2(x0 + 6.0f, p.y + 10.0f), 0xFFFFFFFF, title.c_str());
          rows->PopClipRect();
        }
      }
      if (row == gridRow_ && gridScroll_) {
        ImGui::SetScrollHereY(0.5f);
        gridScroll_ = false;
      }
    }
  }
  // The time now, across the rows in view.
  if (utc >= gridStart_ && utc < gridStart_ + kGridSpan) {
    const ImVec2 top = ImGui::GetWindowPos();
    rows->AddLine(ImVec2(xOf(utc), top.y), ImVec2(xOf(utc), top.y + ImGui::GetWindowHeight()), kGridNowLine, 2.0f);
  }
  ImGui::EndChild();
  ImGui::End();
}

void GuideExtension::overlay(Host& host, OverlayPlace& place) {
  if (!loaded_) return;
  place.moreHints = grid_ ? kGridHints : host.app.options.tvKeys ? kGuideTvHints : kGuideHints;
  if (grid_) drawGrid(host.app, place);
  else if (info_) drawInfo(host.app, place);
}

void GuideExtension::shutdown(Host&) {
  stop_ = true;
  if (loader_.joinable()) loader_.join();
}
