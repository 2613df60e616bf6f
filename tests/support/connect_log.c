/* Preloaded into a client that a test watches (support/connect_log.h): notes
 * every connect() to an IPv4 or IPv6 address, whatever its outcome, so that a
 * test can time the client's own attempts to reach a server that is down,
 * which no server log can show. Each call appends one line, "SECONDS PORT
 * ERRNO", to the file named by ONDRIX_CONNECT_LOG: SECONDS on CLOCK_MONOTONIC
 * (the clock of the tests), ERRNO 0 when the call succeeded (EINPROGRESS for
 * a non-blocking connect, whose outcome comes later). The call itself is
 * passed on untouched. Built without sanitizers, like keep_loaded.c. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

typedef int (*ConnectFunction)(int, const struct sockaddr*, socklen_t);

static int portOf(const struct sockaddr* address, socklen_t length) {
  if (!address) return -1;
  if (address->sa_family == AF_INET && length >= sizeof(struct sockaddr_in))
    return ntohs(((const struct sockaddr_in*)address)->sin_port);
  if (address->sa_family == AF_INET6 && length >= sizeof(struct sockaddr_in6))
    return ntohs(((const struct sockaddr_in6*)address)->sin6_port);
  return -1;
}

static void note(int port, int error) {
  const char* path = getenv("ONDRIX_CONNECT_LOG");
  if (!path || port < 0) return;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  char line[64];
  const int length = snprintf(line, sizeof line, "%lld.%09ld %d %d\n", (long long)now.tv_sec, now.tv_nsec, port, error);
  /* One write to a file opened for appending: lines of threads that connect
   * at the same time never mix. */
  const int log = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (log < 0) return;
  const ssize_t written = write(log, line, (size_t)length);
  (void)written;
  close(log);
}

int connect(int fd, const struct sockaddr* address, socklen_t length) {
  static ConnectFunction next;
  ConnectFunction real = __atomic_load_n(&next, __ATOMIC_ACQUIRE);
  if (!real) {
    real = (ConnectFunction)dlsym(RTLD_NEXT, "connect");
    __atomic_store_n(&next, real, __ATOMIC_RELEASE);
  }
  const int result = real(fd, address, length);
  const int error = errno;
  note(portOf(address, length), result == 0 ? 0 : error);
  errno = error;
  return result;
}
