#include "app/windowed.h"

#include <SDL3/SDL.h>
#include <SDL3/SDL_opengl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl3.h>

#include <cmath>
#include <cstdio>
#include <span>

#include "app/app.h"
#include "app/channel_switch.h"
#include "fast_zap/fast_zap.h"
#include "app/fonts.h"
#include "app/keys.h"
#include "app/screenshot.h"
#include "remember/state_file.h"
#include "tracks/subtitles.h"
#include "app/timers.h"
#include "timeshift/timeshift.h"
#include "tv_keys/tv_keys.h"
#include "player/core_options.h"
#include "ui/overlay.h"

namespace {

constexpr int kWindowWidth = 1280;
constexpr int kWindowHeight = 720;
constexpr double kCannotReachToastSeconds = 6.0;

bool fail(const char* step, const char* reason) {
  std::fprintf(stderr, "%s: %s\n", step, reason);
  return false;
}

bool openWindow(App& app) {
  if (!SDL_Init(SDL_INIT_VIDEO)) return fail("SDL", SDL_GetError());
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  app.window = SDL_CreateWindow("Ondrix Client", kWindowWidth, kWindowHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE);
  if (!app.window) return fail("window", SDL_GetError());
  app.glContext = SDL_GL_CreateContext(app.window);
  if (!app.glContext) return fail("GL", SDL_GetError());
  // Vertical sync is the loop's only pacing: it never sleeps.
  SDL_GL_SetSwapInterval(1);
  return true;
}

void startOverlay(App& app) {
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;  // nothing is kept on disk between runs
  ImGuiStyle& style = ImGui::GetStyle();
  style.Colors[ImGuiCol_HeaderHovered] = ImVec4(0.0f, 0.0f, 0.0f, 0.0f);  // no hover highlight on rows
  style.WindowPadding = ImVec2(18.0f, 14.0f);
  ondrix::loadFonts();
  if (app.tv.on) ondrix::addTvGlyphs();
  ImGui_ImplSDL3_InitForOpenGL(app.window, app.glContext);
  ImGui_ImplOpenGL3_Init("#version 130");
}

// The first channel to play: with --remember the one watched last, if the
// list still has it.
int firstChannel(const WindowedRun& run) { return run.remembered ? run.remembered->startIndex(run.app) : 0; }

void startFirstChannel(WindowedRun& run, const std::string& serverUrl) {
  App& app = run.app;
  if (fetchChannels(app, run.http) && !app.channels.empty()) {
    run.switchTo(firstChannel(run));
    return;
  }
  // Also when the server answered with nothing online: the toast replaces
  // whatever the fetch reported.
  showToast(app, "Cannot reach " + serverUrl, kCannotReachToastSeconds);
}

void openListAtStart(App& app) {
  if (!app.listOpenAtStart) return;
  app.showList = true;
  app.scrollToSelected = true;
  app.selected = app.current < 0 ? 0 : app.current;
}

// A minimised or hidden window shows nothing, so its standbys would fetch and
// decode for nobody; the shown stream goes on as without fast zapping, and
// the standbys open again (about a GOP later ready) when the window returns.
void suspendStandbysWhileHidden(WindowedRun& run, const SDL_Event& event) {
  switch (event.type) {
    case SDL_EVENT_WINDOW_MINIMIZED:
    case SDL_EVENT_WINDOW_HIDDEN:
      run.standbys->setSuspended(true, run.app.clock());
      break;
    case SDL_EVENT_WINDOW_RESTORED:
    case SDL_EVENT_WINDOW_SHOWN:
      run.standbys->setSuspended(false, run.app.clock());
      break;
    default:
      break;
  }
}

// Gamepads with --tv-keys: SDL reports the ones present at start-up as added
// too, so one path opens them all, and a gamepad plugged in later works the same.
void handleGamepadEvent(WindowedRun& run, const SDL_Event& event) {
  switch (event.type) {
    case SDL_EVENT_GAMEPAD_ADDED:
      SDL_OpenGamepad(event.gdevice.which);
      break;
    case SDL_EVENT_GAMEPAD_REMOVED:
      SDL_CloseGamepad(SDL_GetGamepadFromID(event.gdevice.which));
      break;
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
      handleGamepadButton(run.app, static_cast<SDL_GamepadButton>(event.gbutton.button), run.switchTo);
      break;
    default:
      break;
  }
}

void handleEvents(WindowedRun& run) {
  App& app = run.app;
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    ImGui_ImplSDL3_ProcessEvent(&event);
    if (event.type == SDL_EVENT_QUIT)
      app.quit = true;
    else if (event.type == SDL_EVENT_KEY_DOWN && !event.key.repeat)
      handleKey(app, event.key.key, run.switchTo);
    else {
      if (app.tv.on) handleGamepadEvent(run, event);
      if (run.standbys) suspendStandbysWhileHidden(run, event);
    }
  }
}

void pollAudioOnly(App& app) {
  if (!ondrix::audioPollDue(app, app.clock())) return;
  app.lastAudioCheck = app.clock();
  // The track list is only worth asking for once the stream has opened.
  app.audioOnly = app.player.fileLoaded.load() ? app.player.audioOnly() : false;
  if (!(app.tv.on || app.remember) || !app.player.fileLoaded.load()) return;
  keepAudioChoice(app);
  keepSubtitleChoice(app);
}

void refetchWhileOffline(WindowedRun& run, double now) {
  App& app = run.app;
  if (!ondrix::refetchDue(app, now)) return;
  if (!fetchChannels(app, run.http) || app.channels.empty()) return;
  app.online = true;
  run.switchTo(app.current < 0 ? firstChannel(run) : app.current);
}

void restartIdleStream(WindowedRun& run, double now) {
  App& app = run.app;
  if (!ondrix::streamRestartDue(app, app.player.playing.load(), now)) return;
  app.lastReconnect = now;
  // No switch request and no toast: the server already plays this channel.
  run.shown.load(app.channels[static_cast<std::size_t>(app.current)].url, &run.error);
}

void bindDefaultFramebuffer(WindowedRun& run) {
  if (!run.bindFramebufferLookedUp) {
    run.bindFramebuffer = SDL_GL_GetProcAddress("glBindFramebuffer");
    run.bindFramebufferLookedUp = true;
  }
  if (run.bindFramebuffer) reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(run.bindFramebuffer)(GL_FRAMEBUFFER, 0);
}

// While the list shows, the standby of the cursor's channel draws into the
// preview's texture (at the display's pixel density, as the overlay is drawn)
// instead of its hidden corner; with the list closed it draws there again.
void previewListCursor(WindowedRun& run) {
  App& app = run.app;
  const float density = SDL_GetWindowPixelDensity(app.window);
  const int width = static_cast<int>(std::lround(ondrix::kListPreviewWidth * density));
  const int height = static_cast<int>(std::lround(ondrix::kListPreviewHeight * density));
  const bool cursorValid = isChannelIndex(app, app.selected);
  if (!app.showList || !cursorValid || !run.preview.fit(width, height)) {
    run.standbys->setPreview("", 0, 0, 0);
    return;
  }
  run.standbys->setPreview(app.channels[static_cast<std::size_t>(app.selected)].url, run.preview.framebuffer(),
                           width, height);
}

void renderVideo(App& app, int width, int height) {
  glViewport(0, 0, width, height);
  glClearColor(0.02f, 0.02f, 0.03f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  app.player.render(width, height);
}

// The player leaves its own GL state behind; the overlay needs the default
// framebuffer and no scissor, depth or culling.
void restoreOverlayState(WindowedRun& run, int width, int height) {
  bindDefaultFramebuffer(run);
  glViewport(0, 0, width, height);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
}

void renderOverlay(WindowedRun& run) {
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL3_NewFrame();
  ImGui::NewFrame();
  const ListPreview preview{run.standbys && run.standbys->previewDrawn() ? run.preview.texture() : 0u};
  drawOverlay(run.app, run.switchTo, preview);
  ImGui::Render();
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

}  // namespace

WindowedRun::WindowedRun(App& runApp)
    : app(runApp), shown(runApp), switchTo([this](int index) { playIndex(app, http, shown, index); }) {}

bool startWindowed(WindowedRun& run, const std::string& serverUrl) {
  App& app = run.app;
  // Window and GL context
  if (!openWindow(app)) return false;
  // Gamepads are an extra: without them the keys still work.
  if (app.tv.on) SDL_InitSubSystem(SDL_INIT_GAMEPAD);

  // Player
  const std::span<const ondrix::CoreOption> join =
      app.fastZap ? std::span<const ondrix::CoreOption>(ondrix::kJoinOptions) : std::span<const ondrix::CoreOption>();
  if (!app.player.init(&run.error, join) || !app.player.initRender(app.window, &run.error))
    return fail("player", run.error.c_str());
  // Before the first load, so its first sound has the volume and mute kept.
  if (app.remember) {
    run.remembered = std::make_unique<RememberedServer>(ondrix::stateFolder(), app);
    run.remembered->restore(app);
  }

  // Overlay
  startOverlay(app);
  if (app.fastZap) {
    run.standbys = std::make_unique<ondrix::StandbyPool>();
    run.shown.setStandbys(run.standbys.get());
  }

  // Server: the first fetch and switch block before the first frame.
  run.http.host = app.host;
  run.http.port = app.port;
  startFirstChannel(run, serverUrl);
  if (run.remembered) run.remembered->showStartToast(app);
  openListAtStart(app);

  app.startTime = app.clock();
  return true;
}

void runFrame(WindowedRun& run) {
  App& app = run.app;
  // Input and player events
  if (app.tv.on) paceWhilePaused(app);
  handleEvents(run);
  app.player.pumpEvents();

  // Timers
  pollAudioOnly(app);
  const double now = app.clock();
  refetchWhileOffline(run, now);
  restartIdleStream(run, now);
  if (app.tv.on && channelEntryDue(app, now)) commitChannelEntry(app, run.switchTo);
  if (app.tv.on) keepRecording(app);
  if (app.tv.on) followTimeshift(app, now);
  if (run.standbys) keepStandbysFollowing(app, run.shown, *run.standbys, run.cursorDwell, now);
  if (run.remembered) run.remembered->keep(app, now);

  // Video
  int width = kWindowWidth;
  int height = kWindowHeight;
  SDL_GetWindowSizeInPixels(app.window, &width, &height);
  if (run.standbys) {
    previewListCursor(run);
    // Drawn first: the shown video covers their corner.
    run.standbys->drawHidden();
    bindDefaultFramebuffer(run);
  }
  renderVideo(app, width, height);

  // Overlay
  restoreOverlayState(run, width, height);
  renderOverlay(run);

  // Screenshot, then present
  if (ondrix::screenshotDue(app, now)) ondrix::captureScreenshot(app, width, height);
  SDL_GL_SwapWindow(app.window);
}

void shutDownWindowed(WindowedRun& run) {
  App& app = run.app;
  if (run.remembered) run.remembered->flush(app);
  // The players' render contexts need the GL context still current.
  if (run.standbys) run.standbys->shutdown();
  run.preview.reset();
  app.player.shutdown();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL3_Shutdown();
  ImGui::DestroyContext();
  SDL_GL_MakeCurrent(app.window, nullptr);
  SDL_GL_DestroyContext(app.glContext);
  SDL_DestroyWindow(app.window);
  SDL_Quit();
}

int runWindowed(App& app, const std::string& serverUrl) {
  WindowedRun run(app);
  if (!startWindowed(run, serverUrl)) return 1;
  while (!app.quit) runFrame(run);
  shutDownWindowed(run);
  return 0;
}
