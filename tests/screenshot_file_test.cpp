// The PPM writer: header, top row first, no alpha, empty frames, bad paths.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/screenshot.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Writes small frames with writePpm and compares the files byte for byte with what the format
// demands, reading them back in binary so that nothing is translated. Each test gets a temporary
// folder from the fixture. The last test goes one level up, through captureScreenshot, and looks
// at the flags it leaves in the App as well as at the file.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class PpmFile : public testing::Test {
 protected:
  testsupport::TempDir temp;
  // Initialised from temp, so it must be declared after it.
  const fs::path dir{temp.path()};
};

TEST_F(PpmFile, RowsAreWrittenTopFirstWithoutAlpha) {
  // 2 x 2, bottom row first as OpenGL delivers it: bottom = blue, green; top = red, white.
  const std::vector<std::uint8_t> rgba = {
      0, 0, 255, 11, 0, 255, 0, 22,      // bottom row
      255, 0, 0, 33, 255, 255, 255, 44,  // top row
  };
  const fs::path path = dir / "frame.ppm";
  ASSERT_TRUE(ondrix::writePpm(path.string(), rgba.data(), 2, 2));
  // The lengths are given because the pixels contain zero bytes, at which a plain literal would
  // end.
  const std::string expected = std::string("P6\n2 2\n255\n") +
                               std::string("\xff\x00\x00\xff\xff\xff", 6) +  // top: red, white
                               std::string("\x00\x00\xff\x00\xff\x00", 6);   // bottom: blue, green
  EXPECT_EQ(readFile(path), expected);
}

TEST_F(PpmFile, FullHdReadyFrameHasTheExactSize) {
  const std::vector<std::uint8_t> rgba(1280u * 720u * 4u, 7);
  const fs::path path = dir / "frame.ppm";
  ASSERT_TRUE(ondrix::writePpm(path.string(), rgba.data(), 1280, 720));
  const std::string file = readFile(path);
  // 1280 x 720 x 3 = 2764800 bytes of pixels plus 16 of header.
  EXPECT_EQ(file.size(), 2764816u);
  EXPECT_EQ(file.substr(0, 16), "P6\n1280 720\n255\n");
}

TEST_F(PpmFile, ZeroSidedFrameWritesTheHeaderAlone) {
  const struct {
    int width, height;
    const char* header;
  } cases[] = {{0, 720, "P6\n0 720\n255\n"}, {1280, 0, "P6\n1280 0\n255\n"}};
  for (const auto& c : cases) {
    const fs::path path = dir / "empty.ppm";
    // Null is allowed here because a frame without pixels leaves nothing to read.
    ASSERT_TRUE(ondrix::writePpm(path.string(), nullptr, c.width, c.height));
    EXPECT_EQ(readFile(path), c.header);
  }
}

TEST_F(PpmFile, ExistingFileIsReplaced) {
  const fs::path path = dir / "frame.ppm";
  // Longer than the 14 bytes written next, so an old tail would be noticed.
  std::ofstream(path) << std::string(100, 'x');
  const std::vector<std::uint8_t> rgba = {1, 2, 3, 4};
  ASSERT_TRUE(ondrix::writePpm(path.string(), rgba.data(), 1, 1));
  EXPECT_EQ(readFile(path), std::string("P6\n1 1\n255\n\x01\x02\x03", 14));
}

TEST_F(PpmFile, PathInMissingFolderFailsWithoutCreatingIt) {
  const std::vector<std::uint8_t> rgba = {1, 2, 3, 4};
  EXPECT_FALSE(ondrix::writePpm((dir / "missing" / "frame.ppm").string(), rgba.data(), 1, 1));
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

// A zero-sized frame needs no read-back, so capture runs here without a window.
TEST_F(PpmFile, CaptureEndsTheRunWhetherOrNotTheFileCouldBeWritten) {
  const struct {
    fs::path path;
    bool written;
  } cases[] = {{dir / "shot.ppm", true}, {dir / "missing" / "shot.ppm", false}};
  for (const auto& c : cases) {
    App app;
    app.options.screenshotPath = c.path.string();
    ondrix::captureScreenshot(app, 0, 0);
    // Holds after a failed write too, so a bad path cannot keep the run going.
    EXPECT_TRUE(app.quit) << c.path;
    EXPECT_TRUE(app.screenshotTaken) << "one capture per run";
    EXPECT_EQ(fs::exists(c.path), c.written) << c.path;
  }
}

}  // namespace
