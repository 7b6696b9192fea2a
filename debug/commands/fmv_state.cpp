// The movie pipeline in one reply: the movie-skip configuration, the render
// authority's movie owner, the movie publisher, the source frame, the MDEC's
// decodes and the CD-ROM's streaming and delivery counters.
#include <stdint.h>

#include "debug/commands/commands.h"
#include "debug/commands/text_block.h"
#include "debug/debug_server.h"
#include "debug/protocol/json_text.h"
#include "game/authority/frames/movie_owner.h"
#include "game/native_render/frame/source_frame.h"
#include "game/native_render/vram/movie_publisher.h"
#include "host/runtime/mod_settings.h"
#include "runtime/core/time/exception_delivery.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/devices/sio/pad.h"

namespace {

using ull = unsigned long long;

// Gives the bare JSON literal, to be printed without quotes. Only two fields of the reply use it;
// the other flags go out as numbers, so switching one over would change its type for clients.
const char* boolean(bool b) { return b ? "true" : "false"; }

}  // namespace

// Gathers everything first, by separate calls made one after another, and then writes a single
// flat object in four pieces. No arguments are read.
void debug_cmd_fmv_state(int32_t id, const char*) {
  int32_t auto_skip = 0, no_xa_hold = 0;
  uint32_t total_table = 0, movie_id = 0;
  const char* path = nullptr;
  debug_get_fmv_config(&auto_skip, &total_table, &movie_id, &no_xa_hold, &path);
  // The escape call is given no size, so the buffer has to keep the length set by
  // DEBUG_JSON_ESCAPE_BYTES.
  char escaped_path[DEBUG_JSON_ESCAPE_BYTES];
  // The path goes inside a quoted JSON string, where a backslash or a quote would break the reply.
  // A null path is sent as the text "(null)", not as a JSON null.
  debug_json_escape(escaped_path, path ? path : "(null)");

  OdRenderAuthMovieOwnerDiagnostics o{};
  psx_od_render_auth_movie_owner_diagnostics(&o);
  MoviePublisherDiagnostics p{};
  od_render_movie_publisher_diagnostics(&p);
  SourceFrameSnapshot f{};
  od_render_source_frame_snapshot(&f);
  // Only the macroblock count and the words read from the output are used from this copy; the
  // number of decodes comes from its own call below.
  MdecDebugState m{};
  mdec_debug_get_state(&m);

  // No length is checked between the pieces, since the set of fields is fixed and the escaped path
  // is the only text of varying length. Whoever adds fields has to keep the total within these
  // 8192 bytes.
  DebugTextBlock b(8192);
  if (!b.text) return debug_reply_error(id, "oom");
  // The object is opened here and closed only by the last piece, so each piece between begins with
  // a comma and ends without one.
  b.add("{\"id\":%d,\"ok\":true,\"config_path\":\"%s\",\"auto_skip_fmv\":%d,\"fmv_skip_no_xa_hold\":%d,"
        "\"fmv_skip_total_table\":\"0x%08X\",\"fmv_skip_movie_id\":\"0x%08X\",\"mdec_decode_count\":%u,"
        "\"mdec_decode_macroblocks\":%u,\"mdec_dma_out_words\":%u",
        id, escaped_path, auto_skip, no_xa_hold, total_table, movie_id, mdec_get_decode_count(), m.macroblocks,
        m.output_words_read);
  // Values and conversions pair up purely by position, so a new key needs its value at the same
  // place in the list. The 64-bit counters pass through ull to match %llu on every platform.
  b.add(",\"movie_owner_start_attempts\":%llu,\"movie_owner_start_successes\":%llu,\"movie_owner_kind\":%u,"
        "\"movie_owner_start_blocker\":%u,\"movie_owner_expected_callback\":\"0x%08X\","
        "\"movie_owner_observed_callback\":\"0x%08X\",\"movie_frame_complete_attempts\":%llu,"
        "\"movie_frame_complete_successes\":%llu,\"movie_frame_number\":%u,\"movie_frame_width\":%u,"
        "\"movie_frame_height\":%u,\"movie_frame_callback\":\"0x%08X\",\"movie_vram_frame_events\":%llu,"
        "\"movie_publication_successes\":%llu,\"movie_publication_failures\":%llu,"
        "\"movie_event_artifact_base\":\"0x%08X\",\"movie_event_artifact_size\":%u,\"movie_publication_blocker\":%u,"
        "\"movie_publication_blocker_detail\":%u,\"movie_event_publication_count\":%llu,"
        "\"movie_event_edge_count\":%llu,\"movie_event_coverage_bytes\":%llu,\"movie_mdec_surface_successes\":%llu,"
        "\"movie_mdec_surface_failures\":%llu",
        ull(o.start_attempts), ull(o.start_successes), o.kind, o.start_blocker, o.expected_callback,
        o.observed_callback, ull(o.frame_complete_attempts), ull(o.frame_complete_successes), o.frame_number,
        o.frame_width, o.frame_height, o.frame_callback, ull(o.vram_frame_events), ull(o.publication_successes),
        ull(o.publication_failures), o.event_artifact_base, o.event_artifact_size, o.publication_blocker,
        o.publication_blocker_detail, ull(o.event_publication_count), ull(o.event_edge_count),
        ull(o.event_coverage_bytes), ull(o.mdec_surface_successes), ull(o.mdec_surface_failures));
  // The two rectangles are printed as signed numbers and the source and result pairs as unsigned,
  // each as a fixed-length array written out element by element.
  b.add(",\"movie_mdec_surface_rect\":[%d,%d,%d,%d],\"movie_scanout_rect\":[%d,%d,%d,%d],"
        "\"movie_source_after_publication\":[%u,%u],\"movie_source_before_boundary\":[%u,%u],"
        "\"movie_publication_boundaries\":%llu,\"movie_publication_boundaries_active\":%u,"
        "\"movie_boundary_results\":[%u,%u]",
        o.mdec_surface_rect[0], o.mdec_surface_rect[1], o.mdec_surface_rect[2], o.mdec_surface_rect[3],
        o.scanout_rect[0], o.scanout_rect[1], o.scanout_rect[2], o.scanout_rect[3], o.source_after_publication[0],
        o.source_after_publication[1], o.source_before_boundary[0], o.source_before_boundary[1],
        ull(o.publication_boundaries), o.publication_boundaries_active, o.boundary_results[0],
        o.boundary_results[1]);
  // The snapshot keeps no resource count of its own: resources reports 0.
  b.add(",\"movie_publisher_complete_frames\":%llu,\"movie_publisher_cancelled_frames\":%llu,"
        "\"movie_publisher_complete_available\":%s,\"source_frame_active\":%u,\"source_frame_complete\":%u,"
        "\"source_frame_blocked\":%s,\"source_frame_passes\":%u,\"source_frame_resources\":%u,"
        "\"source_frame_edges\":%u,\"xa_stream_active\":%d,\"cd_dataready_fires\":%llu,\"cd_irq_delivered\":%llu,"
        "\"pad1\":\"0x%04X\"}",
        ull(p.frames_published), ull(p.cancelled_frames), boolean(p.observed_published != 0), unsigned(f.open),
        unsigned(f.complete), boolean(f.rejected != 0), f.pass_count, 0u, f.surface_edge_count,
        cdrom_xa_stream_active(), ull(cdrom_get_dataready_fires()), ull(g_cdrom_deliver_count),
        sio_get_pad_buttons() & 0xFFFFu);
  // Sent only once the closing brace is in place; a failed allocation has already returned with an
  // error reply, so each request gets one answer.
  debug_server_send_line(b.text);
}
