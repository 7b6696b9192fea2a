// What the capture store's two files share: the store's paths and history
// identity, the view of evidence a capture is written from, and the steps
// automatic capture and preservation call. C++ only.
#pragma once

#include <pthread.h>
#include <stdint.h>

#include <atomic>
#include <string>
#include <vector>

#include "runtime/core/overlays/overlay_capture.h"

namespace overlay_capture {

struct Store {
  pthread_mutex_t path_mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_mutex_t commit_mutex = PTHREAD_MUTEX_INITIALIZER;  // serialises file commits
  char path[OVERLAY_CAPTURE_PATH_BYTES] = "overlay_captures.json";
  std::string history_dir = "overlay_captures.json.d";
  std::string addendum = "./overlay_captures.addendum.jsonl";
  int enabled = 0;
  // History identity (under the commit mutex).
  int durable = 0;
  std::string immutable_dir;
  std::string game_tag = "UNKNOWN";
  std::string session_tag;
  uint32_t history_seq = 0;
  uint64_t last_appended = 0;
  std::atomic<uint64_t> sequence{0};
  uint64_t highest_committed = 0;
};

extern Store g_store;

// Evidence and RAM as a capture is written from them.
struct View {
  const uint8_t* ram = nullptr;
  uint32_t ram_size = 0;
  const uint32_t* exec = nullptr;
  const uint32_t* dispatch = nullptr;
  const uint32_t* counts = nullptr;
  const uint32_t* pages = nullptr;
  uint64_t sequence = 0;
};

struct Snapshot;

// A snapshot of [low, high) (copying RAM or reading it live), widened by a
// page each side when asked; null when memory runs out.
Snapshot* take(uint32_t low, uint32_t high, bool copy_ram, bool widen);
void free_snapshot(Snapshot* s);
// Writes and commits a snapshot; its digest or 0.
uint64_t commit_snapshot(const Snapshot* s, const char* reason);
// Writes the view to "<store>.<pid>.<sequence>.tmp" and commits it.
uint64_t commit_view(const View& v, const char* reason);
uint64_t capture_now(const char* reason, uint32_t low, uint32_t high, bool widen);

// overlay_autocapture.cpp
void preserve_writer_start();
void private_execution_read_settings();

}  // namespace overlay_capture
