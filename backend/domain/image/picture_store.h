// The pictures of the documents of one analysis. Every pair of an analysis
// asks for the pictures of both its files; a store reads each file's pictures
// and fingerprints once, for the first pair that asks, and hands the same list
// to all later pairs, so an analysis of n files opens n files at the image
// step, not one pair's two files per pair.
//
// The lists hold fingerprints only (no picture bytes), and the store holds at
// most a bounded number of pictures: past the bound it lets go of the lists
// used longest ago, and a later pair that asks for such a file reads it again.
// It lives as long as the analysis that made it: a file changed on disk during
// the analysis is not read again while its list is held.
#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "backend/base/error.h"
#include "backend/domain/image/extract.h"

namespace tendra::image {

// Pictures a store holds at most (a few hundred bytes each): enough for every
// file of a large analysis, and a ceiling on what the image stage keeps.
inline constexpr size_t kMaxHeldPictures = 100000;

class PictureStore {
 public:
  using Pictures = Result<std::vector<EmbeddedImage>>;

  explicit PictureStore(size_t maxPictures = kMaxHeldPictures) : maxPictures_(maxPictures) {}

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

  // How many files were read so far (a file read again counts again).
  size_t FilesRead();

 private:
  struct Held {
    std::shared_ptr<const Pictures> pictures;
    std::list<std::string>::iterator use;  // its place in uses_
  };
  // Lets go of the lists used longest ago, never keep's, until the bound
  // holds; mu_ held.
  void trim(const std::string& keep);

  const size_t maxPictures_;
  std::mutex mu_;
  std::map<std::string, Held> byPath_;
  std::list<std::string> uses_;  // held paths, used longest ago first
  size_t pictures_ = 0;
  size_t reads_ = 0;
};

}  // namespace tendra::image
