#include "support/xmltv_guide.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>

namespace testsupport {
namespace {

struct Zone {
  const char* text;
  int seconds;
};
constexpr std::array<Zone, 4> kZones{{{"+0000", 0}, {"+0100", 3600}, {"+0545", 20700}, {"-0930", -34200}}};

// "YYYYMMDDhhmmss +hhmm" for a UTC time shown in a zone: the civil date of
// the local day counted from 1970, through 400-year eras starting in March.
std::string localTime(std::int64_t utc, const Zone& zone) {
  const std::int64_t local = utc + zone.seconds;
  const std::int64_t days = (local >= 0 ? local : local - 86399) / 86400;
  const std::int64_t secondOfDay = local - days * 86400;
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t dayOfEra = z - era * 146097;
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t mp = (5 * dayOfYear + 2) / 153;
  const std::int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  const auto two = [](std::int64_t value) { return std::string(value < 10 ? "0" : "") + std::to_string(value); };
  return std::to_string(year) + two(month) + two(day) + two(secondOfDay / 3600) + two(secondOfDay / 60 % 60) +
         two(secondOfDay % 60) + " " + zone.text;
}

}  // namespace

std::string makeXmltvGuide(const GeneratedGuide& guide) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n"
                     "<tv generator-info-name=\"ondrix tests\">\n";
  for (int c = 0; c < guide.channels; ++c) {
    const std::string n = std::to_string(c);
    text += "  <channel id=\"ch" + n + ".example\">\n    <display-name lang=\"en\">Channel " + n +
            "</display-name>\n    <display-name>CH" + n + "</display-name>\n  </channel>\n";
  }
  const std::int64_t each = std::int64_t{guide.minutesEach} * 60;
  for (int c = 0; c < guide.channels; ++c) {
    const std::string n = std::to_string(c);
    const Zone& zone = kZones[static_cast<std::size_t>(c) % kZones.size()];
    for (int k = 0; k < guide.programmesPerChannel; ++k) {
      const std::int64_t start = guide.firstStart + k * each;
      const std::string kth = std::to_string(k);
      text += "  <programme start=\"" + localTime(start, zone) + "\"";
      if (k % 7 != 6) text += " stop=\"" + localTime(start + each, zone) + "\"";
      text += " channel=\"ch" + n + ".example\">\n    <title lang=\"en\">Show " + kth + " on " + n +
              "</title>\n    <sub-title lang=\"en\">Part " + kth + "</sub-title>\n    <desc lang=\"en\">"
              "An evening of news, weather &amp; sport from the studio, with guests, reports from the "
              "regions and a look at what the week brings (episode " + kth + ").</desc>\n"
              "    <category lang=\"en\">News</category>\n  </programme>\n";
    }
  }
  text += "</tv>\n";
  return text;
}

std::string deflated(const std::string& text, int flush) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, text.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, flush), flush == Z_FINISH ? Z_STREAM_END : Z_OK);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace testsupport
