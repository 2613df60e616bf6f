/* A Windows test helper for tests/windows_client_test.cpp, built by the
 * Windows build and never installed: run beside the shipped DLLs, it lists
 * what they offer for decoding on the graphics chip, one item a line:
 *   device NAME          a hardware device type libavutil can open
 *   hwaccel CODEC NAME   a device type the CODEC decoder can decode through
 *   mpv-feature NAME     a feature libmpv was built with
 * Given a media file, it then plays it with the client's "auto-safe" and no
 * output and adds:
 *   tried METHOD         a hardware decoding method libmpv tried, in order
 *   hwdec-current NAME   the method it used ("no": none)
 * Exit status 1 when libmpv does not start or the file does not play. */
#include <libavcodec/avcodec.h>
#include <libavutil/hwcontext.h>
#include <mpv/client.h>
#include <stdio.h>
#include <string.h>

static void listHwaccels(const char* codecName) {
  const AVCodec* codec = avcodec_find_decoder_by_name(codecName);
  if (!codec) return;
  for (int i = 0;; ++i) {
    const AVCodecHWConfig* config = avcodec_get_hw_config(codec, i);
    if (!config) break;
    if (config->methods & AV_CODEC_HW_CONFIG_METHOD_HW_DEVICE_CTX)
      printf("hwaccel %s %s\n", codecName, av_hwdevice_get_type_name(config->device_type));
  }
}

/* libmpv names its build's features in one verbose log line at start-up. */
static int listMpvFeatures(void) {
  static const char kPrefix[] = "List of enabled features: ";
  mpv_handle* mpv = mpv_create();
  if (!mpv) return 1;
  mpv_request_log_messages(mpv, "v");
  if (mpv_initialize(mpv) < 0) {
    mpv_terminate_destroy(mpv);
    return 1;
  }
  int found = 0;
  while (!found) {
    mpv_event* event = mpv_wait_event(mpv, 5.0);
    if (event->event_id == MPV_EVENT_NONE) break; /* the line never came */
    if (event->event_id != MPV_EVENT_LOG_MESSAGE) continue;
    const mpv_event_log_message* message = event->data;
    if (strncmp(message->text, kPrefix, sizeof kPrefix - 1) != 0) continue;
    char features[4096];
    snprintf(features, sizeof features, "%s", message->text + sizeof kPrefix - 1);
    for (char* name = strtok(features, " \n"); name; name = strtok(NULL, " \n")) printf("mpv-feature %s\n", name);
    found = 1;
  }
  mpv_terminate_destroy(mpv);
  return found ? 0 : 1;
}

static void printTried(const mpv_event* event) {
  static const char kLooking[] = "Looking at hwdec ";
  const mpv_event_log_message* message = event->data;
  if (strcmp(message->prefix, "vd") != 0 || strncmp(message->text, kLooking, sizeof kLooking - 1) != 0) return;
  const char* name = message->text + sizeof kLooking - 1;
  printf("tried %.*s\n", (int)strcspn(name, ".\n"), name);
}

/* libmpv says which methods it tries in verbose lines of its decoder, and
 * which one it uses in a property. Log lines come on a queue of their own, so
 * the file plays to its end and the queue is then read to its end. */
static int playWithHardwareDecoding(const char* file) {
  mpv_handle* mpv = mpv_create();
  if (!mpv) return 1;
  mpv_set_option_string(mpv, "vo", "null");
  mpv_set_option_string(mpv, "ao", "null");
  mpv_set_option_string(mpv, "hwdec", "auto-safe");
  mpv_request_log_messages(mpv, "v");
  if (mpv_initialize(mpv) < 0) {
    mpv_terminate_destroy(mpv);
    return 1;
  }
  const char* command[] = {"loadfile", file, NULL};
  if (mpv_command(mpv, command) < 0) {
    mpv_terminate_destroy(mpv);
    return 1;
  }
  char current[64] = "";
  int played = 0;
  for (;;) {
    mpv_event* event = mpv_wait_event(mpv, 30.0);
    if (event->event_id == MPV_EVENT_NONE || event->event_id == MPV_EVENT_END_FILE) break;
    if (event->event_id == MPV_EVENT_LOG_MESSAGE) printTried(event);
    if (event->event_id == MPV_EVENT_PLAYBACK_RESTART && !played) {
      /* The first frame is decoded: what decoded it. Empty when none did, or
       * once a method that opened failed to decode and libmpv fell back to
       * the processor. */
      char* value = mpv_get_property_string(mpv, "hwdec-current");
      snprintf(current, sizeof current, "%s", value ? value : "");
      mpv_free(value);
      played = 1;
    }
  }
  for (mpv_event* event = mpv_wait_event(mpv, 0); event->event_id != MPV_EVENT_NONE; event = mpv_wait_event(mpv, 0)) {
    if (event->event_id == MPV_EVENT_LOG_MESSAGE) printTried(event);
  }
  mpv_terminate_destroy(mpv);
  if (!played) return 1;
  printf("hwdec-current %s\n", *current ? current : "no");
  return 0;
}

int main(int argc, char** argv) {
  for (enum AVHWDeviceType type = av_hwdevice_iterate_types(AV_HWDEVICE_TYPE_NONE); type != AV_HWDEVICE_TYPE_NONE;
       type = av_hwdevice_iterate_types(type))
    printf("device %s\n", av_hwdevice_get_type_name(type));
  listHwaccels("h264");
  listHwaccels("hevc");
  listHwaccels("mpeg2video");
  if (listMpvFeatures() != 0) return 1;
  return argc > 1 ? playWithHardwareDecoding(argv[1]) : 0;
}
