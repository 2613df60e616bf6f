// Test media made by ffmpeg (tests/make-media) on first use and cached in the
// build tree (<build>/test-media), so every test process after the first finds
// them ready. Concurrent test processes are safe: one makes a file under a lock
// and renames it into place whole.
//
// Names (all small; durations chosen so a test can play a file to its end):
//   av.ts        H.264 + AAC MPEG-TS, 3 s, moving pattern and a 440 Hz tone
//   av-alt.ts    a different H.264 + AAC MPEG-TS, 3 s (colour bars, 880 Hz)
//   two-audio.ts H.264 MPEG-TS with two AAC tracks, "eng" (440 Hz) then
//                "deu" (880 Hz), 10 s
//   red.ts       solid red 320x240 H.264 MPEG-TS without sound, 4 s
//   red-blue.ts  320x240, top half red and bottom half blue, without sound, 4 s
//   audio.ts     AAC MPEG-TS without picture, 3 s
//   cover.mp3    MP3 with an attached cover picture (mpv lists it as video), 3 s
//   subs.mkv     Matroska file with one subtitle track and nothing else
//   subtitles.ts dark grey 720x576 H.264 + AAC MPEG-TS, 20 s, with DVB
//                subtitles "deu" (a white box 400x60 at (160,420)) and
//                teletext "eng" on page 777 (a row of white blocks below the
//                middle), both shown anew every second
//   broken.ts    one TS packet, then bytes nothing can demux: the load fails
//   red.m3u      playlist whose one entry is red.ts beside it (made with it)
//   live-COLOUR.ts  a live channel's loop for demo-server --live: solid
//                colour (an ffmpeg colour name, e.g. live-red.ts), 1280x720 at
//                25 fps, 2 s GOP, with a tone, 30 s
//   live-tick-COLOUR.ts  the same with a 64x64 box at (32,328) whose grey
//                changes every frame: a reader of pixels sees motion
//   long-tick-COLOUR.ts  live-tick-COLOUR.ts for 120 s, timestamps running on
//   live-pattern-720.ts, live-pattern-1080.ts  live loops of a moving test
//                pattern with about 4 Mbit/s of real video, 2 s GOP, 30 s
#pragma once

#include <cstdint>
#include <string>

namespace testsupport {

// The multiplex of the live loops (live-*.ts and their tick, long and
// pattern kin): 25 frames a second, a key frame every 50 of them, padded to
// 4 Mbit/s.
inline constexpr double kLiveFrameSeconds = 0.04;
inline constexpr double kLiveGopSeconds = 2.0;
inline constexpr std::uintmax_t kLiveBytesPerSecond = 500'000;

// Absolute path of the named file, made first when missing. Throws
// std::runtime_error (a test failure) when ffmpeg cannot make it.
std::string testMedia(const std::string& name);

// Writes a solid red 320x240 MPEG-TS without sound of the given length to
// path, for tests that need a stream shorter or longer than red.ts: H.264, or
// HEVC when `hevc`. False, with ffmpeg's message in *error, when it cannot be
// made.
bool makeRedStream(const std::string& path, double seconds, std::string* error, bool hevc = false);
// The same in another solid colour (an ffmpeg colour name, e.g. "blue").
bool makeSolidStream(const std::string& path, const std::string& colour, double seconds, std::string* error,
                     bool hevc = false);

}  // namespace testsupport
