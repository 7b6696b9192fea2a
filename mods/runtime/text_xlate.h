// Run-time text translation as start-up sets it up: the project root that
// translation folders are found under, the language in force (PSX_LANG, when
// set and not empty, takes the place of the configured one) and whether
// untranslated text is captured (PSX_XLATE_CAPTURE not empty and not "0").
// Main thread only.
#pragma once

#include "runtime/core/export.h"

PSX_API void text_xlate_init(const char* project_root, const char* language);
PSX_API void text_xlate_set_language(const char* language);
PSX_API const char* text_xlate_language(void);
PSX_API int text_xlate_capture_enabled(void);
