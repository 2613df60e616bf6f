// Http::request against a real loopback server: what the scripted calls of
// net_http_script_test.cpp cannot show — the request bytes on the wire, a
// real close, refusal and name resolution, and the real receive time-out
// that ends an answer while the server still holds the connection.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "net/http.h"
#include "support/loopback_server.h"
#include "support/loopback_socket.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testsupport::LoopbackConnection;
using testsupport::LoopbackServer;

constexpr const char* kUntouched = "left from before";

// Reads the request, sends each chunk once the client has read the one
// before, so that every chunk comes in a read of its own, then closes. A
// client that stops reading early ends the test, which stops the server:
// only a client that stops reading while the test still waits on it is a
// fault.
LoopbackServer::Handler sendChunks(std::vector<std::string> chunks) {
  return [chunks](LoopbackConnection& connection) {
    connection.readRequest();
    for (const std::string& chunk : chunks) {
      if (!connection.send(chunk)) return;  // the client has gone
      if (connection.waitUntilClientHasRead(30s)) continue;
      EXPECT_TRUE(connection.stopping()) << "the client stopped reading";
      return;
    }
  };
}

struct Exchange {
  bool ok = false;
  std::string body = "stale";
  std::string error = kUntouched;
  double seconds = 0.0;
};

Exchange get(int port, const std::string& path = "/channels.txt?iptv=1") {
  Exchange result;
  const auto start = Clock::now();
  result.ok = Http{"127.0.0.1", port}.request("GET", path, result.body, &result.error);
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return result;
}

struct RequestCase {
  const char* method;
  const char* path;
  std::string bytes;
};

TEST(HttpRequest, SendsExactlyTheRequestLineHostAndConnectionClose) {
  const RequestCase cases[] = {
      {"GET", "/channels.txt?iptv=1",
       "GET /channels.txt?iptv=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"},
      // No Content-Length and no body for POST either.
      {"POST", "/play?index=12", "POST /play?index=12 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"},
  };
  for (const RequestCase& c : cases) {
    LoopbackServer server(sendChunks({"HTTP/1.1 200 OK\r\n\r\nok"}));
    std::string body;
    std::string error;
    ASSERT_TRUE((Http{"127.0.0.1", server.port()}.request(c.method, c.path, body, &error))) << error;
    EXPECT_EQ(body, "ok");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0], c.bytes) << c.method;
  }
}

TEST(HttpRequest, NothingListeningGivesCannotConnectWithHostAndPort) {
  const testsupport::HeldPort held;  // bound, never listening: refused
  const int port = held.port();
  const Exchange result = get(port);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.body, "");
  EXPECT_EQ(result.error, "cannot connect to 127.0.0.1:" + std::to_string(port));
}

TEST(HttpRequest, UnresolvableHostGivesCannotResolveWithTheName) {
  // A label longer than 63 bytes cannot be put into a DNS query, so the
  // lookup fails here without any packet leaving the machine.
  const std::string host = std::string(64, 'a') + ".invalid";
  std::string body = "stale";
  std::string error;
  EXPECT_FALSE((Http{host, 8090}.request("GET", "/", body, &error)));
  EXPECT_EQ(body, "");
  EXPECT_EQ(error, "cannot resolve " + host);
}

struct HeldCase {
  const char* name;
  std::vector<std::string> sends;
  std::string body;
};

// The server sends a whole answer and holds the connection: whatever the
// header block declares, the client reads on until 5 s of silence end it.
TEST(HttpRequest, ReceiveTimeoutEndsAConnectionKeptOpenWithEverythingReceived) {
  const HeldCase cases[] = {
      {"no framing", {"HTTP/1.1 200 OK\r\n\r\nall of it"}, "all of it"},
      {"a length", {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n", "all of it"}, "all of it"},
      {"chunks", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\no\r\n", "2\r\nk\n\r\n0\r\n\r\n"}, "ok\n"},
  };
  for (const HeldCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::promise<bool> clientClosedFirst;
    std::future<bool> closedFirst = clientClosedFirst.get_future();
    LoopbackServer server([&](LoopbackConnection& connection) {
      connection.readRequest();
      for (const std::string& piece : c.sends) connection.send(piece);
      clientClosedFirst.set_value(connection.waitForClientClose(90s));
    });
    const Exchange result = get(server.port());
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.body, c.body);
    // The 5 s of silence end it, not sooner. A client that waited on would be
    // ended by the 30 s bound on the whole request; half of that tells the two
    // apart however busy the machine is.
    EXPECT_GE(result.seconds, 4.5);
    EXPECT_LT(result.seconds, 15.0);
    EXPECT_TRUE(closedFirst.get()) << "the client waited for the server to close";
  }
}

TEST(HttpRequest, IpV6LiteralIsResolvedWithoutBracketsAndSentWithThem) {
  // The IPv4-mapped form reaches the loopback server on 127.0.0.1 over an
  // IPv6 socket.
  LoopbackServer server(sendChunks({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}));
  std::string body;
  std::string error;
  ASSERT_TRUE((Http{"[::ffff:127.0.0.1]", server.port()}.request("GET", "/", body, &error))) << error;
  EXPECT_EQ(body, "ok");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0], "GET / HTTP/1.1\r\nHost: [::ffff:127.0.0.1]\r\nConnection: close\r\n\r\n");
}

TEST(HttpRequest, UnreachableIpV6LiteralIsNamedWithItsBrackets) {
  const testsupport::HeldPort held;  // bound, never listening: refused
  const int port = held.port();
  std::string body;
  std::string error;
  EXPECT_FALSE((Http{"[::ffff:127.0.0.1]", port}.request("GET", "/", body, &error)));
  EXPECT_EQ(error, "cannot connect to [::ffff:127.0.0.1]:" + std::to_string(port));
}

}  // namespace
