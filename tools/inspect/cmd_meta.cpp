/*
 * Compares two files by their metadata and their pictures. Each file is parsed through the
 * registry and its records extracted, then the pair's risk is computed from the two record lists.
 * The image summary is made separately, from the paths instead of the parsed documents, and is
 * printed beside the risk without entering into it.
 */
#include "backend/base/cancel.h"
#include "backend/domain/image/compare.h"
#include "backend/domain/metadata/service.h"
#include "tools/inspect/command.h"
#include "tools/inspect/registry_setup.h"

namespace tendra::inspect {
namespace {

Json RecordsJson(const std::vector<metadata::Record>& records) {
  Json out = Json::array();
  for (const auto& r : records) out.push_back({{"key", r.Key}, {"value", r.Value}, {"source", r.Source}});
  return out;
}

// The metadata records of two files (parsed as the program parses them), their
// image summary and the metadata risk of the pair, A being the first file.
Result<Json> RunMeta(const Args& args) {
  auto parsed = ParseArgs(args, {}, {});
  if (!parsed) return Fail(parsed.error());
  if (parsed->positional.size() != 2) return Fail("usage: meta A B");
  const auto registry = BuildRegistry();
  const metadata::Service svc;
  std::vector<metadata::Record> records[2];
  // The index ties together argument, label and record list: 0 is the first file and "A", 1 the
  // second and "B". The first failure ends the command, with the path in its message.
  for (int i = 0; i < 2; ++i) {
    const std::string& path = parsed->positional[i];
    auto doc = registry->Parse({}, path);
    if (!doc) return WrapFail("meta " + path, doc.error());
    auto recs = svc.Extract({}, i == 0 ? "A" : "B", **doc, path);
    if (!recs) return WrapFail("meta " + path, recs.error());
    records[i] = std::move(*recs);
  }
  auto summary = image::ComparePairSummaryJSON(parsed->positional[0], parsed->positional[1]);
  if (!summary) return WrapFail("meta", summary.error());
  const metadata::Risk risk = svc.ComparePair(records[0], records[1]);

  Json out;
  out["a"] = {{"file", parsed->positional[0]}, {"records", RecordsJson(records[0])}};
  out["b"] = {{"file", parsed->positional[1]}, {"records", RecordsJson(records[1])}};
  // Stays null both when the summary is empty and when it does not parse as JSON, so neither case
  // costs the reader the records and the risk.
  Json images = nullptr;
  if (!summary->empty()) {
    if (auto j = ParseJson(*summary)) images = std::move(*j);
  }
  out["image_summary"] = std::move(images);
  out["risk"] = {{"flags", risk.Flags}, {"score", risk.Score}};
  return out;
}

const Registrar kMeta({"meta", "A B: metadata records of two files, their image summary and the pair's metadata risk",
                       RunMeta});

}  // namespace
}  // namespace tendra::inspect
