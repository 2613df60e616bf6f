// Remembering as an extension of the run (--remember): the state file of
// the channel server (remember/remembered.h) is read at start-up, names the
// channel to start on, and takes the viewer's choices as they change and
// once more at shutdown.
#pragma once

#include <memory>

#include "app/extension.h"
#include "remember/remembered.h"

class RememberExtension : public Extension {
 public:
  void beforeWindow(Host& host) override;
  void start(Host& host) override;
  int firstChannel(const App& app) const override;
  void started(Host& host) override;
  void frame(Host& host, double now) override;
  void shutdown(Host& host) override;

  std::unique_ptr<RememberedServer> remembered;  // from before the window to shutdown
};
