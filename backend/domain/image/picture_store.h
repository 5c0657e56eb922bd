// The pictures of the documents of one analysis. Every pair of an analysis
// asks for the pictures of both its files; a store reads each file's pictures
// and fingerprints once, for the first pair that asks, and hands the same list
// to all later pairs, so an analysis of n files opens n files at the image
// step, not one pair's two files per pair.
//
// The lists hold fingerprints only (no picture bytes), so a store of a whole
// analysis stays small. It lives as long as the analysis that made it: a file
// changed on disk during the analysis is not read again.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "backend/base/error.h"
#include "backend/domain/image/extract.h"

namespace tendra::image {

class PictureStore {
 public:
  using Pictures = Result<std::vector<EmbeddedImage>>;

  // The pictures of a file as ExtractFingerprintsFromPath gives them (its error
  // too), read on the first call for that path. Safe on any number of threads;
  // the file is read outside the store's lock.
  std::shared_ptr<const Pictures> Of(const std::string& path);

  // The stored image summary of two files, as ComparePairSummaryJSON gives it:
  // "" and no error when either file's pictures cannot be read (the second file
  // is not read when the first fails).
  Result<std::string> PairSummaryJSON(const std::string& pathA, const std::string& pathB);

  // Whether both files were read already, so that their pair reads nothing
  // more; false for an empty path.
  bool HoldsPair(const std::string& pathA, const std::string& pathB);

  // How many files were read so far.
  size_t FilesRead();

 private:
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<const Pictures>> byPath_;
};

}  // namespace tendra::image
