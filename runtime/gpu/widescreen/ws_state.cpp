// The widescreen layer's links with the GPU core: the linked-list node
// counter the GPU advances per ordering-table node and the reset of the
// packet tags at GPU reset.
#include "runtime/gpu/widescreen/ws_state.h"

#include "runtime/gpu/widescreen/ws_internal.h"

namespace {
int32_t s_ll_node_index = -1;
}  // namespace

void ws_reset_retained_hold(void) { gpu_ws::reset_retained_hold(); }

int32_t ws_linked_list_node_index(void) { return s_ll_node_index; }
void ws_note_linked_list_node(void) { ++s_ll_node_index; }

void ws_reset_packet_state(void) {
  s_ll_node_index = -1;
  gpu_ws::reset_tags();
}

void gpu_ws_begin_linked_list(void) { s_ll_node_index = -1; }
void gpu_ws_end_linked_list(void) { s_ll_node_index = -1; }
void gpu_ws_restore_linked_list_rank(int32_t rank) { s_ll_node_index = rank; }
