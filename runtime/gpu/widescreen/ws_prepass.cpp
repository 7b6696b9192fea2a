// The ordering-table pre-pass and its UI items.
//
// Before DMA channel 2 walks an ordering table, the pre-pass reads the whole
// list once: it records every node (address, header, size and the content
// hash of its payload) so that the walk can tell a node changed since, and
// collects the 2D primitives of the layer drawn last, the one after the most
// empty nodes, as UI items: axis-aligned textured quads and rectangles that
// form the HUD. Items near each other join into groups (union-find), and
// each group is anchored at the left edge, the centre or the right edge by
// the third of the view it lies in; the GP0 handlers then squash an item's
// packet around its group's anchor. A changed node, or an item whose packet
// changed, makes the items stale: they are cleared and the frame goes on
// without item squashing.
//
// Ranks count the empty nodes met (none until the first one). The pre-pass
// tags no packets. Capacities: 8192 node records, 2048 items, 262,145 nodes
// walked. Emulation thread only; nothing allocates.
#include <string.h>

#include "runtime/core/memory/memory.h"
#include "runtime/core/memory/mod_memory.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/native/gpu_semantic.h"
#include "runtime/gpu/widescreen/ws_internal.h"
#include "runtime/gpu/widescreen/ws_state.h"

namespace {

constexpr int32_t kNodeCapacity = 8192, kItemCapacity = 2048, kDroppedListed = 8;
constexpr uint32_t kWalkLimit = 0x40001, kListEnd = 0xFFFFFF;
constexpr uint32_t kNoRank = 0xFFFF;

struct NodeRecord {
  uint32_t address, header, size;
  uint64_t hash;
};

struct UiItem {
  uint32_t key;
  int32_t x, w, y, h, anchor;
  uint32_t number, source;
  uint16_t rank;
  uint8_t command;
  uint32_t count;
  uint64_t hash;
};

struct DroppedItem {
  int32_t x, y, w, h;
  uint16_t rank;
  uint8_t command;
};

struct Rejected {
  uint32_t opcode, not_axis, degenerate, too_big, capacity, rank_dropped, stale;
};

struct UiState {
  NodeRecord nodes[kNodeCapacity];
  int32_t node_count;
  UiItem items[kItemCapacity];
  int32_t item_count;
  DroppedItem dropped[kDroppedListed];
  int32_t dropped_count;
  Rejected rejected;
  uint16_t rank;
  int dense;
  int32_t node_hint, item_hint;  // where the walk's next lookups begin
  uint64_t anchored, rects_squashed, quads_squashed;
};
UiState s_ui;

WsUiGroupRecord s_groups[kItemCapacity];
int32_t s_parent[kItemCapacity];

uint32_t read(uint32_t address) { return psx_read_word(psx_mod_gpu_dma_resolve_address(address)); }

inline int32_t sext11(uint32_t v) { return int32_t(v << 21) >> 21; }

void clear_items() {
  s_ui.item_count = 0;
  s_ui.node_count = 0;
  s_ui.rank = kNoRank;
  s_ui.dense = 0;
  s_ui.node_hint = s_ui.item_hint = 0;
}

void stale() {
  ++s_ui.rejected.stale;
  clear_items();
}

// The node record at address (masked), looking where the walk is first.
const NodeRecord* find_node(uint32_t address) {
  const uint32_t a = address & gpu_ws::kPacketMask;
  const int32_t n = s_ui.node_count;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t i = (s_ui.node_hint + k) % n;
    if (s_ui.nodes[i].address == a) {
      s_ui.node_hint = i;
      return &s_ui.nodes[i];
    }
  }
  return nullptr;
}

// The bounds of a UI candidate, or false with the reason counted.
bool item_bounds(const uint32_t* w, uint8_t op, int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
  Rejected& r = s_ui.rejected;
  if (op >= 0x60) {
    switch ((op >> 3) & 3) {
      case 1: *width = *height = 1; break;
      case 2: *width = *height = 8; break;
      case 3: *width = *height = 16; break;
      default:
        if (op & 0x04) {
          *width = int32_t(w[3] & 0x3FF);
          *height = int32_t((w[3] >> 16) & 0x1FF);
        } else {
          *width = (w[2] & 0xFC00) ? 1023 : int32_t(w[2] & 0xFFFF);
          *height = int32_t(w[2] >> 16) > 511 ? 511 : int32_t(w[2] >> 16);
        }
    }
    if (*width == 0 || *height < 1) {
      ++r.degenerate;
      return false;
    }
    *x = sext11(w[1]);
    *y = sext11(w[1] >> 16);
    return true;
  }
  // A textured quad: its four vertices on the corners of their box.
  const int stride = (op & 0x10) ? 3 : 2;
  int32_t vx[4], vy[4];
  for (int i = 0; i < 4; ++i) {
    vx[i] = sext11(w[1 + i * stride]);
    vy[i] = sext11(w[1 + i * stride] >> 16);
  }
  if (!gpu_quad_is_axis_rect(vx, vy)) {
    ++r.not_axis;
    return false;
  }
  const gpu_ws::Box b = gpu_ws::bounds_of(vx, vy, 4);
  *x = b.x0;
  *y = b.y0;
  *width = b.x1 - b.x0;
  *height = b.y1 - b.y0;
  return true;
}

// One packet of a ranked node: a UI item or a counted rejection.
void consider_packet(const uint32_t* w, uint32_t count, uint32_t address, uint16_t rank, int32_t b, int32_t W,
                     int32_t H) {
  Rejected& r = s_ui.rejected;
  if (s_ui.item_count >= kItemCapacity) {
    ++r.capacity;
    return;
  }
  const uint8_t op = uint8_t(w[0] >> 24);
  const bool quad = op >= 0x20 && op <= 0x3F;
  if ((!quad && !(op >= 0x60 && op <= 0x7F)) || (quad && (op & 0x0C) != 0x0C)) {
    ++r.opcode;
    return;
  }
  int32_t x, y, width, height;
  if (!item_bounds(w, op, &x, &y, &width, &height)) return;
  if ((x <= b && x + width >= b + W && y <= 0 && y + height >= H) || (width > W / 2 && height > H / 4)) {
    ++r.too_big;
    return;
  }
  const uint32_t page = quad ? (w[(op & 0x10) ? 5 : 4] >> 16) & 0x1FF : 0;
  const int32_t c = y + height / 2;
  const uint32_t band = c >= 0 ? uint32_t((c / 24) * 8) & 0xFF : 0;
  const uint32_t family = quad ? 1 : 2;
  const uint32_t s = (page << 11) ^ band ^ ((w[2] >> 16) * 0x9E3779B1u);
  UiItem& item = s_ui.items[s_ui.item_count];
  item = UiItem{s == family ? 1 : s ^ family,
                x - b,
                width,
                y,
                height,
                0,
                uint32_t(s_ui.item_count),
                address & gpu_ws::kPacketMask,
                rank,
                op,
                count,
                gpu_packet_content_hash(w, count)};
  ++s_ui.item_count;
}

// The packets of a node's payload, in order.
void parse_node(const uint32_t* payload, uint32_t size, uint32_t node, uint16_t rank, int32_t b, int32_t W,
                int32_t H) {
  uint32_t at = 0;
  while (at < size) {
    const uint8_t op = uint8_t(payload[at] >> 24);
    const int32_t n = gpu_gp0_command_word_count(op);
    if (n < 1 || at + uint32_t(n) > size || (op >= 0xA0 && op <= 0xBF)) return;
    uint32_t w[12] = {};
    memcpy(w, payload + at, 4 * (n < 12 ? uint32_t(n) : 12));
    consider_packet(w, uint32_t(n) < 12 ? uint32_t(n) : 12, node + 4 + 4 * at, rank, b, W, H);
    at += uint32_t(n);
  }
}

// Keeps the items of the highest rank, listing the first dropped ones.
void keep_top_rank() {
  uint16_t top = 0;
  for (int32_t i = 0; i < s_ui.item_count; ++i) top = s_ui.items[i].rank > top ? s_ui.items[i].rank : top;
  s_ui.rank = top;
  int32_t kept = 0;
  for (int32_t i = 0; i < s_ui.item_count; ++i) {
    const UiItem& it = s_ui.items[i];
    if (it.rank == top) {
      s_ui.items[kept++] = it;
      continue;
    }
    ++s_ui.rejected.rank_dropped;
    if (s_ui.dropped_count < kDroppedListed)
      s_ui.dropped[s_ui.dropped_count++] = DroppedItem{it.x, it.y, it.w, it.h, it.rank, it.command};
  }
  s_ui.item_count = kept;
}

void group_items(int32_t b, int32_t W) {
  const int32_t n = s_ui.item_count;
  for (int32_t i = 0; i < n; ++i) {
    const UiItem& it = s_ui.items[i];
    s_groups[i] = WsUiGroupRecord{it.key, it.x, it.w, it.y, it.h, 0, 0};
  }
  ws_ui_group_assign(s_groups, n, W, s_ui.dense);
  for (int32_t i = 0; i < n; ++i) s_ui.items[i].anchor = s_groups[i].anchor + b;
}

int32_t find_root(int32_t i) {
  while (s_parent[i] != i) {
    s_parent[i] = s_parent[s_parent[i]];
    i = s_parent[i];
  }
  return i;
}

int32_t gap(int32_t a0, int32_t a1, int32_t b0, int32_t b1) {
  const int32_t lo = a1 < b1 ? a1 : b1, hi = a0 > b0 ? a0 : b0;
  return hi - lo;
}

}  // namespace

namespace gpu_ws {

bool ui_item_anchor(const Packet& p, int32_t* anchor) {
  if (!config().auto_ui_squash || !ratio_active() || !treatment_on() || !p.has_source()) return false;
  const uint32_t source = p.source & kPacketMask;
  const int32_t n = s_ui.item_count;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t i = (s_ui.item_hint + k) % n;
    const UiItem& it = s_ui.items[i];
    if (it.source != source) continue;
    if (it.count != p.count || it.hash != gpu_packet_content_hash(p.words, p.count)) {
      stale();
      return false;
    }
    s_ui.item_hint = i;
    ++s_ui.anchored;
    *anchor = it.anchor;
    return true;
  }
  return false;
}

void count_ui_squash(bool quad) { ++(quad ? s_ui.quads_squashed : s_ui.rects_squashed); }

void clear_ui_items() { clear_items(); }

void reset_ui_state() {
  clear_items();
  s_ui.rects_squashed = s_ui.quads_squashed = 0;
}

UiReport ui_report() {
  const Rejected& r = s_ui.rejected;
  return UiReport{s_ui.item_count, s_ui.node_count, s_ui.dropped_count, s_ui.rank, s_ui.dense,
                  r.opcode,         r.not_axis,      r.degenerate,      r.too_big, r.capacity,
                  r.rank_dropped,   r.stale,         s_ui.anchored,     s_ui.rects_squashed, s_ui.quads_squashed};
}

UiItemView ui_item(int32_t index) {
  const UiItem& it = s_ui.items[index];
  return UiItemView{it.x, it.w, it.y, it.h, it.anchor, it.key, it.source, it.rank, it.number, it.command};
}

UiDroppedView ui_dropped(int32_t index) {
  const DroppedItem& d = s_ui.dropped[index];
  return UiDroppedView{d.x, d.y, d.w, d.h, d.rank, d.command};
}

void reset_prepass() {
  memset(&s_ui, 0, sizeof s_ui);
  clear_items();
}

}  // namespace gpu_ws

void ws_ui_group_assign(WsUiGroupRecord* r, int32_t n, int32_t W, int dense) {
  if (!r || n <= 0 || W <= 0) return;
  if (dense) {
    for (int32_t i = 0; i < n; ++i) {
      r[i].anchor = W / 2;
      r[i].group = i;
    }
    return;
  }
  if (n > kItemCapacity) {  // no working array this large: every item its own group
    for (int32_t i = 0; i < n; ++i) {
      r[i].anchor = ws_ui_anchor_for_bounds(r[i].x, r[i].width, W);
      r[i].group = i;
    }
    return;
  }
  for (int32_t i = 0; i < n; ++i) s_parent[i] = i;
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t k = i + 1; k < n; ++k) {
      const WsUiGroupRecord &a = r[i], &c = r[k];
      const int32_t hgap = gap(a.x, a.x + a.width, c.x, c.x + c.width);
      const int32_t vgap = gap(a.y, a.y + a.height, c.y, c.y + c.height);
      const bool keys = a.key == c.key;
      const bool join = hgap < 0 ? (vgap < 5 || keys) : hgap <= 24 && (keys || (k == i + 1 && vgap <= 4));
      if (!join) continue;
      const int32_t ri = find_root(i), rk = find_root(k);
      if (ri == rk) continue;
      if (ri < rk) s_parent[rk] = ri;
      else s_parent[ri] = rk;
    }
  }
  // Each group's horizontal extent, kept at its root.
  static int32_t lo[kItemCapacity], hi[kItemCapacity];
  for (int32_t i = 0; i < n; ++i) lo[i] = INT32_MAX, hi[i] = INT32_MIN;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t g = find_root(i);
    r[i].group = g;
    lo[g] = r[i].x < lo[g] ? r[i].x : lo[g];
    hi[g] = r[i].x + r[i].width > hi[g] ? r[i].x + r[i].width : hi[g];
  }
  for (int32_t i = 0; i < n; ++i) {
    const int32_t g = r[i].group;
    r[i].anchor = ws_ui_anchor_for_bounds(lo[g], hi[g] - lo[g], W);
  }
}

void gpu_ws_prepass_linked_list(uint32_t start) {
  s_ui.rejected = Rejected{};
  s_ui.dropped_count = 0;
  clear_items();
  if (!gpu_ws::config().auto_ui_squash || !gpu_ws::ratio_active() || !gpu_ws::treatment_on()) return;
  const int32_t b = gpu_ws::viewport_left(), W = ws_display_width(), H = gpu_ws::display_height();
  uint32_t payload[255];
  uint32_t node = psx_mod_gpu_dma_resolve_address(start);
  uint16_t rank = kNoRank;
  for (uint32_t walked = 0; walked < kWalkLimit; ++walked) {
    const uint32_t header = psx_read_word(node), size = header >> 24, next = header & kListEnd;
    if (s_ui.node_count >= kNodeCapacity) {
      ++s_ui.rejected.capacity;
      clear_items();
      return;
    }
    for (uint32_t i = 0; i < size; ++i) payload[i] = read(node + 4 + 4 * i);
    s_ui.nodes[s_ui.node_count++] = NodeRecord{node & gpu_ws::kPacketMask, header, size,
                                               gpu_packet_content_hash(payload, size)};
    if (!size) rank = rank == kNoRank ? 0 : uint16_t(rank + 1);
    else if (rank != kNoRank) parse_node(payload, size, node, rank, b, W, H);
    if (next == kListEnd) {
      if (!s_ui.item_count) return;
      keep_top_rank();
      s_ui.dense = s_ui.item_count >= 32 && !gpu_ws::config().gte_game_mode;
      group_items(b, W);
      return;
    }
    node = psx_mod_gpu_dma_resolve_address(next);
  }
  clear_items();  // no terminator: a looping list leaves nothing
}

void gpu_ws_validate_linked_list_header(uint32_t node, uint32_t header) {
  if (!s_ui.item_count) return;
  const NodeRecord* r = find_node(node);
  if (!r || r->header != header) stale();
}

void gpu_ws_validate_linked_list_node(uint32_t node, uint32_t size) {
  if (!s_ui.item_count) return;
  const NodeRecord* r = find_node(node);
  if (!r || r->size != size) return stale();
  uint32_t payload[255];
  for (uint32_t i = 0; i < size && i < 255; ++i) payload[i] = read(node + 4 + 4 * i);
  if (gpu_packet_content_hash(payload, size < 255 ? size : 255) != r->hash) stale();
}
