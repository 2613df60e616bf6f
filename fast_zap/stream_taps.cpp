#include "fast_zap/stream_taps.h"

#include <mpv/client.h>
#include <mpv/stream_cb.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "fast_zap/tap_http.h"
#include "fast_zap/tap_udp.h"
#include "fast_zap/ts_ring.h"
#include "net/socket.h"
#include "player/player.h"
#include "player/standby_pool.h"

namespace ondrix {
namespace {

constexpr const char* kProtocol = "ondrixtap";
// A newly followed tap waits at most this long for the thread to see it.
constexpr int kPollMilliseconds = 20;
// A connection that has not connected or answered in this long is given up.
constexpr double kAnswerSeconds = 10.0;
// Per poll, at most this many receives from one tap, so one fast stream
// cannot starve the others.
constexpr int kReceivesPerPoll = 8;
// As many datagrams (seven packets each, as a rule) carry far less.
constexpr int kDatagramsPerPoll = 64;
// A target memoryTarget named is opened by its load within moments.
constexpr double kTicketSeconds = 30.0;

double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

struct StreamTaps::Tap {
  enum class Phase { Closed, Connecting, Sending, Receiving };

  explicit Tap(std::string tapAddress)
      : address(std::move(tapAddress)), url(parseTapUrl(address)), udp(parseUdpTapUrl(address)) {}

  std::string address;
  TapUrl url;     // an http:// stream's
  UdpTapUrl udp;  // or a multicast group's: datagrams of TS, no answer to read
  Phase phase = Phase::Closed;
  net::Socket socket;
  std::string request;
  std::size_t sent = 0;
  TapAnswer answer;
  std::unique_ptr<TsRing> ring = std::make_unique<TsRing>(kTapRingBytes);
  double openedAt = 0.0;
  // The failing streams' rule of the standbys: 3 s, doubling up to a
  // minute, never more than 10 attempts in 10 minutes.
  RetryBackoff backoff;
  double retryAt = 0.0;
  int attempts = 0;
  std::uint64_t received = 0;
  int readers = 0;
  RateMeter rate;  // of this connection's body
  // Counts the connections: a reader of one that closed reads to its end,
  // never into the next one's bytes.
  std::uint64_t generation = 0;
  // The connection's service information, when read: its reader, fed from
  // the ring, and what the guide last stamped was made of.
  std::unique_ptr<SiReader> si;
  std::uint64_t siChanges = 0;
  std::uint16_t siProgram = 0;
  std::uint64_t guideStamp = 0;
};

namespace {

const EpgService* tapService(const SiReader& si, std::uint16_t program) {
  if (program == 0) return nullptr;
  if (const EpgService* service = si.service(program)) return service;
  return si.services().size() == 1 ? &si.services().begin()->second : nullptr;
}

}  // namespace

struct StreamTaps::Reader {
  StreamTaps* taps = nullptr;
  std::shared_ptr<Tap> tap;
  std::uint64_t generation = 0;
  std::vector<std::uint8_t> tables;
  std::size_t tablesSent = 0;
  std::uint64_t cursor = 0;
  bool cancelled = false;
};

// libmpv's side: C callbacks on its opener and demuxer threads.
struct TapCallbacks {
  static int open(void* userData, char* uri, mpv_stream_cb_info* info) {
    auto* taps = static_cast<StreamTaps*>(userData);
    const std::string text = uri;
    const std::string prefix = std::string(kProtocol) + "://";
    if (text.compare(0, prefix.size(), prefix) != 0) return MPV_ERROR_LOADING_FAILED;
    const std::uint64_t ticket = std::strtoull(text.c_str() + prefix.size(), nullptr, 10);
    auto reader = std::make_unique<StreamTaps::Reader>();
    {
      const std::lock_guard lock(taps->mutex_);
      const auto found = taps->tickets_.find(ticket);
      if (found == taps->tickets_.end()) return MPV_ERROR_LOADING_FAILED;
      reader->taps = taps;
      reader->tap = found->second.tap;
      reader->generation = reader->tap->generation;
      reader->tables = std::move(found->second.tables);
      reader->cursor = found->second.start;
      // The ticket's count on the tap's readers goes to the reader.
      taps->tickets_.erase(found);
    }
    info->cookie = reader.release();
    info->read_fn = read;
    info->seek_fn = nullptr;
    info->size_fn = nullptr;
    info->close_fn = close;
    info->cancel_fn = cancel;
    return 0;
  }

  static int64_t read(void* cookie, char* buffer, uint64_t size) {
    auto* reader = static_cast<StreamTaps::Reader*>(cookie);
    StreamTaps& taps = *reader->taps;
    std::unique_lock lock(taps.mutex_);
    for (;;) {
      if (reader->cancelled) return -1;
      if (reader->tablesSent < reader->tables.size()) {
        const std::size_t count = std::min<std::size_t>(size, reader->tables.size() - reader->tablesSent);
        std::memcpy(buffer, reader->tables.data() + reader->tablesSent, count);
        reader->tablesSent += count;
        return static_cast<int64_t>(count);
      }
      StreamTaps::Tap& tap = *reader->tap;
      if (tap.generation != reader->generation) return 0;  // its connection has closed
      // A reader that fell behind the ring goes on from the oldest byte held.
      reader->cursor = std::max(reader->cursor, tap.ring->begin());
      const std::size_t count = tap.ring->read(
          reader->cursor, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(buffer), static_cast<std::size_t>(size)));
      if (count > 0) {
        reader->cursor += count;
        return static_cast<int64_t>(count);
      }
      if (tap.phase != StreamTaps::Tap::Phase::Receiving) return 0;
      taps.arrived_.wait(lock);
    }
  }

  static void cancel(void* cookie) {
    auto* reader = static_cast<StreamTaps::Reader*>(cookie);
    const std::lock_guard lock(reader->taps->mutex_);
    reader->cancelled = true;
    reader->taps->arrived_.notify_all();
  }

  // The reader stays, emptied, for a cancel that may still come.
  static void close(void* cookie) {
    std::unique_ptr<StreamTaps::Reader> reader(static_cast<StreamTaps::Reader*>(cookie));
    StreamTaps& taps = *reader->taps;
    const std::lock_guard lock(taps.mutex_);
    --reader->tap->readers;
    reader->tap.reset();
    reader->tables = {};
    reader->cancelled = true;
    taps.closedReaders_.push_back(std::move(reader));
  }
};

StreamTaps::StreamTaps(int maxTaps, double budget)
    : budget_(budget), maxTaps_(std::max(1, maxTaps)), thread_([this] { run(); }) {}

StreamTaps::~StreamTaps() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  thread_.join();
}

void StreamTaps::follow(const std::vector<std::string>& addresses) {
  const std::lock_guard lock(mutex_);
  wanted_.clear();
  for (const std::string& address : addresses) {
    if (wanted_.size() >= static_cast<std::size_t>(maxTaps_)) break;
    if (!parseTapUrl(address).valid && !parseUdpTapUrl(address).valid) continue;
    if (std::find(wanted_.begin(), wanted_.end(), address) == wanted_.end()) wanted_.push_back(address);
  }
}

void StreamTaps::setSuspended(bool suspended) {
  const std::lock_guard lock(mutex_);
  suspended_ = suspended;
}

void StreamTaps::readServiceInformation() {
  const std::lock_guard lock(mutex_);
  readServiceInformation_ = true;
}

std::vector<StreamTaps::TapGuide> StreamTaps::guides(const std::map<std::string, std::uint64_t>& known) const {
  std::vector<TapGuide> list;
  const std::lock_guard lock(mutex_);
  for (const auto& [address, tap] : taps_) {
    if (!tap->si) continue;
    TapGuide& guide = list.emplace_back();
    guide.address = address;
    guide.stamp = tap->guideStamp;
    const auto seen = known.find(address);
    if (seen != known.end() && seen->second == tap->guideStamp) continue;
    guide.copied = true;
    if (const EpgService* service = tapService(*tap->si, tap->ring->programNumber())) guide.service = *service;
  }
  return list;
}

void StreamTaps::noteGuide(Tap& tap) {
  if (!tap.si) return;
  const std::uint16_t program = tap.ring->programNumber();
  if (tap.si->changes() == tap.siChanges && program == tap.siProgram) return;
  tap.siChanges = tap.si->changes();
  tap.siProgram = program;
  tap.guideStamp = guideChanges_.fetch_add(1, std::memory_order_acq_rel) + 1;
}

void StreamTaps::serveOn(Player& player) { player.addStreamProtocol(kProtocol, this, TapCallbacks::open); }

StreamTaps::Opener StreamTaps::opener() { return TapCallbacks::open; }

bool StreamTaps::servable(const Tap& tap) const { return servableLive(tap) && !tap.ring->keyFrames().empty(); }

bool StreamTaps::servableLive(const Tap& tap) const {
  return tap.phase == Tap::Phase::Receiving && tap.ring->hasTables();
}

bool StreamTaps::opening(const std::string& address) {
  const std::lock_guard lock(mutex_);
  return openingLocked(address);
}

bool StreamTaps::awaitOpened(const std::string& address, double seconds) {
  std::unique_lock lock(mutex_);
  const double until = steadySeconds() + seconds;
  // Bytes and closes wake it; the steps of a connect do not, so it looks
  // again at the poll's pace.
  // A tap followed that the thread has not made yet is opening too.
  const auto waiting = [&] {
    const bool unmade = !taps_.contains(address) && std::find(wanted_.begin(), wanted_.end(), address) != wanted_.end();
    return (unmade && !suspended_) || openingLocked(address);
  };
  while (waiting() && steadySeconds() < until)
    arrived_.wait_for(lock, std::chrono::milliseconds(kPollMilliseconds));
  const auto found = taps_.find(address);
  return found != taps_.end() && servableLive(*found->second);
}

bool StreamTaps::openingLocked(const std::string& address) const {
  const auto found = taps_.find(address);
  if (found == taps_.end() || suspended_) return false;
  const Tap& tap = *found->second;
  const bool wanted = std::find(admitted_.begin(), admitted_.end(), address) != admitted_.end();
  const bool connecting = tap.phase == Tap::Phase::Connecting || tap.phase == Tap::Phase::Sending ||
                          (tap.phase == Tap::Phase::Receiving && !servableLive(tap) && tap.received < kTapProbeBytes &&
                           tap.ring->skippedBytes() < kTapNotTsBytes);
  return wanted && connecting && steadySeconds() - tap.openedAt <= kTapOpeningSeconds;
}

std::string StreamTaps::memoryTarget(const std::string& address) {
  const std::lock_guard lock(mutex_);
  const double now = steadySeconds();
  // A target named for a load that never opened it (the load failed, or
  // another replaced it first) is not kept for ever.
  std::erase_if(tickets_, [now](const auto& entry) {
    if (now - entry.second.named <= kTicketSeconds) return false;
    --entry.second.tap->readers;
    return true;
  });
  const auto found = taps_.find(address);
  if (found == taps_.end() || !servableLive(*found->second)) return "";
  const Tap& tap = *found->second;
  // The newest key frame old enough that its sound has come too; the oldest
  // held when none is; the live edge without one.
  const auto& keyFrames = tap.ring->keyFrames();
  std::uint64_t start = keyFrames.empty() ? tap.ring->end() : keyFrames.front().offset;
  for (const TsKeyFrame& keyFrame : keyFrames)
    if (keyFrame.arrived <= now - kTapLeadSeconds) start = keyFrame.offset;
  const std::uint64_t ticket = nextTicket_++;
  tickets_[ticket] = Ticket{found->second, tap.ring->tables(), start, now};
  // Counted as a reader already: the tap stays open until the load has
  // opened it and read to its end.
  ++found->second->readers;
  return std::string(kProtocol) + "://" + std::to_string(ticket);
}

StreamTaps::Figures StreamTaps::figures(const std::string& address) const {
  const std::lock_guard lock(mutex_);
  const auto found = taps_.find(address);
  if (found == taps_.end()) return {};
  const Tap& tap = *found->second;
  const double now = steadySeconds();
  const auto& keyFrames = tap.ring->keyFrames();
  const bool leadHeld = servable(tap) && keyFrames.front().arrived <= now - kTapLeadSeconds;
  return {tap.phase == Tap::Phase::Receiving,
          tap.ring->heldBytes(),
          keyFrames.size(),
          tap.received,
          tap.attempts,
          tap.readers,
          servable(tap),
          leadHeld,
          tap.si != nullptr,
          tap.si ? tap.si->changes() : 0,
          tap.guideStamp,
          rates_.contains(address) ? rates_.at(address) : 0.0};
}

void StreamTaps::run() {
  std::vector<net::PollItem> items;
  std::vector<std::shared_ptr<Tap>> polled;
  std::unique_lock lock(mutex_);
  while (!stop_) {
    const double now = steadySeconds();
    prepare(now);
    items.clear();
    polled.clear();
    for (const auto& [address, tap] : taps_) {
      if (tap->phase == Tap::Phase::Closed) continue;
      items.push_back({tap->socket.get(), tap->phase != Tap::Phase::Receiving});
      polled.push_back(tap);
    }
    lock.unlock();
    net::pollSockets(items, kPollMilliseconds);
    lock.lock();
    const double after = steadySeconds();
    for (std::size_t i = 0; i < items.size(); ++i)
      serve(*polled[i], items[i].readable, items[i].writable, items[i].failed, after);
  }
  for (const auto& [address, tap] : taps_) closeTap(*tap, false, steadySeconds());
  arrived_.notify_all();
}

namespace {

std::string serverOf(const TapUrl& url) { return url.host + ":" + url.port; }

}  // namespace

// The server's answers to the taps' other connections may still be on the
// way: the limit is set once they are all in, at one fewer than it let in.
void StreamTaps::noteServerLimit(const Tap& tap, double now) {
  ServerLimit& limit = serverLimits_[serverOf(tap.url)];
  limit.pending = true;
  limit.until = now + kTapServerLimitSeconds;
}

void StreamTaps::keepWithinServerLimits(double now) {
  std::erase_if(serverLimits_, [now](const auto& entry) { return entry.second.until <= now; });
  if (serverLimits_.empty()) return;
  const auto answered = [](const Tap& tap) {
    return tap.phase == Tap::Phase::Receiving && tap.answer.state() != TapAnswer::State::Header;
  };
  for (auto& [server, limit] : serverLimits_) {
    if (!limit.pending) continue;
    int streaming = 0;
    bool waiting = false;
    for (const auto& [address, tap] : taps_) {
      if (tap->phase == Tap::Phase::Closed || serverOf(tap->url) != server) continue;
      if (!answered(*tap)) waiting = true;
      else if (tap->answer.state() == TapAnswer::State::Body) ++streaming;
    }
    if (waiting) continue;
    const int taps = std::max(0, streaming - 1);
    limit.taps = limit.taps < 0 ? taps : std::min(limit.taps, taps);
    limit.pending = false;
  }
  // The taps a load reads from keep their connections and count first.
  std::map<std::string, int> used;
  for (const auto& [address, tap] : taps_)
    if (tap->readers > 0 && tap->phase != Tap::Phase::Closed &&
        std::find(admitted_.begin(), admitted_.end(), address) == admitted_.end())
      ++used[serverOf(tap->url)];
  std::erase_if(admitted_, [&](const std::string& address) {
    const std::string server = serverOf(parseTapUrl(address));
    const auto limit = serverLimits_.find(server);
    if (limit == serverLimits_.end()) return false;
    // Until its answers are in, a server gets no new connection, and those
    // it has stay.
    if (limit->second.pending) {
      const auto tap = taps_.find(address);
      return tap == taps_.end() || tap->second->phase == Tap::Phase::Closed;
    }
    if (used[server] >= limit->second.taps) return true;
    ++used[server];
    return false;
  });
}

void StreamTaps::prepare(double now) {
  admitted_ = tapsWithinBudget(wanted_, rates_, budget_);
  keepWithinServerLimits(now);
  for (auto entry = taps_.begin(); entry != taps_.end();) {
    Tap& tap = *entry->second;
    const bool wanted = !suspended_ && std::find(admitted_.begin(), admitted_.end(), tap.address) != admitted_.end();
    if (!wanted && tap.readers == 0) {
      closeTap(tap, false, now);
      entry = taps_.erase(entry);
      continue;
    }
    if (tap.phase != Tap::Phase::Closed && tap.phase != Tap::Phase::Receiving && now - tap.openedAt > kAnswerSeconds)
      closeTap(tap, true, now);
    ++entry;
  }
  if (suspended_) return;
  for (const std::string& address : admitted_) {
    auto& slot = taps_[address];
    if (!slot) slot = std::make_shared<Tap>(address);
    Tap& tap = *slot;
    if (tap.phase != Tap::Phase::Closed || now < tap.retryAt) continue;
    ++tap.attempts;
    if (tap.backoff.failures > 0) noteRetry(tap.backoff, now);
    tap.openedAt = now;
    tap.socket = tap.udp.valid ? net::joinMulticast(tap.udp.group, tap.udp.port, tap.udp.interfaceAddress)
                               : net::startConnect(tap.url.host, tap.url.port);
    if (!tap.socket.valid()) {
      closeTap(tap, true, now);
      continue;
    }
    tap.phase = tap.udp.valid ? Tap::Phase::Receiving : Tap::Phase::Connecting;
    tap.request = tap.udp.valid ? std::string() : tapRequest(tap.url);
    tap.sent = 0;
    tap.answer = TapAnswer{};
    tap.ring = std::make_unique<TsRing>(kTapRingBytes);
    tap.rate = RateMeter{};
    if (readServiceInformation_) {
      tap.si = std::make_unique<SiReader>();
      tap.siChanges = 0;
      tap.siProgram = 0;
      tap.ring->readServiceInformation(tap.si.get());
      tap.guideStamp = guideChanges_.fetch_add(1, std::memory_order_acq_rel) + 1;
    }
  }
}

void StreamTaps::serve(Tap& tap, bool readable, bool writable, bool failed, double now) {
  if (tap.phase == Tap::Phase::Closed) return;
  if (tap.phase == Tap::Phase::Connecting) {
    if (!writable && !failed) return;
    if (net::connectError(tap.socket) != 0) return closeTap(tap, true, now);
    tap.phase = Tap::Phase::Sending;
  }
  if (tap.phase == Tap::Phase::Sending) {
    const std::ptrdiff_t count = net::sendOnce(tap.socket, std::string_view(tap.request).substr(tap.sent));
    if (count < 0) return closeTap(tap, true, now);
    tap.sent += static_cast<std::size_t>(count);
    if (tap.sent == tap.request.size()) tap.phase = Tap::Phase::Receiving;
    return;
  }
  if (!readable && !failed) return;
  if (tap.udp.valid) return serveDatagrams(tap, now);
  std::vector<std::uint8_t>& buffer = receiveBuffer_;
  std::vector<std::uint8_t>& body = body_;
  bool grew = false;
  for (int i = 0; i < kReceivesPerPoll; ++i) {
    const std::ptrdiff_t count = net::receiveNow(tap.socket, reinterpret_cast<char*>(buffer.data()), buffer.size());
    if (count == net::kNothingYet) break;
    // A stream that ends is a failure too: a live channel never ends.
    // (Closing tells the readers, of new bytes too.)
    if (count <= 0) return closeTap(tap, true, now);
    body.clear();
    const bool headerBefore = tap.answer.state() == TapAnswer::State::Header;
    const TapAnswer::State state = tap.answer.feed(buffer.data(), static_cast<std::size_t>(count), body);
    // A file's answer gives its length: the load opens a file itself, and a
    // tap would only fetch it whole, again and again.
    if (headerBefore && state != TapAnswer::State::Header && state != TapAnswer::State::Failed &&
        tap.answer.hasLength())
      return giveUp(tap, now);
    if (!body.empty()) {
      tap.ring->append(body, now);
      tap.received += body.size();
      tap.rate.add(body.size(), now);
      if (const auto rate = tap.rate.bitsPerSecond()) rates_[tap.address] = *rate;
      grew = true;
      // Bytes that came are a success: the next failure waits 3 s again.
      tap.backoff = RetryBackoff{};
    }
    noteGuide(tap);
    if ((tap.received >= kTapProbeBytes || tap.ring->skippedBytes() >= kTapNotTsBytes) && !tap.ring->hasTables())
      return giveUp(tap, now);
    if (state == TapAnswer::State::Failed && (tap.answer.status() == 503 || tap.answer.status() == 429))
      noteServerLimit(tap, now);
    if (state == TapAnswer::State::Failed || state == TapAnswer::State::Ended) return closeTap(tap, true, now);
  }
  if (grew) arrived_.notify_all();
}

// A multicast tap's datagrams carry the stream as they are, with nothing
// around it: each goes to the ring whole (an empty one is no end).
void StreamTaps::serveDatagrams(Tap& tap, double now) {
  std::vector<std::uint8_t>& buffer = receiveBuffer_;
  bool grew = false;
  for (int i = 0; i < kDatagramsPerPoll; ++i) {
    const std::ptrdiff_t count = net::receiveNow(tap.socket, reinterpret_cast<char*>(buffer.data()), buffer.size());
    if (count == net::kNothingYet) break;
    if (count < 0) return closeTap(tap, true, now);
    if (count == 0) continue;
    const std::span<const std::uint8_t> datagram(buffer.data(), static_cast<std::size_t>(count));
    tap.ring->append(datagram, now);
    tap.received += datagram.size();
    tap.rate.add(datagram.size(), now);
    if (const auto rate = tap.rate.bitsPerSecond()) rates_[tap.address] = *rate;
    tap.backoff = RetryBackoff{};
    grew = true;
    noteGuide(tap);
    if ((tap.received >= kTapProbeBytes || tap.ring->skippedBytes() >= kTapNotTsBytes) && !tap.ring->hasTables())
      return giveUp(tap, now);
  }
  if (grew) arrived_.notify_all();
}

void StreamTaps::closeTap(Tap& tap, bool failure, double now) {
  if (tap.phase == Tap::Phase::Closed && !failure) return;
  tap.socket.close();
  tap.phase = Tap::Phase::Closed;
  ++tap.generation;
  // What the stream said goes with its connection: the next one reads afresh.
  if (tap.si) {
    tap.ring->readServiceInformation(nullptr);
    tap.si.reset();
    tap.guideStamp = 0;
    guideChanges_.fetch_add(1, std::memory_order_acq_rel);
  }
  if (failure) {
    noteFailure(tap.backoff, tap.openedAt, now);
    tap.retryAt = nextRetryAt(tap.backoff);
  }
  arrived_.notify_all();
}

void StreamTaps::giveUp(Tap& tap, double now) {
  closeTap(tap, false, now);
  tap.retryAt = now + kTapUnservableSeconds;
}

}  // namespace ondrix
