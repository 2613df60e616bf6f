/*
 * Replaces the toast text and sets its expiry on app.clock.
 */
#include "app/app.h"

#include <utility>

void showToast(App& app, std::string text, double seconds) {
  app.toast = std::move(text);
  app.toastUntil = app.clock() + seconds;
}
