// What --remember keeps: the state file's reader and writer as tables, its
// name per server, the channel it finds again in a changed list; then the
// file layer (whole or nothing, set aside, folders) and the run's keeper
// against real files in a temporary folder, with a clock of the test's own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "app/app.h"
#include "remember/remember.h"
#include "remember/remembered.h"
#include "remember/state_file.h"
#include "support/process.h"
#include "support/environment.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using ondrix::readState;
using ondrix::RememberedState;
using ondrix::StateRead;
using ondrix::writeState;

// Checks the saved state from the text outward: state to text and back, then the file name and
// channel lookup, then whole files on disk, and last the keeper that joins them to an App. The
// tables feed small helpers that build states, framed texts and channels, while other helpers read
// the disk directly, so a result is not judged by the code that wrote it. The keeper tests share a
// fixture with one App and one folder, and follow the order of a run: construct, restore, change
// the App, then keep with a given time or flush.
RememberedState everyField() {
  RememberedState state;
  state.hasLast = true;
  state.lastNumber = 103;
  state.lastName = "News\tDesk \\ \x7f\x01 \xE0\xB8\x82";  // a tab, a backslash, control bytes, Thai
  state.volume = 35;
  state.muted = true;
  // Each pair is a channel number and its track. The -4 shows that a negative channel number must
  // survive the round trip, while the track itself starts at 1: the reader refuses "audio 3 0".
  state.audioTracks = {{3, 2}, {103, 1}, {-4, 7}};
  // Track 0 is a real value here, subtitles switched off, so it must be written and not dropped as
  // if nothing had been chosen.
  state.subtitleTracks = {{3, 0}, {12, 4}};
  state.favourites = {1, 3, 103};
  return state;
}

TEST(StateText, EveryFieldReadsBackAsWritten) {
  // The default state is a case too: with no last channel, no tracks and no favourites, the text
  // must still read back as equal.
  const RememberedState cases[] = {RememberedState{}, everyField(), [] {
                                     // The reader refuses a "last" line without a blank after the
                                     // number, so an empty name must still be written with that
                                     // blank. Number 0 and volume 0 also have to count as values,
                                     // not as absent.
                                     RememberedState s;  // a last channel whose name is empty
                                     s.hasLast = true;
                                     s.lastNumber = 0;
                                     s.volume = 0;
                                     return s;
                                   }()};
  for (const RememberedState& state : cases) {
    const std::string text = writeState(state);
    RememberedState read;
    read.volume = 1;  // proof that it is filled, not left as constructed
    ASSERT_EQ(readState(text, read), StateRead::Read) << text;
    EXPECT_EQ(read, state) << text;
  }
}

TEST(StateText, IsTheReadableFormat) {
  RememberedState state;
  state.hasLast = true;
  state.lastNumber = 3;
  state.lastName = "Three\tHD";
  state.volume = 80;
  state.audioTracks = {{3, 2}};
  state.subtitleTracks = {{3, 0}};
  state.favourites = {3, 5};
  // Pins the exact bytes. The round trip above would still pass if writer and reader changed
  // together, yet files already saved would no longer read. A tab becomes \x09, with two
  // upper-case hex digits, and "mute 0" is written although it is off.
  EXPECT_EQ(writeState(state),
            "ondrix-client-state 1\nlast 3 Three\\x09HD\nvolume 80\nmute 0\naudio 3 2\nsubtitles 3 0\n"
            "favourite 3\nfavourite 5\nend\n");
}

TEST(StateText, AFileCutAtAnyByteDoesNotRead) {
  const std::string text = writeState(everyField());
  // Runs from the empty text to one byte short of the whole. That last cut loses only the newline
  // after "end", and even this must be refused, so a file is either complete or corrupt.
  for (std::size_t size = 0; size < text.size(); ++size) {
    RememberedState read;
    EXPECT_EQ(readState(std::string_view(text).substr(0, size), read), StateRead::Corrupt) << size;
    EXPECT_EQ(read, RememberedState{}) << "a failed read leaves the state alone, cut at " << size;
  }
}

// One row of the table: the text and the kind of refusal expected. Corrupt and UnknownVersion are
// told apart, so a row fails if the reader refuses for the wrong reason.
struct BadText {
  const char* why;
  std::string text;
  StateRead result;
};

// Puts a valid first line and "end" around the given lines, so that a row can fail only through
// its own content. Each line passed in must bring its newline: "mute 2\n" becomes
// "ondrix-client-state 1\nmute 2\nend\n".
std::string framed(const std::string& lines) { return "ondrix-client-state 1\n" + lines + "end\n"; }

TEST(StateText, BadValuesAndOtherVersionsDoNotRead) {
  // The version is judged before anything after it: version 17 without an "end" is still
  // UnknownVersion, since a later format may look quite different. The number itself must be plain
  // digits up to the newline, so "+1", "1x" and "1\r" are Corrupt.
  const BadText cases[] = {
      {"empty", "", StateRead::Corrupt},
      {"another program's file", "[Settings]\nvolume=3\n", StateRead::Corrupt},
      {"a later version", "ondrix-client-state 2\nwhatever comes in it\nend\n", StateRead::UnknownVersion},
      {"a later version, nothing else", "ondrix-client-state 17\n", StateRead::UnknownVersion},
      {"version 0", "ondrix-client-state 0\nend\n", StateRead::UnknownVersion},
      {"no version", "ondrix-client-state \nend\n", StateRead::Corrupt},
      {"version with a sign", "ondrix-client-state +1\nend\n", StateRead::Corrupt},
      {"version with a tail", "ondrix-client-state 1x\nend\n", StateRead::Corrupt},
      {"carriage returns", "ondrix-client-state 1\r\nend\r\n", StateRead::Corrupt},
      {"bytes after the end", framed("") + "x", StateRead::Corrupt},
      {"a second end", framed("") + "end\n", StateRead::Corrupt},
      {"an unknown line", framed("colour red\n"), StateRead::Corrupt},
      {"an empty line", framed("\n"), StateRead::Corrupt},
      {"volume above 100", framed("volume 101\n"), StateRead::Corrupt},
      {"volume below 0", framed("volume -1\n"), StateRead::Corrupt},
      {"volume not a number", framed("volume loud\n"), StateRead::Corrupt},
      {"volume with a blank after it", framed("volume 50 \n"), StateRead::Corrupt},
      {"volume twice", framed("volume 50\nvolume 60\n"), StateRead::Corrupt},
      {"volume beyond 32 bits", framed("volume 99999999999\n"), StateRead::Corrupt},
      {"mute 2", framed("mute 2\n"), StateRead::Corrupt},
      {"mute yes", framed("mute yes\n"), StateRead::Corrupt},
      {"mute twice", framed("mute 0\nmute 1\n"), StateRead::Corrupt},
      {"last without a name's blank", framed("last 3\n"), StateRead::Corrupt},
      {"last twice", framed("last 3 A\nlast 4 B\n"), StateRead::Corrupt},
      {"last with a bad number", framed("last x3 A\n"), StateRead::Corrupt},
      {"a raw tab in a name", framed("last 3 A\tB\n"), StateRead::Corrupt},
      {"a broken escape", framed("last 3 A\\x4\n"), StateRead::Corrupt},
      {"an escape in lower case", framed("last 3 A\\x4a\n"), StateRead::Corrupt},
      {"a lone backslash", framed("last 3 A\\\n"), StateRead::Corrupt},
      {"audio track 0", framed("audio 3 0\n"), StateRead::Corrupt},
      {"audio without a track", framed("audio 3\n"), StateRead::Corrupt},
      {"audio twice for a channel", framed("audio 3 1\naudio 3 2\n"), StateRead::Corrupt},
      {"subtitles below off", framed("subtitles 3 -1\n"), StateRead::Corrupt},
      {"a favourite twice", framed("favourite 3\nfavourite 3\n"), StateRead::Corrupt},
      {"a favourite not a number", framed("favourite three\n"), StateRead::Corrupt},
      {"two blanks", framed("favourite  3\n"), StateRead::Corrupt},
  };
  for (const BadText& c : cases) {
    RememberedState read;
    EXPECT_EQ(readState(c.text, read), c.result) << c.why;
    // A refusal leaves the caller's state untouched even when earlier lines were good: after
    // "volume 50" and "volume 60" the 50 must not have leaked out.
    EXPECT_EQ(read, RememberedState{}) << c.why;
  }
}

TEST(StateFileName, NoHostLeavesTheFolderOrHidesTheFile) {
  struct Case {
    const char* host;
    int port;
    const char* name;
  };
  const Case cases[] = {
      {"127.0.0.1", 8090, "127.0.0.1_8090.state"},
      {"box", 9000, "box_9000.state"},
      {"[::1]", 8090, "%5B%3A%3A1%5D_8090.state"},
      {"../../etc/passwd", 1, "%2E.%2F..%2Fetc%2Fpasswd_1.state"},
      {"..", 1, "%2E._1.state"},
      {".hidden", 1, "%2Ehidden_1.state"},
      {"a\\b:c", 2, "a%5Cb%3Ac_2.state"},
      {"a_1", 2, "a%5F1_2.state"},  // the separator cannot come from the host
      {"\xE0\xB8\x82", 3, "%E0%B8%82_3.state"},
  };
  for (const Case& c : cases) EXPECT_EQ(ondrix::stateFileName(c.host, c.port), c.name) << c.host;

  // The two long hosts share their first 300 characters, so cutting the name short would give both
  // the same file. The limit of 100 keeps the result well below the usual 255 bytes for a file
  // name.
  const std::string longHost(300, 'h');
  const std::string name = ondrix::stateFileName(longHost, 8090);
  EXPECT_LT(name.size(), 100u) << name;
  EXPECT_NE(name, ondrix::stateFileName(longHost + "x", 8090)) << "the hash keeps long hosts apart";
}

// Number and name are what the lookup is tested on; the kind is filled in with the same value for
// every channel, and other fields keep their defaults.
ClientChannel channel(int number, const char* name) {
  ClientChannel c;
  c.number = number;
  c.name = name;
  c.kind = "iptv";
  return c;
}

TEST(RememberedIndex, FindsTheLastChannelInAChangedList) {
  RememberedState last;
  last.hasLast = true;
  last.lastNumber = 3;
  last.lastName = "Three";
  struct Case {
    const char* why;
    std::vector<ClientChannel> channels;
    // Position in the list, not the channel number; -1 when no channel fits.
    int index;
  };
  // A channel matching both number and name wins wherever it stands. In the third row index 0 has
  // only the number and index 1 only the name, so the answer is 2. Either one alone is enough when
  // there is no full match.
  const Case cases[] = {
      {"same place", {channel(1, "One"), channel(2, "Two"), channel(3, "Three")}, 2},
      {"reordered", {channel(3, "Three"), channel(1, "One")}, 0},
      {"number and name beat either alone", {channel(3, "Other"), channel(9, "Three"), channel(3, "Three")}, 2},
      {"renumbered: the name finds it", {channel(1, "One"), channel(7, "Three")}, 1},
      {"renamed: the number finds it", {channel(1, "One"), channel(3, "Three HD")}, 1},
      {"gone", {channel(1, "One"), channel(2, "Two")}, -1},
      {"an empty list", {}, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(ondrix::rememberedIndex(c.channels, last), c.index) << c.why;
  // hasLast is false here, so the number and name in the state mean nothing and must not be looked
  // up.
  EXPECT_EQ(ondrix::rememberedIndex({channel(1, "One")}, RememberedState{}), -1) << "nothing watched yet";
}

// Reads raw bytes without newline translation. A file that cannot be opened gives an empty string,
// which readState calls Corrupt, so a missing state file fails the tests that parse this result.
std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Directory order is unspecified, so the names are sorted to make them comparable. Subfolders are
// listed but not entered, and a missing folder throws.
std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(StateFiles, AWriteReplacesTheFileWholeAndLeavesNothingBeside) {
  testsupport::TempDir dir;
  // The parent folder does not exist yet, so the first write has to make it; the second one meets
  // an existing file and has to replace it.
  const fs::path file = fs::path(dir.path()) / "new folder" / "box_1.state";
  std::string error;
  ASSERT_TRUE(ondrix::writeWholeFile(file, "first\n", &error)) << error;
  ASSERT_TRUE(ondrix::writeWholeFile(file, "second\n", &error)) << error;
  EXPECT_EQ(contents(file), "second\n");
  // An exact list, not just a check that the file exists: a temporary file left by either write
  // would show up as a second name.
  EXPECT_EQ(namesIn(file.parent_path()), std::vector<std::string>{"box_1.state"});
  std::string read;
  EXPECT_EQ(ondrix::readWholeFile(file, read, &error), ondrix::FileRead::Read);
  EXPECT_EQ(read, "second\n");
  // A file that is not there has a result of its own, because a first start is no failure and
  // needs no warning.
  EXPECT_EQ(ondrix::readWholeFile(file.parent_path() / "none", read, &error), ondrix::FileRead::Missing);
}

TEST(StateFiles, ABadFileIsSetAsideUnderANameOfItsOwn) {
  testsupport::TempDir dir;
  const fs::path file = fs::path(dir.path()) / "box_1.state";
  std::vector<fs::path> asides;
  for (const char* text : {"one\n", "two\n"}) {
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // file is moved.
    std::ofstream(file) << text;
    fs::path aside;
    std::string error;
    // The new path comes back through the second argument, because its ending after ".bad-" is
    // chosen inside the call and the test cannot predict it.
    ASSERT_TRUE(ondrix::setAside(file, &aside, &error)) << error;
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(contents(aside), text);
    EXPECT_EQ(aside.filename().string().rfind("box_1.state.bad-", 0), 0u) << aside;
    asides.push_back(aside);
  }
  EXPECT_NE(asides[0], asides[1]) << "two in the same second keep both";
}

TEST(StateFiles, OnlyTheTemporaryFilesOfWritersGoneAreRemoved) {
  testsupport::TempDir dir;
  const fs::path file = fs::path(dir.path()) / "box_1.state";
  testsupport::Process ended;
  ASSERT_TRUE(ended.start({"true"}));
  // Once the wait succeeds the process has ended, so its id can stand for a writer that is gone.
  // The id is still needed afterwards to build the names.
  ASSERT_TRUE(ended.wait(30));
  const std::string names[] = {
      "box_1.state.tmp-" + std::to_string(ended.pid()),   // its writer is gone: removed
      "box_1.state.tmp-" + std::to_string(getpid()),      // a writer that runs (this one): kept
      "box_1.state.tmp-12x",                              // not a writer's name: kept
      "other_1.state.tmp-" + std::to_string(ended.pid()),  // another server's: kept
      "box_1.state",
  };
  for (const std::string& name : names) std::ofstream(fs::path(dir.path()) / name) << "x";
  // Takes the state file's path, not its folder, since only temporaries starting with this file's
  // name may go.
  ondrix::removeStaleTemporaries(file);
  // Skips the first name, the only one expected to be removed. Sorting matches the order namesIn
  // gives.
  std::vector<std::string> kept(std::begin(names) + 1, std::end(names));
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(namesIn(dir.path()), kept);
}

// The keeper of the run, on an App without a window or a core.
class Keeper : public testing::Test {
 protected:
  void SetUp() override {
    app.server = {"127.0.0.1", 8090};
    // Captures the fixture and not the value, so a test that changes now also moves the App's
    // clock.
    app.clock = [this] { return now; };
    app.channels = {channel(1, "One"), channel(2, "Two"), channel(3, "Three")};
  }
  // Only a path: the fixture does not create the folder, so the first successful write has to do
  // it.
  fs::path folder() const { return fs::path(dir.path()) / "ondrix-client"; }
  // Spells out the name that the server address in SetUp leads to; changing the host or port there
  // means changing it here.
  fs::path file() const { return folder() / "127.0.0.1_8090.state"; }

  testsupport::TempDir dir;
  App app;
  double now = 100.0;
};

TEST_F(Keeper, ChangesAreWrittenAtMostOnceASecondAndTheRestAtShutdown) {
  RememberedServer keeper(folder(), app);
  keeper.restore(app);
  EXPECT_FALSE(fs::exists(file())) << "nothing to read, nothing written yet";

  // current is an index into the channels, so 0 is the channel numbered 1. This first change is
  // written at once, at 100.0, and starts the second of waiting.
  app.current = 0;
  keeper.keep(app, now);
  RememberedState read;
  ASSERT_EQ(readState(contents(file()), read), StateRead::Read);
  EXPECT_EQ(read.lastNumber, 1);

  // Changes within the second wait for it to pass.
  app.current = 1;
  app.viewer.volume = 40;
  keeper.keep(app, now + 0.5);
  app.current = 2;
  keeper.keep(app, now + 0.9);
  ASSERT_EQ(readState(contents(file()), read), StateRead::Read);
  EXPECT_EQ(read.lastNumber, 1);
  // 101.0 is exactly one second after the write at 100.0, so it is allowed again. It saves the
  // state as it is now: channel 3 and volume 40 together, while channel 2, passed through in
  // between, never reaches the file.
  keeper.keep(app, now + 1.0);
  ASSERT_EQ(readState(contents(file()), read), StateRead::Read);
  EXPECT_EQ(read.lastNumber, 3);
  EXPECT_EQ(read.volume, 40);

  app.viewer.favourites = {2};
  // Only half a second after the write at 101.0, so the favourite is held back.
  keeper.keep(app, now + 1.5);
  ASSERT_EQ(readState(contents(file()), read), StateRead::Read);
  EXPECT_TRUE(read.favourites.empty());
  // Does not wait for the second to pass; otherwise a change made just before shutdown would be
  // lost.
  keeper.flush(app);
  ASSERT_EQ(readState(contents(file()), read), StateRead::Read);
  EXPECT_EQ(read.favourites, std::set<int>{2});
}

TEST_F(Keeper, AStartWithoutAnyChannelKeepsTheLastOne) {
  std::string error;
  RememberedState before = everyField();
  ASSERT_TRUE(ondrix::writeWholeFile(file(), writeState(before), &error)) << error;
  app.channels.clear();  // the server never answered
  {
    // Lives in a block of its own, so the keeper is gone before the file is read back.
    RememberedServer keeper(folder(), app);
    keeper.restore(app);
    EXPECT_EQ(app.viewer.volume, before.volume);
    EXPECT_EQ(app.viewer.muted, before.muted);
    EXPECT_EQ(app.viewer.favourites, before.favourites);
    EXPECT_EQ(app.viewer.audioTracks, before.audioTracks);
    EXPECT_EQ(app.viewer.subtitleTracks, before.subtitleTracks);
    // Makes the state differ from the file, so that flush has something to write and could
    // overwrite the last channel while doing so.
    app.viewer.volume = 20;
    keeper.flush(app);
  }
  RememberedState read;
  ASSERT_EQ(readState(contents(file()), read), StateRead::Read);
  // With no channels there is no current one to record. The last channel must be carried over from
  // the file, or one start with the server down would forget it.
  EXPECT_TRUE(read.hasLast);
  EXPECT_EQ(read.lastNumber, before.lastNumber);
  EXPECT_EQ(read.lastName, before.lastName);
  EXPECT_EQ(read.volume, 20);
  // The mute is the viewer's: kept as restored, though no core took it.
  EXPECT_EQ(read.muted, before.muted);
}

TEST_F(Keeper, ABadFileIsSetAsideAndTheRunStartsWithDefaultsAndAToast) {
  // Covers a cut file, a later version and plain rubbish. The first 40 bytes are the 22 of the
  // first line and 18 of the "last" line, so the text ends inside the channel's name.
  const std::string bad[] = {writeState(everyField()).substr(0, 40), "ondrix-client-state 9\nend\n", "\x01\x02garbage"};
  for (const std::string& text : bad) {
    fs::create_directories(folder());
    // Clears what the row before left behind, since the test later expects exactly one name in the
    // folder.
    for (const auto& entry : fs::directory_iterator(folder())) fs::remove(entry.path());
    std::ofstream(file(), std::ios::binary) << text;
    // A new App for each row: the viewer settings and the toast of one row must not make the next
    // one pass.
    App fresh;
    fresh.server = app.server;
    fresh.clock = app.clock;
    fresh.channels = app.channels;
    RememberedServer keeper(folder(), fresh);
    keeper.restore(fresh);
    EXPECT_EQ(fresh.viewer.volume, ondrix::kFullVolume);
    EXPECT_TRUE(fresh.viewer.favourites.empty());
    // Nothing is remembered after a bad file, so the run starts on the first channel.
    EXPECT_EQ(keeper.startIndex(fresh), 0);
    keeper.showStartToast(fresh);
    EXPECT_EQ(fresh.toast.rfind("Saved settings could not be read; kept as 127.0.0.1_8090.state.bad-", 0), 0u)
        << fresh.toast;
    const std::vector<std::string> names = namesIn(folder());
    // The single name is the file set aside. Restoring writes no replacement by itself; the new
    // file appears only with the flush below.
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(contents(folder() / names[0]), text) << "set aside as it was";

    fresh.current = 2;
    keeper.flush(fresh);
    RememberedState read;
    EXPECT_EQ(readState(contents(file()), read), StateRead::Read) << "a new file in its place";
  }
}

// What cannot be read as a file at all (here a folder in its place; file
// permissions do not stop root) is set aside too.
TEST_F(Keeper, WhatCannotBeReadIsSetAsideAndReplaced) {
  // Makes the state file's own path a folder with something in it. A rename cannot put a file over
  // that, so saving works only once the folder has been moved away.
  fs::create_directories(file() / "inside");
  RememberedServer keeper(folder(), app);
  keeper.restore(app);
  keeper.showStartToast(app);
  EXPECT_EQ(app.toast.rfind("Saved settings could not be read; kept as ", 0), 0u) << app.toast;
  app.current = 1;
  keeper.flush(app);
  RememberedState read;
  ASSERT_EQ(readState(contents(file()), read), StateRead::Read);
  EXPECT_EQ(read.lastNumber, 2);
  EXPECT_EQ(namesIn(folder()).size(), 2u) << "the file and the folder set aside";
}

TEST_F(Keeper, AFolderThatCannotBeWrittenGivesOneToastAndNothingElse) {
  // A plain file where the folder should be: no folder can be made, for root too.
  std::ofstream(fs::path(dir.path()) / "ondrix-client") << "a file, not a folder";
  RememberedServer keeper(folder(), app);
  keeper.restore(app);
  app.current = 0;
  keeper.keep(app, now);
  EXPECT_EQ(app.toast.rfind("Cannot save settings: cannot make ", 0), 0u) << app.toast;
  // Cleared so that a second toast would be noticed: both later attempts fail as well and must
  // stay silent.
  app.toast.clear();
  app.current = 1;
  // Five seconds on, well past the one-second spacing, so silence cannot be explained by a write
  // that was merely postponed.
  keeper.keep(app, now + 5);
  keeper.flush(app);
  EXPECT_EQ(app.toast, "") << "one toast only";
}

// A folder that cannot be made for a while (a file in its way, then gone):
// the state that did not reach the file is tried again at the next look, or
// at shutdown, until a write succeeds; one toast for the run of failures, and
// a new one once a later write fails again.
TEST_F(Keeper, AFailedWriteIsTriedAgainUntilOneSucceeds) {
  const fs::path blocker = fs::path(dir.path()) / "ondrix-client";
  const struct {
    const char* when;
    bool atShutdown;
  } cases[] = {{"at the next look", false}, {"at shutdown", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.when);
    // The row before leaves a file at this path, and remove_all copes with a file, a folder or
    // nothing there.
    fs::remove_all(blocker);
    std::ofstream(blocker) << "a file, not a folder";
    App fresh;
    fresh.server = app.server;
    fresh.channels = app.channels;
    RememberedServer keeper(folder(), fresh);
    keeper.restore(fresh);
    fresh.current = 1;
    keeper.keep(fresh, now);
    EXPECT_EQ(fresh.toast.rfind("Cannot save settings: cannot make ", 0), 0u) << fresh.toast;
    fresh.toast.clear();
    // Nothing has changed since the failure, so this look is due only to the state still waiting
    // to be saved.
    keeper.keep(fresh, now + 1);
    fresh.current = 2;
    keeper.keep(fresh, now + 2);
    EXPECT_EQ(fresh.toast, "") << "one toast for the run of failures";

    fs::remove(blocker);  // the folder can be made now
    if (c.atShutdown) {
      // The failed attempt at 102.0 counts for the spacing too: at 102.5 nothing is tried,
      // although the folder could be made by now.
      keeper.keep(fresh, now + 2.5);  // within the second: no look yet
      EXPECT_FALSE(fs::exists(file()));
      keeper.flush(fresh);
    } else {
      // No change since 102.0, so the file can appear only because the keeper remembers that its
      // last write failed.
      keeper.keep(fresh, now + 3);
    }
    RememberedState read;
    ASSERT_EQ(readState(contents(file()), read), StateRead::Read);
    EXPECT_EQ(read.lastNumber, 3) << "the channel left last, though its change was first tried while blocked";

    // Failing again after a success is a new run of failures: a new toast.
    fs::remove_all(folder());
    std::ofstream(blocker) << "in the way again";
    // A real change is needed here, because after the successful write nothing is left waiting to
    // be saved.
    fresh.current = 0;
    keeper.keep(fresh, now + 4);
    EXPECT_EQ(fresh.toast.rfind("Cannot save settings: cannot make ", 0), 0u) << fresh.toast;
  }
}

TEST_F(Keeper, WithoutAStateFolderTheStartToastSaysSo) {
  // An empty path is what stateFolder gives when neither variable is set. The keeper must accept
  // it and go through the whole run without writing.
  RememberedServer keeper(fs::path(), app);
  keeper.restore(app);
  app.current = 0;
  // Must neither fail nor raise a toast about writing: the exact text below is the one for a
  // missing folder.
  keeper.keep(app, now);
  keeper.showStartToast(app);
  EXPECT_EQ(app.toast, "Cannot keep settings: no folder for them");
}

// One set of variables and the folder they lead to; an empty folder means there is nowhere to
// save.
struct FolderCase {
  const char* why;
  const char* stateHome;  // null: unset
  const char* home;
  std::string folder;
};

TEST(StateFolder, FollowsXdgStateHomeThenHome) {
  // XDG_STATE_HOME counts only when it is an absolute path, as the XDG rules ask; unset, empty and
  // relative values all fall back to .local/state under HOME.
  const FolderCase cases[] = {
      {"XDG_STATE_HOME", "/s", "/h", "/s/ondrix-client"},
      {"unset XDG_STATE_HOME", nullptr, "/h", "/h/.local/state/ondrix-client"},
      {"empty XDG_STATE_HOME", "", "/h", "/h/.local/state/ondrix-client"},
      {"relative XDG_STATE_HOME is ignored", "rel", "/h", "/h/.local/state/ondrix-client"},
      {"neither", nullptr, nullptr, ""},
  };
  for (const FolderCase& c : cases) {
    // A null pointer leaves the variable out, while "" puts it in with an empty value, so unset
    // and empty are really two cases. The table is handed to stateFolder, so the process's own
    // environment need not be changed.
    std::map<std::string, std::string> variables;
    if (c.stateHome) variables["XDG_STATE_HOME"] = c.stateHome;
    if (c.home) variables["HOME"] = c.home;
    EXPECT_EQ(ondrix::stateFolder(testsupport::tableEnvironment(variables)), fs::path(c.folder)) << c.why;
  }
}

}  // namespace
