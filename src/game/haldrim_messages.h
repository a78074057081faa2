// The numbers of HALDRIM's messages in its catalogue haldrim.mcv, with the
// values each one receives, in order ("name" is the character's name after
// colour translation).
#pragma once

#include <cstdint>

#include "host/module_facts.h"

namespace haldrim {

// Creating a character.
inline constexpr int16_t kMsgNewcomer = 1;       // no values: a user without a character
inline constexpr int16_t kMsgAskName = 2;        // no values: the name prompt
inline constexpr int16_t kMsgNameEmpty = 3;      // no values: a blank answer; another goes back
inline constexpr int16_t kMsgNameTooLong = 4;    // integer: the most characters allowed
inline constexpr int16_t kMsgNameUnfit = 5;      // no values: control characters, or nothing visible
inline constexpr int16_t kMsgAskSex = 6;         // name
inline constexpr int16_t kMsgAskClass = 7;       // name
inline constexpr int16_t kMsgCreated = 8;        // name

// The character's figures: name; level; hit points; their maximum;
// strength; defence; charm; gold; gems; experience; fights left; weapon's
// name; armour's name.
inline constexpr int16_t kMsgFigures = 9;

// The list of in-game modules.
inline constexpr int16_t kMsgListHeader = 10;       // no values
inline constexpr int16_t kMsgListEntry = 11;        // integer: its key; text: its menu line, translated
inline constexpr int16_t kMsgListEmpty = 12;        // no values
inline constexpr int16_t kMsgListPrompt = 13;       // name; integer: the highest key
inline constexpr int16_t kMsgListPromptEmpty = 14;  // name
inline constexpr int16_t kMsgUnknownKey = 15;       // no values
inline constexpr int16_t kMsgSetOut = 16;           // no values: just before a hand-over
inline constexpr int16_t kMsgHandOverFailed = 17;   // no values: the hand-over file could not be written
inline constexpr int16_t kMsgWelcomeBack = 18;      // name: a module handed the player back
inline constexpr int16_t kMsgLeave = 19;            // no values: back to the host's menu
inline constexpr int16_t kMsgRoadClosed = 25;       // no values: the road leads to no loaded module

// The door's forms of the prompts that say where Q leads (2, 3, 6, 7, 13
// and 14, with the same values): a door's caller goes back to their
// board, not to a host's menu (way_back()).
inline constexpr int16_t kMsgDoorAskName = 26;
inline constexpr int16_t kMsgDoorNameEmpty = 27;
inline constexpr int16_t kMsgDoorAskSex = 28;
inline constexpr int16_t kMsgDoorAskClass = 29;
inline constexpr int16_t kMsgDoorListPrompt = 30;
inline constexpr int16_t kMsgDoorListPromptEmpty = 31;

// The message to show for `message`: its door's form when the caller is a
// door's (the process shares the data directory with other doors), else
// itself.
int16_t way_back(int16_t message);

// The player file's troubles; each is followed by the way back to the host's menu.
inline constexpr int16_t kMsgPlayerFileMissing = 20;  // no values
inline constexpr int16_t kMsgPlayerFileDamaged = 21;  // no values
inline constexpr int16_t kMsgRecordUnreadable = 22;   // no values
inline constexpr int16_t kMsgCreateFailed = 23;       // no values
inline constexpr int16_t kMsgPlayerFileFull = 24;     // no values

// Every message the game shows and its values, one letter each: 's' a text,
// 'd' an integer. The data directory's check holds the catalogue to it.
using MessageEntry = host::MessageEntry;

inline constexpr MessageEntry kMessageEntries[] = {
    {kMsgNewcomer, ""},          {kMsgAskName, ""},
    {kMsgNameEmpty, ""},         {kMsgNameTooLong, "d"},
    {kMsgNameUnfit, ""},         {kMsgAskSex, "s"},
    {kMsgAskClass, "s"},         {kMsgCreated, "s"},
    {kMsgFigures, "sddddddddddss"},
    {kMsgListHeader, ""},        {kMsgListEntry, "ds"},
    {kMsgListEmpty, ""},         {kMsgListPrompt, "sd"},
    {kMsgListPromptEmpty, "s"},  {kMsgUnknownKey, ""},
    {kMsgSetOut, ""},            {kMsgHandOverFailed, ""},
    {kMsgWelcomeBack, "s"},      {kMsgLeave, ""},
    {kMsgPlayerFileMissing, ""}, {kMsgPlayerFileDamaged, ""},
    {kMsgRecordUnreadable, ""},  {kMsgCreateFailed, ""},
    {kMsgPlayerFileFull, ""},    {kMsgRoadClosed, ""},
    {kMsgDoorAskName, ""},       {kMsgDoorNameEmpty, ""},
    {kMsgDoorAskSex, "s"},       {kMsgDoorAskClass, "s"},
    {kMsgDoorListPrompt, "sd"},  {kMsgDoorListPromptEmpty, "s"},
};

}  // namespace haldrim
