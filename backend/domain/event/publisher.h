// Front-end events of background work. Import, the parse pool and compare jobs
// report through Publisher; the shell's bus implements it. Publishing never
// fails and never blocks on the front end: an event that cannot be delivered is
// dropped. Implementations accept calls from any thread.
#pragma once

#include <string>
#include <string_view>

namespace tendra::event {

inline constexpr std::string_view kDocumentParsed = "document:parsed";
inline constexpr std::string_view kDocumentParseProgress = "document:parse-progress";
inline constexpr std::string_view kCompareProgress = "compare:progress";
inline constexpr std::string_view kCompareCompleted = "compare:completed";
inline constexpr std::string_view kCompareFailed = "compare:failed";
inline constexpr std::string_view kAppError = "app:error";
inline constexpr std::string_view kPreviewPdfConvert = "preview:pdf-convert";

class Publisher {
 public:
  virtual ~Publisher() = default;
  virtual void PublishCompareCompleted(const std::string& jobId, const std::string& projectId) = 0;
  virtual void PublishCompareFailed(const std::string& jobId, const std::string& errorMsg) = 0;
  virtual void PublishCompareProgress(const std::string& jobId, const std::string& stage, double percent,
                                      const std::string& message) = 0;
  // stage: "queued", "started", "parsing", "cache_hit", "done" or "failed".
  virtual void PublishDocumentParseProgress(const std::string& docId, const std::string& stage,
                                            const std::string& message) = 0;
  // status: "parsing", "parsed" or "failed"; errorMsg only with "failed".
  virtual void PublishDocumentParsed(const std::string& docId, const std::string& status,
                                     const std::string& errorMsg) = 0;
  virtual void PublishError(const std::string& code, const std::string& message) = 0;
};

}  // namespace tendra::event
