/*
 * Forwards TCP connections to a local port and holds back each piece of data until its due time.
 * The acceptor thread pairs each accepted client with a connection upstream in a Link, whose four
 * threads form two pipelines: a reader stamps and queues what arrives, a writer sends it once due.
 * A close travels through the same queue as an empty piece. The list of links is shared under one
 * mutex, and stop() ends the acceptor before it cuts and joins the links.
 */
#include "support/delay_proxy.h"

#include <sys/socket.h>

#include <condition_variable>
#include <deque>

#include "support/loopback_socket.h"

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;
// Changing the stop or hold flag notifies no condition variable, so waits are cut into slices
// after which the loops look at the flags again.
constexpr std::chrono::milliseconds kPollSlice{20};

}  // namespace

// One proxied connection: bytes from `a` go to `b` and back, each piece
// handed on half a round trip after it arrived.
struct DelayProxy::Link {
  struct Piece {
    Clock::time_point due;
    std::string bytes;  // empty: the sender closed its side
  };
  struct Direction {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Piece> queue;
    bool readerDone = false;
  };

  ondrix::net::Socket client;
  ondrix::net::Socket server;
  Clock::time_point opened = Clock::now();
  std::chrono::milliseconds oneWay;
  std::chrono::milliseconds roundTrip;
  const std::atomic<bool>& stopping;
  const std::atomic<bool>& holding;
  std::atomic<std::uint64_t>& toClients;
  Direction up;    // client to server
  Direction down;  // server to client
  // Each of the four threads adds one as its last act; at 4 a join no longer has to wait for
  // traffic.
  std::atomic<int> finished{0};
  std::thread reader[2];
  std::thread writer[2];

  Link(ondrix::net::Socket c, ondrix::net::Socket s, std::chrono::milliseconds rtt, const std::atomic<bool>& stop,
       const std::atomic<bool>& hold, std::atomic<std::uint64_t>& sent)
      : client(std::move(c)),
        server(std::move(s)),
        oneWay(rtt / 2),
        roundTrip(rtt),
        stopping(stop),
        holding(hold),
        toClients(sent) {
    reader[0] = std::thread([this] { read(client, up, true); });
    writer[0] = std::thread([this] { write(up, server, client); });
    reader[1] = std::thread([this] { read(server, down, false); });
    writer[1] = std::thread([this] { write(down, client, server); });
  }

  void join() {
    for (int i = 0; i < 2; ++i) {
      reader[i].join();
      writer[i].join();
    }
  }

  void read(ondrix::net::Socket& from, Direction& d, bool fromClient) {
    char buffer[65536];
    for (;;) {
      if (stopping) break;
      if (!readable(from, kPollSlice)) continue;
      const std::ptrdiff_t got = ondrix::net::receiveOnce(from, buffer, sizeof buffer);
      // With a round trip of 100 ms, a request read 5 ms after the link opened is due at 150 ms
      // instead of 55: 100 for the handshake, 50 for the way up.
      auto due = Clock::now() + oneWay;
      // The handshake's round trip comes before the first byte can go on.
      if (fromClient && due < opened + roundTrip + oneWay) due = opened + roundTrip + oneWay;
      std::lock_guard lock(d.mutex);
      d.queue.push_back({due, got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string()});
      d.wake.notify_one();
      if (got <= 0) break;
    }
    std::lock_guard lock(d.mutex);
    d.readerDone = true;
    d.wake.notify_one();
    ++finished;
  }

  void write(Direction& d, ondrix::net::Socket& to, ondrix::net::Socket& from) {
    for (;;) {
      std::unique_lock lock(d.mutex);
      if (d.queue.empty()) {
        if (d.readerDone || stopping) break;
        d.wake.wait_for(lock, kPollSlice);
        continue;
      }
      // Only the way down obeys a hold, and stopping overrides it so that join() can end. Pieces
      // keep their due times, so overdue ones go out at once on release.
      if (&d == &down && holding && !stopping) {
        d.wake.wait_for(lock, kPollSlice);
        continue;
      }
      // A copy, because the front is popped before the send, which runs unlocked so that the
      // reader can go on queueing.
      const Piece piece = d.queue.front();
      if (Clock::now() < piece.due) {
        d.wake.wait_until(lock, piece.due);
        continue;
      }
      d.queue.pop_front();
      lock.unlock();
      if (piece.bytes.empty() || !sendAll(to, piece.bytes)) {
        // Pass the close on; a receiver that went away stops the sender too.
        ::shutdown(to.get(), SHUT_WR);
        if (!piece.bytes.empty()) ::shutdown(from.get(), SHUT_RD);
        break;
      }
      if (&d == &down) toClients += piece.bytes.size();
    }
    ++finished;
  }
};

DelayProxy::DelayProxy(int targetPort, std::chrono::milliseconds roundTrip)
    : targetPort_(targetPort), roundTrip_(roundTrip) {}

DelayProxy::~DelayProxy() { stop(); }

std::string DelayProxy::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

bool DelayProxy::start() {
  stop();
  listener_ = listenOnLoopback(0);
  if (!listener_.valid()) return false;
  port_ = localPort(listener_);
  // Must precede the new thread, whose loop would otherwise end at once after an earlier stop().
  stopping_ = false;
  acceptor_ = std::thread(&DelayProxy::acceptLoop, this);
  return true;
}

void DelayProxy::stop() {
  if (!listener_.valid()) return;
  stopping_ = true;
  // Joined before cut(), so no link can be added after the sockets are shut down.
  acceptor_.join();
  listener_.close();
  cut();
  reap(true);
}

void DelayProxy::cut() {
  // The links' threads see their sockets end and finish; the acceptor reaps them.
  std::lock_guard lock(mutex_);
  // Shut down but not closed: the threads still use these descriptors, which go with the Link
  // after its join.
  for (auto& link : links_) {
    ::shutdown(link->client.get(), SHUT_RDWR);
    ::shutdown(link->server.get(), SHUT_RDWR);
  }
}

void DelayProxy::reap(bool all) {
  std::list<std::unique_ptr<Link>> done;
  {
    std::lock_guard lock(mutex_);
    for (auto it = links_.begin(); it != links_.end();) {
      if (all || (*it)->finished == 4) {
        done.push_back(std::move(*it));
        it = links_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Joined outside the lock, so cut() and the acceptor are not held up by threads that are still
  // ending.
  for (auto& link : done) link->join();
}

void DelayProxy::acceptLoop() {
  while (!stopping_) {
    reap(false);
    if (!readable(listener_, kPollSlice)) continue;
    ondrix::net::Socket accepted = acceptConnection(listener_);
    if (!accepted.valid()) continue;
    ondrix::net::ConnectOutcome outcome;
    ondrix::net::Socket upstream = ondrix::net::connectTcp("127.0.0.1", std::to_string(targetPort_), outcome);
    if (!upstream.valid()) continue;  // the client sees its connection closed
    std::lock_guard lock(mutex_);
    links_.push_back(
        std::make_unique<Link>(std::move(accepted), std::move(upstream), roundTrip_, stopping_, holding_, toClients_));
  }
}

}  // namespace testsupport
