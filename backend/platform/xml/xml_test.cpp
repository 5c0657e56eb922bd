#include "backend/platform/xml/xml.h"

#include <gtest/gtest.h>

namespace tendra::xml {
namespace {

// Renders the stream compactly: <name a=v>, </name>, and text in quotes.
Result<std::string> Render(TokenReader reader) {
  std::string out;
  for (;;) {
    auto t = reader.Next();
    if (!t) return Fail(t.error());
    if (*t == nullptr) return out;
    const Token& tok = **t;
    switch (tok.kind) {
      case TokenKind::kStartElement:
        out += "<" + tok.name;
        for (const auto& a : tok.attrs) out += " " + a.name + "=" + a.value;
        out += ">";
        break;
      case TokenKind::kEndElement:
        out += "</" + tok.name + ">";
        break;
      case TokenKind::kCharData:
        out += "'" + tok.text + "'";
        break;
    }
  }
}

TEST(TokenReader, GivesLocalNamesAttributesAndEveryTextRun) {
  const std::string xml =
      "<?xml version=\"1.0\"?>\n<w:document xmlns:w=\"urn:w\"><w:body>\n  <w:p><w:r><w:t xml:space=\"preserve\"> a &amp; "
      "b&#x4E2D; </w:t></w:r><a:p xmlns:a=\"urn:a\"/><w:t><![CDATA[<raw>]]></w:t></w:p></w:body></w:document>";
  struct Case {
    const char* what;
    size_t chunk;
  };
  for (Case c : {Case{"one chunk", 1u << 16}, Case{"tiny chunks", 3}}) {
    Limits limits;
    limits.chunkBytes = c.chunk;
    auto got = Render(TokenReader::FromString(xml, limits));
    ASSERT_TRUE(got) << got.error().Text();
    EXPECT_EQ(*got,
              "<document w=urn:w><body>'\n  '<p><r><t space=preserve>' a & b中 '</t></r><p a=urn:a></p><t>'<raw>'"
              "</t></p></body></document>")
        << c.what;
  }
}

TEST(TokenReader, FirstAttributeOfALocalNameWins) {
  auto reader = TokenReader::FromString("<r xmlns:w=\"u\" xmlns:x=\"v\"><b w:val=\"1\" x:val=\"2\"/></r>");
  ASSERT_TRUE(reader.Next());
  auto t = reader.Next();
  ASSERT_TRUE(t && *t);
  EXPECT_TRUE((*t)->IsStart("b"));
  EXPECT_EQ((*t)->Attr("val"), "1");
  EXPECT_EQ((*t)->Attr("missing"), "");
  EXPECT_FALSE((*t)->HasAttr("missing"));
}

TEST(TokenReader, MalformedInputGivesTheTokensBeforeItThenAnError) {
  for (const char* bad : {"<a><b>text</a>", "<a>", "<a x=\"1\" x=\"2\"/>", "", "<a>&undefined;</a>", "<a></a><b/>"}) {
    auto reader = TokenReader::FromString(bad);
    bool failed = false;
    for (int i = 0; i < 100; ++i) {
      auto t = reader.Next();
      if (!t) {
        failed = true;
        EXPECT_EQ(t.error().Text().rfind("xml: ", 0), 0u) << t.error().Text();
        EXPECT_FALSE(reader.Next()) << "error must repeat";
        break;
      }
      if (*t == nullptr) break;
    }
    EXPECT_TRUE(failed) << bad;
  }
}

TEST(TokenReader, RefusesDtdsEntitiesAndDeepNesting) {
  std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">"
      "<!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
      "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">"
      "<!ENTITY lol4 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">]><lolz>&lol4;&lol4;</lolz>";
  std::string external =
      "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r>&x;</r>";
  std::string deep;
  for (int i = 0; i < 600; ++i) deep += "<d>";
  for (int i = 0; i < 600; ++i) deep += "</d>";
  for (const std::string& doc : {laughs, external, deep}) {
    auto got = Render(TokenReader::FromString(doc));
    ASSERT_FALSE(got) << doc.substr(0, 40);
    EXPECT_TRUE(got.error().Text().find("not allowed") != std::string::npos ||
                got.error().Text().find("nesting") != std::string::npos)
        << got.error().Text();
    EXPECT_FALSE(Document::Parse(doc)) << doc.substr(0, 40);
  }
}

TEST(Document, VeryDeepNestingIsRefusedWithoutRecursion) {
  std::string deep;
  for (int i = 0; i < 200000; ++i) deep += "<d>";
  for (int i = 0; i < 200000; ++i) deep += "</d>";
  auto doc = Document::Parse(deep);
  ASSERT_FALSE(doc);
  EXPECT_NE(doc.error().Text().find("nesting"), std::string::npos);
  Limits roomy;
  roomy.maxDepth = 300000;
  auto ok = Document::Parse(deep, roomy);
  ASSERT_TRUE(ok) << ok.error().Text();
  EXPECT_EQ(ok->Root().Text(), "");
  EXPECT_FALSE(Render(TokenReader::FromString(deep)));
}

TEST(TokenReader, LongTextComesInBoundedPiecesAndSourceErrorsPass) {
  std::string xml = "<t>" + std::string(5000, 'x') + "</t>";
  Limits limits;
  limits.chunkBytes = 100;
  limits.maxTextRun = 1000;
  auto reader = TokenReader::FromString(xml, limits);
  size_t total = 0;
  for (;;) {
    auto t = reader.Next();
    ASSERT_TRUE(t);
    if (*t == nullptr) break;
    if ((*t)->kind == TokenKind::kCharData) {
      EXPECT_LE((*t)->text.size(), 1000u + 100u);
      total += (*t)->text.size();
    }
  }
  EXPECT_EQ(total, 5000u);

  int calls = 0;
  auto failing = TokenReader::FromSource([&](char* out, size_t) -> Result<size_t> {
    if (calls++ == 0) {
      out[0] = '<';
      out[1] = 'a';
      out[2] = '>';
      return size_t{3};
    }
    return Fail("read zip entry word/document.xml: CRC error");
  });
  auto first = failing.Next();
  ASSERT_TRUE(first && *first);
  auto second = failing.Next();
  ASSERT_FALSE(second);
  EXPECT_NE(second.error().Text().find("CRC error"), std::string::npos);
}

// Slots are reused from token to token and from chunk to chunk; a large part of
// tokens that differ in every way (attribute counts, long and short runs, names)
// must read the same whatever the chunk size.
TEST(TokenReader, ReusedTokensReadTheSameAtEveryChunkSize) {
  std::string xml = "<root>";
  for (int i = 0; i < 12000; ++i) {
    xml += "<e" + std::to_string(i % 7);
    for (int a = 0; a < i % 23; ++a) xml += " a" + std::to_string(a) + "=\"" + std::string(size_t(a), 'v') + "\"";
    xml += ">";
    xml += std::string(size_t(i % 5 == 0 ? 1500 + i % 300 : i % 11), 'x');
    if (i % 3 == 0) xml += "&amp;tail";
    xml += "</e" + std::to_string(i % 7) + ">";
  }
  xml += "</root>";
  auto whole = Render(TokenReader::FromString(xml, Limits{.chunkBytes = 1u << 24}));
  ASSERT_TRUE(whole) << whole.error().Text();
  for (size_t chunk : {size_t(5), size_t(977), size_t(64) << 10}) {
    auto pieces = Render(TokenReader::FromString(xml, Limits{.chunkBytes = chunk}));
    ASSERT_TRUE(pieces) << pieces.error().Text();
    EXPECT_TRUE(*pieces == *whole) << "chunk " << chunk;
  }
}

TEST(Document, ReadsRecordsByLocalName) {
  auto doc = Document::Parse(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><cp:coreProperties xmlns:cp=\"urn:cp\" xmlns:dc=\"urn:dc\">"
      "<dc:creator> 张三 </dc:creator><dc:title>A <b>bold</b> &amp; more</dc:title>"
      "<Relationship Id=\"rId1\" Target=\"a.xml\"/><Relationship Id=\"rId2\"/></cp:coreProperties>");
  ASSERT_TRUE(doc) << doc.error().Text();
  Node root = doc->Root();
  EXPECT_EQ(root.Name(), "coreProperties");
  EXPECT_EQ(root.ChildText("creator"), " 张三 ");
  EXPECT_EQ(root.ChildText("title"), "A bold & more");
  EXPECT_EQ(root.ChildText("absent"), "");
  auto rels = root.Children("Relationship");
  ASSERT_EQ(rels.size(), 2u);
  EXPECT_EQ(rels[0].Attr("Target"), "a.xml");
  EXPECT_FALSE(rels[1].HasAttr("Target"));
  EXPECT_EQ(root.Children().size(), 4u);
  EXPECT_FALSE(Node().Child("x").Valid());

  for (const char* bad : {"<a><b></a>", "", "not xml", "<a/><b/>"}) {
    auto r = Document::Parse(bad);
    EXPECT_FALSE(r) << bad;
  }
}

}  // namespace
}  // namespace tendra::xml
