// The stream taps of fast zapping: one connection per tapped channel, read
// without decoding into a ring that holds its last two GOPs (TsRing), so a
// switch plays from the newest key frame held instead of waiting for the
// stream's next one. A load from memory gets the held PAT and PMT, the held
// bytes from a key frame on, then the live bytes as they arrive on the same
// connection: the stream is never asked for a second time.
// Contract: follow, memoryTarget and serveOn from the main thread; one
// thread of the taps' own polls every connection; libmpv reads on its own
// threads through the callbacks registered by serveOn, which never call
// into libmpv. With readServiceInformation, each tap also reads its
// stream's own programme guide on that thread as the bytes arrive, and the
// main thread takes what changed (guideChanges, guides). The destructor ends the thread and every connection; it must
// run after every core that reads from a tap is gone.
#pragma once

#include <mpv/stream_cb.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "epg/si_reader.h"
#include "fast_zap/tap_budget.h"
#include "player/stream_source.h"

namespace ondrix {

// How many channels are tapped at most when the command line does not say
// (--fast-zap-taps), the likeliest first: each tap carries its stream's
// whole bit rate over the network all the time.
inline constexpr int kDefaultTapCount = 12;
// One receive of a tap reads at most this much.
inline constexpr std::size_t kTapReceiveBytes = 64 * 1024;
// A ring holds at most this much of one channel (two GOPs of a 5 s GOP at
// 12 Mbit/s fit).
inline constexpr std::size_t kTapRingBytes = 16 * 1024 * 1024;
// A load starts at the newest key frame that arrived at least this long
// ago, so that the sound muxed behind its picture has arrived too.
inline constexpr double kTapLeadSeconds = 1.0;

// How long a standby waits for a tap that is opening before it opens the
// address itself.
inline constexpr double kTapOpeningSeconds = 5.0;
// A stream a tap cannot serve (a file of known length, an answer that is
// not MPEG-TS) is tried again only after this long: it plays as without
// its tap meanwhile.
inline constexpr double kTapUnservableSeconds = 600.0;
// This much of a body without a PAT and PMT in it is not MPEG-TS.
inline constexpr std::uint64_t kTapProbeBytes = 1024 * 1024;
// A server that turned a tap away as too many (503, 429) while other taps
// of it were open is given one connection fewer than it had, for this long,
// so that the shown player's own load always finds one free.
inline constexpr double kTapServerLimitSeconds = 600.0;
// Nor is a body with this much in which no TS packet was found (Icecast's
// audio, say, which would take a minute to fill the probe).
inline constexpr std::uint64_t kTapNotTsBytes = 64 * 1024;

class StreamTaps final : public StreamSource {
 public:
  // At most `maxTaps` channels tapped at once (at least one), and with a
  // `budget` (bits a second; 0: none) only as many of the likeliest as fit
  // it at the rates their taps measured (tapsWithinBudget).
  explicit StreamTaps(int maxTaps = kDefaultTapCount, double budget = 0.0);
  ~StreamTaps() override;
  StreamTaps(const StreamTaps&) = delete;
  StreamTaps& operator=(const StreamTaps&) = delete;

  // Taps exactly these addresses (http:// ones; the first maxTaps, and of
  // those the ones within the budget); a tap that a load still reads from
  // stays open until the load ends.
  void follow(const std::vector<std::string>& addresses);
  // Closes every tap that no load reads from (true), or opens the followed
  // ones again: a hidden window fetches nothing it does not show.
  void setSuspended(bool suspended);

  // From each tap's next connection on, the packets of PIDs 0x11 and 0x12
  // its ring takes go to a SiReader of the connection's own as the ring
  // takes them (no copy): the stream's services and their present and
  // following events. Off unless called; main thread, before follow.
  void readServiceInformation();

  // What a tap's stream says of its service: the one of the PAT's first
  // program (a single-program stream's only one), or, when the service
  // information names none of that number but exactly one service, that
  // one; none until a PAT and the service's tables came.
  struct TapGuide {
    std::string address;
    // Another value each time `service` changed (on the taps' own count):
    // a caller that knows this one has nothing new to take.
    std::uint64_t stamp = 0;
    bool copied = false;  // `service` is the tap's; false: unchanged since the stamp known
    std::optional<EpgService> service;
  };
  // Goes up each time a tap's guide changes or a tap that reads one opens
  // or closes: read every frame, without a lock.
  std::uint64_t guideChanges() const { return guideChanges_.load(std::memory_order_acquire); }
  // The guides of the taps that read one now (their connection open or
  // opening), with the service copied only where the stamp differs from the
  // one `known` holds for the address. Locks for the copies' time only.
  std::vector<TapGuide> guides(const std::map<std::string, std::uint64_t>& known) const;

  void serveOn(Player& player) override;
  // From the newest key frame held that is kTapLeadSeconds old (else the
  // oldest held); from the live edge while none is held yet (the join then
  // waits for the next key frame, as a load of the address would, but on
  // the tap's connection). "" until the tap has the stream's PAT and PMT.
  std::string memoryTarget(const std::string& address) override;
  // While a followed tap connects and waits for its first PAT and PMT, for
  // at most kTapOpeningSeconds.
  bool opening(const std::string& address) override;
  // Waits, for at most `seconds`, while the tap of `address` is opening;
  // true when it can then serve a load (memoryTarget names a target).
  bool awaitOpened(const std::string& address, double seconds);

  // What one tap measures, for the benchmarks and the tests.
  struct Figures {
    bool open = false;          // connected, its answer's body arriving
    std::size_t heldBytes = 0;  // in its ring now
    std::size_t keyFrames = 0;  // held
    std::uint64_t received = 0;  // body bytes since the tap opened
    int attempts = 0;            // connections made or tried
    int readers = 0;             // loads reading from it now, or about to
    bool servable = false;       // memoryTarget would name a target now, from a key frame
    bool leadHeld = false;       // ... from a key frame at least kTapLeadSeconds old
    bool readsServiceInformation = false;  // its connection has a SiReader
    std::uint64_t serviceChanges = 0;      // that reader's changes()
    std::uint64_t guideStamp = 0;          // TapGuide::stamp now; 0 before any guide
    // The stream's bit rate as this tap (or an earlier one of the address)
    // measured it; 0 until known.
    double bitsPerSecond = 0.0;
  };
  Figures figures(const std::string& address) const;

  // The opener serveOn gives libmpv, for a test that calls the callbacks
  // as libmpv 0.35 may: a load's cancel can come after its stream's close.
  using Opener = mpv_stream_cb_open_ro_fn;
  static Opener opener();

 private:
  struct Tap;
  struct Reader;
  friend struct TapCallbacks;

  void run();
  // With mutex_ held: the poll set, and the taps' work after a poll.
  void prepare(double now);
  void serve(Tap& tap, bool readable, bool writable, bool failed, double now);
  void serveDatagrams(Tap& tap, double now);
  void closeTap(Tap& tap, bool failure, double now);
  // Closes a tap whose stream it cannot serve, for kTapUnservableSeconds.
  void giveUp(Tap& tap, double now);
  // With mutex_ held, after bytes came: a new stamp when the tap's guide
  // may have changed.
  void noteGuide(Tap& tap);

  mutable std::mutex mutex_;
  std::condition_variable arrived_;  // new bytes in a ring, or a tap closed
  std::map<std::string, std::shared_ptr<Tap>> taps_;
  std::vector<std::string> wanted_;
  // What the thread taps of wanted_ now: within the budget.
  std::vector<std::string> admitted_;
  double budget_ = 0.0;
  // The servers (host:port) that turned a tap away as too many: how many
  // taps each may have open, until when.
  struct ServerLimit {
    int taps = -1;         // -1 until known
    bool pending = false;  // turned a tap away; answers to others still coming
    double until = 0.0;
  };
  std::map<std::string, ServerLimit> serverLimits_;
  // With mutex_ held: what the server limits leave of admitted_, and a
  // tap turned away as too many.
  void keepWithinServerLimits(double now);
  void noteServerLimit(const Tap& tap, double now);
  // Every address's bit rate as its taps measured it, kept when a tap
  // closes: the budget's plan needs the rates of the channels it left out.
  std::map<std::string, double> rates_;
  // Loads named by memoryTarget and not yet opened by libmpv: the tap and
  // where its reader starts.
  struct Ticket {
    std::shared_ptr<Tap> tap;
    std::vector<std::uint8_t> tables;
    std::uint64_t start = 0;
    double named = 0.0;  // when memoryTarget named it
  };
  // With mutex_ held: the tap can serve a load now from a key frame held,
  // or from its live edge.
  bool openingLocked(const std::string& address) const;
  bool servable(const Tap& tap) const;
  bool servableLive(const Tap& tap) const;
  std::map<std::uint64_t, Ticket> tickets_;
  // Readers whose stream libmpv closed: kept until the taps go, small, as
  // libmpv 0.35 may still call a stream's cancel after its close (its
  // cancel hook is freed with the stream, after close_fn).
  std::vector<std::unique_ptr<Reader>> closedReaders_;
  std::uint64_t nextTicket_ = 1;
  int maxTaps_;
  bool suspended_ = false;
  bool stop_ = false;
  bool readServiceInformation_ = false;
  std::atomic<std::uint64_t> guideChanges_{0};
  // The thread's own: what one receive brings, and the body's bytes in it.
  std::vector<std::uint8_t> receiveBuffer_ = std::vector<std::uint8_t>(kTapReceiveBytes);
  std::vector<std::uint8_t> body_;
  std::thread thread_;
};

}  // namespace ondrix
