// XML readers for package parts.
//
// TokenReader streams a part as tokens over expat: start element (local name and
// attributes by local name), end element and character data, white space between
// elements included. It never builds a tree, so memory stays bounded by the read
// chunk (plus one pending text run, flushed at Limits::maxTextRun bytes) whatever
// the size of the part. Namespace prefixes are dropped: "w:p", "a:p" and "p" all
// read as "p".
//
// Document parses a small part whole into a tree over pugixml, for parts that are
// read as records (properties, relationships, settings).
//
// Both readers refuse any document type declaration, so no DTD, internal entity
// or external entity is ever processed; malformed XML, too deep nesting and a
// refused declaration are errors ("xml: <reason> at line L, column C").
//
// Readers are single-owner objects; nothing is shared between them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "backend/base/error.h"

namespace pugi {
struct xml_node_struct;
class xml_document;
}  // namespace pugi

namespace tendra::xml {

struct Limits {
  size_t maxDepth = 512;           // open elements at one time
  size_t maxTextRun = 1u << 20;    // a longer text run is delivered in pieces
  size_t chunkBytes = 64u << 10;   // bytes fed to the parser per step
  uint64_t maxDocBytes = 64ull << 20;  // Document only: larger input is refused
};

enum class TokenKind { kStartElement, kEndElement, kCharData };

struct Attribute {
  std::string name;  // local name
  std::string value;
};

struct Token {
  TokenKind kind = TokenKind::kCharData;
  std::string name;                 // local name of a start or end element
  std::vector<Attribute> attrs;     // start element only, in document order
  std::string text;                 // character data, entities decoded

  bool IsStart(std::string_view local) const { return kind == TokenKind::kStartElement && name == local; }
  bool IsEnd(std::string_view local) const { return kind == TokenKind::kEndElement && name == local; }
  // The value of the first attribute with this local name; "" when absent.
  std::string_view Attr(std::string_view local) const;
  // Whether an attribute with this local name is present.
  bool HasAttr(std::string_view local) const;
};

// The local part of a qualified name: the text after the last ':'.
std::string_view LocalName(std::string_view qualified);

// Reads up to n bytes into out; 0 means the end of the input.
using ReadFn = std::function<Result<size_t>(char* out, size_t n)>;

class TokenReader {
 public:
  // Reads from data, which must outlive the reader.
  static TokenReader FromString(std::string_view data, const Limits& limits = {});
  // Reads from source until it reports 0 bytes; a source error ends the reading
  // with that error.
  static TokenReader FromSource(ReadFn source, const Limits& limits = {});

  TokenReader(TokenReader&&) noexcept;
  TokenReader& operator=(TokenReader&&) noexcept;
  ~TokenReader();

  // The next token, valid until the following call; nullptr at the end of a
  // well-formed input. Tokens before a fault are delivered first, then the error;
  // after an error every call gives it again.
  Result<const Token*> Next();

 private:
  struct Impl;
  explicit TokenReader(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// A node of a parsed Document; a default Node is empty (Valid() is false) and
// every query on it gives an empty answer. Valid while its Document lives.
class Node {
 public:
  Node() = default;
  bool Valid() const { return node_ != nullptr; }
  // Local name of an element; "" for other nodes.
  std::string_view Name() const;
  // The first attribute with this local name; "" when absent.
  std::string_view Attr(std::string_view local) const;
  bool HasAttr(std::string_view local) const;
  // The first child element with this local name, or an empty Node.
  Node Child(std::string_view local) const;
  // Child elements in order, all of them or those with this local name.
  std::vector<Node> Children(std::string_view local = {}) const;
  // All character data below this node, concatenated in document order.
  std::string Text() const;
  // Text() of Child(local).
  std::string ChildText(std::string_view local) const { return Child(local).Text(); }

 private:
  friend class Document;
  explicit Node(pugi::xml_node_struct* node) : node_(node) {}
  pugi::xml_node_struct* node_ = nullptr;
};

class Document {
 public:
  static Result<Document> Parse(std::string_view data, const Limits& limits = {});

  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  // The document (root) element.
  Node Root() const;

 private:
  explicit Document(std::unique_ptr<pugi::xml_document> doc);
  std::unique_ptr<pugi::xml_document> doc_;
};

}  // namespace tendra::xml
