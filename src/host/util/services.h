// The running runtime's services, for the parts of the host that implement
// api.h outside runtime.cpp (files, text, random, time). Internal to the host.
#pragma once

#include <filesystem>
#include <memory>

#include "host/util/clock.h"
#include "host/util/console.h"
#include "host/util/random.h"

namespace host {
class DataDir;
}  // namespace host

namespace host::detail {

struct Services {
  std::filesystem::path data_dir;
  // The file routines' view of data_dir (its descriptor and name cache),
  // made on first use and made anew if data_dir changes.
  std::shared_ptr<DataDir> files;
  Console* console = nullptr;
  RandomSource* random = nullptr;
  Clock* clock = nullptr;
};

// The services of the Runtime that lives now; nullptr when none does.
Services* services();
// Set by the Runtime's constructor and cleared by its destructor.
void set_services(Services* services);

}  // namespace host::detail
