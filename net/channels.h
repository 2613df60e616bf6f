// The server's tab-separated channel list: the entry, its parser and the
// online filter. Pure functions over text; no I/O.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct ClientChannel {
  int number = 0;
  std::string name;
  int frequencyMHz = 0;
  bool radio = false;
  std::string kind = "dvb";
  std::string url;
};

// Text without leading and trailing space, tab, carriage return and line feed.
std::string trim(std::string_view text);

// Empties channels, then appends one entry per accepted line of text.
void parseChannels(std::string_view text, std::vector<ClientChannel>& channels);

// True for an entry of kind "iptv" or with a stream address of its own.
bool isOnline(const ClientChannel& channel);

// Keeps only the online entries, in their order.
void keepOnlineOnly(std::vector<ClientChannel>& channels);
