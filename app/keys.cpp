/*
 * Turns a key press into a change of App, with handleKey choosing the action by key code. Whether
 * the channel list is open decides what several keys mean: up and down move the cursor
 * app.selected in an open list but change the channel when it is closed, and Escape closes the
 * list before a further press quits. Channel changes go through the caller's switchTo; app.current
 * is only read here.
 */
#include "app/keys.h"

#include <SDL3/SDL_video.h>

#include "app/app.h"

namespace {

constexpr double kMuteToastSeconds = 1.5;
constexpr double kEmptyListToastSeconds = 4.0;

int currentOrFirst(const App& app) { return app.current < 0 ? 0 : app.current; }

void openList(App& app) {
  app.showList = true;
  app.scrollToSelected = true;
  app.selected = currentOrFirst(app);
}

void toggleList(App& app) {
  if (!app.showList) {
    openList(app);
    return;
  }
  app.showList = false;
  // The cursor goes back to the playing channel so the next opening starts there.
  app.scrollToSelected = true;
  app.selected = currentOrFirst(app);
}

// The first press opens the list, the next switches to the selected row and closes it. An empty
// list is not opened here, but one opened by toggleList still closes without a switch.
void activate(App& app, const SwitchToIndex& switchTo) {
  const int count = channelCount(app);
  if (!app.showList) {
    if (count > 0) openList(app);
    return;
  }
  if (count > 0) switchTo(app.selected);
  app.showList = false;
}

void closeOrQuit(App& app) {
  if (app.showList)
    app.showList = false;
  else
    app.quit = true;
}

void toggleFullscreen(App& app) {
  app.fullscreen = !app.fullscreen;
  SDL_SetWindowFullscreen(app.window, app.fullscreen);
}

// The viewer's choice, given to the shown core; without a core nothing
// changes and the toast names the unchanged state.
void toggleMute(App& app) {
  if (app.player.setMute(!app.viewer.muted)) app.viewer.muted = !app.viewer.muted;
  showToast(app, app.viewer.muted ? "Muted" : "Sound on", kMuteToastSeconds);
}

void step(App& app, int delta, const SwitchToIndex& switchTo) {
  const int count = channelCount(app);
  if (app.showList && count > 0) {
    // Adding count keeps the remainder from going negative: with 5 channels, up from row 0 gives
    // (0 - 1 + 5) % 5 = 4.
    app.selected = (app.selected + delta + count) % count;
    app.scrollToSelected = true;
    return;
  }
  // Reached with the list open too, and keeps the modulo below from dividing by zero.
  if (count == 0) {
    showToast(app, "No online channels - is the server online?", kEmptyListToastSeconds);
    return;
  }
  if (app.current < 0) {
    // With no current channel, down starts at the first and up at the last.
    switchTo(delta > 0 ? 0 : count - 1);
    return;
  }
  switchTo((app.current + delta + count) % count);
}

}  // namespace

void handleKey(App& app, SDL_Keycode key, const SwitchToIndex& switchTo) {
  switch (key) {
    case SDLK_TAB:
    case SDLK_L:
      toggleList(app);
      break;
    case SDLK_RETURN:
    case SDLK_SPACE:
    case SDLK_KP_ENTER:
      activate(app, switchTo);
      break;
    case SDLK_ESCAPE:
    case SDLK_Q:
      closeOrQuit(app);
      break;
    case SDLK_F:
    case SDLK_F11:
      toggleFullscreen(app);
      break;
    case SDLK_M:
      toggleMute(app);
      break;
    case SDLK_UP:
      step(app, -1, switchTo);
      break;
    case SDLK_DOWN:
      step(app, +1, switchTo);
      break;
    default:
      break;
  }
}
