// The XMLTV programme guide as an extension of the run (--epg): every source
// read in a thread of its own, the list's channels matched to the guides by
// name, and what is on now and next of every channel put into
// app.guides.guide for the overlay's panel and rows, recomputed when a
// programme ends or the list changes. I shows the shown channel's programme
// now with its description; G opens the guide grid (channels by time, about
// two hours in view), whose Enter on a programme airing now tunes to its
// channel. A guide that cannot be read gives one toast; the run plays on.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/extension.h"
#include "epg/xmltv.h"
#include "epg/xmltv_match.h"

class GuideExtension : public Extension {
 public:
  GuideExtension(std::vector<std::string> sources, double shiftHours);
  ~GuideExtension() override;
  GuideExtension(const GuideExtension&) = delete;
  GuideExtension& operator=(const GuideExtension&) = delete;

  void start(Host& host) override;
  SDL_Keycode key(Host& host, SDL_Keycode key) override;
  void frame(Host& host, double now) override;
  void overlay(Host& host, OverlayPlace& place) override;
  void shutdown(Host& host) override;

  // Every source has been read (or failed) and its programmes taken in.
  bool loaded() const { return loaded_; }
  bool infoShown() const { return info_; }
  bool gridShown() const { return grid_; }
  // The grid's cursor: a list index and a UTC time.
  int gridRow() const { return gridRow_; }
  std::int64_t gridTime() const { return gridTime_; }

 private:
  void takeLoaded(App& app);
  void refill(App& app);
  SDL_Keycode gridKey(Host& host, SDL_Keycode key);
  void drawInfo(const App& app, const OverlayPlace& place) const;
  void drawGrid(App& app, const OverlayPlace& place);
  std::span<const XmltvProgramme> rowProgrammes(int row) const;

  std::vector<std::string> sources_;
  double shiftHours_ = 0.0;

  // Written by the loading thread until done_ is set, then the main thread's.
  std::vector<XmltvGuide> loading_;
  std::vector<std::string> failed_;
  std::atomic<bool> done_{false};
  std::atomic<bool> stop_{false};
  std::thread loader_;

  bool loaded_ = false;
  std::vector<XmltvGuide> guides_;
  std::vector<std::optional<GuideMatch>> matches_;  // by list index
  std::vector<std::string> matchedNames_;           // the list they were matched for
  std::int64_t nextChange_ = 0;

  bool info_ = false;
  bool grid_ = false;
  int gridRow_ = 0;
  std::int64_t gridTime_ = 0;
  std::int64_t gridStart_ = 0;  // the first UTC time in view
  bool gridScroll_ = false;     // bring the cursor's row into view
};
