// Fast zapping as an extension of the run (--fast-zap): its standby cores
// (player/standby_pool.h), which follow the viewer's outlook each frame
// (fast_zap/fast_zap.h), close while the window is hidden and lend the shown
// stream's one way in (ShownStream) a take-over; and the list's preview of
// the cursor's channel (fast_zap/list_preview.h).
#pragma once

#include <SDL3/SDL_stdinc.h>

#include <memory>

#include "app/default_framebuffer.h"
#include "app/extension.h"
#include "fast_zap/fast_zap.h"
#include "fast_zap/list_preview.h"
#include "fast_zap/stream_guide.h"
#include "fast_zap/stream_taps.h"
#include "player/standby_pool.h"

class FastZapExtension : public Extension {
 public:
  std::span<const ondrix::CoreOption> coreOptions() const override;
  bool wantsListBeforeWindow(const App& app) const override;
  void listBeforeWindow(Host& host, int first) override;
  void start(Host& host) override;
  void event(Host& host, const SDL_Event& event) override;
  void frame(Host& host, double now) override;
  void overlay(Host& host, OverlayPlace& place) override;
  void shutdown(Host& host) override;

  // Declared before the pool: the cores that read from the taps go first.
  std::unique_ptr<ondrix::StreamTaps> taps;       // from the list (or start-up) to the run's end; null with --fast-zap-taps 0
  std::unique_ptr<ondrix::StandbyPool> standbys;  // from start-up to shutdown
  ondrix::PreviewTarget preview;                  // made once the list shows
  CursorDwell cursorDwell;                        // where the list's cursor rests
  // With --tv-keys and taps: fills app.guides.streamGuide from the taps.
  std::unique_ptr<ondrix::StreamGuideFeed> streamGuide;

 private:
  void makeTaps(const App& app);
  void previewListCursor(const App& app);
  void followWithTaps(const App& app, const ZapOutlook& outlook);

  // What the taps follow: planTaps again only when it changes.
  ZapOutlook tapOutlook_{-2, 0, -2, -2};
  std::size_t tapChannels_ = 0;
  std::string firstAddress_;  // the channel tapped before the window, if any
  std::vector<std::string> tapOwnConnections_;
  std::vector<int> tapLikely_;
  ondrix::DefaultFramebuffer defaultFramebuffer_;
};
