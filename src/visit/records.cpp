#include "visit/records.h"

#include "host/api.h"

namespace obrix {

VisitRecord* visit_records = nullptr;
uint8_t pending_key[host::kMaxChannels] = {};

// The host serves at most 256 channels, so current_channel always has a
// slot in both tables.
VisitRecord& visit() {
  return visit_records[host::current_channel];
}
uint8_t& key() {
  return pending_key[host::current_channel];
}
int16_t& substate() {
  return host::current_user->substate;
}

}  // namespace obrix
