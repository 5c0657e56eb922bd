#include "backend/domain/metadata/record.h"

#include <algorithm>
#include <map>

#include "backend/base/text.h"

namespace tendra::metadata {

const std::set<std::string>& ExcludedMetadataKeys() {
  static const std::set<std::string> keys = {"embedded_image_sha256", "embedded_image_phash", "embedded_image_count",
                                             "format_source"};
  return keys;
}

bool IsComparedMetadataKey(std::string_view key) {
  return !key.starts_with("embedded_image_") && !ExcludedMetadataKeys().contains(std::string(key));
}

int CountSameFields(const std::vector<Record>& a, const std::vector<Record>& b) {
  static const std::vector<std::string> kFixedKeys = {"author",      "last_modified_by", "create_time",
                                                      "creation_id", "modify_time",      "creator_tool",
                                                      "template_source", "company",      "title"};
  auto fields = [](const std::vector<Record>& records) {
    std::map<std::string, std::vector<std::string>> m;
    for (const auto& r : records) {
      if (!IsComparedMetadataKey(r.Key)) continue;
      const std::string v(text::TrimSpace(r.Value));
      if (v.empty()) continue;
      auto& values = m[r.Key];
      if (std::find(values.begin(), values.end(), v) == values.end()) values.push_back(v);
    }
    std::map<std::string, std::string> joined;
    for (const auto& [k, vs] : m) joined[k] = text::Join(vs, "；");
    return joined;
  };
  const auto fa = fields(a);
  const auto fb = fields(b);
  auto creatorTool = [](const std::map<std::string, std::string>& f) {
    for (const char* k : {"creator_tool", "producer", "creator"})
      if (auto it = f.find(k); it != f.end() && !it->second.empty()) return it->second;
    return std::string();
  };
  std::set<std::string> keys(kFixedKeys.begin(), kFixedKeys.end());
  for (const auto& [k, v] : fa) keys.insert(k);
  for (const auto& [k, v] : fb) keys.insert(k);
  int count = 0;
  for (const auto& k : keys) {
    if (k == "producer" || k == "creator") continue;
    std::string va, vb;
    if (k == "creator_tool") {
      va = creatorTool(fa);
      vb = creatorTool(fb);
    } else {
      if (auto it = fa.find(k); it != fa.end()) va = it->second;
      if (auto it = fb.find(k); it != fb.end()) vb = it->second;
    }
    if (!va.empty() && va == vb) ++count;
  }
  return count;
}

}  // namespace tendra::metadata
