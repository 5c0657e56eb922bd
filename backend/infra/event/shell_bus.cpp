/*
 * Turns domain notifications into named JSON events and hands them to the window's emitter. The
 * Publish methods build a payload and pass it to Emit, which forwards it on the calling thread.
 * The shared state is one atomic pointer, and events published before SetContext are lost.
 */
#include "backend/infra/event/shell_bus.h"

namespace tendra::event {

void ShellBus::Emit(std::string_view name, const Json& data) {
  // The acquire load pairs with the release store in SetContext, so a thread that sees the pointer
  // also sees the emitter fully set up.
  if (Emitter* ctx = ctx_.load(std::memory_order_acquire)) ctx->Emit(name, data);
}

void ShellBus::PublishCompareCompleted(const std::string& jobId, const std::string& projectId) {
  // Tested here to spare building the payload when nobody listens; Emit loads the pointer again
  // for itself.
  if (ctx_.load(std::memory_order_acquire) == nullptr) return;
  Emit(kCompareCompleted, Json{{"jobId", jobId}, {"projectId", projectId}});
}

void ShellBus::PublishCompareFailed(const std::string& jobId, const std::string& errorMsg) {
  if (ctx_.load(std::memory_order_acquire) == nullptr) return;
  Emit(kCompareFailed, Json{{"jobId", jobId}, {"errorMsg", errorMsg}});
}

void ShellBus::PublishCompareProgress(const std::string& jobId, const std::string& stage, double percent,
                                      const std::string& message) {
  if (ctx_.load(std::memory_order_acquire) == nullptr) return;
  Emit(kCompareProgress,
       Json{{"jobId", jobId}, {"stage", stage}, {"percent", json::Number(percent)}, {"message", message}});
}

void ShellBus::PublishDocumentParseProgress(const std::string& docId, const std::string& stage,
                                            const std::string& message) {
  if (ctx_.load(std::memory_order_acquire) == nullptr) return;
  // The record's field table writes the payload and leaves out an empty message, whereas compare
  // progress keeps "message" even when empty.
  Emit(kDocumentParseProgress, json::Write(DocumentParseProgressEvent{docId, stage, message}));
}

void ShellBus::PublishDocumentParsed(const std::string& docId, const std::string& status,
                                     const std::string& errorMsg) {
  if (ctx_.load(std::memory_order_acquire) == nullptr) return;
  Emit(kDocumentParsed, json::Write(DocumentParsedEvent{docId, status, errorMsg}));
}

void ShellBus::PublishError(const std::string& code, const std::string& message) {
  if (ctx_.load(std::memory_order_acquire) == nullptr) return;
  Emit(kAppError, Json{{"code", code}, {"message", message}});
}

void ShellBus::PublishPreviewPdfConvert(const PreviewPdfConvertEvent& ev) {
  if (ctx_.load(std::memory_order_acquire) == nullptr) return;
  // Required fields go in first and the optional ones follow, so {"d1", "converting", 0, "", ""}
  // becomes just docId and stage.
  Json data{{"docId", ev.DocID}, {"stage", ev.Stage}};
  json::PutNumber(data, "percent", ev.Percent);
  json::PutOmitEmpty(data, "message", ev.Message);
  json::PutOmitEmpty(data, "errorMsg", ev.ErrorMsg);
  Emit(kPreviewPdfConvert, data);
}

}  // namespace tendra::event
