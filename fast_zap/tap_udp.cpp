#include "fast_zap/tap_udp.h"

#include <charconv>

namespace ondrix {

namespace {

constexpr std::string_view kScheme = "udp://";

// A dotted quad of four decimal octets; its first octet in `first`.
bool isIpv4(std::string_view text, int* first = nullptr) {
  for (int part = 0; part < 4; ++part) {
    const std::size_t dot = part < 3 ? text.find('.') : text.size();
    // At most three characters a part; a missing dot or an empty part, as in "1.2..4", ends the
    // check.
    if (dot == std::string_view::npos || dot == 0 || dot > 3) return false;
    int octet = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + dot, octet);
    // Requiring the number to reach the end of its part also refuses a fifth one: in "1.2.3.4.5"
    // the last part is "4.5", and parsing stops at its dot.
    if (error != std::errc() || end != text.data() + dot || octet > 255) return false;
    if (part == 0 && first) *first = octet;
    text.remove_prefix(part < 3 ? dot + 1 : dot);
  }
  return text.empty();
}

}  // namespace

UdpTapUrl parseUdpTapUrl(std::string_view address) {
  UdpTapUrl url;
  // The scheme is matched in lower case only, unlike that of parseTapUrl.
  if (!address.starts_with(kScheme)) return url;
  address.remove_prefix(kScheme.size());
  const std::size_t queryAt = address.find('?');
  std::string_view query = queryAt == std::string_view::npos ? std::string_view{} : address.substr(queryAt + 1);
  std::string_view authority = address.substr(0, queryAt);
  if (authority.ends_with('/')) authority.remove_suffix(1);
  if (authority.starts_with('@')) authority.remove_prefix(1);
  const std::size_t colon = authority.rfind(':');
  if (colon == std::string_view::npos) return url;
  const std::string_view group = authority.substr(0, colon);
  const std::string_view port = authority.substr(colon + 1);
  int first = 0;
  // IPv4 multicast is 224 to 239 in the first octet; unicast addresses and host names are refused.
  if (!isIpv4(group, &first) || first < 224 || first > 239) return url;
  int portNumber = 0;
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), portNumber);
  if (port.empty() || error != std::errc() || end != port.data() + port.size() || portNumber < 1 || portNumber > 65535)
    return url;
  std::string_view interfaceAddress;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view option = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    const std::size_t equals = option.find('=');
    const std::string_view name = option.substr(0, equals);
    const std::string_view value = equals == std::string_view::npos ? std::string_view{} : option.substr(equals + 1);
    // These options filter the group by sender, which the result filled below does not carry, so
    // the address is refused.
    if (name == "sources" || name == "block") return url;
    if (name == "localaddr") {
      if (!isIpv4(value)) return url;
      // A repeated localaddr overrides the earlier one; options not named here are passed over.
      interfaceAddress = value;
    }
  }
  url.group = group;
  url.port = port;
  url.interfaceAddress = interfaceAddress;
  url.valid = true;
  return url;
}

}  // namespace ondrix
