// Line-art channel row icons drawn on a Dear ImGui draw list.
#pragma once

#include <cstdint>

struct ImDrawList;
struct ImVec2;

namespace ondrix {

enum class ChannelIcon : int { Iptv = 0, Tv = 1, Radio = 2, Star = 3 };

// Draws the icon of `kind` centred at `centre`, scaled by size s (the globe's
// outer radius), in one colour. Unknown kinds draw nothing.
void drawChannelTypeIcon(ImDrawList* drawList, ImVec2 centre, float size, ChannelIcon kind,
                         std::uint32_t colour);

}  // namespace ondrix
