#include "fast_zap/fast_zap_extension.h"

#include <SDL3/SDL.h>
#include <SDL3/SDL_opengl.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "app/fonts.h"
#include "app/shown_stream.h"
#include "ui/overlay.h"

namespace {

// The preview beside the list never takes a click or the focus from it.
constexpr ImGuiWindowFlags kPreviewFlags = ondrix::kOverlayBadgeFlags | ImGuiWindowFlags_NoInputs;
// As wide as the texture's logical size where there is room beside the list,
// narrower where there is less, left out below the minimum.
constexpr float kPreviewWidth = static_cast<float>(ondrix::kListPreviewWidth);
constexpr float kPreviewAspect = kPreviewWidth / static_cast<float>(ondrix::kListPreviewHeight);
constexpr float kPreviewMinWidth = 160.0f;
constexpr float kPreviewGap = 12.0f;  // between the list and the preview
constexpr float kPreviewBorder = 1.0f;

// Shown only while the cursor is on another channel than the playing one.
bool previewShown(const App& app, const OverlayPlace& place, unsigned texture) {
  return texture != 0 && place.listShown && app.showList && isChannelIndex(app, app.selected) &&
         app.selected != app.current;
}

// The cursor's channel beside the list, on the side with room for the whole
// picture (the right one first), else on the roomier side at the width that
// fits there; top aligned with the list, kept on the display.
void drawListPreview(const App& app, const OverlayPlace& place, unsigned texture) {
  const float margin = ondrix::kOverlayMargin;
  const ImGuiStyle& style = ImGui::GetStyle();
  const float chromeWidth = 2.0f * (style.WindowPadding.x + kPreviewBorder);
  const float roomRight = place.width - margin - (place.listMaxX + kPreviewGap) - chromeWidth;
  const float roomLeft = (place.listMinX - kPreviewGap) - margin - chromeWidth;
  const bool right = roomRight >= kPreviewWidth || roomRight >= roomLeft;
  const float width = std::min(kPreviewWidth, right ? roomRight : roomLeft);
  if (width < kPreviewMinWidth) return;
  const ImVec2 picture(width, width / kPreviewAspect);

  ImFont* font = ImGui::GetFont();
  const std::string& name = app.channels[static_cast<std::size_t>(app.selected)].name;
  const char* begin = name.data();
  const char* end = begin + name.size();
  const float textSize = ondrix::kOverlayRowTextSize;
  const float nameHeight = font->CalcTextSizeA(textSize, FLT_MAX, 0.0f, begin, end).y;
  const float height = picture.y + 2.0f * (kPreviewBorder + style.WindowPadding.y) + style.ItemSpacing.y + nameHeight;
  const float top = std::max(margin, std::min(place.listMinY, place.height - margin - height));
  ImGui::SetNextWindowPos(ImVec2(right ? place.listMaxX + kPreviewGap : place.listMinX - kPreviewGap, top),
                          ImGuiCond_Always, ImVec2(right ? 0.0f : 1.0f, 0.0f));
  ImGui::SetNextWindowBgAlpha(0.92f);
  ImGui::Begin("##preview", nullptr, kPreviewFlags);
  ImGui::PushStyleVar(ImGuiStyleVar_ImageBorderSize, kPreviewBorder);
  ImGui::PushStyleColor(ImGuiCol_Border, ondrix::kOverlayRowColour);
  ImGui::Image(ImTextureRef(static_cast<ImTextureID>(texture)), picture);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  // The name in a row's look, cut off at the picture's width.
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float nameWidth = picture.x + 2.0f * kPreviewBorder;
  ImGui::Dummy(ImVec2(nameWidth, nameHeight));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PushClipRect(p, ImVec2(p.x + nameWidth, p.y + nameHeight), true);
  dl->AddText(font, textSize, p, ondrix::kOverlayRowColour, begin, end);
  dl->PopClipRect();
  ImGui::End();
}

}  // namespace

std::span<const ondrix::CoreOption> FastZapExtension::coreOptions() const { return ondrix::kJoinOptions; }

// With taps, the list comes before the window: the first channel's tap
// then connects and waits for its key frame while the window, GL and the
// player start, and the first load plays from it.
bool FastZapExtension::wantsListBeforeWindow(const App& app) const { return app.options.fastZapTaps != 0; }

void FastZapExtension::listBeforeWindow(Host& host, int first) {
  makeTaps(host.app);
  if (!isChannelIndex(host.app, first)) return;
  firstAddress_ = host.app.channels[static_cast<std::size_t>(first)].url;
  taps->follow({firstAddress_});
}

void FastZapExtension::makeTaps(const App& app) {
  const int tapCount = app.options.fastZapTaps;
  taps = std::make_unique<ondrix::StreamTaps>(tapCount < 0 ? ondrix::kDefaultTapCount : tapCount,
                                              app.options.fastZapBudget * 1e6);
  // The streams' own now and next are shown with the TV keys' overlay.
  if (app.options.tvKeys) taps->readServiceInformation();
}

void FastZapExtension::start(Host& host) {
  if (host.app.options.fastZapTaps != 0) {
    if (!taps) makeTaps(host.app);
    taps->serveOn(host.app.player);
    // The first load comes next. Where the first channel's tap is still
    // waiting for the stream's tables (a busy machine, a slow server), that
    // load would open a second connection to the same stream: it waits for
    // them as a standby would, and for nothing where the tap failed or the
    // stream is not one it serves.
    if (!firstAddress_.empty()) taps->awaitOpened(firstAddress_, ondrix::kTapOpeningSeconds);
    if (host.app.options.tvKeys) {
      streamGuide = std::make_unique<ondrix::StreamGuideFeed>();
      // The programme times' en dash; --epg's guide adds it itself.
      if (host.app.options.epg.empty()) ondrix::addGuideGlyphs();
    }
  }
  // Its cores' progress is told, never asked for in a frame (Player).
  host.app.player.watchProgress();
  standbys = std::make_unique<ondrix::StandbyPool>();
  standbys->setSource(taps.get());
  host.shown.setStandbys(standbys.get());
  host.shown.setSource(taps.get());
}

// A minimised or hidden window shows nothing, so its standbys would fetch and
// decode for nobody; the shown stream goes on as without fast zapping, and
// the standbys open again (about a GOP later ready) when the window returns.
void FastZapExtension::event(Host& host, const SDL_Event& event) {
  switch (event.type) {
    case SDL_EVENT_WINDOW_MINIMIZED:
    case SDL_EVENT_WINDOW_HIDDEN:
      standbys->setSuspended(true, host.app.clock());
      if (taps) taps->setSuspended(true);
      break;
    case SDL_EVENT_WINDOW_RESTORED:
    case SDL_EVENT_WINDOW_SHOWN:
      standbys->setSuspended(false, host.app.clock());
      if (taps) taps->setSuspended(false);
      break;
    default:
      break;
  }
}

void FastZapExtension::frame(Host& host, double now) {
  const ZapOutlook outlook = keepStandbysFollowing(host.app, host.shown, *standbys, cursorDwell, now);
  // Like the standbys, the taps wait while the shown player loads afresh:
  // its connection comes first. Until the standbys may open (the sound
  // output), they wait with them, so a standby that opens on its own
  // connection then still finds no tap of its channel.
  if (taps && !host.shown.loadingAfresh() && !standbys->waitingForShownSound()) followWithTaps(host.app, outlook);
  if (streamGuide) streamGuide->update(host.app, *taps);
  previewListCursor(host.app);
  // Drawn before the shown video, which covers their corner.
  standbys->drawHidden();
  defaultFramebuffer_.bind();
}

void FastZapExtension::overlay(Host& host, OverlayPlace& place) {
  const unsigned texture = standbys->previewDrawn() ? preview.texture() : 0u;
  if (previewShown(host.app, place, texture)) drawListPreview(host.app, place, texture);
}

// The players' render contexts need the GL context still current.
void FastZapExtension::shutdown(Host&) {
  standbys->shutdown();
  preview.reset();
}

// A channel a standby plays on a connection of its own gets no tap: a second
// connection to the same stream would only double what the server sends
// (and many servers allow few). Planned again only when what it depends on
// changed.
void FastZapExtension::followWithTaps(const App& app, const ZapOutlook& outlook) {
  std::vector<std::string> own = standbys->ownConnections();
  std::vector<int> likely = likelyChannels(app);
  if (outlook == tapOutlook_ && app.channels.size() == tapChannels_ && own == tapOwnConnections_ &&
      likely == tapLikely_)
    return;
  std::vector<std::string> wanted = planTaps(app.channels, outlook, likely);
  std::erase_if(wanted, [&](const std::string& address) {
    return std::find(own.begin(), own.end(), address) != own.end();
  });
  taps->follow(wanted);
  tapOutlook_ = outlook;
  tapChannels_ = app.channels.size();
  tapOwnConnections_ = std::move(own);
  tapLikely_ = std::move(likely);
}

// While the list shows, the standby of the cursor's channel draws into the
// preview's texture (at the display's pixel density, as the overlay is drawn)
// instead of its hidden corner; with the list closed it draws there again.
void FastZapExtension::previewListCursor(const App& app) {
  const float density = SDL_GetWindowPixelDensity(app.window);
  const int width = static_cast<int>(std::lround(ondrix::kListPreviewWidth * density));
  const int height = static_cast<int>(std::lround(ondrix::kListPreviewHeight * density));
  const bool cursorValid = isChannelIndex(app, app.selected);
  if (!app.showList || !cursorValid || !preview.fit(width, height)) {
    standbys->setPreview("", 0, 0, 0);
    return;
  }
  standbys->setPreview(app.channels[static_cast<std::size_t>(app.selected)].url, preview.framebuffer(), width, height);
}
