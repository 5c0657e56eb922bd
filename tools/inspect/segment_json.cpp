/*
 * Turns a stored segment record into JSON by copying its fields, without checking or recalculating
 * them.
 */
#include "tools/inspect/segment_json.h"

#include <string>

namespace tendra::inspect {
namespace {

// Both sides of a record go through here, so "a" and "b" keep the same keys when one is added.
Json Side(int paragraph, const std::string& text, int start, int end) {
  Json j = Json::object();
  j["paragraph"] = paragraph;
  j["text"] = text;
  j["start"] = start;
  j["end"] = end;
  return j;
}

}  // namespace

Json SegmentJson(const compare::SegmentRecord& r) {
  Json j = Json::object();
  j["kind"] = r.MatchKind;
  j["tier"] = r.EvidenceTier;
  j["reason"] = r.TierReason;
  j["score"] = r.Score;
  j["a"] = Side(r.SegAIndex, r.TextA, r.LocalStartA, r.LocalEndA);
  j["b"] = Side(r.SegBIndex, r.TextB, r.LocalStartB, r.LocalEndB);
  return j;
}

}  // namespace tendra::inspect
