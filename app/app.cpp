#include "app/app.h"

#include <utility>

#include "app/clock.h"

void showToast(App& app, std::string text, double seconds) {
  app.toast = std::move(text);
  app.toastUntil = ondrix::clockSeconds() + seconds;
}
