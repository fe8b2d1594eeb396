#pragma once
// The JSON layer: one tokenizer under checking, re-indenting, compacting and the writer's raw
// values, and a reader that works on checked text in place. Every entry point refuses
// invalid JSON with a clear error and never reads past its input. README.md says why the
// project has its own.

#include "base/json/check.hpp"     // validate, check, Checked, parse, CopiedArray
#include "base/json/compact.hpp"   // compact, compactInto
#include "base/json/follower.hpp"  // Follower: checking a body while it arrives
#include "base/json/read.hpp"      // the lenient record reader, decode
#include "base/json/reindent.hpp"  // reindent
#include "base/json/shape.hpp"     // Shape: what a reader accepts, judged from tokens
#include "base/json/value.hpp"     // Value
#include "base/json/writer.hpp"    // Writer, appendString
