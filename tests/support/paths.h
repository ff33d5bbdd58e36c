// Where the tests find the built plug-ins and the source tree.
#pragma once

inline constexpr const char* kPluginPath = KWZ_PLUGIN_PATH;
inline constexpr const char* kProbePluginPath = KWZ_PROBE_PLUGIN_PATH;
inline constexpr const char* kSourceDir = KWZ_SOURCE_DIR;
