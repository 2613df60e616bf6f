// The full-window panel shown while a stream without video plays. Call inside
// an overlay frame; it draws into its own window behind every other one.
#pragma once

#include <cstdint>
#include <string>

struct ImDrawList;
struct ImVec2;

namespace ondrix {

void drawAudioVisualizer(const std::string& title, const std::string& subtitle, float w, float h,
                         double seconds);

namespace audioviz_detail {
void drawRadioIcon(ImDrawList* drawList, ImVec2 centre, float k, std::uint32_t accent,
                   std::uint32_t body);
}  // namespace audioviz_detail

}  // namespace ondrix
