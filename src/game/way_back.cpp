// Where "Q" leads, as the prompts say it: the host's menu, or for a door's
// caller, the board they came from.
#include "haldrim_messages.h"

#include "host/api.h"

namespace haldrim {

int16_t way_back(int16_t message) {
  // Door processes, and only they, share the data directory.
  if (host::data_dir_shared() == 0) return message;
  switch (message) {
    case kMsgAskName:
      return kMsgDoorAskName;
    case kMsgNameEmpty:
      return kMsgDoorNameEmpty;
    case kMsgAskSex:
      return kMsgDoorAskSex;
    case kMsgAskClass:
      return kMsgDoorAskClass;
    case kMsgListPrompt:
      return kMsgDoorListPrompt;
    case kMsgListPromptEmpty:
      return kMsgDoorListPromptEmpty;
    default:
      return message;
  }
}

}  // namespace haldrim
