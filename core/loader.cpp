// Plugin loading and source enumeration.
#include "core/zorvanta.h"
#include "plugin/data_source_module.h"

namespace ZV {

struct CZorvanta::PluginKind {};

void CZorvanta::LoadPlugin(const PluginKind&, const char*) {}

void CZorvanta::LoadCHPlugin(const char*) {}
void CZorvanta::LoadPVPlugin(const char*) {}
void CZorvanta::LoadDSPlugin(const char*) {}

void CZorvanta::EnumerateSources() {}

}  // namespace ZV
