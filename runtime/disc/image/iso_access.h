/* The disc access interface: the plain functions through which the emulated
   CD-ROM drive reads a disc image. A handle is an opened PS1::ISOReader owned
   by the caller until iso_close, except that a reader lent by the mod runtime
   goes back to it there. This is where the mod runtime joins the disc path: it
   can lend a verified reader, refuse any other disc, supply whole sectors of a
   composed disc, patch sector bytes and enlarge the reported disc size.
   Every function answers 0, null or a fixed default for a null handle or a too
   small buffer and never throws. Emulation thread only; no state of its own. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/core/export.h"

#ifdef __cplusplus
namespace PS1 {
class ISOReader;
}
typedef PS1::ISOReader IsoReader;
#else
typedef struct IsoReader IsoReader;
#endif

PSX_API IsoReader* iso_open(const char* path);
PSX_API void iso_close(IsoReader* reader);
/* 2048 user-data bytes; size must be at least 2048. */
PSX_API int iso_read_sector(IsoReader* reader, uint32_t lba, uint8_t* out, int size);
/* 2352 raw bytes; size must be at least 2352. */
PSX_API int iso_read_raw_sector(IsoReader* reader, uint32_t lba, uint8_t* out, int size);
/* After a read that failed: why, naming the image, when the image itself is
   damaged there (a CHD hunk that does not decode); null when the sector is
   simply not on the disc. Valid until the next call on the reader. */
PSX_API const char* iso_read_error(IsoReader* reader);
/* 12 bytes of subchannel Q; *good is 1 for Q built from the track table, 0 for
   an SBI replacement. */
PSX_API int iso_read_subq(IsoReader* reader, uint32_t lba, uint8_t* out, int size, int* good);
PSX_API int iso_has_subq_replacements(IsoReader* reader);
PSX_API uint32_t iso_sector_count(IsoReader* reader);
PSX_API int iso_track_count(IsoReader* reader);
PSX_API uint32_t iso_track_start_lba(IsoReader* reader, int track);
PSX_API uint32_t iso_track_pregap_lba(IsoReader* reader, int track);
PSX_API int iso_track_is_audio(IsoReader* reader, int track);
