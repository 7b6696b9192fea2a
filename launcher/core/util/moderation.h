// The moderation list: other players the user ignores (their chat is
// hidden, level 1) or blocks (hidden everywhere and never matched with,
// level 2), keyed by the lobby service's opaque account id. The display name
// beside an id is only a label and is never matched on. The list lives in
// moderation.ini in the folder given to the loader; every change rewrites the
// whole file. Nothing is written before the list was loaded once.
// User-interface thread only.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/core/export.h"

#define VALETH_MODERATION_MAX 512

// Empties the list, remembers "<directory>/moderation.ini" (null or empty:
// ".") and reads it when it exists.
PSX_API void valeth_moderation_load(const char* directory);
// 0 when written; -1 before any load or when the file cannot be written.
PSX_API int valeth_moderation_save();
PSX_API int valeth_moderation_level(const char* account_id);
// Any entry counts: a blocked player is also ignored.
PSX_API int valeth_moderation_is_ignored(const char* account_id);
PSX_API int valeth_moderation_is_blocked(const char* account_id);
// Level 0 removes the entry (the last one takes its place); a non-zero level
// adds or changes it, keeping the old name when `name` is empty. Saves.
// A new id holding a blank, a control character or one of "=[];#" is
// refused; control characters in a name are stored as spaces.
PSX_API void valeth_moderation_set(const char* account_id, const char* name, int32_t level);
PSX_API int valeth_moderation_count();
PSX_API int valeth_moderation_get(int index, char* id, size_t id_size, char* name, size_t name_size,
                                  int32_t* level);
// The blocked ids joined by ";"; whole ids are written while they fit, and
// the result is the length of the whole joined text (cut when >= size).
PSX_API int valeth_moderation_blocked_list(char* buffer, size_t size);
// Trims leading blanks and tabs and trailing blanks, tabs and line ends in
// place; returns the first kept character.
PSX_API char* valeth_moderation_trim(char* text);
// Forgets the list and that it was loaded (tests).
PSX_API void valeth_moderation_forget();
