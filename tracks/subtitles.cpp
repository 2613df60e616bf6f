/*
 * Steps the shown channel through its subtitle tracks and an off state, restores that choice after
 * a load, and hunts for the page of a teletext track. cycleSubtitles stores the choice in
 * app.viewer.subtitleTracks and keepSubtitleChoice reads it back. Both feed the single search held
 * in Teletext: choosing a teletext track by key starts it afresh, and later keepSubtitleChoice
 * calls advance it by one look at a time. The functions in namespace ondrix work only on their
 * arguments and never touch the player.
 */
#include "tracks/subtitles.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace {

constexpr std::size_t kPageCount = std::size(ondrix::kTeletextSubtitlePages);

// The index is used unchecked, so callers test isChannelIndex first.
int currentNumber(const App& app) { return app.channels[static_cast<std::size_t>(app.current)].number; }

bool isTeletext(const ondrix::Track& track) { return track.codec == ondrix::kTeletextCodec; }

int pageOf(const TeletextSearch& search) { return ondrix::kTeletextSubtitlePages[search.page % kPageCount]; }

// A new search for the channel's teletext track, from the page found for the
// channel earlier in the run, if any, or from the first of the usual pages.
void startTeletextSearch(App& app, Teletext& teletext, int number, std::int64_t track) {
  TeletextSearch search;
  search.channel = number;
  search.track = track;
  search.since = app.clock();
  // Remembered pages come from pageOf, so the lookup finds them in the list; starting as found
  // skips the dwell.
  if (const auto known = teletext.pages.find(number); known != teletext.pages.end()) {
    const auto* page = std::find(std::begin(ondrix::kTeletextSubtitlePages), std::end(ondrix::kTeletextSubtitlePages),
                                 known->second);
    search.page = static_cast<std::size_t>(page - std::begin(ondrix::kTeletextSubtitlePages));
    search.found = true;
  }
  teletext.search = search;
  app.player.setTeletextPage(pageOf(search));
}

// The search for the page of the current channel's teletext track, one look
// per poll. A load in between gives the core its default page back, which
// brings the page being tried back too.
void followTeletextPage(App& app, Teletext& teletext, int number, std::int64_t track) {
  TeletextSearch& search = teletext.search;
  // There is one search slot, so another channel or track replaces the search under way; pages
  // already found stay in teletext.pages.
  if (search.channel != number || search.track != track) {
    startTeletextSearch(app, teletext, number, track);
    return;
  }
  // Tested before found, so that a finished search also gets its page back after a load. Resetting
  // since gives the page a full dwell from now.
  if (app.player.teletextPage() != pageOf(search)) {
    search.since = app.clock();
    app.player.setTeletextPage(pageOf(search));
    return;
  }
  if (search.found) return;
  if (const std::optional<int> next = ondrix::stepTeletextSearch(search, app.player.subtitleShown(), app.clock()))
    app.player.setTeletextPage(*next);
  // An already finished search has returned above, so the page is stored once, on the look that
  // found it.
  if (search.found) teletext.pages[number] = pageOf(search);
}

bool show(App& app, const ondrix::Track* track) {
  return track ? app.player.selectSubtitleTrack(track->id) : app.player.hideSubtitles();
}

}  // namespace

namespace ondrix {

// With three tracks the presses go 0, 1, 2, off, then 0 again. An empty list would also give 0,
// which indexes nothing, so cycleSubtitles returns before asking.
std::optional<std::size_t> nextSubtitleChoice(const std::vector<Track>& tracks) {
  const auto selected = std::find_if(tracks.begin(), tracks.end(), [](const Track& t) { return t.selected; });
  if (selected == tracks.end()) return 0;
  const auto next = static_cast<std::size_t>(selected - tracks.begin()) + 1;
  if (next == tracks.size()) return std::nullopt;
  return next;
}

std::string trackLabel(const char* kind, const std::vector<Track>& tracks, std::size_t index) {
  std::string label = std::string(kind) + " " + std::to_string(index + 1) + "/" + std::to_string(tracks.size());
  const Track& track = tracks[index];
  const std::string& name = track.lang.empty() ? track.title : track.lang;
  if (!name.empty()) label += ": " + name;
  return label;
}

std::string subtitleLabel(const std::vector<Track>& tracks, std::optional<std::size_t> choice) {
  if (tracks.empty()) return "No subtitles";
  if (!choice) return "Subtitles off";
  return trackLabel("Subtitles", tracks, *choice);
}

// For a page set at 10.0, a look at 11.9 changes nothing and one at 12.0 moves on; from index 2,
// (2 + 1) % 3 returns to 0.
std::optional<int> stepTeletextSearch(TeletextSearch& search, bool shown, double now) {
  if (search.found) return std::nullopt;
  if (shown) {
    search.found = true;
    return std::nullopt;
  }
  if (now - search.since < kTeletextPageDwell) return std::nullopt;
  search.page = (search.page + 1) % kPageCount;
  search.since = now;
  return kTeletextSubtitlePages[search.page];
}

}  // namespace ondrix

void cycleSubtitles(App& app, Teletext& teletext) {
  if (!isChannelIndex(app, app.current)) return;
  const std::vector<ondrix::Track> tracks = app.player.subtitleTracks();
  if (tracks.empty()) {
    showToast(app, ondrix::subtitleLabel(tracks, std::nullopt), ondrix::kSubtitleToastSeconds);
    return;
  }
  const std::optional<std::size_t> choice = ondrix::nextSubtitleChoice(tracks);
  const ondrix::Track* track = choice ? &tracks[*choice] : nullptr;
  if (!show(app, track)) return;
  const int number = currentNumber(app);
  // Off is stored as a value of its own, because a missing entry means no choice was made and
  // leaves mpv's pick alone.
  app.viewer.subtitleTracks[number] = track ? track->id : kSubtitlesOff;
  if (track && isTeletext(*track)) startTeletextSearch(app, teletext, number, track->id);
  showToast(app, ondrix::subtitleLabel(tracks, choice), ondrix::kSubtitleToastSeconds);
}

void keepSubtitleChoice(App& app, Teletext& teletext) {
  if (!isChannelIndex(app, app.current)) return;
  const int number = currentNumber(app);
  const auto choice = app.viewer.subtitleTracks.find(number);
  if (choice == app.viewer.subtitleTracks.end()) return;
  const std::vector<ondrix::Track> tracks = app.player.subtitleTracks();
  const auto selected = std::find_if(tracks.begin(), tracks.end(), [](const auto& t) { return t.selected; });
  if (choice->second == kSubtitlesOff) {
    if (selected != tracks.end()) app.player.hideSubtitles();
    return;
  }
  const ondrix::Track* chosen = ondrix::trackWithId(tracks, choice->second);
  // A stream that no longer carries the track keeps what mpv chose.
  if (!chosen) return;
  if (!chosen->selected) app.player.selectSubtitleTrack(chosen->id);
  // Runs even when the track is already selected, because the search needs a look on each call.
  if (isTeletext(*chosen)) followTeletextPage(app, teletext, number, chosen->id);
}
