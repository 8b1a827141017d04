// General configuration with its Local address setup and Domains pop-ups:
// the gateway's identity, addresses and UUCP names.
#ifndef ZK_SETUP_GENERAL_SCREEN_H_
#define ZK_SETUP_GENERAL_SCREEN_H_

#include <string>
#include <string_view>

#include "setup/setup_session.h"

namespace zk {

// Completes an FTN address typed into a field against `reference` (the
// first site address; "1:1/1" when it lacks a "/" or a ":"): only the
// characters . / : and digits are kept, only the first of each separator,
// a trailing ".0" goes, and missing zone or net come from the reference.
std::string CompleteAddress(std::string_view text, std::string_view reference);
// The field action that completes the field's address against the first
// site address of the configuration.
FieldAction AddressCompletion(SetupSession& session);

// "st", "nd", "rd" or "th" for a number.
std::string OrdinalSuffix(int n);

void GeneralInformation(SetupSession& session);
void LocalAddress(SetupSession& session);
// Edits the five domains in the session's identity buffer, with the
// top-left corner at (domains_x, domains_y).
void DomainsPopup(SetupSession& session);

}  // namespace zk

#endif  // ZK_SETUP_GENERAL_SCREEN_H_
