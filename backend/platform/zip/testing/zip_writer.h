// Test support: writes small ZIP archives and DOCX packages from {name, content}
// pairs, so a test can state the exact parts it reads. Not for production code.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "backend/base/error.h"

namespace tendra::zip::testing {

struct Part {
  std::string name;     // entry name, such as "word/document.xml"
  std::string content;  // bytes as stored uncompressed
  bool store = false;   // true: stored without compression; false: deflated
};

// Writes the parts in the given order (which becomes the archive order).
Status WriteZip(const std::string& path, const std::vector<Part>& parts);

// Writes a DOCX package: the given parts, plus a minimal "[Content_Types].xml" and
// "_rels/.rels" at the front when the caller did not give them.
Status MakeDocx(const std::string& path, const std::vector<Part>& parts);

// A complete word/document.xml around body (the children of w:body), with the
// usual w, r, wp, a, pic and v namespace declarations.
std::string DocumentXml(const std::string& body);

// A complete header or footer part ("w:hdr" or "w:ftr") around its children.
std::string FooterXml(const std::string& children);
std::string HeaderXml(const std::string& children);

}  // namespace tendra::zip::testing
