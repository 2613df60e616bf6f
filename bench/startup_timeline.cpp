// Where start-up time goes: the start-up steps of the client and of the bare
// player, timed through linker wraps (-Wl,--wrap=..., see bench/CMakeLists.txt)
// of the calls each step makes, without a line of timing code in app/. The
// per-frame calls are timed on their first call only. first_picture prints the
// steps when FIRST_PICTURE_TIMELINE is set.
#include <SDL3/SDL.h>
#include <mpv/client.h>
#include <mpv/render_gl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "app/app.h"
#include "app/shown_stream.h"
#include "net/http.h"

struct ImFontAtlas;
struct ImGuiContext;
struct ImDrawData;

namespace {

struct Step {
  const char* name;
  double start;
  double end;
};

Step steps[32];
int stepCount = 0;

double nowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Notes a step that began at start and ends now, unless one of that name is
// already noted: per-frame calls count on their first call only.
void note(const char* name, double start) {
  for (int i = 0; i < stepCount; ++i)
    if (steps[i].name == name) return;
  if (stepCount < 32) steps[stepCount++] = {name, start, nowMs()};
}

// Runs call() and notes it as the step name, also when it returns nothing.
template <typename Call>
decltype(auto) timed(const char* name, Call&& call) {
  struct Noted {
    const char* name;
    double start;
    ~Noted() { note(name, start); }
  } noted{name, nowMs()};
  return call();
}

// Milliseconds from the process's start to CLOCK_MONOTONIC's zero, from the
// start time the kernel keeps (clock ticks since boot; boot time and the
// monotonic clock differ only by time spent suspended).
double processStartMs() {
  std::ifstream stat("/proc/self/stat");
  std::string field;
  for (int i = 1; i <= 22 && stat >> field; ++i) {
  }
  return std::stod(field) * 1e3 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

namespace bench {

void printTimeline() {
  const double origin = processStartMs();
  std::fprintf(stderr, "%-28s %9s %9s %8s\n", "step (ms from process start)", "start", "end", "took");
  for (int i = 0; i < stepCount; ++i)
    std::fprintf(stderr, "%-28s %9.1f %9.1f %8.1f\n", steps[i].name, steps[i].start - origin, steps[i].end - origin,
                 steps[i].end - steps[i].start);
  std::fprintf(stderr, "%-28s %9.1f\n", "first picture presented", nowMs() - origin);
}

}  // namespace bench

#define WRAP(ret, symbol, params, args, name)                 \
  extern "C" ret __real_##symbol params;                      \
  extern "C" ret __wrap_##symbol params {                     \
    return timed(name, [&] { return __real_##symbol args; }); \
  }

// The wrapped symbols are C functions or the mangled names of the C++ ones.
WRAP(bool, SDL_Init, (SDL_InitFlags flags), (flags), "SDL_Init")
WRAP(SDL_Window*, SDL_CreateWindow, (const char* t, int w, int h, SDL_WindowFlags f), (t, w, h, f), "window")
WRAP(SDL_GLContext, SDL_GL_CreateContext, (SDL_Window * w), (w), "GL context")
WRAP(int, mpv_initialize, (mpv_handle * m), (m), "mpv_initialize")
WRAP(int, mpv_render_context_create, (mpv_render_context * *r, mpv_handle* m, mpv_render_param* p), (r, m, p),
     "mpv render context")
WRAP(ImGuiContext*, _ZN5ImGui13CreateContextEP11ImFontAtlas, (ImFontAtlas * a), (a), "ImGui context")
WRAP(void, _ZN6ondrix9loadFontsEv, (), (), "fonts")
WRAP(bool, _Z28ImGui_ImplSDL3_InitForOpenGLP10SDL_WindowPv, (SDL_Window * w, void* c), (w, c), "ImGui SDL3 init")
WRAP(bool, _Z22ImGui_ImplOpenGL3_InitPKc, (const char* v), (v), "ImGui GL3 init")
WRAP(bool, _Z13fetchChannelsR3AppR4Http, (App & a, Http& h), (a, h), "fetch list")
WRAP(void, _Z9playIndexR3AppR4HttpR11ShownStreami, (App & a, Http& h, ShownStream& s, int i), (a, h, s, i),
     "switch (POST, stop, loadfile)")

namespace {

// A command's step is named after the command: the client's switch stops the
// player before it loads, the bare player only loads.
const char* commandStep(const char** args) {
  return args && args[0] && std::strcmp(args[0], "stop") == 0 ? "stop" : "loadfile";
}

}  // namespace

extern "C" int __real_mpv_command_ret(mpv_handle* m, const char** a, mpv_node* r);
extern "C" int __wrap_mpv_command_ret(mpv_handle* m, const char** a, mpv_node* r) {
  return timed(commandStep(a), [&] { return __real_mpv_command_ret(m, a, r); });
}
extern "C" int __real_mpv_command(mpv_handle* m, const char** a);
extern "C" int __wrap_mpv_command(mpv_handle* m, const char** a) {
  return timed(commandStep(a), [&] { return __real_mpv_command(m, a); });
}
WRAP(void, _Z26ImGui_ImplOpenGL3_NewFramev, (), (), "first ImGui GL3 frame")
WRAP(void, _Z32ImGui_ImplOpenGL3_RenderDrawDataP10ImDrawData, (ImDrawData * d), (d), "first ImGui draw")
