#include "backend/platform/xml/xml.h"

#include <expat.h>
#include <pugixml.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <utility>

namespace tendra::xml {

std::string_view LocalName(std::string_view qualified) {
  size_t colon = qualified.rfind(':');
  return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

std::string_view Token::Attr(std::string_view local) const {
  for (const Attribute& a : attrs) {
    if (a.name == local) return a.value;
  }
  return {};
}

bool Token::HasAttr(std::string_view local) const {
  for (const Attribute& a : attrs) {
    if (a.name == local) return true;
  }
  return false;
}

// ---------------------------------------------------------------- token stream

struct TokenReader::Impl {
  Limits limits;
  ReadFn source;
  XML_Parser parser = nullptr;
  // Queued tokens are slots[head, tail). Slots are reused rather than freed, so
  // after the first chunks the strings and attribute vectors keep their capacity
  // and a token costs no allocation. The queue holds at most one chunk's tokens
  // (plus one carried text run), so memory stays bounded by the chunk size.
  std::vector<Token> slots;
  size_t head = 0;
  size_t tail = 0;
  std::vector<char> buf;
  size_t depth = 0;
  bool finished = false;  // the parser saw the end of input or stopped
  std::string fault;      // set by handlers that refuse input
  std::optional<Error> error;

  ~Impl() {
    if (parser != nullptr) XML_ParserFree(parser);
  }

  size_t Queued() const { return tail - head; }

  // What reused slots may keep: ordinary tokens fit, and a part built to inflate
  // every slot once still leaves under 20 MiB behind.
  static constexpr size_t kKeptSlots = 8192;
  static constexpr size_t kKeptNameBytes = 64;
  static constexpr size_t kKeptTextBytes = 1024;
  static constexpr size_t kKeptAttrs = 16;

  // A cleared slot at the end of the queue.
  Token& Push(TokenKind kind) {
    if (tail == slots.size()) slots.emplace_back();
    Token& t = slots[tail++];
    t.kind = kind;
    ClearKeepingSmall(t.name, kKeptNameBytes);
    ClearKeepingSmall(t.text, kKeptTextBytes);
    if (t.attrs.capacity() > kKeptAttrs) {
      std::vector<Attribute>().swap(t.attrs);
    } else {
      t.attrs.clear();
    }
    return t;
  }

  static void ClearKeepingSmall(std::string& s, size_t keep) {
    if (s.capacity() > keep) {
      std::string().swap(s);
    } else {
      s.clear();
    }
  }

  // Moves the queued tokens to the front of the slots, so the queue never creeps
  // along an ever-growing vector while a text run is carried across chunks.
  void Compact() {
    if (head == 0) return;
    for (size_t i = head; i < tail; ++i) std::swap(slots[i - head], slots[i]);
    tail -= head;
    head = 0;
  }

  void Refuse(std::string why) {
    if (fault.empty()) fault = std::move(why);
    XML_StopParser(parser, XML_FALSE);
  }

  static void OnStart(void* user, const XML_Char* name, const XML_Char** attrs) {
    auto* self = static_cast<Impl*>(user);
    if (++self->depth > self->limits.maxDepth) {
      self->Refuse(fmt::format("nesting deeper than {} elements", self->limits.maxDepth));
      return;
    }
    Token& t = self->Push(TokenKind::kStartElement);
    t.name.assign(LocalName(name));
    for (const XML_Char** a = attrs; a != nullptr && *a != nullptr; a += 2) {
      Attribute& attr = t.attrs.emplace_back();
      attr.name.assign(LocalName(a[0]));
      attr.value.assign(a[1]);
    }
  }

  static void OnEnd(void* user, const XML_Char* name) {
    auto* self = static_cast<Impl*>(user);
    if (self->depth > 0) --self->depth;
    Token& t = self->Push(TokenKind::kEndElement);
    t.name.assign(LocalName(name));
  }

  static void OnText(void* user, const XML_Char* s, int len) {
    auto* self = static_cast<Impl*>(user);
    if (len <= 0) return;
    // expat splits text at entities and buffer edges; consumers want one run.
    if (self->Queued() > 0) {
      Token& back = self->slots[self->tail - 1];
      if (back.kind == TokenKind::kCharData && back.text.size() < self->limits.maxTextRun) {
        back.text.append(s, static_cast<size_t>(len));
        return;
      }
    }
    Token& t = self->Push(TokenKind::kCharData);
    t.text.assign(s, static_cast<size_t>(len));
  }

  static void OnDoctype(void* user, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<Impl*>(user)->Refuse("document type declarations are not allowed");
  }

  static void OnEntityDecl(void* user, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                           const XML_Char*, const XML_Char*, const XML_Char*) {
    static_cast<Impl*>(user)->Refuse("entity declarations are not allowed");
  }

  void SetError(const char* reason) {
    error = Error(fmt::format("xml: {} at line {}, column {}", reason, XML_GetCurrentLineNumber(parser),
                              XML_GetCurrentColumnNumber(parser)));
    finished = true;
  }

  // Feeds one chunk of input to the parser. The token handed out last is no longer
  // promised here, and at most one carried token sits in slot 0, so spare slots
  // past the kept number can go.
  void Feed() {
    if (finished) return;
    if (slots.size() > kKeptSlots) slots.resize(std::max(tail, kKeptSlots));
    auto n = source(buf.data(), buf.size());
    if (!n) {
      error = Error::Wrap("xml: read", n.error());
      finished = true;
      return;
    }
    bool last = *n == 0;
    if (XML_Parse(parser, buf.data(), static_cast<int>(*n), last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
      if (!fault.empty()) {
        SetError(fault.c_str());
      } else {
        SetError(XML_ErrorString(XML_GetErrorCode(parser)));
      }
      return;
    }
    if (last) finished = true;
  }
};

TokenReader::TokenReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TokenReader::TokenReader(TokenReader&&) noexcept = default;
TokenReader& TokenReader::operator=(TokenReader&&) noexcept = default;
TokenReader::~TokenReader() = default;

TokenReader TokenReader::FromSource(ReadFn source, const Limits& limits) {
  auto impl = std::make_unique<Impl>();
  impl->limits = limits;
  if (impl->limits.chunkBytes == 0) impl->limits.chunkBytes = 64u << 10;
  impl->source = std::move(source);
  impl->buf.resize(impl->limits.chunkBytes);
  // Not the namespace-aware parser: prefixes play no part here, and an undeclared
  // prefix in a damaged part should not stop the reading.
  impl->parser = XML_ParserCreate(nullptr);
  if (impl->parser == nullptr) {
    impl->error = Error("xml: cannot create parser");
    impl->finished = true;
    return TokenReader(std::move(impl));
  }
  XML_SetUserData(impl->parser, impl.get());
  XML_SetElementHandler(impl->parser, &Impl::OnStart, &Impl::OnEnd);
  XML_SetCharacterDataHandler(impl->parser, &Impl::OnText);
  XML_SetStartDoctypeDeclHandler(impl->parser, &Impl::OnDoctype);
  XML_SetEntityDeclHandler(impl->parser, &Impl::OnEntityDecl);
  XML_SetParamEntityParsing(impl->parser, XML_PARAM_ENTITY_PARSING_NEVER);
  return TokenReader(std::move(impl));
}

TokenReader TokenReader::FromString(std::string_view data, const Limits& limits) {
  size_t pos = 0;
  return FromSource(
      [data, pos](char* out, size_t n) mutable -> Result<size_t> {
        size_t take = std::min(n, data.size() - pos);
        std::copy_n(data.data() + pos, take, out);
        pos += take;
        return take;
      },
      limits);
}

Result<const Token*> TokenReader::Next() {
  Impl& s = *impl_;
  for (;;) {
    if (s.Queued() > 0) {
      // A trailing text run may continue in the next chunk; read on so it comes
      // out whole (up to the run limit).
      if (s.Queued() == 1 && s.slots[s.head].kind == TokenKind::kCharData && !s.finished &&
          s.slots[s.head].text.size() < s.limits.maxTextRun) {
        s.Compact();
        s.Feed();
        continue;
      }
      // The slot itself is handed out: it is only refilled or moved by a later
      // call, which is as long as a token is promised to stay valid.
      const Token* t = &s.slots[s.head];
      if (++s.head == s.tail) s.head = s.tail = 0;
      return t;
    }
    if (s.finished) {
      if (s.error) return Fail(*s.error);
      return nullptr;
    }
    s.Feed();
  }
}

// ---------------------------------------------------------------- small DOM

namespace {

pugi::xml_node Wrap(pugi::xml_node_struct* n) { return pugi::xml_node(n); }

}  // namespace

std::string_view Node::Name() const {
  pugi::xml_node n = Wrap(node_);
  if (n.type() != pugi::node_element) return {};
  return LocalName(n.name());
}

std::string_view Node::Attr(std::string_view local) const {
  for (pugi::xml_attribute a : Wrap(node_).attributes()) {
    if (LocalName(a.name()) == local) return a.value();
  }
  return {};
}

bool Node::HasAttr(std::string_view local) const {
  for (pugi::xml_attribute a : Wrap(node_).attributes()) {
    if (LocalName(a.name()) == local) return true;
  }
  return false;
}

Node Node::Child(std::string_view local) const {
  for (pugi::xml_node c : Wrap(node_).children()) {
    if (c.type() == pugi::node_element && LocalName(c.name()) == local) return Node(c.internal_object());
  }
  return Node();
}

std::vector<Node> Node::Children(std::string_view local) const {
  std::vector<Node> out;
  for (pugi::xml_node c : Wrap(node_).children()) {
    if (c.type() != pugi::node_element) continue;
    if (!local.empty() && LocalName(c.name()) != local) continue;
    out.push_back(Node(c.internal_object()));
  }
  return out;
}

std::string Node::Text() const {
  std::string out;
  pugi::xml_node root = Wrap(node_);
  if (!root) return out;
  // Iterative walk: nesting was bounded at parse time, but no recursion is needed.
  pugi::xml_node cur = root.first_child();
  while (cur && cur != root) {
    if (cur.type() == pugi::node_pcdata || cur.type() == pugi::node_cdata) out += cur.value();
    if (cur.first_child()) {
      cur = cur.first_child();
      continue;
    }
    while (cur && cur != root && !cur.next_sibling()) cur = cur.parent();
    if (cur && cur != root) cur = cur.next_sibling();
  }
  return out;
}

Document::Document(std::unique_ptr<pugi::xml_document> doc) : doc_(std::move(doc)) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

Node Document::Root() const { return Node(doc_->document_element().internal_object()); }

Result<Document> Document::Parse(std::string_view data, const Limits& limits) {
  if (data.size() > limits.maxDocBytes) {
    return Fail(fmt::format("xml: document of {} bytes exceeds {} bytes", data.size(), limits.maxDocBytes));
  }
  try {
    auto doc = std::make_unique<pugi::xml_document>();
    // parse_doctype keeps a declaration as a node so it can be refused below; pugixml
    // expands only the predefined and numeric character references.
    unsigned options = (pugi::parse_default | pugi::parse_doctype) & ~pugi::parse_wconv_attribute;
    pugi::xml_parse_result res = doc->load_buffer(data.data(), data.size(), options, pugi::encoding_auto);
    if (!res) {
      return Fail(fmt::format("xml: {} at offset {}", res.description(), res.offset));
    }
    if (!doc->document_element()) return Fail("xml: no root element");
    size_t roots = 0;
    for (pugi::xml_node top : doc->children()) roots += top.type() == pugi::node_element ? 1 : 0;
    if (roots > 1) return Fail("xml: more than one root element");
    size_t depth = 0;
    size_t maxSeen = 0;
    pugi::xml_node root = *doc;
    pugi::xml_node cur = root.first_child();
    while (cur && cur != root) {
      if (cur.type() == pugi::node_doctype) return Fail("xml: document type declarations are not allowed");
      if (cur.first_child()) {
        cur = cur.first_child();
        maxSeen = std::max(maxSeen, ++depth);
        if (maxSeen > limits.maxDepth) {
          return Fail(fmt::format("xml: nesting deeper than {} elements", limits.maxDepth));
        }
        continue;
      }
      while (cur && cur != root && !cur.next_sibling()) {
        cur = cur.parent();
        --depth;
      }
      if (cur && cur != root) cur = cur.next_sibling();
    }
    return Document(std::move(doc));
  } catch (const std::exception& e) {
    return Fail(std::string("xml: ") + e.what());
  }
}

}  // namespace tendra::xml
