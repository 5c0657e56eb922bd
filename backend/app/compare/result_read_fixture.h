// The store fixture with what a compare service needs to read real results
// over its store.
#pragma once

#include <memory>
#include <utility>

#include "backend/app/compare/compare_service.h"
#include "backend/app/testing/store_fixture.h"

namespace tendra::app {

class ResultReadFixture : public StoreFixture {
 protected:
  // What a compare service needs to read real results over this store.
  CompareServiceDeps ResultReadDeps(std::shared_ptr<compare::Repository> repo,
                                    std::shared_ptr<document::Importer> importer, normalize::ServicePtr normalizer,
                                    std::shared_ptr<metadata::Repository> meta) const {
    CompareServiceDeps d;
    d.repo = std::move(repo);
    d.docs = docs_;
    d.projects = manager_;
    d.metaRepo = std::move(meta);
    d.importer = std::move(importer);
    d.normalizer = std::move(normalizer);
    d.normCache = normCache_;
    return d;
  }
};

}  // namespace tendra::app
