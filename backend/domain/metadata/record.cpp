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

bool IsProgramDefaultValue(std::string_view key, std::string_view value) {
  // What the writing programs put into a file when the user set nothing, in
  // ASCII lower case. Authors and last editors: the account names a Windows
  // install creates or leaves ("Administrator", "Admin", "User", "Owner", and
  // "用户" and "微软用户" of the Chinese editions) and the names Office and
  // Windows write when no user name was given ("Microsoft Office User" of
  // Office for Mac, "Windows User" of a Windows account without a name, each
  // also in its Chinese form). Templates: Word's global template in its
  // 97-2003 and 2007 forms and by its bare name, and WPS Writer's counterpart.
  static const std::set<std::string, std::less<>> kNames = {
      "administrator",         "admin",        "user",        "owner", "用户", "微软用户", "microsoft office user",
      "microsoft office 用户", "windows user", "windows 用户"};
  static const std::set<std::string, std::less<>> kTemplates = {"normal", "normal.dot", "normal.dotm", "normal.wpt"};
  const std::string_view v = text::TrimSpace(value);
  if (v.empty()) return true;
  if (key == "author" || key == "last_modified_by") return kNames.contains(text::AsciiLower(v));
  if (key == "template_source") return kTemplates.contains(text::AsciiLower(v));
  return false;
}

int CountSameFields(const std::vector<Record>& a, const std::vector<Record>& b) {
  static const std::vector<std::string> kFixedKeys = {"author",      "last_modified_by", "create_time",
                                                      "creation_id", "modify_time",      "creator_tool",
                                                      "template_source", "company",      "title"};
  struct Field {
    std::string joined;
    bool allDefault = true;
  };
  auto fields = [](const std::vector<Record>& records) {
    std::map<std::string, std::vector<std::string>> m;
    for (const auto& r : records) {
      if (!IsComparedMetadataKey(r.Key)) continue;
      const std::string v(text::TrimSpace(r.Value));
      if (v.empty()) continue;
      auto& values = m[r.Key];
      if (std::find(values.begin(), values.end(), v) == values.end()) values.push_back(v);
    }
    std::map<std::string, Field> joined;
    for (const auto& [k, vs] : m) {
      Field& f = joined[k];
      f.joined = text::Join(vs, "；");
      for (const auto& v : vs) f.allDefault = f.allDefault && IsProgramDefaultValue(k, v);
    }
    return joined;
  };
  const auto fa = fields(a);
  const auto fb = fields(b);
  auto creatorTool = [](const std::map<std::string, Field>& f) {
    for (const char* k : {"creator_tool", "producer", "creator"})
      if (auto it = f.find(k); it != f.end() && !it->second.joined.empty()) return it->second.joined;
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
      auto ia = fa.find(k), ib = fb.find(k);
      if (ia == fa.end() || ib == fb.end() || ia->second.allDefault) continue;
      va = ia->second.joined;
      vb = ib->second.joined;
    }
    if (!va.empty() && va == vb) ++count;
  }
  return count;
}

}  // namespace tendra::metadata
