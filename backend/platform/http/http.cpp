/*
 * Performs blocking HTTPS GETs through libcurl's easy interface and splits URLs with curl's own
 * URL parser. A Get checks the scheme and the token first, then hands curl a stack-held Exchange
 * that the write and progress callbacks share. The head callback runs from the first body piece,
 * or after the transfer when no body came. A callback that asks to stop surfaces as a curl write
 * error and is turned back into success, while cancellation arrives as an aborted transfer.
 */
#include "backend/platform/http/http.h"

#include <curl/curl.h>

#include <mutex>

namespace tendra::http {

namespace {

std::once_flag gInitOnce;
// Concurrent first requests wait here until the one initialisation is done, so no easy handle is
// made before curl is ready.
void GlobalInit() {
  std::call_once(gInitOnce, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct UrlHandle {
  CURLU* h = curl_url();
  ~UrlHandle() { curl_url_cleanup(h); }
};

// curl allocates the text, so it is copied and released with curl_free. A part the URL lacks comes
// back as an error code and becomes an empty string.
std::string Part(CURLU* h, CURLUPart part) {
  char* out = nullptr;
  if (curl_url_get(h, part, &out, 0) != CURLUE_OK || out == nullptr) return {};
  std::string s(out);
  curl_free(out);
  return s;
}

struct Exchange {
  const HeadFn* onHead = nullptr;
  const BodyFn* onBody = nullptr;
  const CancelToken* cancel = nullptr;
  CURL* curl = nullptr;
  Response resp;
  bool headDone = false;
  bool stopped = false;  // a callback asked to stop: not an error

  // Does its work once; later calls only repeat the verdict. It must run while the curl handle is
  // still alive, because status and length are read from it.
  bool Head() {
    if (headDone) return !stopped;
    headDone = true;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &resp.status);
    curl_off_t len = -1;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len) != CURLE_OK) len = -1;
    resp.contentLength = len >= 0 ? static_cast<int64_t>(len) : -1;
    if (*onHead && !(*onHead)(resp)) stopped = true;
    return !stopped;
  }
};

size_t WriteCb(char* data, size_t size, size_t n, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const size_t total = size * n;
  // This return value makes curl end the transfer with CURLE_WRITE_ERROR; the stopped flag then
  // tells Get that the failure was requested.
  if (!ex->Head()) return CURL_WRITEFUNC_ERROR;
  if (*ex->onBody && !(*ex->onBody)(std::string_view(data, total))) {
    ex->stopped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return total;
}

// A nonzero return aborts the transfer. curl also calls this while no data arrive, so a stalled
// exchange still notices cancellation.
int ProgressCb(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* ex = static_cast<Exchange*>(user);
  return ex->cancel->stop_requested() ? 1 : 0;
}

class CurlClient final : public Client {
 public:
  Result<Response> Get(const Request& req, const HeadFn& onHead, const BodyFn& onBody,
                       const CancelToken& cancel) override {
    GlobalInit();
    auto url = ParseURL(req.url);
    if (!url) return Fail(url.error());
    if (url->scheme != "https") return Fail("unsupported protocol scheme \"" + url->scheme + "\"");
    if (auto st = CheckCancelled(cancel); !st) return Fail(st.error());

    CURL* curl = curl_easy_init();
    if (curl == nullptr) return Fail("http: cannot create a request");
    // Holds pointers to the caller's callbacks and token, which stay valid because
    // curl_easy_perform returns only when the transfer is over.
    Exchange ex{&onHead, &onBody, &cancel, curl, {}, false, false};
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_URL, req.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!req.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, req.caFile.c_str());
    // Keeps curl from using signals for time-outs, which would not suit a process with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
    if (req.timeout.count() > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(req.timeout.count()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteCb);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &ex);
    // curl leaves progress reports off by default; without this ProgressCb would not run and the
    // token would go unseen.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, ProgressCb);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &ex);
    const CURLcode rc = curl_easy_perform(curl);
    if (rc == CURLE_OK) (void)ex.Head();  // a response without a body
    curl_easy_cleanup(curl);

    if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && ex.stopped)) return ex.resp;
    if (rc == CURLE_ABORTED_BY_CALLBACK && cancel.stop_requested()) return Fail(CancelledError());
    std::string text = errbuf[0] != '\0' ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    return Fail("get " + req.url + ": " + text);
  }
};

}  // namespace

Result<URL> ParseURL(std::string_view text) {
  UrlHandle u;
  if (u.h == nullptr) return Fail("parse url: out of memory");
  const std::string s(text);
  // The flag accepts schemes curl cannot transfer, so Get can refuse them with its own scheme
  // message instead of a parse error.
  const CURLUcode rc = curl_url_set(u.h, CURLUPART_URL, s.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) return Fail(std::string("parse url: ") + curl_url_strerror(rc));
  URL out;
  out.scheme = Part(u.h, CURLUPART_SCHEME);
  out.host = Part(u.h, CURLUPART_HOST);
  // The cast to unsigned char keeps tolower defined for bytes above 127.
  for (char& c : out.host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  out.port = Part(u.h, CURLUPART_PORT);
  out.path = Part(u.h, CURLUPART_PATH);
  if (out.path.empty()) out.path = "/";
  return out;
}

std::unique_ptr<Client> NewCurlClient() { return std::make_unique<CurlClient>(); }

}  // namespace tendra::http
