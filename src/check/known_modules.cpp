// The modules built with the host, as the check knows them: each from the
// table the module declares itself, found through the registry the build
// writes (module_registry.h, from every obrix_module_facts call).
#include <vector>

#include "check/pieces.h"
#include "module_registry.h"

namespace check::detail {
namespace {

KnownModule known_from(const host::ModuleFacts& facts) {
  KnownModule module{facts.init, facts.shown_as, facts.catalogue, {},
                     {},         facts.is_game,  facts.list_name};
  for (const host::MessageEntry& entry : facts.messages)
    module.messages.push_back(Expected{entry.number, entry.values});
  for (const host::OptionEntry& option : facts.options)
    module.options.emplace_back(option.number, option.purpose);
  return module;
}

const std::vector<KnownModule>& modules() {
  static const std::vector<KnownModule> known = [] {
    std::vector<KnownModule> out;
    for (const host::ModuleFacts* facts : kRegisteredModuleFacts) out.push_back(known_from(*facts));
    return out;
  }();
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
