// Plugin registries and the services a running plugin calls: run-time
// toggles, function-entry plugins, indexed-file handlers, the plan's
// activation and VBlank plugins, and the option and resource questions of
// the plugin being called. Registration happens in static initialisers;
// everything else runs on the host's main thread.
#pragma once

#include <stdint.h>

#include <string>

#include "mods/runtime/mod_state.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"

namespace CorvaneV4 {

struct ModPackage;
struct ModFeature;
struct ModPlugin;

// False for a null handler, a format that has one already or a name the
// package manager refuses.
bool mod_runtime_register_indexed_file_handler(const std::string& format, ModIndexedFileHandler handler);
// The plugin that switches the feature while the game runs, or null when
// the feature cannot be switched then.
const ModPlugin* mod_runtime_toggle_plugin(const ModPackage& package, const ModFeature& feature);
// Switches every toggleable feature that is on off through its toggle, then
// forgets every override.
void mod_runtime_reset_toggles();

}  // namespace CorvaneV4

// 1 when inserted; 0 for a null or empty id, a null toggle or an id taken.
PSX_API int psx_mod_register_runtime_toggle_plugin(const char* id, void (*toggle)(int enabled));
// 1 when appended; 0 for a null or empty id, address 0, a null entry or the
// same id at the same address again. Several ids may share an address.
PSX_API int psx_mod_register_function_entry_plugin(const char* id, uint32_t address,
                                                   int (*entry)(PsxCpuContext* ctx, uint32_t address));
// The option's stored value (else its default) for the running plan: 1 with
// the text in out; 0 and an empty text when it is empty or does not fit.
PSX_API int psx_mod_option_value(const char* package_id, const char* feature_id, const char* option_id, char* out,
                                 uint32_t out_size);
// The chosen path of the running plugin's resource: 1 with the path in out;
// 0 and an empty text outside an activation or VBlank call, for an unknown
// resource and when it does not fit.
PSX_API int psx_mod_current_resource_path(const char* resource_id, char* out, uint32_t out_size);
