#include "app/windowed.h"

#include <SDL3/SDL.h>
#include <SDL3/SDL_opengl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl3.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <span>
#include <vector>

#include "app/app.h"
#include "app/channel_switch.h"
#include "app/extensions.h"
#include "app/fonts.h"
#include "app/screenshot.h"
#include "app/timers.h"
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
  app.window.reset(SDL_CreateWindow("Ondrix Client", kWindowWidth, kWindowHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE));
  if (!app.window) return fail("window", SDL_GetError());
  app.glContext.reset(SDL_GL_CreateContext(app.window));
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
  ImGui_ImplSDL3_InitForOpenGL(app.window, app.glContext);
  ImGui_ImplOpenGL3_Init("#version 130");
}

// The first channel to play: the one an extension names (with --remember
// the one watched last, if the list still has it), else the first.
int firstChannel(const WindowedRun& run) {
  for (const auto& extension : run.extensions)
    if (const int index = extension->firstChannel(run.app); index >= 0) return index;
  return 0;
}

// The list fetch of start-up; once only, also when an extension had it made
// before the window (`early`, what it gave).
void startFirstChannel(WindowedRun& run, const std::string& serverUrl, std::optional<bool> early) {
  App& app = run.app;
  if (early ? *early : (fetchChannels(app, app.server) && !app.channels.empty())) {
    run.switchTo(firstChannel(run));
    return;
  }
  // Also when the server answered with nothing online: the toast replaces
  // whatever the fetch reported.
  showToast(app, "Cannot reach " + serverUrl, kCannotReachToastSeconds);
}

// When an extension asks for it: the start-up fetch, made before the window
// opens, whether it gave a list with channels; nothing otherwise.
std::optional<bool> fetchListBeforeWindow(WindowedRun& run) {
  App& app = run.app;
  const bool wanted = std::any_of(run.extensions.begin(), run.extensions.end(),
                                  [&](const auto& extension) { return extension->wantsListBeforeWindow(app); });
  if (!wanted) return std::nullopt;
  const bool listed = fetchChannels(app, app.server) && !app.channels.empty();
  if (listed) {
    const int first = firstChannel(run);
    for (const auto& extension : run.extensions) extension->listBeforeWindow(run.host, first);
  }
  return listed;
}

void openListAtStart(App& app) {
  if (!app.options.listOpenAtStart) return;
  app.showList = true;
  app.scrollToSelected = true;
  app.selected = app.current < 0 ? 0 : app.current;
}

void handleEvents(WindowedRun& run) {
  App& app = run.app;
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    ImGui_ImplSDL3_ProcessEvent(&event);
    if (event.type == SDL_EVENT_QUIT)
      app.quit = true;
    else if (event.type == SDL_EVENT_KEY_DOWN && !event.key.repeat)
      pressKey(run, event.key.key);
    else
      for (const auto& extension : run.extensions) extension->event(run.host, event);
  }
}

void pollAudioOnly(App& app) {
  if (!ondrix::audioPollDue(app, app.clock())) return;
  app.lastAudioCheck = app.clock();
  // The track list is only worth asking for once the stream has opened.
  app.audioOnly = app.player.fileLoaded.load() ? app.player.audioOnly() : false;
}

void refetchWhileOffline(WindowedRun& run, double now) {
  App& app = run.app;
  if (!ondrix::refetchDue(app, now)) return;
  if (!fetchChannels(app, app.server) || app.channels.empty()) return;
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

void renderVideo(App& app, int width, int height) {
  glViewport(0, 0, width, height);
  glClearColor(0.02f, 0.02f, 0.03f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  app.player.render(width, height);
}

// The player leaves its own GL state behind; the overlay needs the default
// framebuffer and no scissor, depth or culling.
void restoreOverlayState(WindowedRun& run, int width, int height) {
  run.defaultFramebuffer.bind();
  glViewport(0, 0, width, height);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
}

void renderOverlay(WindowedRun& run) {
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL3_NewFrame();
  ImGui::NewFrame();
  drawOverlay(run.app, run.switchTo, [&run](OverlayPlace& place) {
    for (const auto& extension : run.extensions) extension->overlay(run.host, place);
  });
  ImGui::Render();
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

}  // namespace

WindowedRun::WindowedRun(App& runApp)
    : app(runApp),
      shown(runApp),
      switchTo([this](int index) { playIndex(app, app.server, shown, index); }),
      press([this](SDL_Keycode key) { pressKey(*this, key); }),
      host{runApp, shown, switchTo, press} {}

void pressKey(WindowedRun& run, SDL_Keycode key) { pressKey(run.extensions, run.host, key); }

bool startWindowed(WindowedRun& run, const std::string& serverUrl) {
  App& app = run.app;
  // A caller that set an extension's state before the first load (a test)
  // built the list itself.
  if (run.extensions.empty()) run.extensions = makeExtensions(app.options);
  run.shown.setExtensions(&run.extensions);
  for (const auto& extension : run.extensions) extension->beforeWindow(run.host);
  const std::optional<bool> early = fetchListBeforeWindow(run);
  // Window and GL context
  if (!openWindow(app)) return false;

  // Player
  std::vector<ondrix::CoreOption> coreOptions;
  for (const auto& extension : run.extensions) {
    const std::span<const ondrix::CoreOption> options = extension->coreOptions();
    coreOptions.insert(coreOptions.end(), options.begin(), options.end());
  }
  if (!app.player.init(&run.error, coreOptions) || !app.player.initRender(app.window, &run.error))
    return fail("player", run.error.c_str());

  // Overlay
  startOverlay(app);
  for (const auto& extension : run.extensions) extension->start(run.host);

  // Server: the first fetch and switch block before the first frame.
  startFirstChannel(run, serverUrl, early);
  for (const auto& extension : run.extensions) extension->started(run.host);
  openListAtStart(app);

  app.startTime = app.clock();
  return true;
}

void runFrame(WindowedRun& run) {
  App& app = run.app;
  // Input and player events
  for (const auto& extension : run.extensions) extension->beforeEvents(run.host);
  handleEvents(run);
  app.player.pumpEvents();

  // Timers
  pollAudioOnly(app);
  const double now = app.clock();
  refetchWhileOffline(run, now);
  restartIdleStream(run, now);
  for (const auto& extension : run.extensions) extension->frame(run.host, now);

  // Video
  int width = kWindowWidth;
  int height = kWindowHeight;
  SDL_GetWindowSizeInPixels(app.window, &width, &height);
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
  // Backwards: what started last closes first.
  for (auto extension = run.extensions.rbegin(); extension != run.extensions.rend(); ++extension)
    (*extension)->shutdown(run.host);
  app.player.shutdown();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL3_Shutdown();
  ImGui::DestroyContext();
  SDL_GL_MakeCurrent(app.window, nullptr);
  app.glContext.reset();
  app.window.reset();
  SDL_Quit();
}

int runWindowed(App& app, const std::string& serverUrl) {
  WindowedRun run(app);
  if (!startWindowed(run, serverUrl)) return 1;
  while (!app.quit) runFrame(run);
  shutDownWindowed(run);
  return 0;
}
