#pragma once
// SpanReader and the Load* byte-order helpers for plugins and the engine:
// the platform layer's bounds-checked readers, under their plain names.

#include "platform/span_reader.h"

using plat::LoadU16BE;
using plat::LoadU16LE;
using plat::LoadU32BE;
using plat::LoadU32LE;
using plat::LoadU64BE;
using plat::LoadU64LE;
using plat::SpanReader;
