// A scripted native render stream, linked in place of the game's native
// render core: the test stages draws (decoded from its own packets) under
// packet identities, and reserve, match and consume answer from that store
// or with the result codes the test chooses. Every note the GPU sends is
// counted or logged.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "game/native_render/guest_render.h"
#include "runtime/gpu/native/gpu_native_submit.h"

namespace stream_double {

struct Entry {
  GuestRenderNativeStreamCommand command;
  GpuSemanticDraw draw;
  GuestRenderNativeStreamVisualId visual;  // {position + 1, a constant}
  uint64_t reservation;  // 0 unreserved
  bool consumed;
};

// What the scripted transaction executor does with an offer, in order
// (replays and notes take the first record).
enum TxOp { kTxBegin, kTxRollback, kTxCommit, kTxCapturedReplay, kTxSuppressedReplay, kTxNoteMaterial, kTxFallback };

struct Script {
  std::vector<Entry> entries;
  // -1: answer from the store; otherwise the answer of every call.
  int reserve_answer = -1, consume_answer = -1;
  int event_answer = 0;  // diagnostic events
  bool resolve_misses = false;
  // What the GPU told the stream.
  std::vector<uint64_t> released;
  std::vector<uint32_t> events;  // diagnostic kinds
  std::vector<uint32_t> draw_sources;  // command << 1 | staged
  std::vector<std::string> attributions;  // "cmd/resolved/count only/address"
  // Count the attributions instead of logging their text (a benchmark's
  // figure is then the stream's own).
  bool count_attributions = false;
  uint64_t attributions_counted = 0;
  std::vector<GuestRenderNativeDrawState> states;
  uint32_t rasterized = 0, line_segments = 0, lists = 0;
  GuestRenderNativeStreamReserveDiagnostic last_attempt{};
  // The transaction builder: staged draws pending, the executor's steps
  // and result, and what it was offered.
  uint64_t pending = 0;
  std::vector<TxOp> tx_ops;
  int tx_result = 0;
  std::vector<int> tx_op_results;
  uint32_t offers = 0;
  std::vector<GuestRenderTransactionCommand> offered_records;
  std::vector<uint32_t> offered_words;
  uint32_t pending_cleared = 0;
};

Script& script();
void reset();
// Stages draw for the packet (the draw's identity as the stream would see
// it arrive); returns the entry's position + 1.
uint64_t stage(const GpuNativePacketIdentity& identity, const GpuSemanticDraw& draw);

}  // namespace stream_double
