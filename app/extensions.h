// The one place where the run's extensions are listed: from the command line
// to the Extension of each one that is on, in the order their moments are
// called.
#pragma once

#include "app/cli.h"
#include "app/extension.h"

Extensions makeExtensions(const CommandLine& options);

// The extension of type T in the list, or null: for tests that read one's state.
template <class T>
T* findExtension(const Extensions& extensions) {
  for (const auto& extension : extensions)
    if (auto* found = dynamic_cast<T*>(extension.get())) return found;
  return nullptr;
}

// One key press down the whole key path: each extension's key moment in
// list order, until one acts on it, then the key table (app/keys.h) with
// whatever key is left.
void pressKey(const Extensions& extensions, Host& host, SDL_Keycode key);
