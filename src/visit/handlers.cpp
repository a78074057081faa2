// The installed handlers of the visit's contract.
#include "visit/handlers.h"

namespace obrix {
namespace {

VisitHandlers installed;

}  // namespace

void set_visit_handlers(const VisitHandlers& handlers) {
  installed = handlers;
}

const VisitHandlers& visit_handlers() {
  return installed;
}

}  // namespace obrix
