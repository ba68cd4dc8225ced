/*
 * Builds the JSON objects for a run's reading and a step file's figures. Each key is present in
 * every object, with null for what is not known.
 */
#include "cli/json_values.h"

#include "core/unit_names.h"

namespace qmx::cli {

JsonObject ReadingObject(const RunReading& r) {
  JsonObject object;
  object["status"] = r.status;
  // A status without a name gives a null pointer, which must not be stored as a string.
  if (const char* name = StatusName(r.status)) {
    object["statusName"] = name;
  } else {
    object["statusName"] = nullptr;
  }
  object["counter"] = r.counter;
  object["steps"] = r.steps;
  object["percent"] = ReadingPercent(r);
  object["volts"] = r.volts ? JsonObject(*r.volts) : JsonObject(nullptr);
  const auto left = MillisecondsLeft(r);
  object["msLeft"] = left ? JsonObject(*left) : JsonObject(nullptr);
  const auto edge = AwaitedEdge(r);
  object["awaitedEdge"] = edge ? JsonObject(*edge) : JsonObject(nullptr);
  return object;
}

JsonObject FiguresObject(const SequenceFigures& f) {
  JsonObject object;
  object["steps"] = f.count;
  // Without steps there is no smallest or largest value, so both become null whatever the fields
  // hold.
  object["minimum"] = f.count > 0 ? JsonObject(f.minimum) : JsonObject(nullptr);
  object["maximum"] = f.count > 0 ? JsonObject(f.maximum) : JsonObject(nullptr);
  object["refused"] = f.refused;
  object["clipped"] = f.clipped;
  object["durationMs"] = f.durationMs ? JsonObject(*f.durationMs) : JsonObject(nullptr);
  return object;
}

}  // namespace qmx::cli
