#include "tv_keys/signal_extension.h"

#include <imgui.h>

#include <string>

#include "ui/overlay.h"

namespace {

constexpr const char* kNoSignal = "No signal";
constexpr const char* kTuning = "Tuning";
constexpr float kCardTitleSize = 48.0f;
constexpr float kCardReasonSize = 28.0f;
constexpr float kTuningSize = 28.0f;
// Over the picture: never a click or the focus taken from the list.
constexpr ImGuiWindowFlags kMarkFlags = ondrix::kOverlayBadgeFlags | ImGuiWindowFlags_NoInputs;

std::string shownAddress(const App& app) {
  return isChannelIndex(app, app.current) ? app.channels[static_cast<std::size_t>(app.current)].url : std::string();
}

// In the middle of the picture; above the list while it is open.
void placeMark(const OverlayPlace& place) {
  if (place.listShown)
    ImGui::SetNextWindowPos(ImVec2(0.5f * place.width, place.listMinY - ondrix::kOverlayGap), ImGuiCond_Always,
                            ImVec2(0.5f, 1.0f));
  else
    ImGui::SetNextWindowPos(ImVec2(0.5f * place.width, 0.5f * place.height), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
}

void drawCard(const std::string& reason, const OverlayPlace& place) {
  placeMark(place);
  ImGui::SetNextWindowBgAlpha(0.78f);
  ImGui::Begin("##nosignal", nullptr, kMarkFlags);
  ImGui::PushFont(nullptr, kCardTitleSize);
  ImGui::TextUnformatted(kNoSignal);
  ImGui::PopFont();
  ImGui::PushFont(nullptr, kCardReasonSize);
  ImGui::TextDisabled("%s", reason.c_str());
  ImGui::PopFont();
  ImGui::End();
}

void drawTuning(const OverlayPlace& place) {
  placeMark(place);
  ImGui::SetNextWindowBgAlpha(0.62f);
  ImGui::Begin("##tuning", nullptr, kMarkFlags);
  ImGui::PushFont(nullptr, kTuningSize);
  ImGui::TextUnformatted(kTuning);
  ImGui::PopFont();
  ImGui::End();
}

}  // namespace

// The reasons need mpv's messages about each load of the shown core.
void SignalExtension::start(Host& host) { host.app.player.watchLoads(); }

void SignalExtension::follow(App& app) {
  ondrix::followSignal(watch, isChannelIndex(app, app.current), shownAddress(app), app.player.streamEnd(),
                       app.player.played());
}

// Before the shown core starts a load, what ended its last one: a restart
// that follows at once in the same frame would otherwise clear it unseen.
void SignalExtension::streamComing(App& app) {
  follow(app);
  watch.joinSince = app.clock();
}

void SignalExtension::frame(Host& host, double now) {
  App& app = host.app;
  follow(app);
  app.signalLost = ondrix::signalMark(watch, isChannelIndex(app, app.current), shownAddress(app),
                                      app.player.playing.load(), app.player.played(), now) ==
                   ondrix::SignalMark::NoSignal;
}

void SignalExtension::overlay(Host& host, OverlayPlace& place) {
  const App& app = host.app;
  switch (ondrix::signalMark(watch, isChannelIndex(app, app.current), shownAddress(app), app.player.playing.load(),
                             app.player.played(), place.now)) {
    case ondrix::SignalMark::NoSignal:
      drawCard(watch.reason, place);
      break;
    case ondrix::SignalMark::Tuning:
      drawTuning(place);
      break;
    case ondrix::SignalMark::None:
      break;
  }
}
