// The state file of --remember, written whole or not at all: a writer that
// writes state after state with the client's own writer is killed (SIGKILL)
// at a random moment, 200 times; the file must then read back as the last
// state the writer finished or the one it was writing, never as a part or a
// mix; two writers at once leave one whole state of one of them. The
// moments are random, the verdict is not: it depends only on what the
// writers reported before they died and what the file holds.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>

#include "remember/remember.h"
#include "remember/state_file.h"
#include "support/client_window.h"
#include "support/numbered_state.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr int kKills = 200;
constexpr int kMaxDelayMicroseconds = 5000;  // after the writer's first write
constexpr double kDeadline = testsupport::kPollSeconds;

// The last number in the writer's output; `before` when it printed none.
int lastReported(const std::string& out, int before) {
  int last = before;
  std::size_t start = 0;
  for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
    last = std::stoi(out.substr(start, end - start));
  return last;
}

TEST(RememberKill, TheFileIsAlwaysTheOldStateOrTheNew) {
  testsupport::TempDir dir;
  const fs::path file = fs::path(dir.path()) / testsupport::kNumberedStateFile;
  std::string error;
  ASSERT_TRUE(ondrix::writeWholeFile(file, ondrix::writeState(testsupport::numberedState(0)), &error)) << error;

  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delay(0, kMaxDelayMicroseconds);
  SCOPED_TRACE("seed " + std::to_string(seed));

  int held = 0;  // the number of the state the file holds
  int caughtWriting = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    testsupport::Process writer;
    ASSERT_TRUE(writer.start({ONDRIX_STATE_WRITER, dir.path(), std::to_string(held + 1)})) << writer.result().err;
    ASSERT_TRUE(testsupport::waitUntil([&] { return !writer.out().empty() || !writer.running(); }, kDeadline));
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    writer.kill();
    ASSERT_TRUE(writer.wait(kDeadline));
    ASSERT_EQ(writer.result().signal, SIGKILL) << writer.result().err;

    const int finished = lastReported(writer.result().out, held);
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ondrix::RememberedState read;
    ASSERT_EQ(ondrix::readState(text, read), ondrix::StateRead::Read) << "after kill " << kill << ":\n" << text;
    ASSERT_TRUE(read == testsupport::numberedState(finished) || read == testsupport::numberedState(finished + 1))
        << "after kill " << kill << " the file holds state " << read.lastNumber << ", the writer finished "
        << finished;
    if (read.lastNumber == finished + 1) ++caughtWriting;
    held = read.lastNumber;
  }
  // How often the kill came between the rename and the report: a figure, not a verdict.
  RecordProperty("killed_after_rename_before_report", caughtWriting);
  RecordProperty("states_written", held);
}

// Two clients at once, each writing its own states to the same file, both
// killed: the file is one whole state of one of them (the last rename won).
TEST(RememberKill, TwoWritersAtOnceLeaveOneWholeState) {
  constexpr int kRounds = 50;
  constexpr int kSecondFirst = 1000000;  // the second writer's states are numbered from here
  testsupport::TempDir dir;
  const fs::path file = fs::path(dir.path()) / testsupport::kNumberedStateFile;
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delay(0, kMaxDelayMicroseconds);
  SCOPED_TRACE("seed " + std::to_string(seed));
  int wins[2] = {0, 0};
  for (int round = 0; round < kRounds; ++round) {
    testsupport::Process writers[2];
    const int firsts[2] = {1, kSecondFirst};
    for (int w = 0; w < 2; ++w)
      ASSERT_TRUE(writers[w].start({ONDRIX_STATE_WRITER, dir.path(), std::to_string(firsts[w])}));
    for (testsupport::Process& writer : writers)
      ASSERT_TRUE(testsupport::waitUntil([&] { return !writer.out().empty() || !writer.running(); }, kDeadline));
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    for (testsupport::Process& writer : writers) writer.kill();
    int finished[2];
    for (int w = 0; w < 2; ++w) {
      ASSERT_TRUE(writers[w].wait(kDeadline));
      ASSERT_EQ(writers[w].result().signal, SIGKILL) << writers[w].result().err;
      finished[w] = lastReported(writers[w].result().out, firsts[w] - 1);
    }
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ondrix::RememberedState read;
    ASSERT_EQ(ondrix::readState(text, read), ondrix::StateRead::Read) << "round " << round << ":\n" << text;
    ASSERT_EQ(read, testsupport::numberedState(read.lastNumber)) << "round " << round;
    const int w = read.lastNumber >= kSecondFirst ? 1 : 0;
    ASSERT_TRUE(read.lastNumber >= firsts[w] && read.lastNumber <= finished[w] + 1)
        << "round " << round << ": state " << read.lastNumber << " was never written";
    ++wins[w];
  }
  RecordProperty("first_writer_last", wins[0]);
  RecordProperty("second_writer_last", wins[1]);
}

}  // namespace
