// The process-wide registries of what manifests name and the program itself
// supplies: host plugins (an activation and a per-VBlank function per id),
// built-in resolvers and indexed-file formats. Names and function pointers
// only. Each registry is made on first use, so start-up initialisers of any
// unit may register before main; nothing is locked, because registration
// happens at start-up and look-ups on the thread that resolves and runs the
// guest. Every id and name must pass mod_id_valid.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "mods/packages/mod_resolution.h"
#include "runtime/core/export.h"

namespace CorvaneV4 {

using ModPluginFunction = void (*)();

// The first registration of each function of an id stays; false for a null
// function, an invalid id or a function already set.
bool mod_register_activation_plugin(const std::string& id, ModPluginFunction fn);
bool mod_register_vblank_plugin(const std::string& id, ModPluginFunction fn);
// An entry exists and at least one of its functions is set.
bool mod_plugin_registered(const std::string& id);
// Calls the function when it is set; returns whether a function ran.
bool mod_invoke_activation_plugin(const std::string& id);
bool mod_invoke_vblank_plugin(const std::string& id);

// Appends the package's writes and error texts to the plan under
// construction; returns whether it succeeded.
using ModBuiltinResolver =
    std::function<bool(const ModPackage&, const ModSelection&, const ModBuiltinResolverContext&,
                       std::vector<ModResolution::Write>&, std::vector<std::string>&)>;
// Resolver id (the text after "builtin:") -> resolver; the resolution reads it
// directly.
std::map<std::string, ModBuiltinResolver>& mod_builtin_resolver_registry();
// False for an invalid id, an empty callable or an id already present.
bool mod_register_builtin_resolver(const std::string& id, ModBuiltinResolver resolver);

// Whether the name was new; false for an invalid name.
bool mod_indexed_file_format_register(const std::string& name);
bool mod_indexed_file_format_registered(const std::string& name);

// The platform of this program among the native module platforms.
const char* mod_native_platform();

}  // namespace CorvaneV4

// Plain entries for code loaded at run time: 1 when registered, 0 for a null
// id and whenever the registration above refuses.
PSX_API int psx_mod_register_activation_plugin(const char* id, void (*fn)(void));
PSX_API int psx_mod_register_vblank_plugin(const char* id, void (*fn)(void));
