/*
 * Checks which events the bus delivers and the exact JSON text of each payload. A recording
 * emitter stands in for the window and collects name and text pairs in call order. The first test
 * covers publishing before the context is set, the second the payload shapes.
 */
#include "backend/infra/event/shell_bus.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tendra::event {
namespace {

class RecordingEmitter final : public Emitter {
 public:
  // The payload is dumped at once, so the comparison covers key order, number format and omitted
  // fields, and no reference to data outlives the call.
  void Emit(std::string_view name, const Json& data) override { events.emplace_back(std::string(name), DumpJson(data)); }
  std::vector<std::pair<std::string, std::string>> events;
};

TEST(ShellBusTest, DropsEventsUntilTheWindowContextIsSet) {
  ShellBus bus;
  RecordingEmitter rec;
  Publisher& pub = bus;
  pub.PublishCompareProgress("j1", "normalize", 10, "");
  pub.PublishDocumentParsed("d1", "parsed", "");
  bus.SetContext(&rec);
  pub.PublishCompareCompleted("j1", "p1");
  // Three events were published but two came before SetContext. A count of 1 shows that they were
  // dropped and not replayed.
  ASSERT_EQ(rec.events.size(), 1u);
  EXPECT_EQ(rec.events[0].first, "compare:completed");
}

TEST(ShellBusTest, EventNamesAndPayloads) {
  ShellBus bus;
  RecordingEmitter rec;
  bus.SetContext(&rec);
  Publisher& pub = bus;
  pub.PublishDocumentParsed("d1", "parsed", "");
  pub.PublishDocumentParsed("d2", "failed", "[ERR_PARSE_FAILED] 坏文件");
  pub.PublishDocumentParseProgress("d1", "queued", "");
  pub.PublishDocumentParseProgress("d1", "parsing", "正在解析");
  pub.PublishCompareProgress("j1", "ngram_match", 88, "");
  pub.PublishCompareProgress("j1", "persist", 97.5, "已用时 3s");
  pub.PublishCompareCompleted("j1", "p1");
  pub.PublishCompareFailed("j1", "");
  pub.PublishError("ERR_INTERNAL", "oops");
  // Called on bus because this method is not part of the Publisher interface.
  bus.PublishPreviewPdfConvert({"d1", "converting", 0, "", ""});
  bus.PublishPreviewPdfConvert({"d1", "failed", 40, "m", "e"});

  // Entries stand in the order of the calls above. They pin down that 88 is written without a
  // fraction, that 97.5 keeps its own, and that Chinese text stays unescaped.
  const std::vector<std::pair<std::string, std::string>> want = {
      {"document:parsed", R"({"docId":"d1","status":"parsed"})"},
      {"document:parsed", R"({"docId":"d2","status":"failed","errorMsg":"[ERR_PARSE_FAILED] 坏文件"})"},
      {"document:parse-progress", R"({"docId":"d1","stage":"queued"})"},
      {"document:parse-progress", R"({"docId":"d1","stage":"parsing","message":"正在解析"})"},
      {"compare:progress", R"({"jobId":"j1","stage":"ngram_match","percent":88,"message":""})"},
      {"compare:progress", R"({"jobId":"j1","stage":"persist","percent":97.5,"message":"已用时 3s"})"},
      {"compare:completed", R"({"jobId":"j1","projectId":"p1"})"},
      {"compare:failed", R"({"jobId":"j1","errorMsg":""})"},
      {"app:error", R"({"code":"ERR_INTERNAL","message":"oops"})"},
      {"preview:pdf-convert", R"({"docId":"d1","stage":"converting"})"},
      {"preview:pdf-convert", R"({"docId":"d1","stage":"failed","percent":40,"message":"m","errorMsg":"e"})"},
  };
  EXPECT_EQ(rec.events, want);
}

}  // namespace
}  // namespace tendra::event
