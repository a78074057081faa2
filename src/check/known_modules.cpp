// The modules built with the host, as the check knows them.
#include <array>
#include <string>

#include "check/parts.h"
#include "game/haldrim.h"
#include "game/haldrim_messages.h"
#include "module/frame.h"
#include "visit/messages.h"

namespace check::detail {
namespace {

template <class Spec, std::size_t N>
std::vector<Expected> expected(const Spec (&specs)[N]) {
  std::vector<Expected> out;
  for (const Spec& spec : specs) out.push_back(Expected{spec.number, spec.values});
  return out;
}

std::string_view without_line_end(std::string_view name) {
  return name.ends_with('\n') ? name.substr(0, name.size() - 1) : name;
}

const std::array<KnownModule, 2>& modules() {
  static const std::array<KnownModule, 2> known = {
      KnownModule{"_INIT__HALDRIM", "HALDRIM", haldrim::kCatalogueFile, expected(haldrim::kMessageSpecs),
                  {}, true, haldrim::kGameName},
      KnownModule{"_INIT__QELTA", "the Glimmerwell", obrix::kCatalogueFile, expected(obrix::kMessageSpecs),
                  {{obrix::kOptVisitsAllowed, "visits allowed: without it every visitor is turned away"}}, false,
                  without_line_end(obrix::kListName)},
  };
  return known;
}

}  // namespace

const KnownModule* known_module(std::string_view init) {
  for (const KnownModule& module : modules()) {
    if (module.init == init) return &module;
  }
  return nullptr;
}

}  // namespace check::detail
