#include "app/extensions.h"

#include "app/keys.h"
#include "fast_zap/fast_zap_extension.h"
#include "quiet_overlay/quiet_overlay_extension.h"
#include "favourites/favourites_extension.h"
#include "guide/guide_extension.h"
#include "recording/recording_extension.h"
#include "remember/remember_extension.h"
#include "timeshift/timeshift_extension.h"
#include "tracks/tracks_extension.h"
#include "tv_keys/signal_extension.h"
#include "tv_keys/tv_keys_extension.h"

// The overlay's manners come first, as they note every key and take none;
// then the TV keys, as every key reaches them before the others; the
// shutdown runs the list backwards, so the state file takes the run's last
// state before anything else closes. The programme guide comes before the TV
// keys, as its grid takes the arrows and Enter while it is open, and names
// its keys on the hints line's second line, which theirs leaves alone.
Extensions makeExtensions(const CommandLine& options) {
  Extensions list;
  if (options.tvKeys) list.push_back(std::make_unique<QuietOverlayExtension>());
  if (!options.epg.empty()) list.push_back(std::make_unique<GuideExtension>(options.epg, options.epgShift));
  if (options.tvKeys) {
    list.push_back(std::make_unique<TvKeysExtension>());
    list.push_back(std::make_unique<FavouritesExtension>());
    list.push_back(std::make_unique<RecordingExtension>());
    list.push_back(std::make_unique<TimeshiftExtension>());
    list.push_back(std::make_unique<SignalExtension>());
  }
  // The chosen tracks come back with --remember too; A and S only with the keys.
  if (options.tvKeys || options.remember) list.push_back(std::make_unique<TracksExtension>(options.tvKeys));
  if (options.fastZap) list.push_back(std::make_unique<FastZapExtension>());
  if (options.remember) list.push_back(std::make_unique<RememberExtension>());
  return list;
}

void pressKey(const Extensions& extensions, Host& host, SDL_Keycode key) {
  for (const auto& extension : extensions) {
    if (key == SDLK_UNKNOWN) return;
    key = extension->key(host, key);
  }
  handleKey(host.app, key, host.switchTo);
}
