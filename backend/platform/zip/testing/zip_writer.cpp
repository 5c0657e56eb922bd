/*
 * Builds ZIP files through libzip for tests and wraps them as DOCX packages. MakeDocx puts default
 * package parts ahead of the caller's where needed and hands the list to WriteZip, which queues
 * one libzip source per part and produces the file when it closes the archive. Ownership of a
 * buffer passes from WriteZip to its source and then to the archive, so the cleanup on failure
 * differs from step to step. The XML helpers only return strings to use as part contents.
 */
#include "backend/platform/zip/testing/zip_writer.h"

#include <zip.h>

#include <cstdlib>
#include <cstring>

namespace tendra::zip::testing {

namespace {

// Starts with a space because the XML helpers append it directly after the element name.
constexpr const char* kNamespaces =
    " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
    " xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\""
    " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
    " xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\""
    " xmlns:v=\"urn:schemas-microsoft-com:vml\"";

// Names only the main document; another .xml part, such as word/footer1.xml, gets the generic
// application/xml type unless the caller supplies its own [Content_Types].xml.
constexpr const char* kContentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "</Types>";

constexpr const char* kRootRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"word/document.xml\"/></Relationships>";

}  // namespace

Status WriteZip(const std::string& path, const std::vector<Part>& parts) {
  int code = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (za == nullptr) return Fail("write zip " + path + ": cannot create");
  for (const Part& p : parts) {
    // libzip frees the copy once the archive is written.
    void* copy = std::malloc(p.content.empty() ? 1 : p.content.size());
    if (copy == nullptr) {
      zip_discard(za);
      return Fail("write zip: out of memory");
    }
    if (!p.content.empty()) std::memcpy(copy, p.content.data(), p.content.size());
    // The final 1 hands the buffer to the source, so it is freed by hand only when this call
    // fails.
    zip_source_t* src = zip_source_buffer(za, copy, p.content.size(), 1);
    if (src == nullptr) {
      std::free(copy);
      zip_discard(za);
      return Fail("write zip " + path + ": source for " + p.name);
    }
    // On success the archive owns src; on failure it is still ours to free. ZIP_FL_OVERWRITE makes
    // a repeated name replace the earlier entry, so two parts named "a" leave one entry with the
    // second content.
    zip_int64_t idx = zip_file_add(za, p.name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (idx < 0) {
      zip_source_free(src);
      // The text belongs to za, so it is copied before zip_discard frees it.
      std::string err = zip_strerror(za);
      zip_discard(za);
      return Fail("write zip " + path + ": add " + p.name + ": " + err);
    }
    zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), p.store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 9);
  }
  if (zip_close(za) != 0) {
    // A failed zip_close leaves the handle open, so it still has to be discarded after the message
    // is copied.
    std::string err = zip_strerror(za);
    zip_discard(za);
    return Fail("write zip " + path + ": " + err);
  }
  return Ok();
}

Status MakeDocx(const std::string& path, const std::vector<Part>& parts) {
  bool hasTypes = false;
  bool hasRels = false;
  for (const Part& p : parts) {
    hasTypes = hasTypes || p.name == "[Content_Types].xml";
    hasRels = hasRels || p.name == "_rels/.rels";
  }
  std::vector<Part> all;
  if (!hasTypes) all.push_back({"[Content_Types].xml", kContentTypes});
  if (!hasRels) all.push_back({"_rels/.rels", kRootRels});
  all.insert(all.end(), parts.begin(), parts.end());
  return WriteZip(path, all);
}

// Inserts body verbatim: the caller escapes text and keeps elements balanced.
std::string DocumentXml(const std::string& body) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:document") + kNamespaces +
         "><w:body>" + body + "</w:body></w:document>";
}

std::string FooterXml(const std::string& children) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:ftr") + kNamespaces + ">" +
         children + "</w:ftr>";
}

std::string HeaderXml(const std::string& children) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:hdr") + kNamespaces + ">" +
         children + "</w:hdr>";
}

}  // namespace tendra::zip::testing
