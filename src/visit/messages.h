// The numbers of the module's messages in its catalogue obrix.mcv, and the
// values each one receives, in order: 's' a text, 'd' a 16-bit integer.
#pragma once

#include <cstdint>
#include <span>

#include "host/module_facts.h"

namespace obrix {

// The catalogue the module opens at start-up.
inline constexpr const char* kCatalogueFile = "obrix.mcv";

// Read through option_yes_no() rather than print_message(), so this number has no row in
// kMessageEntries. arrival_sequence() asks it only after log_visit() has succeeded; any nonzero
// answer admits the player.
inline constexpr int16_t kOptVisitsAllowed = 2;  // yes/no option: may players visit at all

// Printed when visit_logged() returns 1, and before leave_arrival(), because that call sends the
// pending output.
inline constexpr int16_t kMsgVisitedToday = 4;
// Reached only when the option answers 0; by then the visit is already in the log, so the next
// arrival that day gets message 4 instead.
inline constexpr int16_t kMsgVisitsClosed = 5;
// Takes no values and is followed at once by the installed print_prompt handler, so
// set_visit_handlers() must have run before a player is admitted.
inline constexpr int16_t kMsgMenuText = 7;
inline constexpr int16_t kMsgMenuPrompt = 8;
inline constexpr int16_t kMsgDText = 9;
inline constexpr int16_t kMsgDPrompt = 10;
inline constexpr int16_t kMsgUnknownKey = 11;
// enter_line_mode() prints and sends this before it removes the key interceptor; the sub-state to
// return to is saved in the visit record.
inline constexpr int16_t kMsgLineMode = 12;
inline constexpr int16_t kMsgDNothing = 13;
inline constexpr int16_t kMsgDHealed = 14;
inline constexpr int16_t kMsgDHurt = 15;
inline constexpr int16_t kMsgDFights = 16;
inline constexpr int16_t kMsgDDrained = 17;
inline constexpr int16_t kMsgDClass = 18;
inline constexpr int16_t kMsgAlreadyDone = 19;
inline constexpr int16_t kMsgTText = 20;
inline constexpr int16_t kMsgTPrompt = 21;
inline constexpr int16_t kMsgTOffer = 22;
inline constexpr int16_t kMsgTOfferQuestion = 23;
inline constexpr int16_t kMsgTOfferDeclined = 24;
inline constexpr int16_t kMsgTOfferAgain = 25;
inline constexpr int16_t kMsgTFlagSet = 26;
inline constexpr int16_t kMsgTFlagCleared = 27;
inline constexpr int16_t kMsgTHitPointsUp = 28;
inline constexpr int16_t kMsgTDefenceDown = 29;
// Unlike the neighbouring messages 28 and 29, this one needs a text argument, and so differs from
// the boon's charm message 42, which takes none.
inline constexpr int16_t kMsgTCharmUp = 30;
inline constexpr int16_t kMsgTWord107Cleared = 31;
inline constexpr int16_t kMsgTStrengthDown = 32;
inline constexpr int16_t kMsgTExperienceUp = 33;
inline constexpr int16_t kMsgMText = 34;
inline constexpr int16_t kMsgMPrompt = 35;
inline constexpr int16_t kMsgMCannotPay = 36;
inline constexpr int16_t kMsgBoonText = 37;
inline constexpr int16_t kMsgBoonPrompt = 38;
inline constexpr int16_t kMsgBoonGems = 39;
inline constexpr int16_t kMsgBoonStrength = 40;
inline constexpr int16_t kMsgBoonDefence = 41;
inline constexpr int16_t kMsgBoonCharm = 42;
inline constexpr int16_t kMsgBoonWord210 = 43;
inline constexpr int16_t kMsgBoonFights = 44;
inline constexpr int16_t kMsgBoonNone = 45;
inline constexpr int16_t kMsgWeaponOffer = 46;
inline constexpr int16_t kMsgWeaponCurrent = 47;
inline constexpr int16_t kMsgWeaponFists = 48;
inline constexpr int16_t kMsgWeaponExchanged = 49;
inline constexpr int16_t kMsgWeaponDeclined = 50;
inline constexpr int16_t kMsgNoFights = 51;
inline constexpr int16_t kMsgArmourOffer = 52;
inline constexpr int16_t kMsgArmourCurrent = 53;
inline constexpr int16_t kMsgArmourNone = 54;
// The last two armour numbers run in the opposite order to the weapon ones, so no fixed offset
// maps one set onto the other: 46 + 6 gives the armour offer 52, but 49 + 6 gives 55, declined,
// not exchanged.
inline constexpr int16_t kMsgArmourDeclined = 55;
inline constexpr int16_t kMsgArmourExchanged = 56;
inline constexpr int16_t kMsgVisitBookUnwritable = 57;  // the visit cannot be logged: turned away
inline constexpr int16_t kMsgBoonNotStored = 58;  // after a boon that cannot be stored: "q" leaves
inline constexpr int16_t kMsgOfferGone = 59;      // the record no longer fits the offer made

using MessageEntry = host::MessageEntry;

// Each row's string has one letter per value, so its length is the argument count: "" for none,
// "d" for one integer, "ss" for two texts. A changed argument list at a print call needs the same
// change here. With "ss" the letters cannot reveal two swapped texts, so the caller must keep
// their order.
inline constexpr MessageEntry kMessageEntries[] = {
    {kMsgVisitedToday, ""},
    {kMsgVisitsClosed, ""},
    {kMsgMenuText, ""},
    {kMsgMenuPrompt, "s"},
    {kMsgDText, ""},
    {kMsgDPrompt, "s"},
    {kMsgUnknownKey, ""},
    {kMsgLineMode, ""},
    {kMsgDNothing, ""},
    {kMsgDHealed, ""},
    {kMsgDHurt, ""},
    {kMsgDFights, ""},
    {kMsgDDrained, "d"},
    {kMsgDClass, "s"},
    {kMsgAlreadyDone, ""},
    {kMsgTText, ""},
    {kMsgTPrompt, "s"},
    {kMsgTOffer, "s"},
    {kMsgTOfferQuestion, ""},
    {kMsgTOfferDeclined, ""},
    {kMsgTOfferAgain, "s"},
    {kMsgTFlagSet, ""},
    {kMsgTFlagCleared, ""},
    {kMsgTHitPointsUp, ""},
    {kMsgTDefenceDown, ""},
    {kMsgTCharmUp, "s"},
    {kMsgTWord107Cleared, ""},
    {kMsgTStrengthDown, ""},
    {kMsgTExperienceUp, "d"},
    {kMsgMText, ""},
    {kMsgMPrompt, "s"},
    {kMsgMCannotPay, ""},
    {kMsgBoonText, ""},
    {kMsgBoonPrompt, "s"},
    {kMsgBoonGems, ""},
    {kMsgBoonStrength, ""},
    {kMsgBoonDefence, ""},
    {kMsgBoonCharm, ""},
    {kMsgBoonWord210, ""},
    {kMsgBoonFights, ""},
    {kMsgBoonNone, ""},
    {kMsgWeaponOffer, "s"},
    {kMsgWeaponCurrent, "s"},
    {kMsgWeaponFists, ""},
    {kMsgWeaponExchanged, "ss"},
    {kMsgWeaponDeclined, "s"},
    {kMsgNoFights, ""},
    {kMsgArmourOffer, "s"},
    {kMsgArmourCurrent, "s"},
    {kMsgArmourNone, ""},
    {kMsgArmourDeclined, "s"},
    {kMsgArmourExchanged, "ss"},
    {kMsgVisitBookUnwritable, ""},
    {kMsgBoonNotStored, ""},
    {kMsgOfferGone, ""},
};

}  // namespace obrix
