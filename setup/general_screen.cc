/*
 * Edits the gateway's own identity, addresses and domains through one main form and two pop-ups.
 * Most fields are bound straight to the configuration, while the domains go through the session's
 * identity buffer, which is loaded before the form opens and stored after it is left. The main
 * form is rebuilt in a loop, since the message format decides which address field is shown and the
 * pop-ups run between two rounds. Address fields share a completion step that fills in the missing
 * parts of a short address.
 */
#include "setup/general_screen.h"

#include "common/text.h"

namespace zk {

namespace {

// Turns the stored format into its place in the list "Netmail|Uucp|Jam"; a format other than Uucp
// or Jam counts as Netmail.
uint8_t FormatItem(uint8_t link_format) {
  switch (link_format) {
    case kFormatUucp:
      return 1;
    case kFormatJam:
      return 2;
    default:
      return 0;
  }
}

}  // namespace

// Takes the missing parts from the reference. With 2:280/100 as reference, "5" gives 2:280/5,
// "281/5" gives 2:281/5 and ".7" gives 2:280/100.7.
std::string CompleteAddress(std::string_view text, std::string_view reference) {
  std::string ref(reference);
  // Ensures that the searches for ":" and "/" further down find something in the reference.
  if (ref.find('/') == ref.npos || ref.find(':') == ref.npos) ref = "1:1/1";
  std::string a;
  bool colon = false, slash = false, dot = false;
  // Keeps digits and the first of each separator and drops the rest, such as blanks or letters.
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      a.push_back(c);
    } else if (c == ':' && !colon) {
      colon = true;
      a.push_back(c);
    } else if (c == '/' && !slash) {
      slash = true;
      a.push_back(c);
    } else if (c == '.' && !dot) {
      dot = true;
      a.push_back(c);
    }
  }
  // An empty text stays empty, so an address can be cleared.
  if (a.empty()) return a;
  // A point alone belongs to the reference's node, whose own point is cut off first.
  if (a[0] == '.') {
    size_t d = ref.find('.');
    a = (d == ref.npos ? ref : ref.substr(0, d)) + a;
  }
  // Point 0 is the node itself, so 2:280/100.0 is shortened to 2:280/100.
  if (a.size() >= 2 && a.ends_with(".0")) a.resize(a.size() - 2);
  if (!a.empty() && a.back() == '.') a.pop_back();
  if (a.find('/') == a.npos) {
    a = ref.substr(0, ref.find('/') + 1) + a;
  } else if (a.find(':') == a.npos) {
    a = ref.substr(0, ref.find(':') + 1) + a;
  }
  // 23 characters is also the width of the site and gateway address fields.
  return a.substr(0, 23);
}

// The action holds a reference to the session, which must outlive the form. It changes the text
// and accepts it in every case.
FieldAction AddressCompletion(SetupSession& session) {
  return [&session](FormField& f) {
    // In the first site address field the text is its own reference, so a bare "5" there is
    // completed from the fallback and becomes 1:1/5.
    std::string* s = std::get<std::string*>(f.data);
    *s = CompleteAddress(*s, session.config->site_addresses[0]);
    return true;
  };
}

std::string OrdinalSuffix(int n) {
  // Catches 11, 12 and 13, also in 111, before the last digit is looked at; 21 still gets "st".
  if (n % 100 >= 11 && n % 100 <= 19) return "th";
  switch (n % 10) {
    case 1:
      return "st";
    case 2:
      return "nd";
    case 3:
      return "rd";
    default:
      return "th";
  }
}

void GeneralInformation(SetupSession& session) {
  GatewayConfig& c = *session.config;
  session.LoadIdentity(c.identity);
  uint8_t format = FormatItem(c.identity.link_format);
  // The identity has one address whose meaning depends on the format. Two separate texts keep what
  // was typed for one format while the other is shown.
  std::string fido_address, base_path;
  if (format == 0) fido_address = c.identity.link_address;
  if (format == 2) base_path = c.identity.link_address;
  int current = 1;
  for (;;) {
    FormWindow form(session.screen);
    PrepareForm(form, " General configuration ", true, true);
    PlaceForm(form, 8, 6, 73, 22);
    form.RegisterToggle(1, "Netmail|Uucp|Jam");
    auto label = [](std::string_view text) { return PadText(text, 18); };
    form.AddField(label("Sysop"), 3, 2, kKindString, 1, 25, 25, kFieldAny, &c.identity.sysop_name);
    form.AddField(label("Organization"), 3, 3, kKindString, 1, 70, 41, kFieldAny,
                  &c.identity.organization);
    const int address_field =
        form.AddField(label("Address"), 3, 6, kKindButton, 1, 23, 23, kFieldAny,
                      &c.site_addresses[0], 0, 0, PressAction(session));
    const int domain_field = form.AddField(label("Domain"), 3, 7, kKindButton, 1, 32, 32, kFieldAny,
                                           &session.identity_buffer[1], 0, 0, OpenAction(session));
    // The toggle steps from Netmail to Uucp, and the action moves it on to Jam at once; from Jam
    // it returns to Netmail. The redraw then swaps the field on row 9.
    form.AddField(label("Message format"), 3, 8, kKindToggle, 1, 10, 10, kFieldAny, &format, 1, 0,
                  [&session, &format](FormField& f) {
                    // The local system is Netmail or Jam, never Uucp.
                    if (format == 1) format = 2;
                    return RedrawAction(session)(f);
                  });
    if (format == 2) {
      // The length limit is the distance between two offsets of the stored identity, less one
      // byte.
      AddPathField(form, session, PadText("Message base", 15), 6, 9,
                   LinkIdentity::kUucpNameOffset - LinkIdentity::kLinkAddressOffset - 1, 41,
                   kFieldFileName, &base_path);
    } else {
      form.AddField(PadText("Fido address", 15), 6, 9, kKindString, 1, 64, 41, kFieldAddress,
                    &fido_address, 0, 0, AddressCompletion(session));
    }
    form.AddText(4, 9, 3, "\xC0");
    form.AddField(label("Gateway address"), 3, 11, kKindString, 1, 23, 23, kFieldAddress,
                  &c.gateway_address, 0, 0, AddressCompletion(session));
    form.AddField(label("Uucp host name"), 3, 12, kKindString, 1, 16, 16, kFieldLower,
                  &c.uucp_host_name);
    form.AddField(label("Uucp site name"), 3, 13, kKindString, 1, 16, 16, kFieldLower,
                  &c.uucp_site_name);
    form.AddField(label("Time Zone"), 3, 14, kKindString, 1, 5, 5, kFieldUpper, &c.time_zone);
    form.set_current_field(current);
    session.reason = kReasonNone;
    int result = form.Run();
    current = form.current_field();
    if (result == kFormHelp) {
      session.ShowHelp("GeneralInformation");
      continue;
    }
    if (result == kFormExitKey) {
      // Pop-ups open over the form; it is rebuilt afterwards.
      if (session.reason != kReasonRedraw && current == address_field) LocalAddress(session);
      if (session.reason != kReasonRedraw && current == domain_field) {
        // DomainsPopup takes its position from the session, so it must be set before the call.
        session.domains_x = 30;
        session.domains_y = 11;
        DomainsPopup(session);
      }
      continue;
    }
    break;
  }
  c.uucp_site_name = c.uucp_site_name.substr(0, 32);
  // Entry 0 of the buffer is the site name and the domains follow from 1; it has to be current
  // before the identity is stored.
  session.identity_buffer[0] = c.uucp_site_name;
  session.StoreIdentity(&c.identity);
  // Only the address of the chosen format is kept; the other text is dropped.
  if (format == 2) {
    c.identity.link_format = kFormatJam;
    c.identity.link_address = base_path;
  } else {
    c.identity.link_format = kFormatNetmail;
    c.identity.link_address = fido_address;
  }
}

// Edits go straight into the configuration; the loop only brings the form back after help.
void LocalAddress(SetupSession& session) {
  GatewayConfig& c = *session.config;
  int current = 1;
  for (;;) {
    FormWindow form(session.screen);
    PrepareForm(form, " Local address setup ", true, false);
    PlaceForm(form, 35, 10, 77, 23);
    for (int entry = 1; entry <= GatewayConfig::kSiteAddressCount; ++entry) {
      std::string label =
          entry == 1 ? std::string("Site address ")
                     : PadText(std::to_string(entry) + OrdinalSuffix(entry), -4) + " address ";
      form.AddField(label, 3, entry + 1, kKindString, 1, 23, 23, kFieldAddress,
                    &c.site_addresses[entry - 1], 0, 0, AddressCompletion(session));
    }
    form.set_current_field(current);
    int result = form.Run();
    current = form.current_field();
    if (result == kFormHelp) {
      session.ShowHelp("LocalAddress");
      continue;
    }
    break;
  }
}

// Changes only the identity buffer; the caller has to store it in the identity afterwards.
void DomainsPopup(SetupSession& session) {
  const int x = session.domains_x, y = session.domains_y;
  FormWindow form(session.screen);
  PrepareForm(form, " Domains ", false, false);
  PlaceForm(form, x, y, x + 46, y + 8);
  for (int i = 1; i <= LinkIdentity::kDomainCount; ++i) {
    std::string label =
        i == 1 ? std::string("Primary ") : PadText(std::to_string(i) + OrdinalSuffix(i), 8);
    form.AddField(label, 3, i + 1, kKindString, 1, 32, 32, kFieldLower,
                  &session.identity_buffer[i]);
  }
  // The result is not needed: whichever key ends the form, the edits stay in the buffer.
  form.Run();
  form.Close();
}

}  // namespace zk
