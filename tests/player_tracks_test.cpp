// The track-list rules over hand-built track-list nodes, shaped like the
// "track-list" property mpv returns (an array of maps with a "type" string).
#include <gtest/gtest.h>
#include <mpv/client.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "player/player.h"

namespace {

// One key/value pair of a track map: a string value, or an integer (a flag
// with isFlag) when `text` is empty. A null key stands for a pair mpv left
// without a name.
struct Field {
  const char* key;
  // An engaged value wins over number and isFlag, and an engaged but empty string still makes a
  // string node. Only nullopt lets the other two fields decide.
  std::optional<std::string> text;
  std::int64_t number = 0;
  bool isFlag = false;
};
using Track = std::vector<Field>;

// Owns the storage behind a hand-built node tree.
class NodeTree {
 public:
  // Passes no keys, so the list's keys pointer stays null, as an array's entries have no names.
  mpv_node array(const std::vector<mpv_node>& entries) {
    mpv_node node{};
    node.format = MPV_FORMAT_NODE_ARRAY;
    node.u.list = list(entries, {});
    return node;
  }

  // Keys and values are pushed in pairs, so index i in one belongs to index i in the other. A null
  // key still takes its slot; skipping it would shift the names of the pairs after it.
  mpv_node map(const Track& track) {
    std::vector<mpv_node> values;
    std::vector<char*> keys;
    for (const Field& field : track) {
      keys.push_back(field.key ? text(field.key) : nullptr);
      // The text is tried first, then the flag: {"id", nullopt, 1} becomes an INT64 node holding
      // 1, and kNotSelected a FLAG node holding 0.
      values.push_back(field.text ? string(*field.text) : field.isFlag ? flag(field.number != 0) : integer(field.number));
    }
    mpv_node node{};
    node.format = MPV_FORMAT_NODE_MAP;
    node.u.list = list(values, keys);
    return node;
  }

  mpv_node string(const std::string& value) {
    mpv_node node{};
    node.format = MPV_FORMAT_STRING;
    node.u.string = text(value);
    return node;
  }

  mpv_node integer(std::int64_t value) {
    mpv_node node{};
    node.format = MPV_FORMAT_INT64;
    node.u.int64 = value;
    return node;
  }

  mpv_node flag(bool value) {
    mpv_node node{};
    node.format = MPV_FORMAT_FLAG;
    node.u.flag = value ? 1 : 0;
    return node;
  }

  // The result points into this tree, so the tree must outlive each use of the node.
  mpv_node trackList(const std::vector<Track>& tracks) {
    std::vector<mpv_node> entries;
    for (const Track& track : tracks) entries.push_back(map(track));
    return array(entries);
  }

 private:
  // The pointer stays good because a deque doesn't move its elements when it grows at the end. In
  // a vector, a short string kept inside the string object would move and leave the node dangling.
  char* text(const std::string& value) { return strings_.emplace_back(value).data(); }

  mpv_node_list* list(const std::vector<mpv_node>& values, const std::vector<char*>& keys) {
    mpv_node_list& list = lists_.emplace_back();
    list.num = static_cast<int>(values.size());
    // Copies the nodes but not what they point to: a nested map's list pointer still leads to its
    // earlier entry in lists_. An empty list gets num 0 and a null pointer.
    list.values = values.empty() ? nullptr : values_.emplace_back(values).data();
    list.keys = keys.empty() ? nullptr : keys_.emplace_back(keys).data();
    return &list;
  }

  // Entries are only added, never removed, so every node built stays valid until the tree is
  // destroyed. This memory is not mpv's and must not go to mpv_free_node_contents.
  std::deque<std::string> strings_;
  std::deque<std::vector<mpv_node>> values_;
  std::deque<std::vector<char*>> keys_;
  std::deque<mpv_node_list> lists_;
};

// These stand above kTrackCases because the table copies them while it is initialised, and
// initialisation follows the order in the file.
const Field kAudio{"type", "audio"};
const Field kVideo{"type", "video"};
const Field kSub{"type", "sub"};

struct TrackCase {
  const char* what;
  std::vector<Track> tracks;
  bool audioOnly;
};

// The expected value is true when at least one track has the type "audio" and none has "video", in
// whatever order they come. Subtitles alone or an empty list therefore give false.
const TrackCase kTrackCases[] = {
    {"one audio track", {{{"id", std::nullopt, 1}, kAudio}}, true},
    {"two audio tracks", {{kAudio}, {kAudio}}, true},
    {"audio and subtitles", {{kAudio}, {kSub}}, true},
    {"audio and video", {{kVideo}, {kAudio}}, false},
    {"video after audio", {{kAudio}, {kVideo}}, false},
    {"cover picture listed as video",
     {{kAudio}, {kVideo, {"albumart", std::nullopt, 1}, {"image", std::nullopt, 1}}},
     false},
    {"video only", {{kVideo}}, false},
    {"subtitles only", {{kSub}, {kSub}}, false},
    {"empty list", {}, false},
    {"a type that is not a string is ignored", {{{"type", std::nullopt, 7}}}, false},
    {"a non-string video type does not hide the audio", {{{"type", std::nullopt, 7}}, {kAudio}}, true},
    {"a pair without a key is ignored", {{{nullptr, "video"}}, {kAudio}}, true},
    {"only the key type counts", {{{"codec", "video"}, {"Type", "video"}, kAudio}}, true},
    {"unknown track types are ignored", {{{"type", "data"}}, {kAudio}}, true},
    {"an empty track map is skipped", {{}, {kAudio}}, true},
};

TEST(TrackListAudioOnly, FollowsTheTypesOfTheTracks) {
  for (const TrackCase& c : kTrackCases) {
    NodeTree tree;
    EXPECT_EQ(ondrix::trackListAudioOnly(tree.trackList(c.tracks)), c.audioOnly) << c.what;
  }
}

TEST(TrackListAudioOnly, EntriesThatAreNotMapsAreSkipped) {
  NodeTree tree;
  // If the bare string "video" were taken for a track type, the answer would turn false; only the
  // map's audio may count.
  mpv_node list = tree.array({tree.string("video"), tree.integer(3), tree.map({kAudio})});
  EXPECT_TRUE(ondrix::trackListAudioOnly(list));
}

TEST(TrackListAudioOnly, NodesThatAreNotAnArrayAreFalse) {
  NodeTree tree;
  mpv_node map = tree.map({kAudio});
  // Value initialisation leaves the format at 0, which is MPV_FORMAT_NONE.
  mpv_node none{};
  mpv_node nullList{};
  // The format promises a list while the pointer is null, so the pointer has to be tested before
  // num is read.
  nullList.format = MPV_FORMAT_NODE_ARRAY;
  nullList.u.list = nullptr;
  mpv_node nullMap{};
  nullMap.format = MPV_FORMAT_NODE_MAP;
  nullMap.u.list = nullptr;
  // The audio map comes after the broken one, so stopping at the null list instead of passing over
  // it would give false.
  mpv_node inNullMap = tree.array({nullMap, tree.map({kAudio})});

  EXPECT_FALSE(ondrix::trackListAudioOnly(map)) << "a single map";
  EXPECT_FALSE(ondrix::trackListAudioOnly(none)) << "format none";
  EXPECT_FALSE(ondrix::trackListAudioOnly(tree.string("audio"))) << "a string";
  EXPECT_FALSE(ondrix::trackListAudioOnly(nullList)) << "an array without a list";
  EXPECT_TRUE(ondrix::trackListAudioOnly(inNullMap)) << "a map without a list is skipped";
}

Field id(std::int64_t value) { return {"id", std::nullopt, value}; }
// The last member makes this a FLAG node; without it map() would build an integer.
const Field kSelected{"selected", std::nullopt, 1, true};
const Field kNotSelected{"selected", std::nullopt, 0, true};

// Every field of each track, in order.
void expectTracks(const std::vector<ondrix::Track>& tracks, const std::vector<ondrix::Track>& expected) {
  // Guards the indexing below. A failed ASSERT returns from this helper only, and the calling test
  // goes on.
  ASSERT_EQ(tracks.size(), expected.size());
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    SCOPED_TRACE("track " + std::to_string(i));
    EXPECT_EQ(tracks[i].id, expected[i].id);
    EXPECT_EQ(tracks[i].lang, expected[i].lang);
    EXPECT_EQ(tracks[i].title, expected[i].title);
    EXPECT_EQ(tracks[i].selected, expected[i].selected);
    EXPECT_EQ(tracks[i].codec, expected[i].codec);
  }
}

// The audio tracks, as A cycles through them with --tv-keys.
TEST(TracksOf, KeepsTheAudioEntriesWithAnIdInOrder) {
  NodeTree tree;
  // The video, an audio and the subtitle track share id 1, so an id is unique only within its type
  // and the type must be matched as well.
  const mpv_node list = tree.trackList({
      {kVideo, id(1), kSelected},
      {kAudio, id(1), {"lang", "eng"}, {"title", "Main"}, kNotSelected},
      {kAudio, id(2), {"lang", "deu"}, kSelected},
      {kSub, id(1), {"lang", "fra"}},
      {kAudio, {"lang", "ita"}},                         // no id: nothing to select it by
      {kAudio, {"id", "3"}, {"lang", "spa"}},             // an id that is not an integer
      {kAudio, id(4), {"selected", "yes"}, {nullptr, "x"}},  // a text where the flag belongs; a nameless pair
  });
  // Seven entries leave three: ids 1, 2 and 4. Missing texts come out as empty strings, and the
  // string "yes" for selected reads as false.
  expectTracks(ondrix::tracksOf(list, "audio"),
               {{1, "eng", "Main", false, ""}, {2, "deu", "", true, ""}, {4, "", "", false, ""}});
}

// The subtitle tracks, as S cycles through them with --tv-keys: with the codec
// that tells teletext apart.
TEST(TracksOf, KeepsTheSubtitleEntriesWithTheirCodec) {
  NodeTree tree;
  const mpv_node list = tree.trackList({
      {kVideo, id(1), kSelected},
      {kAudio, id(1), {"lang", "eng"}},
      {kSub, id(1), {"lang", "deu"}, {"codec", "dvb_subtitle"}, kNotSelected},
      {kSub, id(2), {"lang", "eng"}, {"codec", "dvb_teletext"}, kSelected},
      {kSub, id(3), {"codec", "subrip"}},
      {kSub, {"lang", "ita"}},  // no id
  });
  // The second entry also ties kTeletextCodec to the "dvb_teletext" given in the list above.
  expectTracks(ondrix::tracksOf(list, "sub"), {{1, "deu", "", false, "dvb_subtitle"},
                                               {2, "eng", "", true, ondrix::kTeletextCodec},
                                               {3, "", "", false, "subrip"}});
}

TEST(TracksOf, NodesThatAreNotATrackListGiveNone) {
  NodeTree tree;
  mpv_node none{};
  EXPECT_TRUE(ondrix::tracksOf(none, "audio").empty());
  // This map would qualify as an entry, with its audio type and integer id, but it isn't inside an
  // array.
  EXPECT_TRUE(ondrix::tracksOf(tree.map({kAudio, id(1)}), "audio").empty());
  EXPECT_TRUE(ondrix::tracksOf(tree.array({tree.string("audio"), tree.integer(1)}), "audio").empty());
}

}  // namespace
