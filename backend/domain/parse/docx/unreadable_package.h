// Why a ".docx" file did not open as a ZIP package, in the words of
// file_errors.h: a password-protected DOCX (its encrypted package inside an
// OLE compound file), a Word 97-2003 binary file under a ".docx" name, a
// package past the ZIP layer's size or ratio caps, or a damaged file. The
// technical cause goes to the log, not into the user's text.
#pragma once

#include <string>

#include "backend/base/error.h"

namespace tendra::parse::docx {

Error UnreadablePackageError(const std::string& path, const Error& zipError);

}  // namespace tendra::parse::docx
