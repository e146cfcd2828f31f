#pragma once
// CDSBase: the base of every concrete data source. It joins the interface with
// the property framework; the sixteen medium operations stay abstract.

#include "plugin/data_source.h"
#include "plugin/plugin.h"

class CDSBase : public CDataSource, public CPlugin {
 public:
  // The name is empty until the concrete constructor sets CPlugin::Name.
  explicit CDSBase(CZorvanta* engine) : CPlugin(engine) {}
  ~CDSBase() override {}

  ZV_FORWARD_PLUGIN_OPERATIONS
};
