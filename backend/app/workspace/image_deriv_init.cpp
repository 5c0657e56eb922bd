/*
 * Points the derivative cache at a folder once; a failed lookup leaves the root empty, so the next
 * call tries again.
 */
#include "backend/app/workspace/image_deriv_init.h"

#include "backend/domain/image/deriv.h"
#include "backend/domain/settings/settings.h"

namespace tendra::app {

void ensureImageDerivRoot() {
  if (!image::DerivCacheRoot().empty()) return;
  auto dir = settings::DefaultDataDir();
  if (!dir || dir->empty()) return;
  image::SetDerivCacheRoot((*dir / kImageDerivDirName).string());
}

}  // namespace tendra::app
