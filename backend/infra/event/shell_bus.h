// The event bus to the web front end: each domain notification becomes one named
// event with one JSON payload, handed to the desktop shell's emitter. Until the
// shell gives the bus its window context (SetContext, once, at window start)
// every event is dropped for good; nothing is queued, counted or logged.
//
// Thread safety: publishing may happen on any thread at once; the context is
// read atomically. The emitter must accept calls from any thread.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "backend/base/json.h"
#include "backend/base/json_fields.h"
#include "backend/domain/event/publisher.h"

namespace tendra::event {

// The shell's side: delivers one event to the window. Owned by the shell, which
// keeps it alive for the life of the process.
class Emitter {
 public:
  virtual ~Emitter() = default;
  virtual void Emit(std::string_view name, const Json& data) = 0;
};

// A document's parse moved to a new stage.
struct DocumentParseProgressEvent {
  std::string DocID;
  std::string Stage;
  std::string Message;
};

TENDRA_JSON_RECORD(DocumentParseProgressEvent, "documentParseProgress",
                   json::Field("docId", &R::DocID),
                   json::Field("stage", &R::Stage),
                   json::Field("message", &R::Message).OmitEmpty());

// A document's parse ended, parsed or failed.
struct DocumentParsedEvent {
  std::string DocID;
  std::string Status;
  std::string ErrorMsg;
};

TENDRA_JSON_RECORD(DocumentParsedEvent, "documentParsed",
                   json::Field("docId", &R::DocID),
                   json::Field("status", &R::Status),
                   json::Field("errorMsg", &R::ErrorMsg).OmitEmpty());

// Progress of a document's conversion for the preview.
struct PreviewPdfConvertEvent {
  std::string DocID;
  std::string Stage;
  double Percent = 0;  // left out when 0
  std::string Message;
  std::string ErrorMsg;
};

class ShellBus final : public Publisher {
 public:
  ShellBus() = default;

  // Stores the window context; nothing clears it.
  void SetContext(Emitter* ctx) { ctx_.store(ctx, std::memory_order_release); }

  void PublishCompareCompleted(const std::string& jobId, const std::string& projectId) override;
  void PublishCompareFailed(const std::string& jobId, const std::string& errorMsg) override;
  void PublishCompareProgress(const std::string& jobId, const std::string& stage, double percent,
                              const std::string& message) override;
  void PublishDocumentParseProgress(const std::string& docId, const std::string& stage,
                                    const std::string& message) override;
  void PublishDocumentParsed(const std::string& docId, const std::string& status,
                             const std::string& errorMsg) override;
  void PublishError(const std::string& code, const std::string& message) override;
  void PublishPreviewPdfConvert(const PreviewPdfConvertEvent& ev);

 private:
  void Emit(std::string_view name, const Json& data);
  std::atomic<Emitter*> ctx_{nullptr};
};

}  // namespace tendra::event
