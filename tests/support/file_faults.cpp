// The fault-injecting file layer tests install over the host's own.
#include "support/file_faults.h"

#include <cerrno>
#include <string>
#include <vector>

#include "host/files/file_ops.h"
#include "host/util/services.h"
#include "text/ascii.h"

namespace host {
namespace {

// Owns its strings, because a fault is matched at later opens, when the caller's views may no
// longer be valid.
struct Fault {
  std::string name;
  std::string mode_prefix;
};

// Accepts both separators: "GAME\\PLAYER.DAT" gives "PLAYER.DAT", and a name without a separator
// comes back whole.
std::string_view last_component(std::string_view name) {
  const std::size_t at = name.find_last_of("\\/");
  return at == std::string_view::npos ? name : name.substr(at + 1);
}

class FaultInjectingFileOps : public FileOps {
 public:
  OpenedFile open(DataDir& dir, std::string_view name, std::string_view mode, int flags) override {
    for (const Fault& fault : faults) {
      // The prefix "r" also covers "r+", while "r+" leaves plain reads working.
      if (obrix::same_folded(last_component(name), fault.name) &&
          mode.starts_with(fault.mode_prefix)) {
        OpenedFile refused;
        refused.refusal = Status::error("refused by the test's fault switch");
        errno = EACCES;  // after the reason's allocation, which may set errno
        return refused;
      }
    }
    return real_file_ops().open(dir, name, mode, flags);
  }
  std::vector<Fault> faults;
};

FaultInjectingFileOps& layer() {
  // One instance for the whole process, so its address stays valid while it is installed.
  static FaultInjectingFileOps ops;
  return ops;
}

}  // namespace

void fail_opens_for_test(std::string_view name, std::string_view mode_prefix) {
  // Faults add up until cleared, and outlast the test that set them unless it clears them.
  layer().faults.push_back({std::string(name), std::string(mode_prefix)});
  detail::set_file_ops(&layer());
}

void clear_file_faults_for_test() {
  layer().faults.clear();
  detail::set_file_ops(nullptr);
}

}  // namespace host
