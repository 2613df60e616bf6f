// The channel server's requests and answers, apart from what the client does
// with them: where the list is, how a switch is asked for, what accepts it.
#pragma once

#include <string>
#include <string_view>

// The online channels' list, fetched with GET.
inline constexpr const char* kChannelListPath = "/channels.txt?iptv=1";

// The path of a POST that switches the server to its channel `number`.
std::string switchPath(int number);

// The server accepts a switch with an answer body that begins with "ok"
// (case-sensitive; whatever follows is ignored).
bool switchAccepted(std::string_view body);
