// A world-map frame in guest memory at the game's addresses, built from
// tables: the terrain routine's work record with its ordering table
// (cleared and linked as the game clears it) and packet buffer, the camera
// words and matrices, the sine table, tile data with its pointer, index,
// presence and quadrant tables, CLUT and page words and the scratchpad
// word; and the CPU context as at the routine's entry, its stores
// journalled. Memory is the runtime's bus over a zero BIOS, so KSEG forms
// and the scratchpad behave as in the game. The later world-map elements
// extend it with their own tables.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "game/native_render/geometry/host_3d.h"
#include "game/world_map/clouds/clouds_builder.h"
#include "runtime/core/cpu_context.h"

namespace world_fixture {

struct Store {
  uint32_t address, value, size;
};

struct Frame {
  // Camera: x and z in 20.12; the two matrices the routine composes.
  uint32_t camera_x = 0, camera_z = 0;
  Host3dMatrix first{};   // identity by default
  Host3dMatrix second{};  // looking straight down, ground 1,024 units below
  uint16_t window_column = 2, window_row = 2;
  // Window tiles (row-major, 5 per row).
  int16_t presence[25];
  uint16_t quadrants[25][4];
  // Tile map: index of each of the 81 map tiles; tile data by index.
  uint16_t tile_index[81];
  // The vertex word of (tile index, quadrant, column, row); flat dry
  // ground with texture block (0, 0) by default.
  std::function<uint32_t(uint32_t, uint32_t, uint32_t, uint32_t)> vertex;
  uint16_t cluts[64];
  uint16_t pages[8];
  uint32_t fog_mode = 0;
  uint32_t column_phase = 0, row_phase = 0;
  // GTE: OFX, OFY (16.16) and H.
  int32_t ofx = 160 << 16, ofy = 120 << 16;
  uint16_t h = 256;
  // Guest layout.
  uint32_t work = 0x801A0000u, ot_base = 0x80180000u, packet_base = 0x80190000u;
  uint32_t tile_base = 0x80100000u;
  uint32_t sp = 0x801FFE00u, ra = 0x80071B38u;

  Frame();
  // Writes everything into guest memory and sets ctx.
  void write();
  uint32_t tile_address(uint32_t index) const { return tile_base + index * 0x600u; }

  PsxCpuContext ctx{};
};

// The entity-shadow routine's inputs: the queue, the terrain cells under
// it on a 16 x 16 grid, the camera, the kind-2 heading data and the packet
// slots and ordering table the routine writes; the CPU context as at the
// routine's entry (sp, ra 0x80071AC0, GTE OFX, OFY, H).
struct ShadowScene {
  struct Entity {
    int16_t x;
    uint16_t kind;
    int16_t z;
  };
  std::vector<Entity> entities;
  uint32_t count_override = 0xFFFFFFFFu;  // the queue count word, when not the entity count
  uint32_t grid_width = 16;
  int32_t k[4] = {1, 0, 1, 0};
  // Camera tilted 45 degrees about x: depth grows with distance in -z.
  Host3dMatrix camera{};
  int32_t camera_x = 0, camera_z = 0;
  Host3dMatrix auxiliary{};
  uint16_t heading = 0x0400;
  // The height byte and flags byte of vertex (sx, sz) of block b of a cell.
  std::function<uint8_t(uint32_t, uint32_t, uint32_t, uint32_t)> height;
  std::function<uint8_t(uint32_t, uint32_t, uint32_t, uint32_t)> flags;
  int32_t ofx = 160 << 16, ofy = 120 << 16;
  uint16_t h = 256;
  uint32_t queue = 0x80080000u, cell_base = 0x80100000u;
  uint32_t packets[2] = {0x801C0000u, 0x801C1000u}, buffer = 0;
  uint32_t frame_record = 0x801D0000u, ot_base = 0x801D1000u;
  uint32_t sp = 0x801FFE00u, ra = 0x80071AC0u;

  ShadowScene();
  void write();
  uint32_t cell_address(uint32_t cell) const { return cell_base + 1808u * cell; }
  uint32_t slot(uint32_t index) const { return packets[buffer] + 40u * index; }

  PsxCpuContext ctx{};
};

// The tree routines' inputs: the group table and its tree lists, the 9 x 9
// grid of group numbers and the 5 x 5 window of cell flags, the camera and
// auxiliary matrices with the billboard angle, the sixteen fade palettes,
// the two tree packet areas as the game fills them once, the frame record
// and its ordering table; the CPU context as at the outer routine's entry
// (sp, ra 0x80071AB8, GTE OFX, OFY, H).
struct TreeScene {
  struct Tree {
    int16_t x, y, z;
  };
  std::vector<Tree> groups[96];  // by group number; list of group g at lists + 4,096 g
  uint16_t grid[81];             // group numbers
  uint16_t window[25];           // 0xFFFF hidden (the default)
  uint16_t column = 2, row = 2;
  Host3dMatrix camera{};         // identity: view = (dx, y, -dz)
  Host3dMatrix auxiliary{};      // identity
  int16_t angle = 0;
  int32_t camera_x = 8192 * 4096, camera_z = 8192 * 4096;
  uint32_t map_width = 16, map_depth = 16, fog_mode = 0;
  uint16_t palettes[16];
  uint32_t packet_count = 0;     // the word at 0x8009BE04
  int32_t ofx = 160 << 16, ofy = 120 << 16;
  uint16_t h = 256;
  uint32_t table = 0x8017C000u, lists = 0x80100000u;
  uint32_t packets[2] = {0x80170000u, 0x80176000u}, buffer = 0;
  uint32_t frame_record = 0x801D0000u, ot_base = 0x801D1000u;
  uint32_t sp = 0x801FFE00u, ra = 0x80071AB8u;

  TreeScene();
  void write();
  // A visible cell (window row, column) naming group g.
  void show(uint32_t window_row, uint32_t window_column, uint16_t group);
  uint32_t list(uint32_t group) const { return lists + 4096u * group; }
  uint32_t slot(uint32_t index) const { return packets[buffer] + 40u * index; }
  // A tree d units in front of the camera and dx to its right.
  Tree ahead(int32_t dx, int32_t d, int16_t y = 0) const {
    return {int16_t((camera_x >> 12) + dx), y, int16_t((camera_z >> 12) - d)};
  }

  PsxCpuContext ctx{};
};

// The minimap routine's inputs: the heading, the player's position, the
// plane depth and scroll, the fixed cone, the markers (24 to 26 in world
// units), the cone packets as the game fills them once and the frame
// record with its ordering table; the CPU context as at the cone loop's
// start (0x8007412C): its ten loop registers, sp 56 below the routine's
// entry with the saved ra 0x80071B84 at sp + 48.
struct MinimapScene {
  uint16_t heading = 0x0200;
  int32_t player_x = 3150 * 4096, player_z = 6820 * 4096;
  int32_t plane_depth = 512, scroll = 4;
  uint32_t buffer = 0, marker_mask = 0;
  uint16_t markers[32][2];       // minimap pixels, or world units for 24 to 26
  int16_t cone[12][2];           // the fixed cone by default
  int32_t ofx = 160 << 16, ofy = 120 << 16;
  uint16_t h = 256;
  uint32_t frame_record = 0x801D0000u, ot_base = 0x801D1000u, old_entry = 0x00ABCDEFu;
  uint32_t entry_sp = 0x801FFE00u;

  MinimapScene();
  void write();
  uint32_t cone_packet(uint32_t k) const { return 0x8009C664u + 112u * buffer + 28u * k; }
  uint32_t marker_packet(uint32_t i) const { return 0x8009C898u + 16u * (32u * buffer + i); }
  uint32_t map_packet() const { return 0x8009C5C0u + 40u * buffer; }
  // Prepends a packet of length words after its tag to ordering-table
  // entry 0, as the game's routine does.
  void prepend(uint32_t packet, uint32_t length, const uint32_t* words);
  // The marker's screen position as the routine places it (markers 24
  // to 26 scaled from world units).
  uint32_t marker_xy(uint32_t i) const;
  // What the routine draws after the cone loop, each packet prepended to
  // entry 0: the drawing-mode packet, every marker the mask shows and the
  // map quad.
  void draw_rest();

  PsxCpuContext ctx{};
};

// The clouds routine's inputs: the 80 cloud positions and drift steps, the
// camera and cloud matrices, the two mesh templates and the UV base table
// in their fixed patterns, the camera angles, offsets and position, the
// renderer pointer, the two packet buffers as the game fills them once
// (length byte 9) and the frame record with its ordering table; the CPU
// context as at the routine's entry (sp, ra 0x80071B68, GTE OFX, OFY, H).
// By default every cloud is behind the camera, outside the view wedge.
struct CloudScene {
  struct Cloud {
    int32_t x, y, z;     // 20.12
    int16_t dx, mode, dz;
  };
  Cloud clouds[80];
  Host3dMatrix camera{};  // identity
  Host3dMatrix cloud{};   // identity
  int16_t a = -1024, b = 0, p = 0, q = 0;  // the layers unturned, the wedge centred on -z
  uint32_t camera_x = 1u << 24, camera_z = 1u << 24, projection_mode = 0;
  uint32_t renderer = 0x80086700u;
  int32_t ofx = 160 << 16, ofy = 120 << 16;
  uint16_t h = 256;
  uint32_t positions = 0x80120000u, steps = 0x80121000u;
  uint32_t buffers[2] = {0x80130000u, 0x80134000u}, buffer = 0;
  uint32_t frame_record = 0x801D0000u, ot_base = 0x801D1000u;
  uint32_t sp = 0x801FFE00u, ra = 0x80071B68u;

  // The capture and build a call's output is checked against.
  struct Built {
    CloudsCapture capture;
    CloudRecord records[OD_WORLD_CLOUDS_RECORDS];
    CloudRecord anchors[OD_WORLD_CLOUDS_ANCHORS];
    uint32_t count = 0, anchor_count = 0;
    CloudsBuildSummary summary;
  };

  CloudScene();
  // Cloud i with camera-space position (x, y, depth) in world units: x to
  // the right, depth in front of the camera (the world's -z).
  void place(uint32_t i, int32_t x, int32_t y, int32_t depth);
  void write();
  uint32_t packet(uint32_t index) const { return buffers[buffer] + 40u * index; }
  uint32_t position(uint32_t i) const { return positions + 16u * i; }
  // The capture of a call from return_address (margin 0, the drawing area
  // 320 x 240) over the fixture's memory; its result code.
  int capture(CloudsCapture& c, uint32_t return_address) const;
  // The capture and build of a call from ra with anchors (one static block,
  // the build's results checked by gtest).
  const Built& build() const;
  // What the guest's routine leaves over these records, from its rules:
  // each record's packet prepended to its ordering entry in record order,
  // the moved positions, the two scratchpad counters, t3 and the frame's
  // saved ra, with sp back at the entry's less 80.
  void guest_draws(const Built& b);

  PsxCpuContext ctx{};
};

// A guest vertex: x, y, z and a zero pad in two words.
struct GuestVertex {
  int16_t x, y, z;
};

// The sky routine's inputs: the camera matrix, the angle with its sine
// entry, the OFY and H words the routine loads into the GTE, the 16
// vertices of the four quads, fog mode, depth shift and packet buffer, the
// buffer's G4 packets as the game fills them (tags and gouraud colours;
// the XY words are the routine's), the frame
// record and its ordering table (256 entries); the CPU context as at the
// routine's entry (sp, ra 0x80071B60, GTE OFX, OFY, H). By default four
// stacked quads 200 wide, 1,000 ahead: ordering index 250.
struct SkyScene {
  GuestVertex vertices[16];
  Host3dMatrix camera{};  // no rotation, 1,000 ahead
  uint16_t angle = 0;
  uint32_t sine_entry = 0x10000000u;     // at the angle's index: cos 4096, sin 0
  uint32_t ofy_word = 120, h_word = 256;  // 0x8009BE0C, 0x8009BCDC
  uint32_t fog_mode = 0, depth_shift = 0, buffer = 0;
  int32_t ofx = 160 << 16, ofy = 120 << 16;
  uint16_t h = 256;
  uint32_t frame_record = 0x80100000u, ot_base = 0x80110000u;
  uint32_t sp = 0x801FFE00u, ra = 0x80071B60u;

  SkyScene();
  void write();
  uint32_t packet(uint32_t quad) const { return 0x8009D194u + 72u * quad + 36u * buffer; }
  uint32_t last_entry() const { return ot_base + 4u * 255; }

  PsxCpuContext ctx{};
};

// The horizon routine's inputs: the heading with its sine entry, the
// camera matrix, the fixed horizon vertices, fog mode, depth shift and
// packet buffer, the two FT4 packets of the buffer (tag size 9) and the
// two drawing-mode packets as the game sets them, the frame record and its
// ordering table (1,024 entries); the CPU context as at the routine's
// entry (sp, ra 0x80071B58, GTE OFX, OFY, H). By default the band lies
// 4,032 ahead, unturned (the heading only scrolls its texture): ordering
// index 1,008.
struct HorizonScene {
  GuestVertex vertices[8];  // the routine's fixed table
  Host3dMatrix camera{};    // identity
  uint16_t heading = 0x0205;
  uint32_t sine_entry = 0x10000000u;  // at the heading's index
  uint32_t fog_mode = 0, depth_shift = 0, buffer = 0;
  int32_t ofx = 160 << 16, ofy = 120 << 16;
  uint16_t h = 256;
  uint32_t frame_record = 0x80100000u, ot_base = 0x80110000u;
  uint32_t sp = 0x801FFE00u, ra = 0x80071B58u;

  HorizonScene();
  void write();
  uint32_t packet(uint32_t quad) const { return 0x8009C744u + 80u * quad + 40u * buffer; }
  uint32_t last_entry() const { return ot_base + 4u * 1023; }

  PsxCpuContext ctx{};
};

// The effects routine's inputs: the record array and its pointer, the
// camera and auxiliary matrices, the camera position and map size, the
// corner templates and UVs of template 1, the packet base of buffer 0 with
// its packets as the game fills them once (tag size 9), the frame record
// and its ordering table (192 entries); the CPU context as at the
// routine's entry (sp, ra 0x80071AA8, GTE OFX, OFY, H). By default two
// effects 1,000 ahead on a 16-cell map, one in view and one far right of
// it (a temporal candidate).
struct EffectsScene {
  struct Effect {
    int32_t x, y, z;  // world units
    uint16_t template_index = 1, angle = 0;
    uint32_t life = 100, scale = 0x10001000u, colour = 0x00405060u, flags = 0;
    uint16_t page = 0x0020;
  };
  std::vector<Effect> effects;
  int16_t corners[4][2] = {{-8, -8}, {8, -8}, {-8, 8}, {8, 8}};  // template 1
  uint16_t uvs[4] = {0x0000, 0x0010, 0x1000, 0x1010};
  Host3dMatrix camera{};     // no rotation, 1,000 ahead
  Host3dMatrix auxiliary{};  // identity
  int32_t camera_x = 0, camera_z = 0;
  uint32_t map_width = 16, map_depth = 16;
  int32_t ofx = 160 << 16, ofy = 120 << 16;
  uint16_t h = 256;
  uint32_t array = 0x80120000u, packet_base = 0x80130000u;
  uint32_t frame_record = 0x80100000u, ot_base = 0x80110000u;
  uint32_t sp = 0x801FFE00u, ra = 0x80071AA8u;

  EffectsScene();
  void write();
  uint32_t record(uint32_t slot) const { return array + 76u * slot; }
  uint32_t last_entry() const { return ot_base + 4u * 191; }

  PsxCpuContext ctx{};
};

// The actor routine's inputs and the sprite routine's frame: the actor
// record with its sprite descriptor (its guest matrix `depth` ahead) and
// part array, the slot-angle (sine) table, the camera matrix, the render
// header with its ordering table (cleared as the game clears it, so the
// actor's entry already links the entry before it), the packet cursor and
// limit. Part k is a 16 by 16 sprite at (-8, -16) from the anchor, UV
// (32, 8), the scene's page and CLUT (0x0005 and 0x0041 by default),
// colour and command 0x2C808080, in slot k & 7. ctx reads the bus; the cycle's registers are set by enter,
// site and commit_site.
struct ActorScene {
  uint32_t parts = 1;
  uint32_t part_flags = 0;  // the actor's word at +60
  int32_t depth = 1000;     // the descriptor's translation z
  uint32_t packet_room = 0x1000;  // the limit's distance from the cursor
  uint16_t page = 0x0005, clut = 0x0041;  // every part's
  uint32_t actor = 0x80100000u, descriptor = 0x80100100u, part_array = 0x80100200u;
  uint32_t render = 0x80130000u, ot_base = 0x80140000u, packets = 0x80160000u;
  uint32_t entry_sp = 0x801FF000u, caller = 0x80071AB0u;

  ActorScene();
  void write();
  // The part array, its count and the flags word alone.
  void write_parts();
  // The ordering-table entry the actor links into (its depth >> 4).
  uint32_t entry() const { return ot_base + 4u * (uint32_t(depth) >> 4); }
  // The registers at the actor routine's entry, at the sprite routine's
  // site (72 bytes below, s0 the actor, s1 its entry) and at its epilogue;
  // the saved return addresses written where the routines keep them.
  void enter();
  void site();
  void commit_site();
  void finish();

  PsxCpuContext ctx{};
};

// The world models routine's inputs: one model table entry (model type 8,
// depth mode 3, 1,000 ahead of a camera at the origin) with its group
// header (four vertices 20 either side of its origin, one group, the count
// 7 at +4 and 0xABCD at +24), vertex and normal arrays, the group stream
// (one head of type 9 with index records 0 to 3), the primitive stream
// (a page marker and a CLUT marker before the source record), the two
// packet areas, the render header with its ordering table, and the
// routine's globals: world widths, clips 320 x 240, the depth-cue base
// colour, the page and CLUT words in force and their overrides.
struct ModelScene {
  uint32_t table = 0x80100000u, header = 0x80110000u, vertices = 0x80110100u, normals = 0x80110200u;
  uint32_t groups = 0x80110300u, stream = 0x80110400u, packets[2] = {0x80120000u, 0x80128000u};
  uint32_t render = 0x80130000u, ot_base = 0x80140000u;

  void write();
  // One group head with count index records 0, 1, 2, 3.
  void set_group(uint8_t type, uint16_t count);
  // n marker words (a page marker first, then CLUT markers), then the
  // source record.
  void set_markers(uint32_t n);
  // A 32-byte model matrix: the diagonal d, translation (tx, ty, tz).
  static void matrix(uint32_t address, int16_t d, int32_t tx, int32_t ty, int32_t tz);
};

// Guest memory (2 MiB RAM, scratchpad) reset once per call.
void reset_memory();
// The journal of every store through the fixture's context.
std::vector<Store>& journal();
uint32_t read32(uint32_t address);
uint16_t read16(uint32_t address);
uint8_t read8(uint32_t address);
void write32(uint32_t address, uint32_t value);
void write16(uint32_t address, uint16_t value);

}  // namespace world_fixture
